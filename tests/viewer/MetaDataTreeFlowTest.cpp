/*
 * Writes configuration files to a temporary folder, opens them with TMetaDataTreeFlow and compares
 * the tree, the log, the status texts and the error with what each file should give; the last test
 * reads real files instead. TRun carries the data: its constructor hooks the flow's events, opens
 * the file and keeps an exception as text, so a test only reads results. Whole configurations come
 * from TConfigBuilder, partial or damaged ones from the container writers and helpers. Texts leave
 * the flow in Windows-1251 and are compared as UTF-8. Two tests drive a flow directly, to set it
 * up before opening or to reuse it.
 */
#include "tests/TestSupport.h"
#include "tools/configbuilder/ConfigBuilder.h"
#include "tools/demo/TradeCompany.h"
#include "tools/fixtures/LaterConfiguration.h"
#include "tools/hostile/HostileFiles.h"

#include "container/ContainerWriter.h"
#include "tree/DisplayTree.h"
#include "viewer/MetaDataTreeFlow.h"

#include <cstdlib>
#include <filesystem>

namespace mirovar::test {
namespace {

using namespace mirovar::builder;

// Runs the flow over a file and keeps what it reports.
struct TRun {
    // Kept as the flow reports them, in Windows-1251; Log() converts them. The listing also stays
    // unconverted, while the status texts are converted on arrival.
    std::vector<TLogEntry> log;
    std::vector<std::string> status;
    std::string listing;
    // Empty when the file opened without an exception.
    std::string error;
    std::unique_ptr<TMetaDataTreeFlow> flow;

