#include "TestSupport.h"

#include "cli/TreeOutput.h"

#include <string>

namespace mirovar::test {
namespace {

// The output a large tree sends out in pieces is, joined, the output of the whole: pieces
// cut between nodes and around a text longer than a piece.
TEST(CliOutputTest, APrintedTreeIsItsTextPieceByPiece) {
    TDisplayNode root;
    TDisplayNode& top = root.AddChild(W("Метаданные"));
    for (int i = 0; i < 40000; ++i)
        top.AddChild(W("Справочник ") + std::to_string(i), TNodeInfo{"G" + std::to_string(i)})
            .AddChild(W("Синоним: \"каталог\"\t") + std::to_string(i));
    top.AddChild(std::string(3 << 20, '\xE9'));
    top.AddChild("after");
    for (const bool json : {false, true}) {
        std::string joined;
        std::size_t pieces = 0;
        WriteTree(root, json, [&](std::string_view piece) {
            joined.append(piece);
            ++pieces;
        });
        EXPECT_GT(pieces, 2u);
        EXPECT_EQ(joined, json ? TreeAsJson(root) : TreeAsText(root)) << json;
    }
}

} // namespace
} // namespace mirovar::test
