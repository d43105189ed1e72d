#include "TestSupport.h"
#include "tools/configbuilder/ConfigBuilder.h"

#include "tools/configbuilder/DBNamesWriter.h"

#include "cli/Commands.h"
#include "cli/TreeOutput.h"
#include "container/Inflate.h"
#include "sqlbase/SQLBaseRun.h"
#include "viewer/MetaDataTreeFlow.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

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
    std::size_t catalogs = 0, straightCatalogs = 0; // what each model keeps

    explicit TBothWays(const std::string& cf) {
        TMetaDataTreeFlow window({});
        window.OpenConfigFile(cf);
        WriteTree(window.Tree(), false, [&](std::string_view piece) { shown.append(piece); });

        TMetaDataTreeFlow straight({});
        straight.SetBuildDefaultTree(false);
        straight.OpenConfigFile(cf);
        straightTree = DumpTree(straight.Tree());
        if (!straight.Config() || !window.Config()) return;
        catalogs = window.Config()->ReferenceList().Count();
        straightCatalogs = straight.Config()->ReferenceList().Count();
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
// side, with texts that need escaping. A flow asked for no default tree keeps its top node,
// and its model the objects of that tree alone.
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
    // The catalog is read both ways; the model printed straight keeps no object it does not
    // show.
    EXPECT_EQ(both.catalogs, 1u);
    EXPECT_EQ(both.straightCatalogs, 0u);
    EXPECT_GT(both.pieces, 40u);
    EXPECT_GT(both.shown.size(), 100000u);
    both.ExpectSame(cf);
}