    // The whole run happens here, so a constructed TRun is already finished. The event handlers
    // hold a pointer to this object, and the flow may be used again later, so a TRun must stay
    // where it was built.
    explicit TRun(const std::string& path) {
        TMetaDataTreeFlow::TEvents events;
        events.Log = [this](const TLogEntry& e) { log.push_back(e); };
        events.StatusText = [this](const std::string& s) { status.push_back(Win1251ToUtf8(s)); };
        events.WriteListing = [this](const std::string& s) { listing = s; };
        flow = std::make_unique<TMetaDataTreeFlow>(events);
        // ErrorOf() turns an exception into its text. The flow stays alive after a failure, which
        // lets the tests look at the tree and the log it left.
        error = ErrorOf([&] { flow->OpenConfigFile(path); });
    }
    // Log entries as "icon|t|text" (t when timed), UTF-8.
    std::vector<std::string> Log() const {
        std::vector<std::string> out;
        for (const TLogEntry& e : log)
            out.push_back(std::to_string(e.Icon) + (e.WithTime ? "|t|" : "||") +
                          Win1251ToUtf8(e.Text));
        return out;
    }
    std::string Tree() const { return Win1251ToUtf8(DumpTree(flow->Tree())); }
};

// Compares the complete default tree, so an extra, missing or misplaced line fails. The catalog
// serves as the target of a reference and is itself absent from the tree.
TEST(MetaDataTreeFlowTest, ShowsPropertiesConstantsEnumerationsAndDocuments) {
    TConfigBuilder b;
    b.Name("Торговля").Synonym("Торговля и склад").Vendor("Фирма").Version("2.1");
    TObject& goods = b.Catalog("Товары"); // catalogs are built, not shown
    b.Constant("Ставка", TType::Number(5, 2)).Synonym("Ставка, %").Comment("в процентах");
    b.Constant("Начало", TType::Date());
    // Two types joined make a composite type: the tree names it so and gives no length or
    // precision, unlike the single number above, which shows 5 and 2.
    b.Constant("Любое", TType::Number(3, 0) | TType::String(10));
    // A type written as raw text that gives no type line in the tree: the constant ends after its
    // synonym and comment.
    b.Constant("Булево", TType::Group("{\"B\"}"));
    b.Enum("Цвета", {"Белый", "Черный"});
    // The synonym and comment of the document itself are set but do not appear in the tree; those
    // of its attributes and tabular parts do.
    TObject& order = b.Document("Заказ").Synonym("Заказ покупателя").Comment("документ");
    order.Attribute("Товар", TType::Ref(goods.RefType())).Synonym("Товар заказа");
    order.TabularPart("Строки").Synonym("Строки заказа").Attribute("Кол", TType::String(3));
    // A tabular part without attributes still gets its attribute group, and a document without
    // tabular parts still gets the group for them.
    order.TabularPart("Пустая");
    b.Document("Акт").WithoutTabularParts();

    TTempDir dir;
    const TRun run(dir.Write("a.cf", b.ConfigFile()));
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.Tree(), "Метаданные\n"
                          "  Задача: Торговля\n"
                          "    Синоним: Торговля и склад\n"
                          "    Комментарий: \n"
                          "    Краткая инф.: \n"
                          "    Подробная инф.: \n"
                          "    Поставщик: Фирма\n"
                          "    Версия: 2.1\n"
                          "  Константы\n"
                          "    Ставка\n"
                          "      Синоним: Ставка, %\n"
                          "      Коммент.: в процентах\n"
                          "      Тип: Число\n"
                          "      Длина: 5\n"
                          "      Точность: 2\n"
                          "    Начало\n"
                          "      Синоним: \n"
                          "      Коммент.: \n"
                          "      Тип: Дата\n"
                          "    Любое\n"
                          "      Синоним: \n"
                          "      Коммент.: \n"
                          "      Тип: Составной тип\n"
                          "    Булево\n"
                          "      Синоним: \n"
                          "      Коммент.: \n"
                          "  Перечисления\n"
                          "    Цвета\n"
                          "      Белый\n"
                          "      Черный\n"
                          "  Документы\n"
                          "    Заказ\n"
                          "      Товар\n"
                          "        Синоним: Товар заказа\n"
                          "        Коммент.: \n"
                          "        Тип: Ссылка\n"
                          "      Табличные части\n"
                          "        Строки\n"
                          "          Синоним: Строки заказа\n"
                          "          Коммент.: \n"
                          "          Реквизиты\n"
                          "            Кол\n"
                          "              Синоним: \n"
                          "              Коммент.: \n"
                          "              Тип: Строка\n"
                          "              Длина: 3\n"
                          "              Точность: 0\n"
                          "        Пустая\n"
                          "          Синоним: \n"
                          "          Коммент.: \n"
                          "          Реквизиты\n"
                          "    Акт\n"
                          "      Табличные части\n");
    // The log in order, one step after another. The first field is the icon: here 1 opens a step
    // and 2 reports a result. The file size is taken from the reader, because it depends on how
    // the builder lays out the file.
    const std::vector<std::string> expected = {
        "1|t|Открытие файла: " + dir.Path("a.cf"),
        "2||Размер файла: " + std::to_string(run.flow->Reader()->Size()),
        "2||Обнаружено параграфов: 1",
        "2||Обнаружено блоков данных: 1",
        "1|t|Получение потока метаданных",
        "2||Обнаружен блок метаданных: 1",
        "1|t|Анализ метаданных",
        "2||Обнаружен корневой блок",
        "1||Поиск описания метаданных",
        "2||Обнаружено описание метаданных",
        "1||Построение дерева",
        "2|t|Обработка завершена",
    };
    EXPECT_EQ(run.Log(), expected);
    // The status is set once when reading starts and emptied at the end.
    EXPECT_EQ(run.status, (std::vector<std::string>{"Выполняется чтение данных конфигурации", ""}));
    EXPECT_EQ(run.flow->MetadataGuid(), b.DescriptionGuid());
}

// Shows the same configuration with all section groups and then switches back. No names from a
// database are available here, so objects have to appear by their configuration names without a
// gap left for the others.
TEST(MetaDataTreeFlowTest, AllSectionsInTheOrderOfTheDatabaseTreeWithoutNames) {
    TConfigBuilder b;
    b.Name("Склад");
    TObject& goods = b.Catalog("Товары");
    goods.Attribute("Код", TType::String(5));
    goods.TabularPart("Цены").Attribute("Цена", TType::Number(10, 2));
    b.Constant("Любое", TType::Number(3, 0) | TType::String(10));
    b.AccumRegister("Остатки").Dimension("Товар", TType::Ref(goods.RefType()));
    b.Report("Отчет");
    // Even with these parts left out of the file, their groups are expected in the tree, empty.
    b.WithoutAccountingPart().WithoutCalculationPart();
    TTempDir dir;
    TRun run(dir.Write("all.cf", b.ConfigFile()));
    ASSERT_EQ(run.error, "");
    const std::string partTree = run.Tree();

    // The file is not opened again: the tree is rebuilt from the configuration already loaded.
    run.flow->SetAllSections(true);
    const std::string all = run.Tree();
    // Every group of the database tree, in its order; objects by their names alone.
    std::size_t at = 0;
    for (const char* line :
         {"\n  Задача: Склад\n", "\n  Константы\n    Любое\n      Тип: Составной тип\n",
          "\n  Журналы документов\n", "\n  Справочники\n    Товары\n",
          "\n        Цены\n          Цена\n", "\n  Перечисления\n",
          "\n  Документы\n    Последовательности\n", "\n  Регистры Сведений\n",
          "\n  Регистры накопления\n    Остатки\n      Измерения\n        Товар\n",
          "\n  Регистры бухгалтерии\n  Регистры расчета\n  Отчеты\n    Отчет\n", "\n  Общие\n",
          "\n  Планы видов характеристик\n"}) {
        // The search starts from the previous find, so the pieces must come in this order. It
        // starts at that find and not behind it, because the newline that ends one piece may be
        // the one that begins the next.
        const std::size_t found = all.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << all;
        at = found;
    }
    // Pieces of database names, and the marks a missing one would leave, such as a space after the
    // object's name.
    for (const char* name : {"_Fld", "_RTRef", "_TYPE", "? ", "Товары \n"})
        EXPECT_EQ(all.find(name), std::string::npos) << name;

    // Switching back has to restore the first tree exactly, so the setting leaves nothing behind.
    run.flow->SetAllSections(false);
    EXPECT_EQ(run.Tree(), partTree);
}

// Takes containers that lack one part after another: the metadata element, the root, the
// description and a single object. None may raise an error. The log and StopReason() tell how far
// the flow came, and the tree keeps what could be built.
TEST(MetaDataTreeFlowTest, WhatIsMissingIsLoggedNotThrown) {
    TTempDir dir;
    const std::string finished = "2|t|Обработка завершена";

    // No "metadata" element; the block count includes the page's last entry.
    TRawContainer noMetadata;
    noMetadata.FileHeader().Header(24, 512, 0x7FFFFFFF);
    // The place of the entry table is remembered and filled with zeros for now, because the
    // entries need the address of a block that is written only after it.
    const std::size_t body = noMetadata.Here();
    noMetadata.Zeros(512);
    const auto header = noMetadata.Here();
    noMetadata.NamePage("version").DataPage("{}");
    TRawContainer entries;
    // The listing below shows these addresses: 0x22F is 559, where the 512 bytes starting at byte
    // 47 end, and 0x274 is 628, which is 69 further on.
    entries.Entry(header, header + 69).Entry(0, 0); // data page after the 69-byte name page
    // Writes the entries over the zeros reserved above. They have to fit into those 512 bytes, or
    // they would run over the block behind them.
    std::copy(entries.bytes.begin(), entries.bytes.end(), noMetadata.bytes.begin() + body);
    const TRun plain(dir.Write("plain.cf", noMetadata.bytes));
    EXPECT_EQ(plain.error, "");
    // An assertion, because the lines after it index the log up to entry 5.
    ASSERT_EQ(plain.Log().size(), 6u);
    EXPECT_EQ(plain.Log()[3], "2||Обнаружено блоков данных: 2");
    EXPECT_EQ(plain.Log()[4], "1|t|Получение потока метаданных");
    EXPECT_EQ(plain.Log()[5], finished);
    EXPECT_EQ(plain.Tree(), "Метаданные\n");
    EXPECT_EQ(plain.flow->StopReason(), ""); // nothing was looked for
    EXPECT_EQ(Win1251ToUtf8(plain.listing),
              "version  [0000022F] [00000274]\r\n  [00000000] [00000000]\r\n");

    // An upper-case METADATA holding a container without "root", then one without the
    // description element.
    auto withNested = [&](const std::string& name, TContainerWriter nested) {
        // Wraps a container into a file as a deflated element. The "version" element goes in
        // first, which makes the nested one the second block, the number the log reports.
        TContainerWriter file;
        file.Add("version", "{}");
        file.Add(name, nested.Save(), true);
        return dir.Write(name + ".cf", file.Save());
    };
    TContainerWriter noRoot;
    noRoot.Add("other", "{}");
    const TRun rootless(withNested("METADATA", std::move(noRoot)));
    EXPECT_EQ(rootless.error, "");
    const std::vector<std::string> rootlessLog = rootless.Log();
    // Only the last five lines matter here; the ones before them tell of opening the file.
    const std::vector<std::string> tail(rootlessLog.end() - 5, rootlessLog.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "1|t|Получение потока метаданных", "2||Обнаружен блок метаданных: 2",
                        "1|t|Анализ метаданных", "3||Не найден корневой блок", finished}));
    EXPECT_EQ(Win1251ToUtf8(rootless.flow->StopReason()), "Не найден корневой блок");

    TContainerWriter noDescription;
    // The root refers to a description element by its identifier, and no element of that name is
    // added.
    noDescription.Add("root", "{1,0cb1a1e4-1d16-4c6e-b4d0-4d3d0f3f9a57,}");
    const TRun described(withNested("metadata", std::move(noDescription)));
    EXPECT_EQ(described.error, "");
    // The second line from the end: the reason comes directly before the closing line, which is
    // logged in this case too.
    EXPECT_EQ(described.Log().end()[-2], "3||Не найдено описание метаданных");
    EXPECT_EQ(described.Tree(), "Метаданные\n");
    EXPECT_EQ(Win1251ToUtf8(described.flow->StopReason()), "Не найдено описание метаданных");
    // Without a description no configuration is built, so callers have to check this pointer
    // before using it.
    EXPECT_EQ(described.flow->Config(), nullptr);

    // An object listed in its section whose element the container lacks.
    TConfigBuilder b;
    b.Enum("Есть", {"А"});
    // The enumeration stays listed in its section while its element is left out of the file. Its
    // identifier is kept because the log names the lost object by it.
    const std::string lost = b.Enum("Потеряно").WithoutElement().Id();
    const TRun missing(dir.Write("m.cf", b.ConfigFile()));
    EXPECT_EQ(missing.error, "");
    const std::vector<std::string> missingLog = missing.Log();
    EXPECT_NE(std::find(missingLog.begin(), missingLog.end(), "3||Не найден элемент " + lost),
              missingLog.end());
    EXPECT_NE(missing.Tree().find("    Есть\n      А\n"), std::string::npos);
    // A lost object does not stop the build: the other enumeration is in the tree, and no reason
    // for stopping is given.
    EXPECT_EQ(missing.flow->StopReason(), "");
}

