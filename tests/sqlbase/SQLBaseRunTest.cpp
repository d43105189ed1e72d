/*
 * Builds small configurations in memory, runs TSQLBaseRun over them and compares the tree, log,
 * notices, warnings, links and dump files with expected values. A configuration goes from a
 * builder through Stored into a run, alongside a DBNames text that ties identifiers to table and
 * column numbers. TSmallBase supplies one such pair, and TRun wraps a run and collects what its
 * events report in UTF-8, while the run works in Windows-1251. A TRun keeps its state from one
 * call to the next, so tests of a second run reuse one object and the others start with a new one.
 */
#include "tests/TestSupport.h"
#include "tools/configbuilder/ConfigBuilder.h"
#include "tools/configbuilder/DBNamesWriter.h"
#include "tools/fixtures/LaterConfiguration.h"
#include "tools/onecdwriter/OneCDWriter.h"

#include "base/Files.h"
#include "container/ContainerWriter.h"
#include "container/Inflate.h"
#include "sqlbase/SQLBaseRun.h"
#include "sqlbase/stored/OpenStoredValues.h"
#include "tree/DisplayTree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

namespace mirovar::test {
namespace {

using namespace mirovar::builder;

// Raw deflate over the whole nested container, the form in which the 8.0 cases hand over their
// configuration value. DBNames text mostly goes in undeflated, as the run takes both forms.
TBytes Stored(const TBytes& nested) {
    return DeflateRaw(nested.data(), nested.size());
}

// A run over stored values, keeping its log lines and notices (UTF-8).
struct TRun {
    // Holds the lines of the latest call alone, because Process and ProcessTaken clear it first.
    std::vector<std::string> log;
    // Not cleared between calls, so a comparison with the whole list also covers the earlier runs
    // of the same TRun.
    std::vector<std::string> notices;
    std::vector<int> progress;
    // Declared after the vectors its callbacks append to, so they are constructed before it and
    // destroyed after it. The callbacks hold this, so a copied TRun would go on writing into the
    // object it was copied from.
    TSQLBaseRun run;

    // The events are filled by position: log, notice, progress. The warning event stays unset,
    // which sends warnings to the log instead.
    TRun()
        : run({[this](const std::string& l) { log.push_back(Win1251ToUtf8(l)); },
               [this](const std::string& n) { notices.push_back(Win1251ToUtf8(n)); },
               [this](int p) { progress.push_back(p); }}) {}

    // Returns the error text, "" when the run succeeded. config is lent and stays the caller's,
    // and the tree and links of an earlier call are still in run when this one begins.
    std::string Process(const TBytes& config, const std::string& dbnames) {
        log.clear();
        return ErrorOf([&] { run.ProcessStoredValues(config, Bytes(dbnames)); });
    }
    // The same with both values handed over.
    std::string ProcessTaken(const TBytes& config, const std::string& dbnames) {
        // The cleared log lets the result be compared line by line with that of Process.
        log.clear();
        // TBytes(config) makes a temporary copy to give away, so the caller's value stays whole
        // and the same case can also go through Process.
        return ErrorOf([&] { run.ProcessStoredValues(TBytes(config), Bytes(dbnames)); });
    }
    // Converts the Windows-1251 dump to UTF-8 so that it can be compared with the literals here.
    // withGuids adds the identifiers in braces after the names.
    std::string Tree(bool withGuids = false) const {
        return Win1251ToUtf8(DumpTree(run.Tree(), withGuids));
    }
};

// One object of each kind with a table or column, linked by numbers written by hand.
struct TSmallBase {
    TConfigBuilder b;
    // Text of the DBNames value, undeflated. Three identifiers of the configuration have no entry
    // in it: the register's resource (…0e), the tabular part of the first plan (…10) and the
    // second plan (…11).
    std::string dbnames;

