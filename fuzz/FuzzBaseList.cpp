// The infobase list reader over arbitrary text, and the window's tree of what it read.

#include "baselist/BaseList.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mirovar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TBaseList list =
        ParseBaseList(std::string_view(reinterpret_cast<const char*>(data), size));
    TDisplayNode root;
    AddBaseListTree(list, root);
    // Every record is one node of its group.
    if (root.Child(0).Child(0).ChildCount() != list.Server.size() ||
        root.Child(0).Child(1).ChildCount() != list.File.size())
        __builtin_trap();
    return 0;
}