TEST(MetaDataTreeFlowTest, SaysWhatItLeftOutAndWhyADescriptionReadsEmpty) {
    TTempDir dir;
    // A document listed three times more: built once, each repetition logged.
    const TRun repeated(dir.Write("r.cf", hostile::RepeatedObject(4, 3)));
    EXPECT_EQ(repeated.error, "");
    const std::vector<std::string> log = repeated.Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& line) {
                                // rfind() with position 0 looks only at the beginning of the line,
                                // so this tests for a prefix.
                                return line.rfind("3||Повторный элемент ", 0) == 0;
                            }),
              3);
    const std::string tree = repeated.Tree();
    // The first and the last find are the same place, so the line occurs once. The attribute
    // looked for next shows that the document really was built.
    EXPECT_EQ(tree.find("    Документ\n"), tree.rfind("    Документ\n"));
    EXPECT_NE(tree.find("      Реквизит3\n"), std::string::npos);

    // One byte that is not UTF-8 empties the description: the message stays, the log says why.
    const TRun badText(dir.Write("u.cf", hostile::ConfigWithDescription("{2,\xFF}")));
    // The exception carries the general message. The cause, text that is not valid UTF-8, is found
    // only in the log.
    EXPECT_EQ(badText.error, "Не найден узел описания задачи!");
    const std::vector<std::string> badLog = badText.Log();
    EXPECT_NE(
        std::find(badLog.begin(), badLog.end(), "3||Описание метаданных не является текстом UTF-8"),
        badLog.end());
}

