#include "TestSupport.h"

#include "cli/TreeOutput.h"

#include <algorithm>
#include <string>

namespace mirovar::test {
namespace {

// The output a large tree sends out in pieces, made side by side, is, joined, the output of
// the whole made in one pass: one top node or several (a JSON array), subtrees of every depth
// at the level where they are printed whole and above it, and a text longer than a piece.
TEST(CliOutputTest, APrintedTreeIsItsTextPieceByPiece) {
    for (const int tops : {1, 3}) {
        TDisplayNode root;
        for (int t = 0; t < tops; ++t) {
            TDisplayNode& top = root.AddChild(W("Метаданные ") + std::to_string(t));
            for (int i = 0; i < 40000 / tops; ++i) {
                TDisplayNode& object = top.AddChild(W("Справочник ") + std::to_string(i),
                                                    TNodeInfo{"G" + std::to_string(i)});
                TDisplayNode& synonym =
                    object.AddChild(W("Синоним: \"каталог\"\t") + std::to_string(i));
                for (int depth = 0; depth < i % 4; ++depth)
                    synonym.AddChild("below", TNodeInfo{"H"}).AddChild(std::to_string(depth));
            }
            top.AddChild(std::string(3 << 20, '\xE9'));
            top.AddChild("after");
        }
        root.AddChild("empty top");
        for (const bool json : {false, true}) {
            std::string joined;
            std::size_t pieces = 0;
            WriteTree(root, json, [&](std::string_view piece) {
                joined.append(piece);
                ++pieces;
            });
            EXPECT_GT(pieces, 2u);
            // Compared whole, not as a diff of megabytes.
            const std::string whole = json ? TreeAsJson(root) : TreeAsText(root);
            const auto diverge =
                std::mismatch(joined.begin(), joined.end(), whole.begin(), whole.end());
            EXPECT_TRUE(joined == whole) << "json " << json << ", tops " << tops << ": from byte "
                                         << (diverge.first - joined.begin()) << " of "
                                         << joined.size() << " and " << whole.size();
        }
    }
}

} // namespace
} // namespace mirovar::test
