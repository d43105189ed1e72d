#include "TestSupport.h"
#include "tools/configbuilder/ConfigBuilder.h"

#include "cli/TreeOutput.h"
#include "viewer/MetaDataTreeFlow.h"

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

// A configuration file's default tree both ways: the window's tree printed, and printed
// straight from the model of a flow that built no default tree (whose tree is kept too).
struct TBothWays {
    std::string shown, printed, straightTree;
    std::size_t pieces = 0;

    explicit TBothWays(const std::string& cf) {
        TMetaDataTreeFlow window({});
        window.OpenConfigFile(cf);
        WriteTree(window.Tree(), false, [&](std::string_view piece) { shown.append(piece); });

        TMetaDataTreeFlow straight({});
        straight.SetBuildDefaultTree(false);
        straight.OpenConfigFile(cf);
        straightTree = DumpTree(straight.Tree());
        if (!straight.Config()) return;
        WriteDefaultTree(*straight.Config(), [&](std::string_view piece) {
            printed.append(piece);
            ++pieces;
        });
    }
    // Compared whole, and where they part named, not as a diff of megabytes.
    void ExpectSame(const std::string& what) const {
        const auto diverge =
            std::mismatch(printed.begin(), printed.end(), shown.begin(), shown.end());
        EXPECT_TRUE(printed == shown) << what << ": from byte " << (diverge.first - printed.begin())
                                      << " of " << printed.size() << " and " << shown.size();
    }
};

// The command line prints the default tree straight from the model: byte for byte what the
// window's tree of it prints, over lists long enough to go out in many pieces made side by
// side, with texts that need escaping. A flow asked for no default tree keeps its top node.
TEST(CliOutputTest, TheDefaultTreeFromTheModelIsTheWindowsTreePrinted) {
    using namespace mirovar::builder;
    TConfigBuilder b;
    b.Name("Склад").Synonym("Склад \"главный\"\tи\nвторой").Vendor("Фирма");
    TObject& goods = b.Catalog("Товары");
    for (int i = 0; i < 150; ++i)
        b.Constant("Константа" + std::to_string(i),
                   i % 3 ? TType::Number(i % 20 + 1, i % 4) : TType::String(i + 1))
            .Synonym(i % 7 ? "Синоним " + std::to_string(i) : std::string(200, 'x'));
    b.Enum("Цвета", {"Белый", "Черный"});
    b.Enum("Пустое");
    for (int i = 0; i < 700; ++i) {
        TObject& doc = b.Document("Документ" + std::to_string(i)).Comment("\x01");
        doc.Attribute("Товар", TType::Ref(goods.RefType())).Synonym("Товар");
        if (i % 5 == 0)
            doc.WithoutTabularParts();
        else
            doc.TabularPart("Строки").Attribute("Кол", TType::Number(10, 3));
    }
    TTempDir dir;
    const std::string cf = dir.Write("a.cf", b.ConfigFile());

    const TBothWays both(cf);
    EXPECT_EQ(both.straightTree, W("Метаданные\n"));
    EXPECT_GT(both.pieces, 40u);
    EXPECT_GT(both.shown.size(), 100000u);
    both.ExpectSame(cf);
}

// The same for the real configuration files of 8.1 to 8.3, as the platform wrote them.
TEST(CliOutputTest, TheDefaultTreeOfARealFileFromTheModelIsTheWindowsTreePrinted) {
    REQUIRE_REALDATA(realdata);
    for (const char* name : {"81-001_rus.cf", "82-001_eng-saved-in-place.cf",
                             "83-1Cv8-64bit-format.cf", "83-1Cv8-multipage-toc.cf"}) {
        const TBothWays both(realdata + "/" + name);
        // The model was read: the task and its sections are there, not the top node alone.
        EXPECT_NE(both.shown.find("\n  Задача: "), std::string::npos) << name;
        both.ExpectSame(name);
    }
}

} // namespace
} // namespace mirovar::test