// Failures at four stages: finding the file, inflating an element, reading the root and parsing an
// object. After each one the status is empty again, the closing line is absent from the log and
// the tree is its top node alone.
TEST(MetaDataTreeFlowTest, ErrorsEndTheFlowAndClearTheStatus) {
    TTempDir dir;
    auto withRoot = [&](const std::string& root) {
        // Puts a root text of the caller's choice into an otherwise well-formed nested container,
        // so the root is what the flow stumbles over.
        TContainerWriter nested;
        nested.Add("root", root);
        TContainerWriter file;
        file.Add("metadata", nested.Save(), true);
        return dir.Write("r.cf", file.Save());
    };
    TContainerWriter undeflated;
    // Added without the flag that deflates an element, so inflating its plain text fails.
    undeflated.Add("metadata", "not deflated");
    TConfigBuilder brokenModel;
    // The braces of this text close after the third character, which leaves the fifth, the last
    // brace, without a partner. That is position 5 of the message, counted from one.
    const std::string broken = brokenModel.Catalog("Сломан").ElementText("{1}x}").Id();

    struct TCase {
        std::string name;
        std::string path;
        std::string error;
    };
    const TCase cases[] = {
        {"missing file", dir.Path("none.cf"), "Не найден файл: " + dir.Path("none.cf")},
        {"not inflatable", dir.Write("u.cf", undeflated.Save()),
         "data error — байт 1 сжатых данных, элемент metadata"},
        {"root without braces", withRoot("1,2,3"), "Неверный формат потока root"},
        {"model error", dir.Write("b.cf", brokenModel.ConfigFile()),
         "Ошибка разбора метаданных — символ 5, элемент " + broken},
    };
    // Each path was written while the table was built, and under a name of its own, since a file
    // of the same name would replace the earlier one.
    for (const TCase& k : cases) {
        const TRun run(k.path);
        EXPECT_EQ(run.error, k.error) << k.name;
        // back() needs at least one entry, so even a missing file must have reported a status
        // before failing. The same holds for the log in the next check.
        EXPECT_EQ(run.status.back(), "") << k.name;
        EXPECT_NE(run.Log().back(), "2|t|Обработка завершена") << k.name;
        EXPECT_EQ(run.Tree(), "Метаданные\n") << k.name; // a failed build leaves the top node bare
    }
}

} // namespace
} // namespace mirovar::test