    TSmallBase() {
        b.Name("База");
        // The reference is used again below, after further objects have been added to b, so the
        // builder must not move objects it has already handed out.
        TObject& goods = b.Catalog("Товары");
        goods.Guid("aaaaaaaa-0000-4000-8000-000000000001");
        goods.Attribute("Код", TType::String(5)).Guid("aaaaaaaa-0000-4000-8000-000000000002");
        auto& part = goods.TabularPart("Цены").Guid("aaaaaaaa-0000-4000-8000-000000000003");
        part.Attribute("Цена", TType::Number(10, 2)).Guid("aaaaaaaa-0000-4000-8000-000000000004");
        // A composite type of number and reference, which spreads over several columns: the
        // expected tree lists _TYPE, _N and _RRRef under the one field number 16.
        b.Constant("Ставка", TType::Number(3, 0) | TType::Ref(goods.RefType()))
            .Guid("aaaaaaaa-0000-4000-8000-000000000005");
        b.Enum("Цвета", {"Белый"}).Guid("aaaaaaaa-0000-4000-8000-000000000006");
        b.Sequence("Партии").Guid("aaaaaaaa-0000-4000-8000-000000000007");
        TObject& doc = b.Document("Заказ").Guid("aaaaaaaa-0000-4000-8000-000000000008");
        doc.Attribute("Товар", TType::Ref(goods.RefType()))
            .Guid("aaaaaaaa-0000-4000-8000-000000000009");
        auto& lines = doc.TabularPart("Строки").Guid("aaaaaaaa-0000-4000-8000-00000000000a");
        lines.Attribute("Кол", TType::Number(5, 0)).Guid("aaaaaaaa-0000-4000-8000-00000000000b");
        TObject& reg = b.AccumRegister("Остатки").Guid("aaaaaaaa-0000-4000-8000-00000000000c");
        reg.Dimension("Товар", TType::Ref(goods.RefType()))
            .Guid("aaaaaaaa-0000-4000-8000-00000000000d");
        // …0e is left out of dbnames on purpose of the expected tree: this resource shows "?" and
        // its identifier where its neighbour …0d shows _Fld41.
        reg.Resource("Кол", TType::Number(5, 0)).Guid("aaaaaaaa-0000-4000-8000-00000000000e");
        // The journal, the report and the role get no fixed identifier and no DBNames entry; the
        // expected tree shows them without a table name.
        b.Journal("Журнал").Column("Сумма");
        b.Report("Отчет");
        b.Role("Админ");
        TObject& plan = b.CharPlan("Свойства").Guid("aaaaaaaa-0000-4000-8000-00000000000f");
        plan.Pattern(TType::String(10));
        plan.TabularPart("Значения").Guid("aaaaaaaa-0000-4000-8000-000000000010");
        // Has neither a DBNames entry nor tabular parts, in contrast to the plan above, so both
        // ways of naming a plan appear in the tree.
        b.CharPlan("Субконто").Guid("aaaaaaaa-0000-4000-8000-000000000011").WithoutTabularParts();
        // The headings for accounting and calculation still appear in the expected tree, with
        // nothing below them.
        b.WithoutAccountingPart().WithoutCalculationPart();

        // Upper- and lower-case identifiers, out of key order, a count line first.
        dbnames = "{14,\r\n"
                  "{AAAAAAAA-0000-4000-8000-00000000000C,\"AccumReg\",40},\r\n"
                  "{aaaaaaaa-0000-4000-8000-000000000001,\"Reference\",12},\r\n"
                  "{aaaaaaaa-0000-4000-8000-000000000002,\"Fld\",13},\r\n"
                  "{aaaaaaaa-0000-4000-8000-000000000003,\"VT\",14},\r\n"
                  "{aaaaaaaa-0000-4000-8000-000000000004,\"Fld\",15},\r\n"
                  "{aaaaaaaa-0000-4000-8000-000000000005,\"Fld\",16},\r\n"
                  "{aaaaaaaa-0000-4000-8000-000000000006,\"Enum\",17},\r\n"
                  "{aaaaaaaa-0000-4000-8000-000000000007,\"Sequence\",18},\r\n"
                  "{aaaaaaaa-0000-4000-8000-000000000008,\"Document\",19},\r\n"
                  "{aaaaaaaa-0000-4000-8000-000000000009,\"Fld\",20},\r\n"
                  "{aaaaaaaa-0000-4000-8000-00000000000a,\"VT\",21},\r\n"
                  "{aaaaaaaa-0000-4000-8000-00000000000b,\"Fld\",22},\r\n"
                  "{aaaaaaaa-0000-4000-8000-00000000000d,\"Fld\",41},\r\n"
                  "{aaaaaaaa-0000-4000-8000-00000000000f,\"Chrs\",50}\r\n"
                  "}\r\n";
    }
};

// Compares the whole tree and the whole log rather than samples, so a changed heading, indent,
// order or message shows up here first.
TEST(SQLBaseRunTest, TreeWithDatabaseNamesLogAndLines) {
    const TSmallBase base;
    TRun r;
    // Names the root node, "Метаданные: Склад"; the configuration's own name, "База", stands on
    // the task node below it.
    r.run.SetBaseName(W("Склад"));
    ASSERT_EQ(r.Process(Stored(base.b.Container()), base.dbnames), "");
    // Names join the DBNames word and number: "Reference",12 gives _Reference12. A tabular part
    // puts its owner's name in front, so "VT",14 gives _Reference12_VT14, while plain columns stay
    // _Fld13. An identifier without an entry becomes "? " and the identifier, as for the resource
    // …0e, and keeps any prefix already built, as in _Chrs50_VT? ….
    EXPECT_EQ(r.Tree(), "Метаданные: Склад\n"
                        "  Задача: База\n"
                        "    Синоним: \n"
                        "    Комментарий: \n"
                        "    Краткая инф.: \n"
                        "    Подробная инф.: \n"
                        "    Поставщик: \n"
                        "    Версия: \n"
                        "  Константы\n"
                        "    Ставка [_Consts._Fld16]_RTRef\n"
                        "      Тип: Составной тип\n"
                        "      Поле Типа значения: [_Consts._Fld16]_TYPE\n"
                        "      Поле Число: [_Consts._Fld16]_N\n"
                        "      Поле Ссылка на объект: [_Consts._Fld16]_RRRef\n"
                        "  Журналы документов\n"
                        "    Журнал\n"
                        "      Графы\n"
                        "        Сумма\n"
                        "  Справочники\n"
                        "    Товары _Reference12\n"
                        "      Реквизиты\n"
                        "        Код _Fld13\n"
                        "          Тип: Строка\n"
                        "          Длина: 5\n"
                        "          Точность: 0\n"
                        "      Табличные части\n"
                        "        Цены _Reference12_VT14\n"
                        "          Цена _Fld15\n"
                        "            Тип: Число\n"
                        "            Длина: 10\n"
                        "            Точность: 2\n"
                        "  Перечисления\n"
                        "    Цвета _Enum17\n"
                        "      Значения\n"
                        "        Белый\n"
                        "  Документы\n"
                        "    Последовательности\n"
                        "      Партии _Sequence18\n"
                        "    Заказ _Document19\n"
                        "      Товар _Fld20\n"
                        "        Тип: Ссылка\n"
                        "      Табличные части\n"
                        "        Строки _Document19_VT21\n"
                        "          Реквизиты\n"
                        "            Кол _Fld22\n"
                        "              Тип: Число\n"
                        "              Длина: 5\n"
                        "              Точность: 0\n"
                        "  Регистры Сведений\n"
                        "  Регистры накопления\n"
                        "    Остатки AccumReg_AccumReg40\n"
                        "      Измерения\n"
                        "        Товар _Fld41\n"
                        "          Тип: Ссылка\n"
                        "      Ресурсы\n"
                        "        Кол ? aaaaaaaa-0000-4000-8000-00000000000e\n"
                        "          Тип: Число\n"
                        "          Длина: 5\n"
                        "          Точность: 0\n"
                        "      Реквизиты\n"
                        "  Регистры бухгалтерии\n"
                        "  Регистры расчета\n"
                        "  Отчеты\n"
                        "    Отчет \n"
                        "  Обработки\n"
                        "  Планы счетов\n"
                        "  Планы видов расчета\n"
                        "  Нумераторы\n"
                        "  Общие\n"
                        "    Роли\n"
                        "      Админ \n"
                        "    Общие формы\n"
                        "    Интерфейсы\n"
                        "    Общие модули\n"
                        "    Общие картинки\n"
                        "  Планы видов характеристик\n"
                        "    Свойства _Chrs_Chrs50\n"
                        "      Реквизиты\n"
                        "      Табличные части\n"
                        "        Значения _Chrs50_VT? aaaaaaaa-0000-4000-8000-000000000010\n"
                        "          Реквизиты\n"
                        "    Субконто _Chrs? aaaaaaaa-0000-4000-8000-000000000011\n"
                        "      Реквизиты\n");
    // The order is part of the check: both values are read, the identifiers are processed, then
    // the container is decoded and the tree built section by section. One line on registers stands
    // for four headings in the tree, and the sequences under the documents have no line of their
    // own.
    const std::vector<std::string> log = {"Получаем метаданные",
                                          "Получен поток метаданных",
                                          "Получаем параметры",
                                          "Получен поток параметров",
                                          "Обрабатываем SQL идентификаторы",
                                          "Завершен поиск классов и идентификаторов в метаданных",
                                          "Декодирование потока метаданных",
                                          "Обнаружен корневой блок",
                                          "Поиск описания метаданных",
                                          "Обнаружено описание метаданных",
                                          "Построение дерева",
                                          "Информация о константах",
                                          "Информация о журналах",
                                          "Информация о справочниках",
                                          "Информация о перечислениях",
                                          "Информация о документах",
                                          "Информация о регистрах",
                                          "Информация об отчетах",
                                          "Информация об обработках",
                                          "Информация о планах счетов",
                                          "Информация о планах видов расчета",
                                          "Информация о Нумераторах",
                                          "Информация о Ролях",
                                          "Информация об общих формах",
                                          "Информация об интерфейсах",
                                          "Информация об общих модулях",
                                          "Информация об общих картинках",
                                          "Информация о планах видов характеристик"};
    EXPECT_EQ(r.log, log);
    // Progress starts and finishes at 0; the values reported in between are left open.
    EXPECT_EQ(r.progress.front(), 0);
    EXPECT_EQ(r.progress.back(), 0);
    // One line for each constant, catalog, enumeration, document, register and plan here, with
    // none for the tabular parts, the sequence or the columns inside objects. The register's
    // identifier was upper-case in the text and comes out lower-case, and the unlinked plan keeps
    // a line with "?".
    EXPECT_EQ(r.run.DBNameLines(),
              (std::vector<std::string>{
                  "aaaaaaaa-0000-4000-8000-000000000005=_Consts._Fld16",
                  "aaaaaaaa-0000-4000-8000-000000000001=_Reference12",
                  "aaaaaaaa-0000-4000-8000-000000000006=_Enum17",
                  "aaaaaaaa-0000-4000-8000-000000000008=_Document19",
                  "aaaaaaaa-0000-4000-8000-00000000000c=AccumReg_AccumReg40",
                  "aaaaaaaa-0000-4000-8000-00000000000f=_Chrs50",
                  "aaaaaaaa-0000-4000-8000-000000000011=? aaaaaaaa-0000-4000-8000-000000000011"}));
    // Object nodes carry the identifier in upper case.
    EXPECT_NE(r.Tree(true).find("Товары _Reference12 {AAAAAAAA-0000-4000-8000-000000000001}"),
              std::string::npos);
    // The table of reference types exists after a run even when it is empty, so it is checked for
    // null apart from its count.
    ASSERT_NE(r.run.RefTypes(), nullptr);
    EXPECT_EQ(r.run.RefTypes()->Count(), 0u); // neither plan lists type identifiers
}

// An empty DBNames value is no error: the tree is built and identifiers take the place of the
// names.
TEST(SQLBaseRunTest, WithoutLinksEveryNameIsTheIdentifier) {
    TConfigBuilder b;
    b.Catalog("Товары")
        .Guid("bbbbbbbb-0000-4000-8000-000000000001")
        .TabularPart("Цены")
        .Guid("bbbbbbbb-0000-4000-8000-000000000002");
    TRun r;
    ASSERT_EQ(r.Process(Stored(b.Container()), ""), "");
    EXPECT_NE(r.Tree().find("    Товары ? bbbbbbbb-0000-4000-8000-000000000001\n"),
              std::string::npos);
    // The part's name is its owner's name followed by its own. With neither linked, two "?
    // identifier" pieces stand directly one after the other.
    EXPECT_NE(r.Tree().find("        Цены ? bbbbbbbb-0000-4000-8000-000000000001? "
                            "bbbbbbbb-0000-4000-8000-000000000002\n"),
              std::string::npos);
    EXPECT_EQ(r.run.Links().Count(), 0u);
}

// A tree whose DBNames gives no name is still built, and its log says why it has none: the
// warning is the run's, so that a caller need not read it out of the log lines.
TEST(SQLBaseRunTest, ATreeWithoutDatabaseNamesIsWarnedOf) {
    const TSmallBase base;
    // Shares no identifier with the DBNames text of base, so all 14 links can be read from that
    // text and still match nothing.
    TConfigBuilder other;
    other.Catalog("Чужой").Guid("cccccccc-0000-4000-8000-000000000001");
    const TBytes config = Stored(base.b.Container());
    TTempDir dir;
    // Lays the infobase out as a folder with the configuration value as a file. No DBNames file is
    // written beside it, which makes the "missing row" case.
    std::filesystem::create_directories(dir.Path("base/config"));
    dir.Write("base/config/metadata", config);
    // Covers both an absent value and an empty one; the next text is for a value that is there but
    // cannot be parsed. Both end in a count of 0 links.
    const std::string missing = "Внимание: DBNames не найден или пуст — имена таблиц и полей "
                                "неизвестны (прочитано связей: 0)";
    const std::string undecodable = "Внимание: DBNames не удалось разобрать — имена таблиц и "
                                    "полей неизвестны (прочитано связей: 0)";
    // process picks the entry point and the values, so a folder and values in memory go through
    // the same checks. An empty warning marks the case where the names are found.
    const struct {
        const char* name;
        std::function<void(TSQLBaseRun&)> process;
        std::string warning;
    } cases[] = {
        {"missing row", [&](TSQLBaseRun& run) { run.ProcessInfobase(dir.Path("base")); }, missing},
        {"empty value", [&](TSQLBaseRun& run) { run.ProcessStoredValues(config, {}); }, missing},
        {"undecodable value",
         [&](TSQLBaseRun& run) { run.ProcessStoredValues(config, Bytes("\x01\x02not a list")); },
         undecodable},
        {"a deflated value cut in half",
         [&](TSQLBaseRun& run) {
             // Half of a deflate stream breaks off before its end, so the value can be neither
             // inflated whole nor read as a plain list.
             const TBytes deflated = Stored(Bytes(base.dbnames));
             run.ProcessStoredValues(
                 config, TBytes(deflated.begin(), deflated.begin() + deflated.size() / 2));
         },
         undecodable},
        {"nested a million deep",
         [&](TSQLBaseRun& run) {
             // A parser that went one call deeper for each brace could use up the stack here. The
             // expected result is an ordinary warning and a finished tree.
             run.ProcessStoredValues(config, Bytes(std::string(1000000, '{')));
         },
         undecodable},
        {"invalid UTF-8 behind its mark",
         [&](TSQLBaseRun& run) {
             // The first three bytes are the UTF-8 byte order mark. After it, 0xFF cannot occur in
             // UTF-8 and 0xC0 0x80 is an overlong form, so the text contradicts its mark.
             run.ProcessStoredValues(config, Bytes("\xEF\xBB\xBF{1,\r\n{\xFF\xC0\x80}}"));
         },
         undecodable},
        {"another configuration",
         [&](TSQLBaseRun& run) {
             // Here the list parses well, so the count in the warning is 14 and not 0; what fails
             // is the match with the configuration's objects.
             run.ProcessStoredValues(Stored(other.Container()), Bytes(base.dbnames));
         },
         "Внимание: ни один объект конфигурации не найден в DBNames — DBNames от другой "
         "конфигурации, имена таблиц и полей неизвестны (прочитано связей: 14)"},
        {"names found",
         [&](TSQLBaseRun& run) { run.ProcessStoredValues(config, Bytes(base.dbnames)); }, ""},
    };
    for (const auto& k : cases) {
        std::vector<std::string> log, warnings;
        // Built by hand and not through TRun, because TRun sets no warning event and would find
        // the warning in its log.
        TSQLBaseRun::TEvents events;
        events.Log = [&](const std::string& l) { log.push_back(Win1251ToUtf8(l)); };
        events.Warning = [&](const std::string& l) { warnings.push_back(Win1251ToUtf8(l)); };
        // The callbacks refer to log and warnings of this pass of the loop, both declared before
        // the run and so outliving it.
        TSQLBaseRun run(events);
        // Unreadable DBNames must not fail the run: no error is raised and the configuration is
        // there afterwards.
        ASSERT_EQ(ErrorOf([&] { k.process(run); }), "") << k.name;
        ASSERT_NE(run.Config(), nullptr) << k.name;
        EXPECT_EQ(Win1251ToUtf8(run.Warning()), k.warning) << k.name;
        // The event fires once with the same text that Warning() returns, or not at all when names
        // were found.
        EXPECT_EQ(warnings, k.warning.empty() ? std::vector<std::string>{}
                                              : std::vector<std::string>{k.warning})
            << k.name;
        // The warning must not be told twice, through its event and again as a log line.
        EXPECT_EQ(std::count(log.begin(), log.end(), k.warning), 0) << k.name;
    }
    // Without a warning event the line is one of the log.
    TRun r;
    ASSERT_EQ(r.Process(config, ""), "");
    EXPECT_EQ(std::count(r.log.begin(), r.log.end(), missing), 1);
}

// A source the run must not touch: a file infobase is read from its own path.
class TUntouchedSource final : public TInfobaseSource {
public:
    void Connect() override { ++Touched; }
    // Says it is not connected, so a run that wanted this source would have to call Connect and be
    // counted.
    bool Connected() const override { return false; }
    void Disconnect() override {}
    // The comma operator counts the call first and then returns an empty value.
    TBytes ReadConfigValue() override { return ++Touched, TBytes{}; }
    TBytes ReadDBNamesValue() override { return ++Touched, TBytes{}; }
    std::vector<std::string> ListDatabases() override { return {}; }
    // Counts connects and value reads. Disconnect and ListDatabases leave it as it is, so calling
    // those would not fail the test.
    int Touched = 0;
};

// A file infobase of the list: its folder's 1Cv8.1CD read as the one run reads a server,
// the file's opening line in place of the connection's, and the changes saved in CONFIGSAVE
// and not applied told with their count; the tree is that of CONFIG.
TEST(SQLBaseRunTest, AFileInfobaseOfTheListIsReadFromItsFolder) {
    const TSmallBase base;
    const TBytes config = Stored(base.b.Container());
    // The reference tree comes from the same two values passed in memory, so the file route is
    // held to that result and not to a second literal.
    TRun expected;
    expected.run.SetBaseName(W("Склад"));
    ASSERT_EQ(expected.Process(config, base.dbnames), "");

    TTempDir dir;
    const struct {
        const char* name;
        int savedChanges; // -1: a configuration repository in place of the infobase
    } cases[] = {{"applied", 0}, {"two saved", 2}, {"repository", -1}};
    for (const auto& k : cases) {
        const std::string folder = dir.Path(k.name);
        std::filesystem::create_directories(folder);
        onecdwriter::TOneCDWriter w({.Later = false, .Version = {8, 0, 3, 0}});
        // The repository file gets tables of its own and no CONFIG, CONFIGSAVE or PARAMS, so there
        // is no configuration to read from it.
        if (k.savedChanges < 0) {
            for (const char* table : {"DEPOT", "USERS", "OBJECTS", "VERSIONS", "HISTORY"})
                w.Table(table, {{"ID", "N", 10}});
        } else {
            w.AddStoredFile(w.StoredFileTable("CONFIG", false), "metadata", config);
            // Created even when no changes are saved, so "applied" also shows that an empty
            // CONFIGSAVE gives no line about changes.
            auto& saved = w.StoredFileTable("CONFIGSAVE", false);
            // Another configuration: what the tree must not show.
            for (int i = 0; i < k.savedChanges; ++i)
                w.AddStoredFile(saved, i == 0 ? "metadata" : "version", Bytes("changed"));
            w.AddStoredFile(w.StoredFileTable("PARAMS", false), "DBnames", Bytes(base.dbnames));
        }
        WriteWholeFile(folder + "/" + kFileInfobaseName, w.Build());

        TRun r;
        TBaseInfo info;
        info.Name = W("Склад");
        // The folder, not the file: the run adds the file name itself, as the log line with the
        // full path shows.
        info.Location = folder;
        info.ID = "0b5e5d1c-0000-4000-8000-000000000001";
        TUntouchedSource server;
        // Process wants a source even for a file infobase; the counting one proves that it is not
        // asked for anything.
        const std::string error = ErrorOf([&] { r.run.Process(info, server); });
        // Stands before the branch below, so it holds for the refused repository too.
        EXPECT_EQ(server.Touched, 0) << k.name;
        if (k.savedChanges < 0) {
            // Looks for one word of the message, leaving its full wording free. The tree of this
            // new run must stay empty.
            EXPECT_NE(error.find("хранилище"), std::string::npos) << error;
            EXPECT_EQ(r.run.Tree().ChildCount(), 0u) << k.name;
            continue;
        }
        ASSERT_EQ(error, "") << k.name;
        EXPECT_EQ(r.Tree(), expected.Tree()) << k.name;
        // Stops the test before the first six lines are copied and the log is indexed from its
        // end, which a shorter log would not allow.
        ASSERT_GE(r.log.size(), 8u) << k.name;
        EXPECT_EQ(std::vector<std::string>(r.log.begin(), r.log.begin() + 6),
                  (std::vector<std::string>{
                      "Начата обработка метаданных ИБ 1Cv8", "Имя базы: Склад",
                      "Размещение базы: " + folder, "ID базы: " + info.ID,
                      "Начата обработка файла ИБ: " + folder + "/" + kFileInfobaseName,
                      "Получаем метаданные"}))
            << k.name;
        EXPECT_EQ(std::count(r.log.begin(), r.log.end(), "Успешное подключение к серверу"), 0);
        // The closing message is the last line but one; the line after it is not checked here.
        EXPECT_EQ(r.log[r.log.size() - 2], "Завершена обработка метаданных ИБ") << k.name;
        // The number is fixed at 2 because one case alone saves changes, and it saves two files.
        const std::string savedLine =
            "Конфигурация изменена и не применена к базе данных: изменений в CONFIGSAVE: 2";
        EXPECT_EQ(std::count(r.log.begin(), r.log.end(), savedLine), k.savedChanges ? 1 : 0)
            << k.name;
        // With changes saved, their line comes directly before the closing message.
        if (k.savedChanges) {
            EXPECT_EQ(r.log[r.log.size() - 3], savedLine);
        }
        EXPECT_TRUE(r.notices.empty()) << k.name;
    }
}

// Uses one TRun throughout, since the question is what each run leaves behind for the next.
TEST(SQLBaseRunTest, LaterRunsReplaceOrKeepWhatTheEarlierBuilt) {
    const TSmallBase first;
    TRun r;
    ASSERT_EQ(r.Process(Stored(first.b.Container()), first.dbnames), "");

    // A second base: none of the first run's links resolves anything in it.
    TConfigBuilder second;
    // Takes the identifier that the first base linked to Reference 12. A link left over from that
    // run would show as _Reference12 here in place of "? …".
    second.Catalog("Другой").Guid("aaaaaaaa-0000-4000-8000-000000000001");
    ASSERT_EQ(r.Process(Stored(second.Container()), ""), "");
    EXPECT_NE(r.Tree().find("    Другой ? aaaaaaaa-0000-4000-8000-000000000001\n"),
              std::string::npos);
    EXPECT_EQ(r.Tree().find("Товары"), std::string::npos);
    // Kept for comparison after the next run, which is expected to leave the tree alone.
    const std::string secondTree = r.Tree();

    // A base without "root" logs it and keeps the tree of the run before.
    TContainerWriter rootless;
    rootless.Add("other", "{}");
    // A container without a root block ends the run early but raises no error, so the message is
    // found in the log and the returned text is "".
    ASSERT_EQ(r.Process(Stored(rootless.Save()), ""), "");
    EXPECT_EQ(r.log.back(), "Не найден корневой блок");
    EXPECT_EQ(r.Tree(), secondTree);

    // An empty configuration value: a notice, then the container header fails.
    EXPECT_EQ(r.Process({}, ""), "Неверный формат файла!");
    // The list also spans the three runs before this one, so none of them may have given a notice.
    EXPECT_EQ(r.notices, (std::vector<std::string>{
                             "Возможно, в поставку конфигурации не включены исходные модули!"}));
    // The log was cleared for this run, so it got as far as decoding the container before failing,
    // past the reading of both values.
    EXPECT_EQ(r.log.back(), "Декодирование потока метаданных");

    // A deflate stream starts with three header bits. In 0xFF they are all set: last block, type
    // 3, which the format reserves, so inflating fails at the first byte.
    const TBytes junk = {0xFF, 0xFF, 0xFF};
    EXPECT_EQ(r.Process(junk, ""), "data error — байт 1 сжатых данных");
}

TEST(SQLBaseRunTest, AConfigurationThatDoesNotInflateFailsBeforeTheLinksAreTaken) {
    const TSmallBase first;
    TRun r;
    ASSERT_EQ(r.Process(Stored(first.b.Container()), first.dbnames), "");
    const std::size_t links = r.run.Links().Count();
    // Without links from the first run, the comparison at the end would hold even if a failed run
    // had dropped them.
    ASSERT_GT(links, 0u);

    // The DBnames value is read beside the inflating; none of it shows when that fails.
    const TBytes junk = {0xFF, 0xFF, 0xFF};
    // The DBNames text carries one link after its two stray bytes. Had it been taken, the count
    // would fall from 14 to 1 and the text would change.
    EXPECT_EQ(r.Process(junk, "\xFF\xFF{aaaaaaaa-0000-4000-8000-000000000001,\"Fld\",1}\r\n"),
              "data error — байт 1 сжатых данных");
    // The log stops at its first message; the line saying that the configuration stream was
    // received does not follow.
    EXPECT_EQ(r.log, (std::vector<std::string>{"Получаем метаданные"}));
    EXPECT_EQ(r.run.DBNamesText(), first.dbnames);
    EXPECT_EQ(r.run.Links().Count(), links);
}

// Values handed over give what values lent give, in every form a value comes in.
TEST(SQLBaseRunTest, ValuesTakenOverGiveWhatValuesReadGive) {
    const TSmallBase small;
    const std::string text = small.dbnames;
    // Packs the deflated bytes in a std::string so that they fit the dbnames field. The string
    // keeps its length, so zero bytes inside it do no harm.
    const auto deflated = [](const std::string& t) {
        const TBytes bytes = DeflateRaw(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
        return std::string(bytes.begin(), bytes.end());
    };
    // Here the elements are deflated one by one and the container is passed as saved, whereas the
    // 8.0 cases deflate the container as a whole.
    TContainerWriter later;
    for (const auto& [name, element] : LaterElementTexts())
        later.Add(name, Bytes(deflated(element)));
    // Pairs each form of configuration with forms of DBNames, including values that fail, because
    // both ways of passing them must fail alike.
    const struct {
        const char* name;
        TBytes config;
        std::string dbnames;
    } cases[] = {
        {"8.0, text as stored", Stored(small.b.Container()), text},
        {"8.0, text deflated", Stored(small.b.Container()), deflated(text)},
        {"text that does not inflate", Stored(small.b.Container()), "\xFF\xFF" + text},
        {"no DBnames", Stored(small.b.Container()), ""},
        {"8.3 elements, UTF-8 text deflated", later.Save(), deflated(LaterDBNamesText(false))},
        {"8.3 elements, UTF-8 text as stored", later.Save(), LaterDBNamesText(false)},
        {"configuration that does not inflate", {0xFF, 0xFF, 0xFF}, text},
    };
    for (const auto& c : cases) {
        // A new run for each side, so nothing carries over from the case before or from the other
        // side.
        TRun lent, taken;
        // Compares error texts, not success: the last case passes when both sides fail with the
        // same message, and the checks below then compare what the failed runs left.
        EXPECT_EQ(taken.ProcessTaken(c.config, c.dbnames), lent.Process(c.config, c.dbnames))
            << c.name;
        EXPECT_EQ(taken.log, lent.log) << c.name;
        EXPECT_EQ(taken.Tree(true), lent.Tree(true)) << c.name;
        EXPECT_EQ(taken.run.DBNamesText(), lent.run.DBNamesText()) << c.name;
        EXPECT_EQ(taken.run.Links().Count(), lent.run.Links().Count()) << c.name;
    }
    // UTF-8 behind its mark, deflated or as stored, becomes the single-byte text of the
    // shared conversion, "?" for what Windows-1251 lacks.
    const std::string utf8 = LaterDBNamesText(false) + "Имя \xE2\x82\xAC\xD0";
    for (const std::string& stored : {deflated(utf8), utf8}) {
        TRun r;
        r.Process(later.Save(), stored);
        // substr(3) drops the three bytes of the mark, so the text kept by the run must not
        // contain it in any form.
        EXPECT_EQ(r.run.DBNamesText(), Utf8ToWin1251Lossy(utf8.substr(3)));
    }
}

// The dump folder holds the infobase's values as the listing file holds the listing: the
// folder made or closed for the owner alone, each value written 0600, and a symbolic link
// planted at the folder or at a file name refused, its target left as it was.
TEST(SQLBaseRunTest, TheDumpIsTheOwnersAloneAndFollowsNoLinks) {
    const TSmallBase small;
    const TBytes config = Stored(small.b.Container());
    // lstat looks at the path itself and does not follow a link, so a link in place of the file
    // would show its own mode. A path that does not exist gives 0, which matches none of the
    // expected modes.
    const auto modeOf = [](const std::string& path) {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0u;
    };
    // Reads in binary, as the configuration value is deflated bytes. A file that cannot be opened
    // reads as "", which differs from the contents expected below.
    const auto contents = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // What lies at the dump path before the run starts.
    enum class TPlant { Nothing, OpenFolder, LinkAtMetadata, LinkAtDBNames, FolderLink };
    const struct {
        const char* name;
        TPlant plant;
        const char* error; // after "Не удалось записать файл " + folder + "/"; "" succeeds
    } cases[] = {
        {"a new folder", TPlant::Nothing, ""},
        {"an existing folder open to all, an old file 0644", TPlant::OpenFolder, ""},
        {"a link at metadata", TPlant::LinkAtMetadata, "metadata: это символьная ссылка"},
        {"a link at DBNames", TPlant::LinkAtDBNames, "DBNames: это символьная ссылка"},
        {"the folder a link", TPlant::FolderLink, "metadata: папка файла — символьная ссылка"},
    };
    for (const auto& c : cases) {
        TTempDir dir;
        const std::string folder = dir.Path("dump");
        // The file the planted links point to. Its contents and its mode must both survive, hence
        // the explicit chmod, which makes 0644 certain whatever the umask.
        const std::string victim = dir.Write("victim", Bytes("keep"));
        ::chmod(victim.c_str(), 0644);
        // Target of the folder link. mkdir has its mode narrowed by the umask and chmod does not,
        // so the second call is what opens the folder to all.
        const std::string elsewhere = dir.Path("elsewhere");
        ::mkdir(elsewhere.c_str(), 0700);
        ::chmod(elsewhere.c_str(), 0777);
        // Three starting states: the folder is a link, it exists and is open to all, or, for
        // Nothing, it is absent and the run has to create it.
        if (c.plant == TPlant::FolderLink) {
            ::symlink(elsewhere.c_str(), folder.c_str());
        } else if (c.plant != TPlant::Nothing) {
            ::mkdir(folder.c_str(), 0700);
            ::chmod(folder.c_str(), 0777);
        }
        // An old dump file with wider rights: the run has to replace its contents and bring the
        // mode down to 0600, which setting a mode at creation would not do.
        if (c.plant == TPlant::OpenFolder) {
            dir.Write("dump/metadata", Bytes("old"));
            ::chmod((folder + "/metadata").c_str(), 0644);
        }
        if (c.plant == TPlant::LinkAtMetadata)
            ::symlink(victim.c_str(), (folder + "/metadata").c_str());
        if (c.plant == TPlant::LinkAtDBNames)
            ::symlink(victim.c_str(), (folder + "/DBNames").c_str());

        TRun r;
        // Set before processing, since the values are written to the folder during the run.
        r.run.SetDumpFolder(folder);
        const std::string error = r.Process(config, small.dbnames);
        // These three checks come before the error branch, so they apply to refused and successful
        // cases alike.
        EXPECT_EQ(contents(victim), "keep") << c.name;
        EXPECT_EQ(modeOf(victim), 0644u) << c.name;
        // Nothing may be created through the folder link, not even an empty file.
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << c.name;
        // A refused write fails the whole run with a message naming the file. What the dump folder
        // then holds is not checked.
        if (*c.error) {
            EXPECT_EQ(error, "Не удалось записать файл " + folder + "/" + c.error) << c.name;
            continue;
        }
        EXPECT_EQ(error, "") << c.name;
        // 0700 is expected for the folder the run made and for the one that was 0777 before.
        EXPECT_EQ(modeOf(folder), 0700u) << c.name;
        for (const char* name : {"metadata", "DBNames"})
            EXPECT_EQ(modeOf(folder + "/" + name), 0600u) << c.name << " " << name;
        // The dump keeps the configuration value as it was handed over, still deflated.
        EXPECT_EQ(contents(folder + "/metadata"), std::string(config.begin(), config.end()))
            << c.name;
        // Compared with the text as passed in, CRLF line ends included, so the dump must not
        // convert it.
        EXPECT_EQ(contents(folder + "/DBNames"), small.dbnames) << c.name;
    }
}

} // namespace
} // namespace mirovar::test
