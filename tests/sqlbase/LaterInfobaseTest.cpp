// Infobases of 8.1 and later: table `config` holds a row per element (8.3 splits values by
// `partno`), `DBnames` is deflated UTF-8. One body runs over the folder form of the tables,
// a file infobase and a real PostgreSQL server through psqlODBC.

#include "StoredSources.h"
#include "tools/configbuilder/DBNamesWriter.h"
#include "tools/demo/TradeCompany.h"
#include "tools/fixtures/LaterConfiguration.h"
#include "tools/fixtures/StoredValues.h"

#include "base/Files.h"
#include "container/Inflate.h"
#include "mapping/SqlDialect.h"
#include "mapping/ViewScript.h"
#include "sqlbase/SQLBaseRun.h"
#include "sqlbase/odbc/OdbcSession.h"
#include "sqlbase/stored/ExtensionElements.h"
#include "sqlbase/stored/FolderSource.h"
#include "sqlbase/stored/OdbcSource.h"
#include "tree/DisplayTree.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace mirovar::test {
namespace {

// The string's bytes go in exactly as they are, so the UTF-8 of the literals reaches the stored
// value with no Windows-1251 step. The size comes from the string and not from a terminating zero.
TBytes Deflated(const std::string& text) {
    return DeflateRaw(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The rows of the hand-written configuration, each element deflated; the description is
// split into three parts, stored out of order, where the table has `partno`.
TInfobaseRows LaterRows(bool ownConstantTables, bool partNo) {
    TInfobaseRows rows;
    // The flag describes the table the rows go into, and the part numbers given below only mean
    // something where it is set. The two have to change together.
    rows.WithPartNo = partNo;
    rows.Params.push_back({"DBNames", Deflated(LaterDBNamesText(ownConstantTables))});
    for (const auto& [name, text] : LaterElementTexts()) {
        TBytes data = Deflated(text);
        // One element is enough to cover splitting. The others go in whole, so a single table
        // holds both split and unsplit values.
        if (partNo && name == "586ff0e7-e4af-4d63-90f6-433e11de71da") {
            // Integer division, so the last part takes the remainder: 100 bytes give a third of 33
            // and the ranges 0-33, 33-66 and 66-100. No byte is lost or doubled whatever the size.
            const std::size_t third = data.size() / 3;
            const auto at = [&](std::size_t i) { return data.begin() + static_cast<long>(i); };
            // The order is part 2, then 0, then 1. A reader that joined the parts as they lie in
            // the table would put the end of the deflated stream first and fail to inflate it.
            rows.Config.push_back({name, TBytes(at(2 * third), data.end()), 2});
            rows.Config.push_back({name, TBytes(data.begin(), at(third)), 0});
            rows.Config.push_back({name, TBytes(at(third), at(2 * third)), 1});
            continue;
        }
        rows.Config.push_back({name, std::move(data)});
    }
    // A module of an object: a row the tree does not need, and could not parse.
    rows.Config.push_back({"a6d0c86c-e223-49c9-b0ce-d6adaa7aa083.0", TBytes{1, 2, 3}});
    // The part number is left out for whole rows, so they rely on the default of the row type.
    return rows;
}

// Runs a source through TSQLBaseRun and keeps what it reports as UTF-8, so that tests compare with
// plain literals. The callbacks hold `this`: a copied or moved object would go on writing into the
// vectors of the first one, so it is created in place and used there.
struct TRecordedRun {
    // Both vectors stand before `run`, so they exist before the callbacks can be called and
    // outlive the run on destruction. Keep that order.
    std::vector<std::string> log;
    std::vector<std::string> notices;
    TSQLBaseRun run{{[this](const std::string& l) { log.push_back(Win1251ToUtf8(l)); },
                     [this](const std::string& n) { notices.push_back(Win1251ToUtf8(n)); },
                     {}}};

    // Gives the error text back instead of letting the exception out. An empty string is what the
    // tests take for success, and the log, notices and tree stay readable after a failure.
    std::string Process(TInfobaseSource& source) {
        TBaseInfo base;
        // This name is what the first line of the expected tree, "Метаданные: Склад", shows.
        // Changing it breaks each full comparison with ExpectedTree.
        base.Name = W("Склад");
        return ErrorOf([&] { run.Process(base, source); });
    }
    std::string Tree() const { return Win1251ToUtf8(DumpTree(run.Tree())); }
    // Compares whole lines, not substrings, so a message with other words around it doesn't count.
    bool Logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

// The tree with database names of the hand-written configuration; `constant` is the
// constant's line.
std::string ExpectedTree(const std::string& constant) {
    // Sections without objects are spelled out as well, because the test compares the entire dump:
    // a section added, dropped or moved changes the result. The constant's line is the only part
    // that differs between layouts.
    return "Метаданные: Склад\n"
           "  Задача: Торговля\n"
           "    Синоним: Торговля и склад\n"
           "    Комментарий: Учебная\n"
           "    Краткая инф.: \n"
           "    Подробная инф.: \n"
           "    Поставщик: Фирма\n"
           "    Версия: 1.0.2\n"
           "  Константы\n"
           "    " +
           constant +
           "\n"
           "      Синоним: Синоним Ставка\n"
           "      Тип: Число\n"
           "      Длина: 10\n"
           "      Точность: 2\n"
           "  Журналы документов\n"
           "  Справочники\n"
           "    Товары _Reference8\n"
           "      Реквизиты\n"
           "        Артикул _Fld12\n"
           "          Синоним: Синоним Артикул\n"
           "          Тип: Строка\n"
           "          Длина: 25\n"
           "          Точность: 0\n"
           "      Табличные части\n"
           "  Перечисления\n"
           "  Документы\n"
           "    Последовательности\n"
           "    Приход _Document10\n"
           "      Номенклатура _Fld14\n"
           "        Синоним: Синоним Номенклатура\n"
           "        Тип: Ссылка\n"
           "      Дата _Fld15\n"
           "        Синоним: Синоним Дата\n"
           "        Тип: Дата\n"
           "      Основание _Fld16_RTRef\n"
           "        Синоним: Синоним Основание\n"
           "        Тип: Составной тип\n"
           "        Поле Типа значения: _Fld16_TYPE\n"
           "        Поле Число: _Fld16_N\n"
           "        Поле Строка: _Fld16_S\n"
           "      Табличные части\n"
           "  Регистры Сведений\n"
           "  Регистры накопления\n"
           "  Регистры бухгалтерии\n"
           "  Регистры расчета\n"
           "  Отчеты\n"
           "  Обработки\n"
           "  Планы счетов\n"
           "  Планы видов расчета\n"
           "  Нумераторы\n"
           "  Общие\n"
           "    Роли\n"
           "    Общие формы\n"
           "    Интерфейсы\n"
           "    Общие модули\n"
           "    Общие картинки\n"
           "  Планы видов характеристик\n"
           "  Планы обмена\n"
           "  Бизнес-процессы\n"
           "  Задачи\n";
}

// The parameter is the kind of source as a string. It is passed on to TStoredSources, so each test
// body is written once and knows nothing of how its rows are stored.
class LaterInfobaseTest : public testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Asked only for the one kind that needs it, so the folder and file variants still run on
        // a machine without a server.
        if (GetParam() == "postgresql") REQUIRE_SERVER();
    }
    std::unique_ptr<TInfobaseSource> Make(const std::string& name, const TInfobaseRows& rows) {
        return sources_.Make(name, rows);
    }

private:
    // GoogleTest builds a fixture object for every test, so this holder is new each time. It
    // outlives the sources handed out by Make, because the locals of a test body are destroyed
    // before the fixture.
    TStoredSources sources_{GetParam()};
};

// "postgresql" must stay spelled as SetUp compares it, otherwise the server check is skipped for
// that kind.
INSTANTIATE_TEST_SUITE_P(Sources, LaterInfobaseTest,
                         testing::Values("folder", "onecd", "postgresql"), SourceKindName);

TEST_P(LaterInfobaseTest, ElementRowsGiveTheTreeWithTheLaterTableNames) {
    // The flags go in pairs: constants in tables of their own with `partno`, and the shared
    // `_Consts` table without it. The same field _Fld108 then appears behind _Const107 in one case
    // and behind _Consts in the other.
    const struct {
        bool ownConstantTables;
        bool partNo;
        std::string constant;
    } cases[] = {
        {true, true, "Ставка [_Const107._Fld108]"},
        {false, false, "Ставка [_Consts._Fld108]"},
    };
    for (const auto& k : cases) {
        // The two cases get different names, so the second infobase is not made on top of the
        // first.
        auto source =
            Make(k.partNo ? "later83" : "later82", LaterRows(k.ownConstantTables, k.partNo));
        TRecordedRun run;
        ASSERT_EQ(run.Process(*source), "") << k.constant;
        EXPECT_EQ(run.Tree(), ExpectedTree(k.constant));
        // Expected in both cases, even without `partno`: the element texts are the same in both,
        // so the version reported does not follow the layout of the table.
        EXPECT_TRUE(run.Logged("Обнаружена конфигурация версии 8.3"));
        // The streamed text is evaluated only when the check fails, that is when there is a
        // notice, so front() is never called on an empty vector.
        EXPECT_TRUE(run.notices.empty()) << run.notices.front();
        EXPECT_EQ(run.run.Version(), TConfigVersion::V83);
    }
}

TEST_P(LaterInfobaseTest, ADumpOfALaterRunIsReadAsTheStreamFilesAre) {
    TTempDir dump;
    auto source = Make("laterdump", LaterRows(true, true));
    TRecordedRun run;
    // Has to be set before Process, because the streams are written out while the run reads the
    // source.
    run.run.SetDumpFolder(dump.Path("streams"));
    ASSERT_EQ(run.Process(*source), "");

    // A second run with no callbacks and no source. It sees only the dumped files, so equal trees
    // show that the dump holds all the tree is built from.
    TSQLBaseRun again({});
    // There is no TBaseInfo in this way of running, so the name is set by hand. Without it the
    // first line of the two trees would differ.
    again.SetBaseName(W("Склад"));
    again.ProcessFiles(dump.Path("streams/metadata"), dump.Path("streams/DBNames"));
    EXPECT_EQ(Win1251ToUtf8(DumpTree(again.Tree())), run.Tree());
}

TEST_P(LaterInfobaseTest, RowsWithoutRootAreAnEmptyConfiguration) {
    TInfobaseRows rows = LaterRows(true, false);
    // Only the row called "root" goes; the elements it would lead to stay in the table. That makes
    // this a case of a missing entry point and not of an empty table.
    std::erase_if(rows.Config, [](const TConfigRow& row) { return row.FileName == "root"; });
    auto source = Make("laternoroot", rows);
    TRecordedRun run;
    // The returned error is left unread on purpose of the check: what is asserted is the first
    // notice the user gets.
    run.Process(*source);
    // An assertion that stops the test, since front() on the next line needs at least one notice.
    ASSERT_FALSE(run.notices.empty());
    EXPECT_EQ(run.notices.front(),
              "Возможно, в поставку конфигурации не включены исходные модули!");
}

// The demo configuration in the layouts of 8.2 and 8.3 with the DBnames of those versions:
// every object resolved, in the later table names, and the mapping names the totals.
TEST_P(LaterInfobaseTest, GeneratedConfigurationsOfLaterFormats) {
    // Described without a format and never stored. It serves at the end as the list of objects
    // from which the number of accumulation registers is counted.
    builder::TConfigBuilder plain;
    demo::DescribeTradeCompany(plain);
    TSQLBaseRun reference({});
    // The same company from its stored values gives the tree the later formats are measured
    // against. Only its number of lines is compared, because table names differ between the
    // versions.
    reference.ProcessStoredValues(DemoStoredValues().Config, DemoStoredValues().DBNames);
    const std::string expected = Win1251ToUtf8(DumpTree(reference.Tree()));

    for (const TConfigVersion format : {TConfigVersion::V82, TConfigVersion::V83}) {
        builder::TConfigBuilder b;
        demo::DescribeTradeCompany(b);
        // The builder and the names writer get the same format: the element texts and DBNames are
        // made separately and must agree on the version.
        b.Format(format);
        builder::TDBNamesWriter names(format);
        names.AddConfiguration(b);
        TInfobaseRows rows;
        // Decides below whether values are split at all, so the 8.2 pass stores whole rows and the
        // 8.3 pass stores halves.
        rows.WithPartNo = format == TConfigVersion::V83;
        rows.Params.push_back({"DBNames", Deflated(names.TextOfLaterFormat())});
        for (const auto& [name, text] : b.LaterElementTexts()) {
            TBytes data = Deflated(text);
            // A value under two bytes can't be cut into two parts that both hold something: one
            // byte would give a half of 0 and an empty part 0.
            if (!rows.WithPartNo || data.size() < 2) {
                rows.Config.push_back({name, std::move(data)});
                continue;
            }
            const auto half = data.begin() + static_cast<long>(data.size() / 2);
            // The second half is stored first, so the parts are right only when ordered by
            // `partno`. For 101 bytes part 0 has 50 and part 1 has 51.
            rows.Config.push_back({name, TBytes(half, data.end()), 1});
            rows.Config.push_back({name, TBytes(data.begin(), half), 0});
        }
        auto source = Make(format == TConfigVersion::V83 ? "demo83" : "demo82", rows);
        TRecordedRun run;
        ASSERT_EQ(run.Process(*source), "") << VersionName(format);
        const std::string tree = run.Tree();
        // A question mark in the dump stands for something left unresolved. The whole tree is
        // printed on failure, because the place of the mark tells which object it was.
        EXPECT_EQ(tree.find("? "), std::string::npos) << tree;
        // The nodes of the tree of 8.0, the synonyms of the two journals, which a later
        // tree shows as objects with their tables, and the groups of exchange plans,
        // business processes and tasks.
        EXPECT_EQ(std::count(tree.begin(), tree.end(), '\n'),
                  std::count(expected.begin(), expected.end(), '\n') + 5);
        EXPECT_NE(tree.find("ЖурналПродаж _DocumentJournal"), std::string::npos);
        const bool own = format == TConfigVersion::V83;
        // These are beginnings of names without their numbers, since the numbers are handed out by
        // the names writer and would change with any object added to the demo company.
        for (const std::string& part :
             {std::string(own ? "ВалютаУчета [_Const" : "ВалютаУчета [_Consts._Fld"),
              std::string("КурсыВалют _InfoRg"), std::string(" _AccumRg"), std::string(" _Chrc")})
            EXPECT_NE(tree.find(part), std::string::npos) << VersionName(format) << ": " << part;

        // The pointer belongs to the run and may be null, so it is checked before the loop and
        // used only while `run` lives.
        const TDBMapping* mapping = run.run.Mapping();
        ASSERT_NE(mapping, nullptr);
        std::size_t totals = 0;
        for (const TMappedTable& table : mapping->Tables())
            if (table.Kind == TTableKind::AccumTotals) {
                // Counts both tables of a register, as each of them has the kind AccumTotals and a
                // name starting with _AccumRgT. Three registers would have to give six.
                ++totals;
                EXPECT_TRUE(table.Name.starts_with("_AccumRgT")) << table.Name;
                // More than one column is required, so a table that is named but left without its
                // fields is noticed.
                EXPECT_GT(table.Columns.size(), 1u) << table.Name;
            }
        // A totals and a turnovers table for each accumulation register.
        const auto accumulation = std::count_if(
            plain.Objects().begin(), plain.Objects().end(),
            [](const builder::TObject& o) { return o.Kind() == builder::TKind::AccumReg; });
        EXPECT_EQ(totals, 2 * static_cast<std::size_t>(accumulation));
    }
}

// {"B"} of 8.1 and later is a type of its own, alone and in a composite type (8.0's tree
// shows no type for it).
TEST(LaterValueTypesTest, BooleanIsATypeWithItsColumn) {
    builder::TConfigBuilder b;
    b.Format(TConfigVersion::V82);
    // The names checked below carry fixed numbers, _Fld1 for this constant and _Fld3 for the
    // attribute. They hold for this exact set of objects, so an object added in front of them
    // means new numbers in the checks.
    b.Constant("Флаг", builder::TType::Group("{\"B\"}"));
    b.Catalog("Товары").Attribute("Признак",
                                  builder::TType::Group("{\"B\"}") | builder::TType::Number(5, 0));
    builder::TDBNamesWriter names(TConfigVersion::V82);
    names.AddConfiguration(b);
    TSQLBaseRun run({});
    // Here the configuration goes in as one value, while DBNames is still in the text of the later
    // format. No source or table takes part.
    run.ProcessStoredValues(b.ConfigFile(), Deflated(names.TextOfLaterFormat()));
    const std::string tree = Win1251ToUtf8(DumpTree(run.Tree()));
    // The indentation and the line ends are part of the text searched for, so the type has to
    // stand directly under its constant.
    EXPECT_NE(tree.find("    Флаг [_Consts._Fld1]\n      Тип: Булево\n"), std::string::npos)
        << tree;
    // A composite value takes a type column and one column for each kind of value, here _TYPE, _L
    // and _N behind the common _Fld3.
    EXPECT_NE(tree.find("          Тип: Составной тип\n"
                        "          Поле Типа значения: _Fld3_TYPE\n"
                        "          Поле Булево: _Fld3_L\n"
                        "          Поле Число: _Fld3_N\n"),
              std::string::npos)
        << tree;
    const TDBMapping* mapping = run.Mapping();
    ASSERT_NE(mapping, nullptr);
    const TMappedObject* flag = mapping->FindByDBName("_Fld1");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(Win1251ToUtf8(flag->ValueType), "Булево");
    // The attribute is looked up by its boolean column, yet the object found stands for the whole
    // composite value, as its type and its three columns show.
    const TMappedObject* sign = mapping->FindByDBName("_Fld3_L");
    ASSERT_NE(sign, nullptr);
    EXPECT_EQ(Win1251ToUtf8(sign->ValueType), "Составной тип (Число, Булево)");
    // The order matters and is not that of the tree: the mapping lists the number before the
    // boolean, in line with "(Число, Булево)", while the tree prints the boolean first.
    EXPECT_EQ(sign->Columns, (std::vector<std::string>{"_Fld3_TYPE", "_Fld3_N", "_Fld3_L"}));
}

TEST(InfobaseFolderSourceTest, AFolderWithoutConfigFailsTheConnectionNamingIt) {
    TTempDir dir;
    // The folder is never created. Constructing the source still has to work, as the error is
    // expected from Connect.
    TInfobaseFolderSource source(dir.Path("none"));
    EXPECT_EQ(ErrorOf([&] { source.Connect(); }),
              "Не найдена папка таблицы config: " + dir.Path("none") + "/config");
    // A failed Connect must leave the source disconnected, not half open.
    EXPECT_FALSE(source.Connected());
}

// The element files are read side by side: each row keeps its own bytes and the rows come in
// name order, and of two files that cannot be read the first in that order is the error.
TEST(InfobaseFolderSourceTest, ManyElementFilesComeInOrderAndTheFirstBadOneIsTheError) {
    TTempDir dir;
    const std::string config = dir.Path("ib/config");
    std::filesystem::create_directories(config);
    constexpr int kFiles = 3000;
    // Pads to five digits, so 7 gives "e00007" and 2999 gives "e02999". Name order is then number
    // order, and row i can be compared with file i directly.
    const auto name = [](int i) {
        const std::string n = std::to_string(i);
        return "e" + std::string(5 - n.size(), '0') + n;
    };
    for (int i = 0; i < kFiles; ++i) {
        // Sizes differ, so that a row given another's bytes shows.
        TBytes bytes(static_cast<std::size_t>(i % 97 + 1), static_cast<std::uint8_t>(i % 251));
        // The first byte carries the higher bits of the number. File 700 has 22 bytes: the first
        // is 2 (700 >> 8) and the rest are 198 (700 % 251).
        bytes.front() = static_cast<std::uint8_t>(i >> 8);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the source reads the folder.
        std::ofstream(config + "/" + name(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    TInfobaseFolderSource source(dir.Path("ib"));
    source.Connect();
    const std::vector<TConfigElement> elements = source.ReadConfigElements();
    // Stops the test on a wrong count, because the loop below indexes up to kFiles.
    ASSERT_EQ(elements.size(), static_cast<std::size_t>(kFiles));
    for (int i = 0; i < kFiles; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(elements[static_cast<std::size_t>(i)].Name, name(i));
        // Builds the bytes by the same formula as the writing loop. The two must be changed
        // together.
        TBytes bytes(static_cast<std::size_t>(i % 97 + 1), static_cast<std::uint8_t>(i % 251));
        bytes.front() = static_cast<std::uint8_t>(i >> 8);
        ASSERT_EQ(elements[static_cast<std::size_t>(i)].Data, bytes);
    }

    // A regular file whose reading fails even for the superuser.
    const std::string unreadable = "/proc/self/mem";
    // Where this file can be read there is no bad file to test with, so the rest is skipped. The
    // order and the contents have been checked by then.
    if (ErrorOf([&] { ReadWholeFile(unreadable); }).empty())
        GTEST_SKIP() << unreadable << " reads here";
    // 2500 is made bad before 700, so the expected error can't come from the order of creation.
    // With reads side by side either may fail first, and still the earlier name has to be
    // reported.
    for (const int bad : {2500, 700}) {
        // The regular file is removed first, since a symlink can't be created over an existing
        // path.
        std::filesystem::remove(config + "/" + name(bad));
        std::filesystem::create_symlink(unreadable, config + "/" + name(bad));
    }
    const std::string error = ErrorOf([&] { source.ReadConfigElements(); });
    EXPECT_NE(error.find(name(700)), std::string::npos) << error;
    // The later bad file must not appear at all: one error is reported, not a list of them.
    EXPECT_EQ(error.find(name(2500)), std::string::npos) << error;
}

// Table -> its columns, upper case, from an infobase's tables.json:
// {"_Reference11": [["_IDRREF", "B", 16], ...], ...}.
std::map<std::string, std::set<std::string>> TablesOf(const std::string& path) {
    // A small scan by bracket depth and not a JSON parser, enough for the one shape shown above.
    // Strings at depth 0 are tables, and the first string at depth 2 is a column. For the sample,
    // "_Reference11" is kept at depth 0 and "_IDRREF" at depth 2, while "B" is passed over because
    // `first` is already cleared.
    const TBytes bytes = ReadWholeFile(path);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::map<std::string, std::set<std::string>> tables;
    std::string table;
    int depth = 0;
    bool first = false; // the next string opens a column's array
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[') {
            // True only on entering a column's own array. The outer list of columns brings the
            // depth to 1 and leaves it false.
            first = ++depth == 2;
        } else if (text[i] == ']') {
            --depth;
        } else if (text[i] == '"') {
            const std::size_t end = text.find('"', i + 1);
            // Upper case on this side and in the callers makes the names comparable, whatever case
            // the mapping or the file uses.
            const std::string name = AsciiUpperCase(text.substr(i + 1, end - i - 1));
            // Jumps to the closing quote, so brackets inside a string don't change the depth.
            i = end;
            if (depth == 0) table = name;
            // The entry of a table is made here, with its first column, so a table listed without
            // columns is absent from the result.
            if (depth == 2 && first) tables[table].insert(name);
            first = false;
        }
    }
    return tables;
}

// The real infobases of 8.2 and 8.3 in their folder form, where MIROVAR_REALDATA names
// their folder, the file infobases they were read out of, and the same rows loaded into
// PostgreSQL as the tables they are.
TEST(LaterInfobaseRealTest, RealInfobasesShowTheirTablesAndColumns) {
    REQUIRE_REALDATA(folder);
    // Each line is written with its indentation, which fixes the level of the tree it must appear
    // on as well as its name.
    const struct {
        const char* name;
        const char* file; // the file infobase the rows come from
        std::vector<std::string> lines;
    } cases[] = {
        {"82-bar-infobase",
         "82-bar.1CD",
         {"    ОсновнойТипЗакупочныхЦен [_Consts._Fld100]", "    Контрагенты _Reference8",
          "        Калькуляция _Reference9_VT87", "    ЖурналСчетов _DocumentJournal50",
          "    Цены _InfoRg7", "    Остатки _AccumRg76", "        Фирма _Fld77"}},
        {"83-fitness-infobase",
         "82format-83-fitness.1CD",
         {"    НапоминатьОТренировках [_Const107._Fld108]", "    Периодичность _Enum55",
          "        Услуги _Document11_VT20", "    ПосещенияТренировок _InfoRg32",
          "    ВзаиморасчетыСКлиентами _AccumRg88"}},
    };
    for (const auto& k : cases) {
        const std::string dir = std::string(folder) + "/" + k.name;
        TInfobaseFolderSource source(dir);
        TRecordedRun run;
        ASSERT_EQ(run.Process(source), "") << k.name;
        const std::string tree = run.Tree();
        // The line ends around it make the match a whole line, so "_Reference8" is not satisfied
        // by "_Reference87".
        for (const std::string& line : k.lines)
            EXPECT_NE(tree.find("\n" + line + "\n"), std::string::npos) << k.name << ": " << line;
        EXPECT_EQ(tree.find(" ? "), std::string::npos) << k.name;
        // Every table the mapping names exists, and every value of an object has a column.
        const auto tables = TablesOf(dir + "/tables.json");
        ASSERT_NE(run.run.Mapping(), nullptr);
        std::size_t checked = 0;
        for (const TMappedTable& table : run.run.Mapping()->Tables()) {
            // Tables of the mapping not marked as linked are not looked for among the real ones.
            if (!table.Linked) continue;
            const auto found = tables.find(AsciiUpperCase(table.Name));
            ASSERT_NE(found, tables.end()) << k.name << ": " << table.Name;
            for (const TMappedColumn& column : table.Columns)
                if (column.DBName.starts_with("_Fld") || column.DBName.starts_with("_LineNo")) {
                    EXPECT_TRUE(found->second.contains(AsciiUpperCase(column.DBName)))
                        << k.name << ": " << table.Name << "." << column.DBName;
                    ++checked;
                }
        }
        // Keeps the loop from passing with nothing compared, for instance if the mapping had no
        // linked tables.
        EXPECT_GT(checked, 50u) << k.name;

        // The file the rows come from gives the same tree, and its descriptions the tables.
        TFileInfobaseSource file(std::string(folder) + "/1cd/" + k.file);
        TRecordedRun fromFile;
        ASSERT_EQ(fromFile.Process(file), "") << k.file;
        EXPECT_EQ(fromFile.Tree(), tree) << k.file;
        // The catalogue is read directly and not by a run, so the source is connected for it here
        // and disconnected afterwards.
        file.Connect();
        const std::optional<TColumnCatalog> catalog = file.ReadColumnCatalog();
        ASSERT_TRUE(catalog) << k.file;
        // Built in the same shape as the result of TablesOf, upper-case names to sets of columns,
        // so that one comparison covers missing and extra tables and columns in both directions.
        std::map<std::string, std::set<std::string>> described;
        for (const TTableColumns& table : catalog->Tables)
            for (const std::string& column : table.Columns)
                described[AsciiUpperCase(table.Table)].insert(AsciiUpperCase(column));
        EXPECT_EQ(described, tables) << k.file;
        file.Disconnect();

        const TPgTestServer* server = TPgTestServer::Get();
        // Without a server the folder and file checks of this infobase still count, and the loop
        // goes on with the next one.
        if (!server) continue;
        // Every row under its own name; the values of 8.3 in parts stored out of order.
        TInfobaseRows rows = TPgTestServer::RowsOfFolder(dir);
        // The name is a `const char*`, so it is compared through std::string: a plain == would
        // compare pointers. The 8.2 rows stay whole.
        if (k.name == std::string("83-fitness-infobase")) rows = SplitOutOfOrder(std::move(rows));
        // Both infobases use the same database name in turn, so the second call meets what the
        // first one left.
        server->CreateInfobase("laterreal", rows);
        TOdbcSource infobase(server->OdbcConnectionString("laterreal"));
        TRecordedRun onServer;
        ASSERT_EQ(onServer.Process(infobase), "") << k.name;
        EXPECT_EQ(onServer.Tree(), tree) << k.name;
    }
}

// A reference's value type names the object whose type it is, found among the types every
// catalog, document, enumeration and plan makes; one to a type nothing makes stays "Ссылка".
TEST(LaterInfobaseRealTest, ReferencesNameTheObjectTheyPointTo) {
    REQUIRE_REALDATA(folder);
    const struct {
        const char* infobase;
        const char* object;
        const char* type;
    } cases[] = {
        {"82-bar-infobase", "Константа.ОсновнойТипЗакупочныхЦен", "Ссылка: Справочник.ТипыЦен"},
        {"82-bar-infobase",
         "Справочник.Номенклатура.ТабличнаяЧасть.Калькуляция.Реквизит.Номенклатура",
         "Ссылка: Справочник.Номенклатура"},
        {"82-bar-infobase", "Справочник.Номенклатура.Реквизит.ВидНоменклатуры", "Ссылка"},
        {"83-fitness-infobase", "Справочник.ПлановыеТренировки.Реквизит.Периодичность",
         "Ссылка: Перечисление.Периодичность"},
        {"83-fitness-infobase", "Документ.Тренировки.Реквизит.ПлановаяТренировка",
         "Ссылка: Справочник.ПлановыеТренировки"},
    };
    for (const auto& k : cases) {
        TInfobaseFolderSource source(folder + "/" + k.infobase);
        TRecordedRun run;
        ASSERT_EQ(run.Process(source), "") << k.infobase;
        ASSERT_NE(run.run.Mapping(), nullptr);
        const auto& objects = run.run.Mapping()->Objects();
        // Searched by full name, the dotted path from the kind of object down to the attribute,
        // because a short name such as Номенклатура occurs more than once.
        const auto found =
            std::find_if(objects.begin(), objects.end(),
                         [&](const TMappedObject& o) { return o.FullName == W(k.object); });
        ASSERT_NE(found, objects.end()) << k.object;
        EXPECT_EQ(Win1251ToUtf8(found->ValueType), k.type) << k.object;
    }
}

// The views script from the model alone follows each object's properties (no code, no
// description, hierarchy, periodicity, recorders, kind of register): every table and column
// it names is one the real infobase has. On PostgreSQL, over those tables, it runs twice
// and every view selects; a view of other columns made before is replaced.
TEST(LaterInfobaseRealTest, ViewsFromTheModelNameOnlyTheColumnsTheTablesHave) {
    REQUIRE_REALDATA(folder);
    for (const std::string name : {"82-bar-infobase", "83-fitness-infobase"}) {
        const std::string dir = folder + "/" + name;
        TInfobaseFolderSource source(dir);
        TRecordedRun run;
        ASSERT_EQ(run.Process(source), "") << name;
        ASSERT_NE(run.run.Mapping(), nullptr);
        const TDBMapping& mapping = *run.run.Mapping();
        const auto tables = TablesOf(dir + "/tables.json");
        std::size_t checked = 0;
        for (const TMappedTable& table : mapping.Tables()) {
            if (!table.Linked) continue;
            const auto found = tables.find(AsciiUpperCase(table.Name));
            ASSERT_NE(found, tables.end()) << name << ": " << table.Name;
            for (const TMappedColumn& column : table.Columns) {
                // Unlike the test above, no column is left out here. The views are built from this
                // same mapping, so a column missing in the table would make a view that can't be
                // created.
                EXPECT_TRUE(found->second.contains(AsciiUpperCase(column.DBName)))
                    << name << ": " << table.Name << "." << column.DBName;
                ++checked;
            }
        }
        EXPECT_GT(checked, 100u) << name;

        const TPgTestServer* server = TPgTestServer::Get();
        if (!server) {
            // Where the server is declared as required, its absence fails the test. Elsewhere only
            // the comparison with tables.json is done.
            if (TPgTestServer::Required()) FAIL() << "the PostgreSQL test server is missing";
            continue;
        }
        const std::string database = "viewsreal";
        // No rows are given: the views need tables with the right columns, and those are made next
        // from tables.json.
        server->CreateInfobase(database, {});
        server->CreateTablesOf(database, dir + "/tables.json");
        odbc::TConnection db;
        db.Connect(server->OdbcConnectionString(database), 15, server->Password);
        // Built from the mapping alone, without a column catalogue of the database, so running it
        // tests what the model says about the tables.
        const TViewScript script = BuildViewScript(mapping, TServerKind::PostgreSQL);
        ASSERT_FALSE(script.Views.empty());
        // A view of the same name and other columns, as a script of another layout left it.
        const TViewDefinition& first = script.Views.front();
        // PostgreSQL's "create or replace view" can't rename or drop existing columns, so a view
        // with the single column "Другая" gets in the way of a script that only replaces.
        db.Execute("create view " + QuoteIdentifier(first.Name, TServerKind::PostgreSQL) +
                   " as select 1 as " + QuoteIdentifier(W("Другая"), TServerKind::PostgreSQL));
        // The first pass meets the foreign view made above, the second meets the script's own
        // views. Both have to go through without an error.
        for (int pass = 0; pass < 2; ++pass)
            for (const std::string& statement : script.Statements)
                ASSERT_EQ(ErrorOf([&] { db.Execute(statement); }), "")
                    << name << ", pass " << pass << ": " << Win1251ToUtf8(statement);
        for (const TViewDefinition& view : script.Views) {
            // Made inside the loop, so each statement is gone before the connection is closed
            // below.
            odbc::TStatement select(db);
            select.Execute("select * from " + QuoteIdentifier(view.Name, TServerKind::PostgreSQL));
            // The tables are empty, so no row is expected. The point is that the select runs and
            // describes its columns.
            EXPECT_FALSE(select.Fetch());
            std::vector<std::string> columns;
            for (int i = 0; i < select.ColumnCount(); ++i)
                columns.push_back(select.ColumnName(i));
            // Compares the names and their order with what the script declares for the view.
            EXPECT_EQ(columns, view.Columns) << name << ": " << Win1251ToUtf8(view.Name);
        }
        // Closed before the drop, as PostgreSQL refuses to drop a database that still has
        // sessions.
        db.Disconnect();
        server->DropDatabase(database);
    }
}

// A file infobase with a configuration extension shows it after the main sections, its
// objects opened from the content-addressed rows.
TEST(LaterInfobaseRealTest, TheExtensionFollowsTheMainTree) {
    REQUIRE_REALDATA(dir);
    TRecordedRun run;
    // Goes by the path of the file, so choosing and opening the source is part of what is tested
    // here.
    ASSERT_EQ(ErrorOf([&] { run.run.ProcessInfobase(dir + "/1cd/838-db01-extension.1CD"); }), "");
    const std::string tree = run.Tree();
    // The position of the extensions' group splits the dump. The searches below start from it, so
    // a matching line in the main tree can't satisfy them.
    const std::size_t group = tree.find("\n  Расширения\n    ext01\n      Синоним: Ext01\n");
    ASSERT_NE(group, std::string::npos) << tree;
    EXPECT_NE(tree.find("\n      Назначение: Адаптация\n      Задача: ext01\n", group),
              std::string::npos);
    EXPECT_NE(tree.find("\n      Обработки\n        ext1_Processor", group), std::string::npos);
    // The main catalog stays in the main tree only.
    EXPECT_LT(tree.find("Ref01 _Reference10"), group);
    ASSERT_EQ(run.run.Extensions().size(), 1u);
    EXPECT_NE(run.run.Extensions()[0].Config, nullptr);
}

// The bytes whose GuidText is `guid`: the identifier of a record as the platform stores it.
TBytes GuidBytes(const std::string& guid) {
    // Place of each byte of the text in the stored value: the last eight bytes come first, then
    // the third group, the second and the first. So 00112233-4455-6677-8899-aabbccddeeff is stored
    // as 88 99 aa bb cc dd ee ff 66 77 44 55 00 11 22 33.
    static constexpr int kOrder[] = {12, 13, 14, 15, 10, 11, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7};
    std::string hex;
    for (const char c : guid)
        if (c != '-') hex += c;
    TBytes bytes(16);
    // Bounded by both sizes: a shorter text leaves the remaining bytes zero instead of reading
    // past its end.
    for (std::size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i)
        bytes[static_cast<std::size_t>(kOrder[i])] =
            static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return bytes;
}

// Keeps the order of the digits, unlike GuidBytes. An odd last digit is dropped: "0a1" gives the
// single byte 0a.
TBytes HexBytes(const std::string& hex) {
    TBytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The same extension stored on PostgreSQL, its record and content-addressed rows under the
// lower-case names the platform gives them there, shows the same tree as the file infobase.
TEST(LaterInfobaseRealTest, AnExtensionOnTheServerShowsAsInTheFile) {
    REQUIRE_REALDATA(dir);
    REQUIRE_SERVER();
    // Dereferenced without a check, which relies on REQUIRE_SERVER having ended the test where
    // there is no server.
    const TPgTestServer& server = *TPgTestServer::Get();
    TFileInfobaseSource file(dir + "/1cd/838-db01-extension.1CD");
    file.Connect();
    TInfobaseRows rows;
    rows.WithPartNo = true;
    // The data is moved out of a list read only for this loop. The later run over `file` reads its
    // elements again.
    for (TConfigElement& element : file.ReadConfigElements())
        rows.Config.push_back({element.Name, std::move(element.Data)});
    rows.Params.push_back({"DBNames", file.ReadDBNamesValue()});
    // Kept for the whole test: first as the content of the server's tables, then as the expected
    // result of reading them back.
    const std::vector<TExtensionInfo> extensions = file.ReadExtensions();
    const std::vector<TConfigElement> cas = file.ReadConfigCasRows();
    ASSERT_EQ(extensions.size(), 1u);
    server.CreateInfobase("extinfobase", rows);

    // Without the tables there is nothing to show, and nothing goes wrong.
    TOdbcSource infobase(server.OdbcConnectionString("extinfobase"));
    infobase.Connect();
    EXPECT_TRUE(infobase.ReadExtensions().empty());
    EXPECT_TRUE(infobase.ReadConfigCasRows().empty());
    TRecordedRun plain;
    ASSERT_EQ(plain.Process(infobase), "");
    EXPECT_EQ(plain.Tree().find("Расширения"), std::string::npos);
    // The same source has just answered that there are no extensions. It is connected again before
    // the tables exist, so the reads further down also show that it does not hold on to that
    // answer.
    infobase.Connect();

    {
        // The tables are filled through a separate connection, limited to this block, so the
        // source under test takes no part in writing them.
        odbc::TConnection db;
        db.Connect(server.OdbcConnectionString("extinfobase"), odbc::kLoginTimeoutSeconds,
                   server.Password);
        db.Execute("create table configcas (filename varchar(128) not null,"
                   " creation timestamp not null, modified timestamp not null,"
                   " attributes integer not null, datasize bigint not null, binarydata bytea,"
                   " partno integer not null, primary key (filename, partno))");
        for (const TConfigElement& row : cas) {
            // Parts stored last first: only the order asked for joins them right.
            const std::size_t half = row.Data.size() / 2;
            const TBytes parts[] = {
                TBytes(row.Data.begin() + static_cast<long>(half), row.Data.end()),
                TBytes(row.Data.begin(), row.Data.begin() + static_cast<long>(half))};
            // Index 0 is the second half and gets `partno` 1, index 1 is the first half and gets
            // 0, hence the `1 - part`.
            for (int part = 0; part < 2; ++part)
                db.Execute("insert into configcas values (?, now(), now(), 0, 0, ?, " +
                               std::to_string(1 - part) + ")",
                           {odbc::TParam::Text(row.Name), odbc::TParam::Binary(parts[part])});
        }
        db.Execute("create table _extensionsinfo (_version bigint, _idrref bytea,"
                   " _configversion bytea, _extensionorder numeric(9), _extname varchar(255),"
                   " _extsynonym text, _extversion varchar(255), _safemode boolean,"
                   " _securityprofilename varchar(255), _updatetime timestamp,"
                   " _extensionusepurpose numeric(2))");
        for (const TExtensionInfo& e : extensions) {
            const TOneCDDateTime& t = e.UpdateTime;
            // The numbers are not padded, as in 2024-3-7 9:5:0, a form PostgreSQL accepts for a
            // timestamp.
            const std::string time = std::to_string(t.Year) + "-" + std::to_string(t.Month) + "-" +
                                     std::to_string(t.Day) + " " + std::to_string(t.Hour) + ":" +
                                     std::to_string(t.Minute) + ":" + std::to_string(t.Second);
            // Six placeholders are bound by position: id, configuration version, name, synonym,
            // version and security profile. The order, safe mode, time and purpose are written
            // into the text, so a column moved here means checking both lists.
            db.Execute("insert into _extensionsinfo values (1, ?, ?, " + std::to_string(e.Order) +
                           ", ?, ?, ?, " + (e.SafeMode ? "true" : "false") + ", ?, '" + time +
                           "', " + std::to_string(e.Purpose) + ")",
                       {odbc::TParam::Binary(GuidBytes(e.Id)),
                        odbc::TParam::Binary(HexBytes(e.ConfigVersion)), odbc::TParam::Text(e.Name),
                        odbc::TParam::Text(e.Synonym), odbc::TParam::Text(e.Version),
                        odbc::TParam::Text(e.SecurityProfile)});
        }
    }

    const std::vector<TExtensionInfo> read = infobase.ReadExtensions();
    ASSERT_EQ(read.size(), 1u);
    // Equal only if GuidBytes puts the bytes where the reader takes them from, so this also checks
    // the table of positions above.
    EXPECT_EQ(read[0].Id, extensions[0].Id);
    EXPECT_EQ(read[0].ConfigVersion, extensions[0].ConfigVersion);
    EXPECT_EQ(read[0].Name, extensions[0].Name);
    EXPECT_EQ(read[0].Synonym, extensions[0].Synonym);
    EXPECT_EQ(read[0].Version, extensions[0].Version);
    EXPECT_EQ(read[0].SafeMode, extensions[0].SafeMode);
    EXPECT_EQ(read[0].UpdateTime, extensions[0].UpdateTime);
    EXPECT_EQ(read[0].Purpose, extensions[0].Purpose);
    std::vector<TConfigElement> joined = infobase.ReadConfigCasRows();
    ASSERT_EQ(joined.size(), cas.size());
    for (std::size_t i = 0; i < cas.size(); ++i) {
        // Matched by name, since the order in which the rows come back is not part of what is
        // checked. The equal sizes above rule out extra rows.
        const auto same = std::find_if(joined.begin(), joined.end(), [&](const TConfigElement& r) {
            return r.Name == cas[i].Name;
        });
        ASSERT_NE(same, joined.end()) << cas[i].Name;
        // Compared inside EXPECT_TRUE, so a failure prints the row's name and not the binary data.
        EXPECT_TRUE(same->Data == cas[i].Data) << cas[i].Name;
    }
    TRecordedRun onFile;
    ASSERT_EQ(onFile.Process(file), "");
    TRecordedRun onServer;
    ASSERT_EQ(onServer.Process(infobase), "");
    EXPECT_NE(onServer.Tree().find("\n  Расширения\n    ext01\n"), std::string::npos);
    // The whole dump is compared, the main tree as well as the extension.
    EXPECT_EQ(onServer.Tree(), onFile.Tree());
    server.DropDatabase("extinfobase");
}

// A listing that is missing or out of shape ends in one line, never past its bytes.
TEST(ExtensionElementsTest, BadListingsFailInOneLine) {
    const std::string hash = "00c675b67a160422c91fc536f11b87aab9b5895f";
    // One fault per case: the list of elements absent, an entry cut off before its value, a value
    // in characters that don't belong there, and a count of 2 with only one pair. All must end in
    // the same message.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"{0},{2,x}", "Неверный формат описания расширения"},
        {"{0},{2,x},{1,\"a\"", "Неверный формат описания расширения"},
        {"{0},{2,x},{2,\"a\",###}", "Неверный формат описания расширения"},
        {"{0},{2,x},{2,\"a\",AAAA}}", "Неверный формат описания расширения"},
    };
    for (const auto& k : cases) {
        // The listing is stored under the very hash asked for, so the error comes from its text
        // and not from a failed search.
        const std::vector<TConfigElement> rows = {{hash, Deflated(k.text)}};
        const std::string error = ErrorOf([&] { ExtensionElements(rows, hash); });
        EXPECT_NE(error.find(k.expected), std::string::npos) << k.text << ": " << error;
    }
    // With no rows the search itself fails, and that has a message of its own, apart from the one
    // for a bad format.
    EXPECT_NE(ErrorOf([] { ExtensionElements({}, "abc"); }).find("Не найдено описание расширения"),
              std::string::npos);
    // A listed element without its row is left for the opening to report.
    const std::vector<TConfigElement> rows = {{hash, Deflated("{0},{2,x},{1,\"a\",AAAA}")}};
    EXPECT_EQ(ExtensionElements(rows, hash).size(), 2u);
}

} // namespace
} // namespace mirovar::test