namespace mirovar::test {
namespace {

// A file of a later version: no "metadata" element, every element deflated on its own.
TBytes LaterFile(const std::string& version, const std::string& root,
                 const std::string& description, bool wide = false) {
    // The three texts start with the UTF-8 byte order mark, so the reader has to step over it
    // before parsing.
    const std::string bom = "\xEF\xBB\xBF";
    TContainerWriter file;
    file.Add("version", bom + version, true);
    file.Add("root", bom + root, true);
    // The description lies under a fixed name. Whether the flow finds it depends on the root text,
    // which the caller passes and which may refer to another element.
    file.Add("586ff0e7-e4af-4d63-90f6-433e11de71da", bom + description, true);
    // In the wide form the same elements are saved behind a small placeholder container, whose own
    // "version" element is not the one to be read.
    if (!wide) return file.Save();
    TContainerWriter placeholder;
    placeholder.Add("version", "{}");
    return file.SaveBehind(placeholder);
}

// Both forms hold the same elements, so a difference in the resulting tree can come only from the
// container around them.
TBytes LaterConfiguration(bool wide) {
    return LaterConfigFile(LaterElementTexts(), wide);
}

// One expected tree serves both container forms. The default tree leaves catalogs out, so the
// catalog is checked in the configuration model instead.
TEST(MetaDataTreeFlowTest, LaterVersionsBuildTheirTreeFromDeflatedElements) {
    TTempDir dir;
    const std::string expected = "Метаданные\n"
                                 "  Задача: Торговля\n"
                                 "    Синоним: Торговля и склад\n"
                                 "    Комментарий: Учебная\n"
                                 "    Краткая инф.: \n"
                                 "    Подробная инф.: \n"
                                 "    Поставщик: Фирма\n"
                                 "    Версия: 1.0.2\n"
                                 "  Константы\n"
                                 "    Ставка\n"
                                 "      Синоним: Синоним Ставка\n"
                                 "      Коммент.: \n"
                                 "      Тип: Число\n"
                                 "      Длина: 10\n"
                                 "      Точность: 2\n"
                                 "  Перечисления\n"
                                 "  Документы\n"
                                 "    Приход\n"
                                 "      Номенклатура\n"
                                 "        Синоним: Синоним Номенклатура\n"
                                 "        Коммент.: \n"
                                 "        Тип: Ссылка\n"
                                 "      Дата\n"
                                 "        Синоним: Синоним Дата\n"
                                 "        Коммент.: \n"
                                 "        Тип: Дата\n"
                                 "      Основание\n"
                                 "        Синоним: Синоним Основание\n"
                                 "        Коммент.: \n"
                                 "        Тип: Составной тип\n"
                                 "      Табличные части\n";
    for (const bool wide : {false, true}) {
        const TRun run(dir.Write("later.cf", LaterConfiguration(wide)));
        ASSERT_EQ(run.error, "") << wide;
        EXPECT_EQ(run.flow->Version(), TConfigVersion::V83);
        EXPECT_EQ(run.Tree(), expected) << wide;
        const std::vector<std::string> log = run.Log();
        EXPECT_NE(std::find(log.begin(), log.end(), "2||Обнаружена конфигурация версии 8.3"),
                  log.end());
        // Assertions guard the pointer and the list counts before they are used, so a failed load
        // ends the test instead of crashing it.
        ASSERT_NE(run.flow->Config(), nullptr);
        const TMetaConfig& c = *run.flow->Config();
        ASSERT_EQ(c.ReferenceList().Count(), 1u);
        const TMetaReference& catalog = c.ReferenceList().Items(0);
        EXPECT_EQ(Win1251ToUtf8(catalog.Name()), "Товары");
        ASSERT_EQ(catalog.Attributes().Count(), 1u);
        EXPECT_EQ(Win1251ToUtf8(catalog.Attributes().Items(0).Name()), "Артикул");
        EXPECT_EQ(catalog.Attributes().Items(0).Length(), 25);
        EXPECT_EQ(catalog.Attributes().Items(0).Precision(), 0) << "1: a length of its own";
        const TMetaDoc& doc = c.DocList().Items(0);
        // The reference has to carry the identifier of its target type. Both sides are in upper
        // case, so the case used in the file does not matter.
        EXPECT_EQ(AsciiUpperCase(doc.Attributes().Items(0).RefTypeGuid()),
                  "A6D0C86C-E223-49C9-B0CE-D6ADAA7AA083");
        // The third attribute allows a string and a number at once, which is why the tree above
        // calls its type composite.
        EXPECT_EQ(doc.Attributes().Items(2).ValueFlags(), vfString | vfNumber);
    }
}

// The demo configuration written in the layout of every version: the same model, so the same
// tree of every section.
TEST(MetaDataTreeFlowTest, EveryFormatOfAGeneratedConfigurationGivesOneTree) {
    TTempDir dir;
    // Describes the same configuration from scratch for one format, opens it and returns the tree.
    // All sections are switched on before opening here, so the first build already has to respect
    // the setting.
    const auto allSections = [&](TConfigVersion format, bool wide) {
        TConfigBuilder b;
        demo::DescribeTradeCompany(b);
        b.Format(format);
        TMetaDataTreeFlow flow({});
        flow.SetAllSections(true);
        flow.OpenConfigFile(dir.Write("demo.cf", b.ConfigFile(wide)));
        // The oldest format is reported as no version at all, so callers must read an empty value
        // as 8.0.
        EXPECT_EQ(flow.Version(),
                  format == TConfigVersion::V80 ? std::nullopt : std::optional(format));
        return Win1251ToUtf8(DumpTree(flow.Tree()));
    };
    // The tree of the oldest format is the reference for the other formats.
    const std::string old = allSections(TConfigVersion::V80, false);
    // Makes sure that the reference has at least one object below a register group; otherwise
    // trees without objects could agree with each other and prove nothing.
    ASSERT_NE(old.find("Регистры накопления\n    "), std::string::npos) << old;
    // Later versions end with their exchange plans, business processes and tasks, none here.
    const std::string expected = old + "  Планы обмена\n  Бизнес-процессы\n  Задачи\n";
    for (const TConfigVersion format :
         {TConfigVersion::V81, TConfigVersion::V82, TConfigVersion::V83})
        EXPECT_EQ(allSections(format, false), expected) << VersionName(format);
    EXPECT_EQ(allSections(TConfigVersion::V83, true), expected) << "8.3.16";
}

// A window opens file after file through one flow: each gives its own tree, whatever the
// file before it was.
TEST(MetaDataTreeFlowTest, OneFlowOpensFileAfterFile) {
    TTempDir dir;
    // The file is named after the configuration, so the loop below can get the expected name back
    // from the path.
    const auto file = [&](const std::string& name, TConfigVersion format) {
        TConfigBuilder b;
        b.Format(format).Name(name);
        b.Constant("Константа" + name, TType::Number(5, 0));
        return dir.Write(name + ".cf", b.ConfigFile());
    };
    const std::string first = file("Первая", TConfigVersion::V80);
    const std::string second = file("Вторая", TConfigVersion::V80);
    const std::string later = file("Поздняя", TConfigVersion::V83);
    // No event handlers are set, so the flow has to work without anyone listening.
    TMetaDataTreeFlow flow({});
    // The first file comes round again after the one in the later format, so the flow must also
    // return from 8.3 to 8.0 without keeping the version or its constants.
    for (const std::string& path : {first, second, later, first}) {
        EXPECT_EQ(ErrorOf([&] { flow.OpenConfigFile(path); }), "") << path;
        // "Первая.cf" gives "Первая", which is the name both of the configuration and, as an
        // ending, of its constant.
        const std::string name = std::filesystem::path(path).stem().string();
        const std::string tree = Win1251ToUtf8(DumpTree(flow.Tree()));
        EXPECT_NE(tree.find("  Задача: " + name + "\n"), std::string::npos) << tree;
        EXPECT_NE(tree.find("    Константа" + name + "\n"), std::string::npos) << tree;
        // Searches on from just behind the start of the constant found. A second hit would be a
        // constant left over from an earlier file; the group heading does not count, since it ends
        // in a different letter.
        EXPECT_EQ(tree.find("Константа", tree.find("Константа" + name) + 1), std::string::npos)
            << tree;
    }
}

// Kinds the trees do not show are skipped, and from 8.1 on named in the log with their kind;
// an empty section group says nothing, and 8.0's log stays as it always was.
TEST(MetaDataTreeFlowTest, LaterVersionsLogTheSectionsTheyDoNotShow) {
    TTempDir dir;
    for (const TConfigVersion format : {TConfigVersion::V80, TConfigVersion::V83}) {
        TConfigBuilder b;
        b.Format(format).Name("Обмен");
        // Within the braces come the kind, the number of objects and then one identifier for each.
        // The number 2 is what the log line reports.
        b.RawSection(TPlace::Objects, "{c045099e-13b9-4fb6-9d50-fca00202971e,2," + b.NewGuid() +
                                          "," + b.NewGuid() + "}");
        // A section of a known kind with no objects. It adds no line in either format.
        b.RawSection(TPlace::Common, "{37f2fa9a-b276-11d4-9435-004095e12fc7,0}");
        // A kind of a later version than this program knows keeps the bare line.
        b.RawSection(TPlace::Common,
                     "{0badc0de-0000-4000-8000-00000000000a,1," + b.NewGuid() + "}");
        const TRun run(dir.Write("exchange.cf", b.ConfigFile()));
        ASSERT_EQ(run.error, "") << VersionName(format);
        const std::vector<std::string> log = run.Log();
        // One list serves both formats: the lines have to be present for 8.3 and absent for 8.0.
        for (const char* expected :
             {"2||Не показан раздел C045099E-13B9-4FB6-9D50-FCA00202971E (Определяемые типы), "
              "объектов: 2",
              "2||Не показан раздел 0BADC0DE-0000-4000-8000-00000000000A, объектов: 1"})
            EXPECT_EQ(std::find(log.begin(), log.end(), expected) != log.end(),
                      format != TConfigVersion::V80)
                << VersionName(format) << ": " << expected;
        // Counting all such lines catches what the search for known texts would miss: a third
        // line, for the empty section, would fail here.
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [](const std::string& l) {
                                    return l.find("Не показан раздел") != std::string::npos;
                                }),
                  format == TConfigVersion::V80 ? 0 : 2);
    }
}

