// The brace-text parser over arbitrary text, and the token split of every node.

#include "base/Errors.h"
#include "parser/KtMetaParser.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mirovar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TMetaStringTree tree;
    try {
        tree.ParseText(text);
    } catch (const EMirovarError&) {
        return 0;
    }
    for (std::size_t i = 0; i < tree.NodeCount(); ++i) {
        const TMetaNode& node = tree.Node(i);
        for (std::size_t k = 0; k < node.Count(); ++k)
            if (node.Item(k).Parent() != &node) __builtin_trap();
        try {
            SplitList(node.Text());
        } catch (const EMirovarError&) {
        }
    }
    tree.FindNode("\"CFG");
    return 0;
}
