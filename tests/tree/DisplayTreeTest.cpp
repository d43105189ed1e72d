#include "tests/TestSupport.h"

#include "tree/DisplayTree.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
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
    // Rows of one text read alike; a text longer than a shared one comes back whole.
    EXPECT_EQ(branch.Child(3).Child(0).Text(), "Тип: Строка");
    const std::string longRow(100, 'r');
    EXPECT_EQ(kept.AddSharedChild({longRow, "!"}).Text(), longRow + "!");
    top.Clear();
    EXPECT_EQ(top.Text(), "top");
    EXPECT_EQ(top.ChildCount(), 0u);
}

// A record sits in the tree right before its node's text: while the room around them is
// released and taken again, the two stay together, whatever their sizes, and the node keeps
// its children.
TEST(DisplayTree, RecordsAndTextsMoveTogether) {
    struct TCase {
        std::string Text;
        std::string Guid;
        std::uint8_t Flag1, Flag2;
    };
    const TCase cases[] = {
        {"plain", "AB12CD34-0000-4000-8000-0000000000EF", 1, 0},
        {"", "EMPTY-TEXT", 0, 1},
        {"no identifier", "", 2, 3},
        {std::string(3000, 't'), "LONG-TEXT", 4, 5},
        {"x", std::string(5000, 'G'), 6, 7},
    };
    TDisplayNode top("top");
    TDisplayNode& kept = top.AddChild("kept");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const TNodeInfo info{cases[i].Guid, cases[i].Flag1, cases[i].Flag2};
        (i % 2 ? kept.AddJoinedChild({cases[i].Text}, info) : kept.AddChild(cases[i].Text, info))
            .AddChild("child");
    }
    kept.AddChild("no record");
    TDisplayNode& branch = top.AddChild("branch");
    const std::string filler(1000, 'f');
    for (int round = 0; round < 4; ++round) {
        branch.Clear();
        for (int i = 0; i < 2000; ++i)
            branch.AddChild(filler, TNodeInfo{"F", 0, 0});
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const TDisplayNode& node = kept.Child(i);
        EXPECT_EQ(node.Text(), cases[i].Text) << i;
        ASSERT_NE(node.Info(), nullptr) << i;
        EXPECT_EQ(node.Info()->Guid, cases[i].Guid) << i;
        EXPECT_EQ(node.Info()->Flag1, cases[i].Flag1) << i;
        EXPECT_EQ(node.Info()->Flag2, cases[i].Flag2) << i;
        EXPECT_EQ(DumpTree(node, true), "child\n") << i;
    }
    EXPECT_EQ(kept.Child(std::size(cases)).Info(), nullptr);
    EXPECT_EQ(branch.Child(1999).Info()->Guid, "F");
}

// Child arrays grow through their sizes and the ones left behind serve again: children added
// to siblings in turn, one of them cleared on the way, all stay where they were put.
TEST(DisplayTree, GrownChildArraysKeepTheirChildren) {
    TDisplayNode top;
    TDisplayNode* nodes[] = {&top.AddChild("a"), &top.AddChild("b"), &top.AddChild("c")};
    for (int i = 0; i < 300; ++i) {
        if (i == 150) nodes[1]->Clear();
        for (int k = 0; k < 3; ++k)
            nodes[k]->AddChild(std::to_string(k * 1000 + i));
    }
    for (int k = 0; k < 3; ++k) {
        const int first = k == 1 ? 150 : 0;
        ASSERT_EQ(nodes[k]->ChildCount(), static_cast<std::size_t>(300 - first)) << k;
        for (int i = first; i < 300; ++i) {
            const TDisplayNode& child = nodes[k]->Child(static_cast<std::size_t>(i - first));
            EXPECT_EQ(child.Text(), std::to_string(k * 1000 + i));
            EXPECT_EQ(child.Row(), static_cast<std::size_t>(i - first));
            EXPECT_EQ(child.Parent(), nodes[k]);
        }
    }
}

// The top bit of a text's stored size marks a record: a text of 2^31 bytes is refused before
// anything is added.
TEST(DisplayTree, ATextOf2To31BytesIsRefused) {
    const std::string block(std::size_t{1} << 26, 'x');
    const std::string_view b = block;
    const std::initializer_list<std::string_view> text = {b, b, b, b, b, b, b, b, b, b, b,
                                                          b, b, b, b, b, b, b, b, b, b, b,
                                                          b, b, b, b, b, b, b, b, b, b};
    TDisplayNode top;
    top.AddChild("first");
    const std::function<void()> adds[] = {
        [&] { top.AddJoinedChild(text); },
        [&] {
            top.AddJoinedChild(text, TNodeInfo{"G", 0, 0});
        },
        [&] { top.AddSharedChild(text); },
    };
    for (const auto& add : adds)
        EXPECT_EQ(ErrorOf(add), "List index out of bounds (1)");
    EXPECT_EQ(DumpTree(top), "first\n");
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