// Tells two endings apart. A description that cannot be found stops the flow quietly and is named
// by StopReason(), while a damaged root or a description without its node raises an error. Either
// way the version stays known and the tree is the bare top node.
TEST(MetaDataTreeFlowTest, LaterVersionsThatLackTheirPartsSayWhich) {
    TTempDir dir;
    // The same name under which LaterFile() stores the description, so a root with this value
    // leads to it.
    const std::string guid = "586ff0e7-e4af-4d63-90f6-433e11de71da";
    // The number inside the version text decides the format: 216 gives 8.2, 106 gives 8.1 and 6
    // gives no version. The columns after the bytes are the expected version, stop reason and
    // error.
    const struct {
        const char* name;
        TBytes bytes;
        std::optional<TConfigVersion> version;
        std::string stop;
        std::string error;
    } cases[] = {
        {"no description",
         LaterFile("{\r\n{216,0}\r\n}", "{2,00000000-0000-0000-0000-000000000001,}", "{}"),
         TConfigVersion::V82, "Не найдено описание метаданных", ""},
        {"no configuration node", LaterFile("{\r\n{106,0}\r\n}", "{2," + guid + "}", "{2}"),
         TConfigVersion::V81, "", "Не найден узел описания задачи!"},
        {"bad root", LaterFile("{\r\n{216,0}\r\n}", "{2,x}", "{}"), TConfigVersion::V82, "",
         "Неверный формат потока root"},
        // 8.0 without a "metadata" element keeps its road: the top node alone, nothing logged.
        {"8.0", LaterFile("{\r\n{6,0}\r\n}", "{2," + guid + "}", "{}"), std::nullopt, "", ""},
    };
    for (const auto& k : cases) {
        const TRun run(dir.Write("later.cf", k.bytes));
        EXPECT_EQ(run.flow->Version(), k.version) << k.name;
        EXPECT_EQ(Win1251ToUtf8(run.flow->StopReason()), k.stop) << k.name;
        EXPECT_EQ(run.error, k.error) << k.name;
        EXPECT_EQ(run.Tree(), "Метаданные\n") << k.name;
        const std::vector<std::string> log = run.Log();
        const bool named = std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.rfind("2||Обнаружена конфигурация версии ", 0) == 0;
        });
        // The log has to name the version exactly when one was recognised, even if the flow failed
        // afterwards.
        EXPECT_EQ(named, k.version.has_value()) << k.name;
    }
}

} // namespace
} // namespace mirovar::test