// A model read for the default tree alone still reads every object: a damaged catalog fails
// its flow as it fails the window's. Such a flow shows no other section.
TEST(CliOutputTest, AModelForTheDefaultTreeFailsAsTheWindowsDoes) {
    using namespace mirovar::builder;
    TConfigBuilder b;
    b.Document("Заказ");
    TTempDir dir;
    const std::string good = dir.Write("good.cf", b.ConfigFile());
    const std::string bad = b.Catalog("Плохой").ElementText("{1,{0,{0,{12345}}}}").Id();
    const std::string broken = dir.Write("broken.cf", b.ConfigFile());
    const auto open = [](const std::string& cf, bool defaultTree) {
        TMetaDataTreeFlow flow({});
        flow.SetBuildDefaultTree(defaultTree);
        return ErrorOf([&] { flow.OpenConfigFile(cf); });
    };
    const std::string error = open(broken, true);
    EXPECT_NE(error.find(bad), std::string::npos) << error;
    EXPECT_EQ(open(broken, false), error);

    TMetaDataTreeFlow straight({});
    straight.SetBuildDefaultTree(false);
    straight.OpenConfigFile(good);
    ASSERT_TRUE(straight.Config());
    EXPECT_NE(ErrorOf([&] { straight.SetAllSections(true); }), "");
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

// Standard output kept, standard error dropped.
class TKeptOutput : public cli::TCliStreams {
public:
    void Out(std::string_view bytes) override {
        out.append(bytes);
        ++pieces;
    }
    void Err(std::string_view) override {}
    std::string out;
    std::size_t pieces = 0;
};

// What a run leaves of its tree with database names, built and then printed, or printed
// as the run comes to it.
struct TRunOutput {
    std::string out;
    std::size_t pieces = 0;
    std::vector<std::string> log;
    std::vector<std::string> lines;
    std::string warning;
    std::string tree; // what the run kept of its tree

    TRunOutput(const std::function<void(TSQLBaseRun&)>& process, bool straight) {
        TSQLBaseRun::TEvents events;
        events.Log = [this](const std::string& line) { log.push_back(line); };
        TSQLBaseRun run(events);
        TKeptOutput output;
        cli::TStraightRunTree printer(output);
        if (straight) run.SetTreePrinter(&printer);
        process(run);
        if (straight)
            EXPECT_TRUE(printer.Printed());
        else
            WriteTree(run.Tree(), false, [&](std::string_view piece) { output.Out(piece); });
        out = std::move(output.out);
        pieces = output.pieces;
        lines = run.DBNameLines();
        warning = run.Warning();
        tree = DumpTree(run.Tree());
    }
};

// The tree with database names printed as the run comes to it, straight from the model, is
// byte for byte the run's tree built and printed, with the same log lines, name lines and
// warning; the run keeps its top node alone.
void ExpectRunPrintedAsBuilt(const std::string& what,
                             const std::function<void(TSQLBaseRun&)>& process) {
    const TRunOutput built(process, false);
    const TRunOutput straight(process, true);
    const auto diverge =
        std::mismatch(straight.out.begin(), straight.out.end(), built.out.begin(), built.out.end());
    EXPECT_TRUE(straight.out == built.out)
        << what << ": from byte " << (diverge.first - straight.out.begin()) << " of "
        << straight.out.size() << " and " << built.out.size();
    EXPECT_EQ(straight.log, built.log) << what;
    EXPECT_TRUE(straight.lines == built.lines) << what;
    EXPECT_EQ(straight.warning, built.warning) << what;
    EXPECT_EQ(straight.tree, built.tree.substr(0, built.tree.find('\n') + 1)) << what;
}

// A generated configuration with lists long enough to go out in many pieces made side
// by side, composite types and links missing from DBNames; and one whose DBNames names none
// of its objects, which is printed and warned of.
TEST(CliOutputTest, TheTreeWithDatabaseNamesPrintedAsTheRunBuildsItIsTheBuiltTreePrinted) {
    using namespace mirovar::builder;
    TConfigBuilder b;
    b.Name("Склад").Synonym("Склад \"главный\"\tи\nвторой");
    TObject& goods = b.Catalog("Товары");
    for (int i = 0; i < 300; ++i) {
        TObject& ref = b.Catalog("Справочник" + std::to_string(i));
        ref.Attribute("Код",
                      i % 2 ? TType::String(9) : TType::Number(5, 0) | TType::Ref(goods.RefType()))
            .Synonym("Код\x01");
        ref.TabularPart("Цены").Attribute("Цена", TType::Number(10, 2));
        b.Constant("Константа" + std::to_string(i), TType::Number(i % 20 + 1, i % 4));
        TObject& doc = b.Document("Документ" + std::to_string(i)).Comment("\x02");
        doc.Attribute("Товар", TType::Ref(goods.RefType()));
        doc.TabularPart("Строки").Attribute("Кол", TType::Number(10, 3));
        TObject& reg = b.AccumRegister("Регистр" + std::to_string(i));
        reg.Dimension("Товар", TType::Ref(goods.RefType()));
        reg.Resource("Кол", TType::Number(5, 0));
        b.InfoRegister("Сведения" + std::to_string(i)).Dimension("Ключ", TType::String(3));
        b.Enum("Перечисление" + std::to_string(i), {"Белый", "Черный"});
    }
    b.Journal("Журнал").Column("Сумма");
    b.Sequence("Партии");
    b.Report("Отчет");
    b.CharPlan("Свойства").TabularPart("Значения");
    TDBNamesWriter names;
    names.AddConfiguration(b);
    // Every fifth link left out: those objects show "? " and their identifier.
    std::string text = names.Text();
    std::string kept;
    std::size_t line = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at) + 1;
        if (at == 0 || end == text.size() || ++line % 5 != 0) kept += text.substr(at, end - at);
        at = end;
    }
    const TBytes nested = b.Container();
    const TBytes config = DeflateRaw(nested.data(), nested.size());
    ExpectRunPrintedAsBuilt(
        "generated", [&](TSQLBaseRun& run) { run.ProcessStoredValues(config, Bytes(kept)); });
    const TRunOutput straight(
        [&](TSQLBaseRun& run) { run.ProcessStoredValues(config, Bytes(kept)); }, true);
    EXPECT_GT(straight.pieces, 40u);
    EXPECT_NE(straight.out.find(" ? "), std::string::npos);
    EXPECT_NE(straight.out.find("_Reference"), std::string::npos);

    const std::string foreign = "{1,\r\n{cccccccc-0000-4000-8000-000000000001,\"Enum\",7}\r\n}";
    ExpectRunPrintedAsBuilt("foreign DBNames", [&](TSQLBaseRun& run) {
        run.ProcessStoredValues(config, Bytes(foreign));
    });
    EXPECT_NE(
        TRunOutput([&](TSQLBaseRun& run) { run.ProcessStoredValues(config, Bytes(foreign)); }, true)
            .warning,
        "");
}

// The same for the real infobases as the platform stores them: in folder form, and a file
// infobase with a configuration extension, which follows the main sections.
TEST(CliOutputTest, TheTreeWithDatabaseNamesOfARealInfobasePrintedAsTheRunBuildsItIsTheBuiltTree) {
    REQUIRE_REALDATA(realdata);
    for (const char* name :
         {"82-bar-infobase", "83-fitness-infobase", "1cd/838-db01-extension.1CD"}) {
        const std::string path = realdata + "/" + name;
        ExpectRunPrintedAsBuilt(name, [&](TSQLBaseRun& run) { run.ProcessInfobase(path); });
        const TRunOutput straight([&](TSQLBaseRun& run) { run.ProcessInfobase(path); }, true);
        EXPECT_EQ(straight.out.find(" ? "), std::string::npos) << name;
        EXPECT_GT(straight.out.size(), 1000u) << name;
    }
}

} // namespace
} // namespace mirovar::test
