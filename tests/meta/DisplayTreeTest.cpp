#include "tests/TestSupport.h"

#include "meta/DisplayTree.h"

#include <string>

namespace mirovar::test {
namespace {

TEST(DisplayTree, NodesKnowTheirParentAndRow) {
    TDisplayNode top("top");
    TDisplayNode& a = top.AddChild("a");
    TDisplayNode& b = top.AddChild("b", TNodeInfo{"ABC", 0, 0});
    TDisplayNode& b0 = b.AddChild("b0");
    TDisplayNode& b1 = b.AddChild("b1");

    EXPECT_EQ(top.Parent(), nullptr);
    EXPECT_EQ(a.Parent(), &top);
    EXPECT_EQ(b1.Parent(), &b);
    EXPECT_EQ(a.Row(), 0u);
    EXPECT_EQ(b.Row(), 1u);
    EXPECT_EQ(b0.Row(), 0u);
    EXPECT_EQ(b1.Row(), 1u);
    EXPECT_EQ(&top.Child(1), &b);
    EXPECT_EQ(a.Info(), nullptr);
    ASSERT_NE(b.Info(), nullptr);
    EXPECT_EQ(b.Info()->Guid, "ABC");
    EXPECT_EQ(DumpTree(top, true), "a\nb {ABC}\n  b0\n  b1\n");
    EXPECT_EQ(CountDescendants(top), 4u);
    EXPECT_EQ(ErrorOf([&] { top.Child(2); }), "List index out of bounds (2)");
}

TEST(DisplayTree, ClearReleasesTheChildrenAndTheNodeCanBeRefilled) {
    TDisplayNode top;
    top.AddChild("x").AddChild("y", TNodeInfo{"G", 0, 0});
    top.Clear();
    EXPECT_EQ(top.ChildCount(), 0u);
    TDisplayNode& again = top.AddChild("z");
    EXPECT_EQ(again.Row(), 0u);
    EXPECT_EQ(DumpTree(top), "z\n");
}

// Refilling a branch moves the texts that stay to a new arena now and then: they, their
// records and the order of their children must come through unchanged.
TEST(DisplayTree, ABranchFilledAgainAndAgainLeavesTheRestAsItWas) {
    TDisplayNode top("top");
    TDisplayNode& kept = top.AddChild("kept", TNodeInfo{"KEPT", 1, 2});
    kept.AddJoinedChild({"kept ", "child"});
    TDisplayNode& branch = top.AddChild("branch");
    const std::string long_text(1000, 'x');
    for (int round = 0; round < 20; ++round) {
        branch.Clear();
        for (int i = 0; i < 2000; ++i)
            branch.AddChild(long_text, TNodeInfo{std::to_string(round), 0, 0})
                .AddSharedChild({"Тип: ", i % 2 ? "Строка" : "Число"});
    }
    EXPECT_EQ(top.Text(), "top");
    EXPECT_EQ(kept.Info()->Guid, "KEPT");
    EXPECT_EQ(kept.Info()->Flag2, 2);
    EXPECT_EQ(DumpTree(kept), "kept child\n");
    kept.Child(0).AddSharedChild({"Тип: ", "Строка"});
    EXPECT_EQ(branch.ChildCount(), 2000u);
    EXPECT_EQ(branch.Child(1999).Info()->Guid, "19");
    EXPECT_EQ(branch.Child(0).Text(), long_text);
    EXPECT_EQ(branch.Child(1).Child(0).Text(), "Тип: Строка");
    EXPECT_EQ(branch.Child(1998).Child(0).Text(), "Тип: Число");
    // Rows of one text share it; a text longer than a shared one is a text of its own.
    EXPECT_EQ(branch.Child(1).Child(0).Text().data(), branch.Child(3).Child(0).Text().data());
    const std::string longRow(100, 'r');
    EXPECT_EQ(kept.AddSharedChild({longRow, "!"}).Text(), longRow + "!");
    top.Clear();
    EXPECT_EQ(top.Text(), "top");
    EXPECT_EQ(top.ChildCount(), 0u);
}

// Wide and deep trees are built and released without a per-node scan or a deep recursion.
TEST(DisplayTree, LargeTreesStayCheap) {
    TDisplayNode wide;
    for (int i = 0; i < 200000; ++i)
        wide.AddChild(std::to_string(i));
    EXPECT_EQ(wide.Child(199999).Row(), 199999u);
    EXPECT_EQ(wide.Child(123456).Text(), "123456");

    auto deep = std::make_unique<TDisplayNode>();
    TDisplayNode* node = deep.get();
    for (int i = 0; i < 200000; ++i)
        node = &node->AddChild("d");
    EXPECT_EQ(CountDescendants(*deep), 200000u);
    deep.reset();
}

} // namespace
} // namespace mirovar::test
