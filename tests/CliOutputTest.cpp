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

    TMetaDataTreeFlow window({});
    window.OpenConfigFile(cf);
    std::string shown;
    WriteTree(window.Tree(), false, [&](std::string_view piece) { shown.append(piece); });

    TMetaDataTreeFlow straight({});
    straight.SetBuildDefaultTree(false);
    straight.OpenConfigFile(cf);
    ASSERT_NE(straight.Config(), nullptr);
    EXPECT_EQ(DumpTree(straight.Tree()), W("Метаданные\n"));
    std::string printed;
    std::size_t pieces = 0;
    WriteDefaultTree(*straight.Config(), [&](std::string_view piece) {
        printed.append(piece);
        ++pieces;
    });
    EXPECT_GT(pieces, 40u);
    EXPECT_GT(shown.size(), 100000u);
    const auto diverge = std::mismatch(printed.begin(), printed.end(), shown.begin(), shown.end());
    EXPECT_TRUE(printed == shown) << "from byte " << (diverge.first - printed.begin()) << " of "
                                  << printed.size() << " and " << shown.size();
}

} // namespace
} // namespace mirovar::test