namespace mirovar::test {
namespace {

// The real files of 8.1–8.3, where MIROVAR_REALDATA names their folder.
TEST(MetaDataTreeFlowTest, RealFilesOfLaterVersions) {
    REQUIRE_REALDATA(folder);
    const struct {
        const char* file;
        TConfigVersion version;
        // Matched with their indentation, so each also fixes the depth of its node. An entry with
        // newlines inside fixes the order of neighbouring lines too.
        std::vector<std::string> lines;
    } cases[] = {
        {"81-001_rus.cf", TConfigVersion::V81, {"  Задача: Конфигурация", "      Интерфейс1"}},
        {"82-001_eng-saved-in-place.cf", TConfigVersion::V82, {"    Справочник1"}},
        {"83-1Cv8-multipage-toc.cf",
         TConfigVersion::V83,
         {"    Константа1", "      Тип: Строка", "    РегистрНакопления1", "    Перечисление1",
          "    ПланВидовХарактеристик1",
          "  Планы обмена\n    ПланОбмена1\n      Реквизиты\n        Реквизит1\n"
          "          Тип: Строка\n          Длина: 10\n          Точность: 0\n"
          "      Табличные части\n        ТабличнаяЧасть1\n          Реквизиты"}},
        {"83-1Cv8-64bit-format.cf", TConfigVersion::V83, {"    Документ1", "      Реквизит1"}},
    };
    for (const auto& k : cases) {
        const std::string path = std::string(folder) + "/" + k.file;
        // A folder may hold just some of these files. The ones that are absent are passed over
        // without a failure.
        if (!std::filesystem::exists(path)) continue;
        TRun run(path);
        // Switched on after opening, so the checks below read a tree rebuilt from the loaded
        // configuration.
        run.flow->SetAllSections(true);
        ASSERT_EQ(run.error, "") << k.file;
        EXPECT_EQ(run.flow->Version(), k.version) << k.file;
        const std::string tree = run.Tree();
        // The newlines on both sides make this a match of whole lines: "    Константа1" is not
        // satisfied by a longer name or by a deeper node.
        for (const std::string& line : k.lines)
            EXPECT_NE(tree.find("\n" + line + "\n"), std::string::npos) << k.file << ": " << line;
    }
}

} // namespace
} // namespace mirovar::test
