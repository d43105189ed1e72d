/*
 * Checks the model of a whole configuration as TMetaConfig builds it from a description and the
 * container of its elements. Most tests describe a configuration with TConfigBuilder, turn it into
 * a model through TBuiltModel and compare the names in its lists, what was missing or repeated, or
 * the error that ended the build. Damaged descriptions go in as raw text through TRawModel
 * instead, over an empty container. Names and Summary turn lists into short texts, so that one
 * comparison can cover a whole model. The last tests use sections of more than a thousand objects.
 */
#include "tests/TestSupport.h"
#include "tests/meta/BuiltModel.h"

#include "container/ContainerWriter.h"
#include "meta/MetaConfig.h"

#include <string>
#include <vector>

namespace mirovar::test {
namespace {

// A null list reads as "absent", while one that is there but empty reads as an empty text. The
// difference matters for the accounting and calculation lists, which a configuration can do
// without.
template <class List> std::string Names(const List* list) {
    if (!list) return "absent";
    std::string out;
    for (const auto& item : *list)
        out += (out.empty() ? "" : ",") + U(item.Name());
    return out;
}

template <class List> std::string Names(const List& list) {
    return Names(&list);
}

// Every list of the model, by name, in the root's order.
std::string Summary(const TMetaConfig& c) {
    return "const:" + Names(c.ConstList()) + " enum:" + Names(c.EnumList()) +
           " doc:" + Names(c.DocList()) + " accum:" + Names(c.AccumRegList()) +
           " info:" + Names(c.InfoRegList()) + " journal:" + Names(c.JournalList()) +
           " catalog:" + Names(c.ReferenceList()) + " seq:" + Names(c.SequenceList()) +
           " report:" + Names(c.ReportList()) + " dp:" + Names(c.CalcVarList()) +
           " form:" + Names(c.GlobalFormList()) + " plan:" + Names(c.CharPlanList()) +
           " num:" + Names(c.NumList()) + " role:" + Names(c.RoleList()) +
           " iface:" + Names(c.InterfaceList()) + " module:" + Names(c.CommonModuleList()) +
           " picture:" + Names(c.CommonPictureList()) + " accnt:" + Names(c.AccntRegList()) +
           " accounts:" + Names(c.AcctPlanList()) + " calc:" + Names(c.CalcRegList()) +
           " calctypes:" + Names(c.CalcPlanList());
}

// One object of every kind, each named after its list.
void AddOneOfEach(TConfigBuilder& b) {
    // The names must stay in step with kOneOfEach below and differ from one another, so that an
    // object landing in the wrong list shows.
    b.Constant("К", TType::String(10));
    b.Enum("П", {"А"});
    b.Document("Д");
    b.AccumRegister("РН");
    b.InfoRegister("РС");
    b.Journal("Ж");
    b.Catalog("С");
    b.Sequence("Посл");
    b.Report("О");
    b.DataProcessor("Обр");
    b.CommonForm("Ф");
    b.CharPlan("ПВХ");
    b.Numerator("Н");
    b.Role("Р");
    b.Interface("И");
    b.CommonModule("М");
    b.CommonPicture("Карт");
    b.AccntRegister("РБ");
    b.ChartOfAccounts("ПС");
    b.CalcRegister("РР");
    b.ChartOfCalcTypes("ПВР");
}

const std::string kOneOfEach =
    "const:К enum:П doc:Д accum:РН info:РС journal:Ж catalog:С seq:Посл report:О dp:Обр "
    "form:Ф plan:ПВХ num:Н role:Р iface:И module:М picture:Карт accnt:РБ accounts:ПС calc:РР "
    "calctypes:ПВР";

TEST(MetaConfig, PutsEveryKindIntoItsListWhateverTheCaseOfTheIdentifiers) {
    // The builder can write the identifiers in either case, and both must lead to the same lists,
    // so kinds have to be matched without regard to case.
    for (const bool upper : {false, true}) {
        TConfigBuilder b;
        b.UpperCaseIds(upper);
        AddOneOfEach(b);
        TBuiltModel model(b);
        EXPECT_EQ(Summary(model.Config()), kOneOfEach) << "upper case: " << upper;
        EXPECT_TRUE(model->MissingElements().empty());
    }
}

TEST(MetaConfig, OptionalPartsLeaveTheirListsAbsent) {
    struct TCase {
        bool accounting, calculation;
        const char* lists; // accnt, accounts, calc, calctypes
    } cases[] = {
        {true, true, "РБ ПС РР ПВР"},
        {false, true, "absent absent РР ПВР"},
        {true, false, "РБ ПС absent absent"},
        {false, false, "absent absent absent absent"},
    };
    for (const TCase& c : cases) {
        TConfigBuilder b;
        AddOneOfEach(b);
        if (!c.accounting) b.WithoutAccountingPart();
        if (!c.calculation) b.WithoutCalculationPart();
        TBuiltModel model(b);
        const TMetaConfig& m = model.Config();
        EXPECT_EQ(Names(m.AccntRegList()) + " " + Names(m.AcctPlanList()) + " " +
                      Names(m.CalcRegList()) + " " + Names(m.CalcPlanList()),
                  c.lists);
        // К and Карт, joined, are the first and the last list ahead of the optional parts; they
        // show that dropping those parts does not disturb the rest.
        EXPECT_EQ(Names(m.ConstList()) + Names(m.CommonPictureList()), "ККарт");
    }
}

TEST(MetaConfig, ReportsProgressAfterEachListWhateverTheOptionalPartsHold) {
    // The percentages rise to 100 and are followed by a final 0. The sequence is the same with and
    // without the optional parts, so whoever shows the progress need not know about them.
    const std::vector<int> expected = {0,  10, 20, 30, 40, 50, 60, 75,  80, 85,
                                       90, 92, 94, 95, 96, 98, 99, 100, 0};
    for (const bool parts : {true, false}) {
        TConfigBuilder b;
        AddOneOfEach(b);
        if (!parts) b.WithoutAccountingPart().WithoutCalculationPart();
        std::vector<int> reports;
        std::vector<const TMetaConfig*> senders;
        // Each report follows its list: at 30 the documents are there, the catalogs not yet.
        std::string atThirty;
        // The sender is the model still being built, so the lists that come later are not filled
        // yet. It already has the address of the finished model, which the loop below checks.
        TBuiltModel model(b, [&](const TMetaConfig& sender, int percent) {
            reports.push_back(percent);
            senders.push_back(&sender);
            if (percent == 30) atThirty = Names(sender.DocList());
        });
        EXPECT_EQ(reports, expected);
        for (const TMetaConfig* sender : senders)
            EXPECT_EQ(sender, &model.Config());
        EXPECT_EQ(atThirty, "Д");
    }
}

TEST(MetaConfig, ReadsTheConfigurationProperties) {
    TConfigBuilder b;
    b.Name("Торговля").Synonym("Торговля и склад").Comment("Учебная").BriefInfo("Кратко");
    b.DetailedInfo("Подробно").Vendor("Фирма \"Рога\"").Version("1.0.3");
    TBuiltModel model(b);
    const TMetaConfig& c = model.Config();
    EXPECT_EQ(U(c.Name()), "Торговля");
    EXPECT_EQ(U(c.Synonym()), "Торговля и склад");
    EXPECT_EQ(U(c.Comment()), "Учебная");
    EXPECT_EQ(U(c.BriefInfo()), "Кратко");
    EXPECT_EQ(U(c.DetailedInfo()), "Подробно");
    EXPECT_EQ(U(c.Vendor()), "Фирма \"Рога\"");
    EXPECT_EQ(c.Version(), "1.0.3");

    TDisplayNode top;
    // AddPropertiesToTree adds its rows straight under the node it is given and makes no heading,
    // so the caller creates one first; without it, as with `rows` below, they stand at the top
    // level.
    c.AddPropertiesToTree(top.AddChild(W("Задача: ") + c.Name()));
    EXPECT_EQ(U(DumpTree(top)), "Задача: Торговля\n"
                                "  Синоним: Торговля и склад\n"
                                "  Комментарий: Учебная\n"
                                "  Краткая инф.: Кратко\n"
                                "  Подробная инф.: Подробно\n"
                                "  Поставщик: Фирма \"Рога\"\n"
                                "  Версия: 1.0.3\n");

    TConfigBuilder bare;
    TDisplayNode rows;
    // The model is a temporary that is gone before the tree is dumped, so the rows must hold texts
    // of their own. Empty properties still get their rows here, unlike the empty synonym of an
    // attribute.
    TBuiltModel(bare).Config().AddPropertiesToTree(rows);
    EXPECT_EQ(U(DumpTree(rows)), "Синоним: \nКомментарий: \nКраткая инф.: \nПодробная инф.: \n"
                                 "Поставщик: \nВерсия: \n");
}

// A description around the configuration header `header` (C[0][0]), with empty sections.
std::string Description(const std::string& header) {
    // The header becomes the first child of the first child of the configuration node, the one
    // that begins with 9cd510cd. The group after that node holds the object sections; it has to be
    // there for a readable header to give a model.
    return "{2,{0a1b2c3d-0000-4000-8000-000000000001},7,"
           "{9cd510cd-abfc-11d4-9434-004095e12fc7,{1," +
           header +
           "}},"
           "{9fcd25a0-4822-11d4-9414-008048da11f9,{6,{1,{0}}}}}";
}

struct TRawModel {
    // The initialisers run in the order the members are declared, and `paragraphs` reads `bytes`,
    // so `bytes` must stay declared before it. The container is empty because the descriptions
    // used with it list no objects.
    explicit TRawModel(const std::string& description)
        : bytes(TContainerWriter().Save()), paragraphs(bytes), tree(ParseUtf8(description)) {}
    std::string Error() {
        // `config` stays null when the constructor throws, so a test must look at it before
        // reading the model.
        return MessageOf([&] {
            config = std::make_unique<TMetaConfig>(tree.get(), nullptr, paragraphs, bytes);
        });
    }
    TBytes bytes;
    TFileParagraphList paragraphs;
    std::unique_ptr<TMetaStringTree> tree;
    // Declared last, so that the model is destroyed before the tree, the paragraphs and the bytes
    // it was built from.
    std::unique_ptr<TMetaConfig> config;
};

TEST(MetaConfig, TakesEachPropertyOnlyWhenItsTokenIsThere) {
    const std::string d = R"({0,{0,0,a},"Имя",{1,"ru","Син"},"Комм"})";
    const std::string info = R"({1,"ru","Подр"},{1,"ru","Кратк"})";
    // A child group counts as a token, so the vendor is token 11 and the version token 12: 67, the
    // description group, the two information groups and seven zeros come before them. The detailed
    // information stands ahead of the brief one. A header that ends early leaves the later
    // properties empty, but its three groups must be there: {67} fails at index 0, and a header
    // without the second information group at index 2.
    struct TCase {
        std::string header;
        std::string properties; // name|synonym|comment|detailed|brief|vendor|version
        std::string error;
    } cases[] = {
        {"{67,{0," + d + "}," + info + R"(,0,0,0,0,0,0,0,"Ф","2.0"})",
         "Имя|Син|Комм|Подр|Кратк|Ф|2.0", ""},
        {"{67,{0," + d + "}," + info + R"(,0,0,0,0,0,0,0,"Ф"})", "Имя|Син|Комм|Подр|Кратк|Ф|", ""},
        {"{67,{0," + d + "}," + info + ",0,0,0,0,0,0,0}", "Имя|Син|Комм|Подр|Кратк||", ""},
        {R"({67,{0,{0,{0,0,a},"Имя",{0}}},{0},{0}})", "Имя||||||", ""},
        {R"({67,{0,{0,{0,0,a},"Имя",{1,"ru"},"К",0}},{1},{1,"ru"}})", "Имя||К||||", ""},
        {R"({67,{0,{,,"Имя"}},{0},{0}})", "", "List index out of bounds (1)"},
        {R"({67,{0,{0,{0,0,a},"Имя",{0}}},{0}})", "", "List index out of bounds (2)"},
        {"{67}", "", "List index out of bounds (0)"},
    };
    for (const TCase& c : cases) {
        TRawModel raw(Description(c.header));
        EXPECT_EQ(raw.Error(), c.error) << c.header;
        if (!raw.config) continue;
        const TMetaConfig& m = *raw.config;
        EXPECT_EQ(U(m.Name() + "|" + m.Synonym() + "|" + m.Comment() + "|" + m.DetailedInfo() +
                    "|" + m.BriefInfo() + "|" + m.Vendor() + "|" + m.Version()),
                  c.properties)
            << c.header;
    }
}

TEST(MetaConfig, StopsWhereTheDescriptionCannotBeRead) {
    // The configuration node is looked for by its identifier, while the object sections are
    // expected at a fixed place, child 2. The last description has two child groups, {x} and the
    // configuration node, so that index is out of bounds.
    struct TCase {
        const char* label;
        std::string description;
        std::string error;
    } cases[] = {
        {"no configuration node", "{2,{0a1b2c3d-0000-4000-8000-000000000001},7,{1,{2}}}",
         "Не найден узел описания задачи!"},
        {"a configuration node without children",
         "{2,{0a1b2c3d-0000-4000-8000-000000000001},7,{9cd510cd-abfc-11d4-9434-004095e12fc7}}",
         "List index out of bounds (0)"},
        {"no object sections",
         R"({2,{x},{9cd510cd-abfc-11d4-9434-004095e12fc7,{1,{67,{0,{0,{0,0,a},"Имя",{0}}},{0},{0}}}}})",
         "List index out of bounds (2)"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TRawModel(c.description).Error(), c.error) << c.label;

    TRawModel raw(Description("{67}"));
    const std::string assertion =
        ErrorOf([&] { TMetaConfig(nullptr, nullptr, raw.paragraphs, raw.bytes); });
    // rfind with position 0 matches at the start alone, so the rest of the message after this
    // prefix is left open.
    EXPECT_EQ(assertion.rfind("{27212E61-0CDA-428C-B4FF-70C31942591A} (MetaConfig, ", 0), 0u)
        << assertion;
}

TEST(MetaConfig, LeavesOutObjectsWhoseElementIsMissingAndNamesThem) {
    TConfigBuilder b;
    b.Catalog("Первый");
    // WithoutElement leaves the object listed in its section but stores no element for it.
    const std::string lostCatalog = b.Catalog("Потерянный").WithoutElement().Id();
    b.Catalog("Третий");
    const std::string lostModule = b.CommonModule("Модуль").WithoutElement().Id();
    b.Constant("Константа", TType::Date());
    const std::string lostAccnt = b.AccntRegister("Хозрасчетный").WithoutElement().Id();
    b.AccumRegister("Остатки");
    TBuiltModel model(b);
    const TMetaConfig& c = model.Config();

    EXPECT_EQ(Names(c.ReferenceList()), "Первый,Третий");
    EXPECT_EQ(Names(c.CommonModuleList()), "");
    // The list of accounting registers is empty rather than absent: its part is there, though the
    // element of its one object is not.
    EXPECT_EQ(Names(c.ConstList()) + "/" + Names(c.AccumRegList()) + "/" + Names(c.AccntRegList()),
              "Константа/Остатки/");
    // In the order the lists are built: catalogs, common modules, the accounting part.
    ASSERT_EQ(c.MissingElements().size(), 3u);
    EXPECT_EQ(c.MissingElements()[0].Kind, TMetaKind::Catalog);
    EXPECT_EQ(c.MissingElements()[0].Guid, lostCatalog);
    EXPECT_EQ(c.MissingElements()[1].Kind, TMetaKind::CommonModule);
    EXPECT_EQ(c.MissingElements()[2].Kind, TMetaKind::AccntReg);
    const std::vector<std::string> lines = c.MissingElementLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(U(lines[0]), "Не найден элемент " + lostCatalog);
    EXPECT_EQ(U(lines[1]), "Не найден элемент " + lostModule);
    EXPECT_EQ(U(lines[2]), "Не найден элемент " + lostAccnt);
}

// An element is built once however often, and in whatever spelling, the sections list it.
TEST(MetaConfig, BuildsAnElementOnceAndNamesEveryRepetition) {
    TConfigBuilder b;
    const std::string goods = b.Catalog("Товары").Id();
    b.Catalog("Склады");
    // A second section with the identifier of catalogs lists the same catalog twice more, the
    // second time in upper case. Both listings count as repetitions, since the first section has
    // already given the catalog, and their reports keep the spelling of the listing.
    b.RawSection(TPlace::Objects, "{cf4abea6-37b2-11d4-940f-008048da11f9,2," + goods + "," +
                                      builder_detail::Upper(goods) + "}");
    TBuiltModel model(b);
    const TMetaConfig& c = model.Config();
    EXPECT_EQ(Names(c.ReferenceList()), "Товары,Склады");
    ASSERT_EQ(c.MissingElements().size(), 2u);
    EXPECT_TRUE(c.MissingElements()[0].Repeated);
    EXPECT_EQ(c.MissingElements()[0].Kind, TMetaKind::Catalog);
    const std::vector<std::string> lines = c.MissingElementLines();
    EXPECT_EQ(U(lines[0]), "Повторный элемент " + goods);
    EXPECT_EQ(U(lines[1]), "Повторный элемент " + builder_detail::Upper(goods));
}

TEST(MetaConfig, TheFirstErrorOfAnObjectEndsTheBuild) {
    TConfigBuilder b;
    b.Catalog("Хороший");
    // {12345} has five characters, so it is taken for the description group and fails for want of
    // a name at token 2. Catalogs are built before reports, so the unbalanced text of the report
    // below is not what ends the build.
    const std::string bad = b.Catalog("Плохой").ElementText("{1,{0,{0,{12345}}}}").Id();
    b.Report("Не дойдёт").ElementText("}{");
    EXPECT_EQ(RaisedOf([&] { TBuiltModel model(b); }),
              (TRaised{"List index out of bounds (2)", {.Element = bad}}));

    TConfigBuilder unbalanced;
    // The text begins with a closing brace that has nothing to close, so the fault is at its first
    // character, offset 0.
    const std::string report = unbalanced.Report("Отчет").ElementText("}{").Id();
    EXPECT_EQ(RaisedOf([&] { TBuiltModel model(unbalanced); }),
              (TRaised{"Ошибка разбора метаданных",
                       {.Element = report, .OffsetIn = TOffsetIn::Text, .Offset = 0}}));
}

// A model that keeps some kinds alone reads the others all the same: their lists stay empty,
// what they lack is named as before, and a damaged object of theirs ends the build with the
// same error.
TEST(MetaConfig, KindsNotKeptAreReadAllTheSame) {
    TConfigBuilder b;
    b.Catalog("Товары").Attribute("Код", TType::String(5));
    const std::string missing = b.Catalog("Склады").WithoutElement().Id();
    b.Document("Заказ").Attribute("Товар", TType::Number(5, 0));
    b.AccumRegister("Остатки").Resource("Кол", TType::Number(5, 0));
    const TKeptKinds documents = TKeptKinds::Only({TMetaKind::Document});
    const TBuiltModel full(b);
    const TBuiltModel kept(b, {}, documents);
    EXPECT_EQ(Names(full->ReferenceList()), "Товары");
    EXPECT_EQ(full->AccumRegList().Count(), 1u);
    EXPECT_EQ(kept->ReferenceList().Count(), 0u);
    EXPECT_EQ(kept->AccumRegList().Count(), 0u);
    EXPECT_EQ(Names(kept->DocList()), "Заказ");
    EXPECT_TRUE(kept->Kept().Keeps(TMetaKind::Document));
    EXPECT_FALSE(kept->Kept().KeepsAll());
    ASSERT_EQ(full->MissingElementLines().size(), 1u);
    EXPECT_EQ(kept->MissingElementLines(), full->MissingElementLines());
    EXPECT_EQ(U(kept->MissingElementLines()[0]), "Не найден элемент " + missing);

    // The builder is changed after `full` and `kept` were made, so the damaged catalog is met by
    // the new models alone. Catalogs are not among the kinds that `documents` keeps, yet the error
    // and its place are the same.
    const std::string bad = b.Catalog("Плохой").ElementText("{1,{0,{0,{12345}}}}").Id();
    const TRaised error = {"List index out of bounds (2)", {.Element = bad}};
    EXPECT_EQ(RaisedOf([&] { TBuiltModel model(b); }), error);
    EXPECT_EQ(RaisedOf([&] { TBuiltModel model(b, {}, documents); }), error);
}

// A large section is parsed and built side by side in batches; what the model holds, what it
// names as missing or repeated, and which error ends the build stay those of the listed order.
TEST(MetaConfig, ALargeSectionKeepsItsOrderAndItsFirstError) {
    constexpr int kCatalogs = 1200;
    struct TCase {
        const char* name;
        // The lowest position decides which error ends the build, whatever the order here or the
        // kind of fault: with a parse error at 900 and an object error at 700 it is the one at
        // 700. A position must not be one that loses its element in the loop below, as such a
        // catalog is given no text.
        std::vector<std::pair<int, const char*>> broken; // position, element text
        int firstBroken;                                 // -1: the model builds
        const char* message;
        TOffsetIn offsetIn; // the parse errors are at the first character of the element
    };
    const char* const kObjectError = "{1,{0,{0,{12345}}}}";
    const char* const kParseError = "}{";
    const TCase cases[] = {
        {"builds", {}, -1, "", TOffsetIn::None},
        {"an object error before a parse error",
         {{900, kParseError}, {700, kObjectError}},
         700,
         "List index out of bounds (2)",
         TOffsetIn::None},
        {"batches apart",
         {{1100, kObjectError}, {100, kParseError}},
         100,
         "Ошибка разбора метаданных",
         TOffsetIn::Text},
        {"neighbours",
         {{514, kObjectError}, {513, kParseError}},
         513,
         "Ошибка разбора метаданных",
         TOffsetIn::Text},
    };
    for (const TCase& k : cases) {
        TConfigBuilder b;
        std::vector<std::string> ids, expectedNames, expectedMissing;
        for (int i = 0; i < kCatalogs; ++i) {
            TObject& catalog = b.Catalog("Справочник" + std::to_string(i));
            catalog.Attribute("Реквизит", TType::String(10));
            ids.push_back(catalog.Id());
            // Five of the 1200 catalogs go without an element, at 3, 253, 503, 753 and 1003, so
            // 1195 names are expected.
            if (i % 250 == 3) {
                catalog.WithoutElement();
                expectedMissing.push_back("Не найден элемент " + ids.back());
                continue;
            }
            for (const auto& [at, text] : k.broken)
                if (at == i) catalog.ElementText(text);
            expectedNames.push_back("Справочник" + std::to_string(i));
        }
        // Listed again after them all: repetitions, in the order listed.
        b.RawSection(TPlace::Objects, "{cf4abea6-37b2-11d4-940f-008048da11f9,2," + ids[10] + "," +
                                          builder_detail::Upper(ids[600]) + "}");
        // Added after the loop because the extra section is read after the first one. Catalogs 10
        // and 600 have their elements, so they are reported as repeated and not as missing.
        expectedMissing.push_back("Повторный элемент " + ids[10]);
        expectedMissing.push_back("Повторный элемент " + builder_detail::Upper(ids[600]));

        // A broken case ends before the comparisons below, as there is no model to look at. The
        // expected place names the element at the lowest broken position.
        if (k.firstBroken >= 0) {
            const TErrorPlace place{.Element = ids[static_cast<std::size_t>(k.firstBroken)],
                                    .OffsetIn = k.offsetIn};
            EXPECT_EQ(RaisedOf([&] { TBuiltModel model(b); }), (TRaised{k.message, place}))
                << k.name;
            continue;
        }
        TBuiltModel model(b);
        const TMetaConfig& c = model.Config();
        std::string names;
        for (const std::string& name : expectedNames)
            names += (names.empty() ? "" : ",") + name;
        EXPECT_EQ(Names(c.ReferenceList()), names) << k.name;
        std::vector<std::string> missing;
        for (const std::string& line : c.MissingElementLines())
            missing.push_back(U(line));
        EXPECT_EQ(missing, expectedMissing) << k.name;
        // The last catalog built is at index 1194; its attribute shows that objects are read whole
        // up to the end of the section.
        EXPECT_EQ(c.ReferenceList().Items(expectedNames.size() - 1).Attributes().Count(), 1u);
    }
}

// The model is built in one pass over its sections, with lookups by binary search; a
// configuration of this size builds in well under a second.
TEST(MetaConfig, BuildsALargeConfiguration) {
    TConfigBuilder b;
    for (int i = 0; i < 2000; ++i) {
        // `catalog` is still used after Document() has added another object, so the builder must
        // keep the objects it hands out in place.
        TObject& catalog = b.Catalog("Справочник" + std::to_string(i));
        TObject& document = b.Document("Документ" + std::to_string(i));
        // With 30 attributes in each of 2000 catalogs and 2000 documents the model holds 120 000
        // of them. Those of the documents have two types, which makes them composite.
        for (int k = 0; k < 30; ++k) {
            catalog.Attribute("Реквизит" + std::to_string(k), TType::String(50));
            document.Attribute("Реквизит" + std::to_string(k),
                               TType::Number(15, 2) | TType::Ref(catalog.RefType()));
        }
    }
    TBuiltModel model(b);
    const TMetaConfig& c = model.Config();
    ASSERT_EQ(c.ReferenceList().Count(), 2000u);
    ASSERT_EQ(c.DocList().Count(), 2000u);
    EXPECT_EQ(U(c.DocList().Items(1999).Name()), "Документ1999");
    EXPECT_EQ(c.DocList().Items(1999).Attributes().Count(), 30u);
    // Both types of the composite attribute must leave their flag, here checked on the last
    // attribute of the last document.
    EXPECT_EQ(c.DocList().Items(1999).Attributes().Items(29).ValueFlags(), vfNumber | vfReference);
    EXPECT_EQ(U(c.ReferenceList().Items(0).Attributes().Items(0).Name()), "Реквизит0");
}

} // namespace
} // namespace mirovar::test
