// The infobase list reader over arbitrary text, and the window's tree of what it read.

#include "baselist/BaseList.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

using namespace mirovar;

namespace {

std::size_t NodesBelow(const TDisplayNode& node) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < node.ChildCount(); ++i)
        count += 1 + NodesBelow(node.Child(i));
    return count;
}

// Every record is one row of its group, once; folders only add rows around them. The group's
// nodes in the tree are its rows.
void CheckGroup(const std::vector<TBaseInfo>& records, const TDisplayNode& group) {
    const std::vector<TBaseListRow> rows = BaseGroupRows(records);
    std::vector<bool> seen(records.size());
    std::size_t found = 0;
    for (const TBaseListRow& row : rows) {
        if (row.Record < 0) continue;
        const auto record = static_cast<std::size_t>(row.Record);
        if (record >= records.size() || seen[record]) __builtin_trap();
        seen[record] = true;
        ++found;
    }
    if (found != records.size() || NodesBelow(group) != rows.size()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TBaseList list =
        ParseBaseList(std::string_view(reinterpret_cast<const char*>(data), size));
    TDisplayNode root;
    AddBaseListTree(list, root);
    const TDisplayNode& top = root.Child(0);
    if (top.ChildCount() != (list.Web.empty() ? 2u : 3u)) __builtin_trap();
    CheckGroup(list.Server, top.Child(0));
    CheckGroup(list.File, top.Child(1));
    if (!list.Web.empty()) CheckGroup(list.Web, top.Child(2));
    return 0;
}
