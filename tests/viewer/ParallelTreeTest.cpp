#include "tests/TestSupport.h"
#include "tests/meta/BuiltModel.h"

#include "tree/ParallelTree.h"
#include "viewer/SectionsTree.h"

#include <malloc.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirovar::test {
namespace {

// Object i: a node with a record and two rows, the second with a child of its own.
void AddObject(TDisplayNode& parent, std::size_t i) {
    const std::string n = std::to_string(i);
    TDisplayNode& node = parent.AddJoinedChild({"object ", n}, TNodeInfo{"G" + n, 0, 0});
    node.AddChild("row");
    node.AddChild("rows").AddChild(n);
}

TEST(ParallelTree, RangesBuildTheTreeOfAPlainLoopAndLeaveItFreeToGrowAndShrink) {
    for (const std::size_t count : {0u, 5u, 127u, 128u, 1000u, 20000u}) {
        TDisplayNode plain;
        TDisplayNode& expected = plain.AddChild("group");
        for (std::size_t i = 0; i < count; ++i)
            AddObject(expected, i);

        TWorkers workers;
        TDisplayNode top;
        TDisplayNode& group = top.AddChild("group");
        group.AddChild("before");
        std::vector<std::size_t> taken;
        std::size_t ranges = 0;
        AddInRanges(
            workers, group, count, [&](std::size_t n) { ranges = n; },
            [](TDisplayNode& parent, std::size_t i, std::size_t) { AddObject(parent, i); },
            [&](std::size_t range) { taken.push_back(range); });
        ASSERT_EQ(taken.size(), ranges) << count;
        for (std::size_t r = 0; r < taken.size(); ++r)
            EXPECT_EQ(taken[r], r);

        group.AddChild("after").AddChild("below");
        EXPECT_EQ(DumpTree(group, true), "before\n" + DumpTree(expected, true) + "after\n  below\n")
            << count;
        for (std::size_t i = 0; i < group.ChildCount(); ++i) {
            EXPECT_EQ(group.Child(i).Row(), i);
            EXPECT_EQ(group.Child(i).Parent(), &group);
        }
        // The adopted nodes belong to the tree: they take children and go with a clear.
        if (count > 0) group.Child(count).AddChild("added later");
        group.Clear();
        group.AddChild("again");
        EXPECT_EQ(DumpTree(top), "group\n  again\n");
    }
}

// The group cleared, then objects 0 .. count - 1 added in ranges side by side.
void FillAgainInRanges(TWorkers& workers, TDisplayNode& group, std::size_t count) {
    group.Clear();
    AddInRanges(
        workers, group, count, [](std::size_t) {},
        [](TDisplayNode& parent, std::size_t i, std::size_t) { AddObject(parent, i); },
        [](std::size_t) {});
}

// A group cleared and filled again side by side, as a window switching between its trees does
// again and again, holds the one tree of its last fill each time: nodes built in the room the
// one before released come out whole. (The room it takes, the tree benchmark prints.)
TEST(ParallelTree, AGroupFilledAgainInRangesHoldsItsLastFillOnly) {
    TDisplayNode plain;
    for (std::size_t i = 0; i < 5000; ++i)
        AddObject(plain, i);
    const std::string expected = DumpTree(plain, true);

    TWorkers workers;
    TDisplayNode top;
    TDisplayNode& group = top.AddChild("group");
    for (int round = 0; round < 10; ++round) {
        FillAgainInRanges(workers, group, 5000);
        ASSERT_EQ(DumpTree(group, true), expected) << round;
        ASSERT_EQ(group.Child(4999).Parent(), &group) << round;
        ASSERT_EQ(group.Child(4999).Row(), 4999u) << round;
    }
}

// Bytes allocated and not yet freed, as glibc counts them over all its arenas; nothing of
// the blocks of an allocator of its own (the sanitizers').
std::size_t AllocatedBytes() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// Refilled again and again, the group keeps about the room of one fill: the branches make
// their child arrays in their own room, and the arrays a clear released must count as room
// to give back, or each fill would add its arrays to the last one's.
TEST(ParallelTree, AGroupFilledAgainInRangesKeepsTheRoomOfAboutOneFill) {
    TWorkers workers;
    TDisplayNode top;
    TDisplayNode& group = top.AddChild("group");
    const std::size_t before = AllocatedBytes();
    std::size_t first = 0, last = 0;
    for (int round = 0; round < 20; ++round) {
        FillAgainInRanges(workers, group, 5000);
        last = AllocatedBytes() - before;
        if (round == 0) first = last;
    }
    // One fill takes megabytes; an allocator that glibc does not count shows next to nothing.
    if (first < (std::size_t{1} << 20)) GTEST_SKIP() << "the allocator gives no figures";
    EXPECT_LT(last, 2 * first) << "after the first fill " << first << ", after the last " << last;
}

TEST(ParallelTree, TheFirstFailureInOrderIsRaisedAfterTheNodesBeforeIt) {
    TWorkers workers;
    TDisplayNode top;
    auto add = [](TDisplayNode& parent, std::size_t i, std::size_t) {
        if (i == 700 || i == 900) throw std::runtime_error("object " + std::to_string(i));
        parent.AddChild(std::to_string(i));
    };
    try {
        AddInRanges(
            workers, top, 1000, [](std::size_t) {}, add, [](std::size_t) {});
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "object 700");
    }
    ASSERT_EQ(top.ChildCount(), 700u);
    EXPECT_EQ(top.Child(699).Text(), "699");
}

// Catalogs and documents enough for ranges: the tree and the name lines keep the order of
// the lists, as one loop over them gives.
TEST(ParallelTree, SectionsOfManyObjectsKeepTheirOrderInTheTreeAndTheNameLines) {
    TConfigBuilder b;
    for (int i = 0; i < 300; ++i) {
        b.Catalog("Справочник" + std::to_string(i)).Attribute("Код", TType::String(9));
        b.Document("Документ" + std::to_string(i)).Attribute("Сумма", TType::Number(15, 2));
    }
    const TBuiltModel model(b);
    std::vector<std::string> lines;
    TSectionsTreeNames names;
    names.Resolve = [](std::string_view guid, std::string_view kind) {
        return "_" + std::string(kind) + std::string(guid.substr(0, 8));
    };
    names.NameLine = [&](std::string line) { lines.push_back(std::move(line)); };
    TDisplayNode top;
    AddSectionsToTree(model.Config(), top, names);

    std::vector<std::string> expected;
    auto check = [&](const auto& list, const TDisplayNode& group, std::size_t first,
                     std::string_view kind) {
        ASSERT_EQ(group.ChildCount(), first + list.Count());
        for (std::size_t i = 0; i < list.Count(); ++i) {
            const std::string guid(list.Items(i).Guid());
            EXPECT_EQ(group.Child(first + i).Info()->Guid, AsciiUpperCase(guid));
            expected.push_back(guid + "=_" + std::string(kind) + guid.substr(0, 8));
        }
    };
    const TDisplayNode* catalogs = nullptr;
    const TDisplayNode* documents = nullptr;
    for (std::size_t i = 0; i < top.ChildCount(); ++i) {
        const std::string text = Win1251ToUtf8(top.Child(i).Text());
        if (text == "Справочники") catalogs = &top.Child(i);
        if (text == "Документы") documents = &top.Child(i);
    }
    ASSERT_TRUE(catalogs && documents);
    check(model->ReferenceList(), *catalogs, 0, "Reference");
    check(model->DocList(), *documents, 1, "Document"); // after "Последовательности"
    EXPECT_EQ(lines, expected);
}

} // namespace
} // namespace mirovar::test
