// The mapping of a configuration onto its tables and columns, the mapping file, the views
// script in both dialects, and the views run on a real PostgreSQL server.

#include "tests/TestSupport.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/RequireServer.h"
#include "tools/fixtures/StoredValues.h"

#include "base/Files.h"
#include "container/ContainerWriter.h"
#include "mapping/MappingFile.h"
#include "mapping/SqlDialect.h"
#include "mapping/ViewScript.h"
#include "sqlbase/SQLBaseRun.h"
#include "sqlbase/odbc/OdbcSession.h"
#include "sqlbase/stored/OdbcSource.h"
#include "tree/DisplayTree.h"

#include <algorithm>
#include <memory>

namespace mirovar::test {
namespace {

using namespace mirovar::builder;

// Pads n to twelve digits, so G(5) ends in 000000000005 and the text has the usual 36 characters
// of an identifier, which with the closing zero fit the 40-byte buffer. The same n always gives
// the same text, and that is how a test ties an object to its entry in the DBNames text. The
// leading letters matter too: they let a lookup be tried in another letter case.
std::string G(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "aaaaaaaa-0000-4000-8000-%012d", n);
    return text;
}

// One object of every kind with a table or a column, numbered by hand so that some links
// are missing: the attribute "БезНомера" and the catalog "Потерянный" (whose attribute and
// tabular part are linked themselves).
struct TFixture {
    // The builder that holds the model. Object references taken from it, such as goods, are used
    // again after other objects have been added, so the fixture relies on them staying valid while
    // the builder grows.
    TConfigBuilder b;
    // The DBNames text that goes with the model, plain and with CRLF line ends. TMapped::Fixture()
    // puts it in place of the DBNames that StoredValuesOf() gives, so the numbers in the expected
    // names come from here.
    std::string dbnames;

    TFixture() {
        b.Name("База");
        TObject& goods = b.Catalog("Товары").Guid(G(1)).Synonym("Товары");
        goods.Attribute("Артикул", TType::String(25))
            .Guid(G(2))
            .Synonym("Артикул, \"код\" поставщика");
        // Number, string and reference together make a composite value, which is spread over
        // several columns: _Fld14_TYPE, _Fld14_N, _Fld14_S, _Fld14_RTRef and _Fld14_RRRef. An
        // attribute of one reference type, such as "Склад", has the single column _Fld28RRef
        // instead.
        goods
            .Attribute("Значение",
                       TType::Number(15, 2) | TType::String(10) | TType::Ref(goods.RefType()))
            .Guid(G(3));
        goods.Attribute("БезНомера", TType::Date()).Guid(G(4));
        goods.TabularPart("Цены").Guid(G(5)).Attribute("Цена", TType::Number(10, 2)).Guid(G(6));
        TObject& lost = b.Catalog("Потерянный").Guid(G(7));
        lost.Attribute("Код", TType::String(5)).Guid(G(8));
        lost.TabularPart("Строки").Guid(G(9));
        TObject& plan = b.CharPlan("Свойства").Guid(G(10));
        plan.Attribute("Описание", TType::String(50)).Guid(G(11));
        plan.TabularPart("Значения")
            .Guid(G(12))
            .Attribute("Значение", TType::String(100))
            .Guid(G(13));
        b.Constant("Ставка", TType::Ref(goods.RefType())).Guid(G(14));
        b.Enum("Цвета", {"Белый"}).Guid(G(15));
        b.Sequence("Партии").Guid(G(16));
        TObject& sale = b.Document("Реализация").Guid(G(17));
        sale.Attribute("Склад", TType::Ref(goods.RefType())).Guid(G(18));
        sale.TabularPart("Товары").Guid(G(19)).Attribute("Цена", TType::Number(15, 2)).Guid(G(20));
        TObject& stock = b.AccumRegister("Остатки").Guid(G(21));
        stock.Dimension("Склад", TType::Ref(goods.RefType())).Guid(G(22));
        stock.Resource("Количество", TType::Number(15, 3)).Guid(G(23));
        stock.Attribute("Партия", TType::Date()).Guid(G(24));

        // Numbers follow the order of this table, starting at 12, so a link put in the middle
        // shifts those after it and the names the tests expect. Identifiers 4 and 7 are left out
        // on purpose. A tabular part may have two links: 5 gives both _VT15 and _LineNo16, while
        // 19 has no LineNo, so its view has no line number column. The last entry belongs to no
        // object of the model.
        const std::pair<int, const char*> links[] = {
            {1, "Reference"}, {2, "Fld"},  {3, "Fld"},  {5, "VT"},     {5, "LineNo"},
            {6, "Fld"},       {8, "Fld"},  {9, "VT"},   {10, "Chrs"},  {11, "Fld"},
            {12, "VT"},       {13, "Fld"}, {14, "Fld"}, {15, "Enum"},  {16, "Sequence"},
            {17, "Document"}, {18, "Fld"}, {19, "VT"},  {20, "Fld"},   {21, "AccumReg"},
            {22, "Fld"},      {23, "Fld"}, {24, "Fld"}, {0, "unused"},
        };
        // The head states how many entries follow and must agree with the table above, 24 at
        // present.
        dbnames = "{24,\r\n";
        // Raised before use, so the first link gets 12: G(1) becomes _Reference12, G(2) _Fld13,
        // and the last entry gets 35.
        int number = 11;
        for (const auto& [n, kind] : links)
            dbnames += "{" + G(n) + ",\"" + kind + "\"," + std::to_string(++number) + "},\r\n";
        dbnames += "}\r\n";
    }
};

// A run over stored values; the mapping of its tree.
struct TMapped {
    // Owns the tree and the mapping that the tests look at, so a TMapped is kept in a local for as
    // long as references into its mapping are used.
    TSQLBaseRun run{{}};
    // Takes the stored values through the same call as a run over an infobase's data, so the
    // mapping under test is made by the run itself and not put together by the test.
    explicit TMapped(const TStoredValues& values) {
        run.ProcessStoredValues(values.Config, values.DBNames);
    }
    TMapped() : TMapped(Fixture()) {}
    // Dereferences without a check, so it is for runs that ended with a mapping. A run whose model
    // fails to build has none, and tests of that case ask the run directly.
    const TDBMapping& Mapping() const { return *run.Mapping(); }

    // Static because the default constructor calls it for the argument of the other constructor,
    // before there is an object. The model is stored by the builder's own means and then just its
    // DBNames are replaced by the numbered text.
    static TStoredValues Fixture() {
        const TFixture f;
        TStoredValues values = StoredValuesOf(f.b);
        values.DBNames = Bytes(f.dbnames);
        return values;
    }
};

// RFC 4180: fields split at commas, quoted ones with their quotes doubled, rows at CRLF.
std::vector<std::vector<std::string>> ReadCsv(std::string_view text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                // A quote inside a quoted field has to be judged with the character after it. Two
                // in a row stand for one quote and both are consumed; a single one closes the
                // field, and what follows is read as unquoted text up to the comma or CRLF.
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            // The clear() after the move is needed, since a moved-from string may hold anything
            // until it is set again.
            rows.back().push_back(std::move(field));
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(std::move(field));
            field.clear();
            rows.emplace_back();
            ++i;
        } else {
            field += c;
        }
    }
    // Closes a last row that has no CRLF. For "a," the row already holds one field, so the empty
    // second one is added too. After a final CRLF both the row and the field are empty, nothing is
    // added here, and the next line removes the row that the CRLF opened.
    if (!rows.back().empty() || !field.empty()) rows.back().push_back(field);
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

TEST(MappingTest, EveryObjectWithADatabaseNameGivesItsRow) {
    const TMapped m;
    const std::string csv = MappingCsv(m.Mapping());
    ASSERT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u) << "a byte-order mark first";
    // The byte-order mark takes three bytes and is cut off, or it would stick to the first heading
    // and the comparison with "Вид" would fail.
    const std::vector<std::vector<std::string>> rows = ReadCsv(csv.substr(3));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Вид", "Имя 1С", "Синоним", "Идентификатор",
                                                 "Таблица SQL", "Колонки SQL", "Тип значения"}));
    // Kind, full name, table, columns, value type.
    const std::vector<std::vector<std::string>> expected = {
        {"Константа", "Константа.Ставка", "_Consts", "_Fld24RRef", "Ссылка: Справочник.Товары"},
        {"Справочник", "Справочник.Товары", "_Reference12", "", ""},
        {"Реквизит справочника", "Справочник.Товары.Реквизит.Артикул", "_Reference12", "_Fld13",
         "Строка(25)"},
        {"Реквизит справочника", "Справочник.Товары.Реквизит.Значение", "_Reference12",
         "_Fld14_TYPE, _Fld14_N, _Fld14_S, _Fld14_RTRef, _Fld14_RRRef",
         "Составной тип (Число, Строка, Ссылка: Справочник.Товары)"},
        {"Реквизит справочника", "Справочник.Товары.Реквизит.БезНомера", "_Reference12", "? ",
         "Дата"},
        {"Табл. часть справочника", "Справочник.Товары.ТабличнаяЧасть.Цены", "_Reference12_VT15",
         "", ""},
        {"Реквизит справочника", "Справочник.Товары.ТабличнаяЧасть.Цены.Реквизит.Цена",
         "_Reference12_VT15", "_Fld17", "Число(10,2)"},
        {"Справочник", "Справочник.Потерянный", "? ", "", ""},
        {"Реквизит справочника", "Справочник.Потерянный.Реквизит.Код", "? ", "_Fld18", "Строка(5)"},
        {"Табл. часть справочника", "Справочник.Потерянный.ТабличнаяЧасть.Строки", "? ", "", ""},
        {"Перечисление", "Перечисление.Цвета", "_Enum25", "", ""},
        {"Последовательности", "Последовательность.Партии", "_Sequence26", "", ""},
        {"Документ", "Документ.Реализация", "_Document27", "", ""},
        {"Реквизит документа", "Документ.Реализация.Реквизит.Склад", "_Document27", "_Fld28RRef",
         "Ссылка: Справочник.Товары"},
        {"Табл. часть документа", "Документ.Реализация.ТабличнаяЧасть.Товары", "_Document27_VT29",
         "", ""},
        {"Реквизит документа", "Документ.Реализация.ТабличнаяЧасть.Товары.Реквизит.Цена",
         "_Document27_VT29", "_Fld30", "Число(15,2)"},
        {"РегистрНакопления", "РегистрНакопления.Остатки", "_AccumReg31", "", ""},
        {"Измерение регистра", "РегистрНакопления.Остатки.Измерение.Склад", "_AccumReg31",
         "_Fld32RRef", "Ссылка: Справочник.Товары"},
        {"Ресурс регистра", "РегистрНакопления.Остатки.Ресурс.Количество", "_AccumReg31", "_Fld33",
         "Число(15,3)"},
        {"Реквизит регистра", "РегистрНакопления.Остатки.Реквизит.Партия", "_AccumReg31", "_Fld34",
         "Дата"},
        {"Планы видов характеристик", "ПланВидовХарактеристик.Свойства", "_Chrs20", "", ""},
        {"Реквизит ПВХ", "ПланВидовХарактеристик.Свойства.Реквизит.Описание", "_Chrs20", "_Fld21",
         "Строка(50)"},
        {"Табл. часть ПВХ", "ПланВидовХарактеристик.Свойства.ТабличнаяЧасть.Значения",
         "_Chrs20_VT22", "", ""},
        {"Реквизит ПВХ",
         "ПланВидовХарактеристик.Свойства.ТабличнаяЧасть.Значения.Реквизит.Значение",
         "_Chrs20_VT22", "_Fld23", "Строка(100)"},
    };
    // The heading adds one row to the 24 objects. This must be an ASSERT, because the loop below
    // indexes rows by the size of expected.
    ASSERT_EQ(rows.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::vector<std::string>& row = rows[i + 1];
        ASSERT_EQ(row.size(), 7u) << i;
        // Cells 2 and 3, the synonym and the identifier, are left out of the table above. The
        // identifier is compared with the mapped object at the same index, which also proves that
        // rows and Objects() run in the same order.
        EXPECT_EQ((std::vector<std::string>{row[0], row[1], row[4], row[5], row[6]}), expected[i]);
        const TMappedObject& object = m.Mapping().Objects()[i];
        EXPECT_EQ(row[3], object.Guid);
        // An object counts as linked when neither its table nor its columns are missing. The
        // attribute "Код" of the lost catalog has the column _Fld18 and still isn't linked,
        // because its table is "? ".
        EXPECT_EQ(object.Linked, row[4] != "? " && row[5] != "? ") << row[1];
    }
    // Quotes and commas come back whole.
    EXPECT_EQ(rows[3][2], "Артикул, \"код\" поставщика");
}

// A cell a spreadsheet would run as a formula is kept text by a leading apostrophe, inside
// the quotes when it needs them; any other cell is written as it stands.
TEST(MappingTest, CellsThatSpreadsheetsRunAsFormulasStayText) {
    // The first character decides on the apostrophe: equals sign, plus, minus, at sign, tab or CR.
    // Quoting is decided separately, by a comma, quote or line end anywhere in the cell. So "\t=1"
    // gets just the apostrophe, while "\r=1" gets both. A cell that already starts with an
    // apostrophe gets no second one, so "=1" and "'=1" are written alike and the original can't be
    // told from the file.
    const struct {
        std::string cell;
        std::string written;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+1+1", "'+1+1"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=1,2", "\"'=1,2\""},
        {"a=b-c+d@e", "a=b-c+d@e"},
        {"'=1", "'=1"},
        {" =1", " =1"},
        {"Строка(25)", "Строка(25)"},
        {"a,\"b\"\n", "\"a,\"\"b\"\"\n\""},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendCsvCell(out, c.cell);
        EXPECT_EQ(out, c.written) << c.cell;
    }

    // The file the export writes: every such synonym reads back behind its apostrophe (the
    // model trims the white space that leads a synonym).
    TConfigBuilder b;
    b.Name("База");
    TObject& catalog = b.Catalog("Товары").Guid(G(1)).Synonym("=HYPERLINK(\"http://x\",\"y\")");
    const char* synonyms[] = {"+1+1", "-2+3", "@SUM(A1)", "=1,\"2\"", "Артикул"};
    // Starts at 2 because G(1) is the catalog; the attributes get the identifiers 2 to 6.
    int n = 2;
    for (const char* synonym : synonyms) {
        catalog.Attribute("Реквизит" + std::to_string(n), TType::String(5))
            .Guid(G(n))
            .Synonym(synonym);
        ++n;
    }
    TStoredValues values = StoredValuesOf(b);
    // Links the catalog alone. The attributes have no column numbers, which doesn't matter here,
    // as an object without a link still gets its row and its synonym.
    values.DBNames = Bytes("{1,\r\n{" + G(1) + ",\"Reference\",12},\r\n}\r\n");
    const TMapped m(values);
    TTempDir dir;
    WriteMappingFile(m.Mapping(), dir.Path("map.csv"));
    const TBytes written = ReadWholeFile(dir.Path("map.csv"));
    // The view points into written, which outlives the call, and ReadCsv returns copies. The mark
    // at the start is skipped as in the test above.
    const std::vector<std::vector<std::string>> rows = ReadCsv(
        std::string_view(reinterpret_cast<const char*>(written.data()), written.size()).substr(3));
    // One heading, one catalog and five attributes make seven rows, so synonym i stands in row i +
    // 2.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1][2], "'=HYPERLINK(\"http://x\",\"y\")");
    for (std::size_t i = 0; i < std::size(synonyms); ++i) {
        const std::string synonym = synonyms[i];
        EXPECT_EQ(rows[i + 2][2], synonym == "Артикул" ? synonym : "'" + synonym) << synonym;
    }
}

// A composite type names each object it may refer to, once, where its "Ссылка" stands; a
// type no object makes is left out, and "Ссылка" stays when none is known.
TEST(MappingTest, ACompositeTypeNamesEachObjectItMayReferTo) {
    TConfigBuilder b;
    TObject& goods = b.Catalog("Товары");
    TObject& order = b.Document("Заказ");
    TObject& colors = b.Enum("Цвета", {"Белый"});
    // A reference type whose identifier belongs to no object of this model, so there is no name to
    // show for it.
    const TType unknown = TType::Ref("0badc0de-0000-4000-8000-000000000001");
    // The texts show the order of the parts: simple types come first, in an order of their own and
    // not that of the expression, so a reference, a string and a number come out as "Число,
    // Строка, Ссылка: ...". "Повтор" names its enumeration once though it was given twice. In
    // "СНеизвестной" the known reference is enough and the unknown one vanishes.
    const struct {
        const char* name;
        TType type;
        const char* text;
    } cases[] = {
        {"Два", TType::Ref(goods.RefType()) | TType::Ref(order.RefType()),
         "Составной тип (Ссылка: Справочник.Товары, Ссылка: Документ.Заказ)"},
        {"СоСтрокой", TType::Ref(order.RefType()) | TType::String(5) | TType::Number(3, 0),
         "Составной тип (Число, Строка, Ссылка: Документ.Заказ)"},
        {"Повтор", TType::Ref(colors.RefType()) | TType::Ref(colors.RefType()) | TType::Date(),
         "Составной тип (Дата, Ссылка: Перечисление.Цвета)"},
        {"СНеизвестной", unknown | TType::Ref(goods.RefType()),
         "Составной тип (Ссылка: Справочник.Товары)"},
        {"Неизвестная", unknown | TType::String(5), "Составной тип (Строка, Ссылка)"},
    };
    for (const auto& c : cases)
        goods.Attribute(c.name, c.type);
    const TMapped m(StoredValuesOf(b));
    for (const auto& c : cases) {
        const std::string name = std::string("Справочник.Товары.Реквизит.") + c.name;
        const auto& objects = m.Mapping().Objects();
        // Searches by full name and not by index, so the check doesn't depend on where the
        // attributes land. The mapping keeps its texts in Windows-1251 while this source is UTF-8,
        // hence the conversion on both comparisons.
        const auto found =
            std::find_if(objects.begin(), objects.end(),
                         [&](const TMappedObject& o) { return Win1251ToUtf8(o.FullName) == name; });
        ASSERT_NE(found, objects.end()) << name;
        EXPECT_EQ(Win1251ToUtf8(found->ValueType), c.text) << name;
    }
}

TEST(MappingTest, JsonHasTheSameRows) {
    const TMapped m;
    const std::string json = MappingJson(m.Mapping());
    // Unlike the CSV, the JSON starts with its bracket and no byte-order mark.
    EXPECT_EQ(json.rfind("[\n{\"kind\":\"Константа\",\"name\":\"Константа.Ставка\",", 0), 0u)
        << json.substr(0, 200);
    EXPECT_NE(json.find("\"synonym\":\"Артикул, \\\"код\\\" поставщика\""), std::string::npos);
    EXPECT_NE(json.find("\"columns\":[\"_Fld14_TYPE\",\"_Fld14_N\",\"_Fld14_S\","
                        "\"_Fld14_RTRef\",\"_Fld14_RRRef\"]"),
              std::string::npos);
    // The half-linked attribute of the lost catalog: the missing table is written as the same "? "
    // as in the CSV, beside a column that is known.
    EXPECT_NE(json.find("\"table\":\"? \",\"columns\":[\"_Fld18\"]"), std::string::npos);
    // Counting opening braces counts rows as long as each row is one flat object and no name or
    // synonym in the fixture contains a brace.
    EXPECT_EQ(std::count(json.begin(), json.end(), '{'),
              static_cast<long>(m.Mapping().Objects().size()));
    EXPECT_EQ(json.substr(json.size() - 4), "}\n]\n");
}

// An extension's objects follow the main ones, led by its name, with "? " where the
// infobase's names give none; the main objects keep their lookups.
TEST(MappingTest, AnExtensionsObjectsFollowUnderItsName) {
    const TMapped m;
    TConfigBuilder b;
    b.Name("ext01");
    TObject& notes = b.Catalog("Заметки").Guid(G(30));
    notes.Attribute("Текст", TType::String(10)).Guid(G(31));
    b.Catalog("Товары").Guid(G(1)); // the same identifier as a main catalog
    TStoredValues values = StoredValuesOf(b);
    // The extension's own DBNames has just an entry that none of its objects uses. The names are
    // looked for in the links of the main run, which are passed to AddExtension() below.
    values.DBNames = Bytes("{1,\r\n{" + G(0) + ",\"unused\",1},\r\n}\r\n");
    TSQLBaseRun extension{{}};
    extension.ProcessStoredValues(values.Config, values.DBNames);
    ASSERT_NE(extension.Config(), nullptr);

    // A copy, so that adding the extension leaves the mapping of the run as it was. The two sizes
    // taken next are also the indexes at which the extension's first object and first table must
    // appear.
    TDBMapping map = m.Mapping();
    const std::size_t objects = map.Objects().size();
    const std::size_t tables = map.Tables().size();
    ASSERT_NE(map.FindByGuid(G(1)), nullptr); // looked up before: the lookups are rebuilt
    map.AddExtension(W("ext01"), *extension.Config(), m.run.Links());
    // Three more objects: the catalog "Заметки", its attribute and the second "Товары".
    // Identifiers 30 and 31 are not among the fixture's links, so "Заметки" gets no table name.
    ASSERT_EQ(map.Objects().size(), objects + 3);
    const TMappedObject& catalog = map.Objects()[objects];
    EXPECT_EQ(Win1251ToUtf8(catalog.FullName), "ext01: Справочник.Заметки");
    EXPECT_EQ(catalog.Table, kNoLink);
    EXPECT_FALSE(catalog.Linked);
    EXPECT_EQ(Win1251ToUtf8(map.Objects()[objects + 1].FullName),
              "ext01: Справочник.Заметки.Реквизит.Текст");
    ASSERT_GT(map.Tables().size(), tables);
    EXPECT_EQ(Win1251ToUtf8(map.Tables()[tables].ViewName), "ext01: Справочник.Заметки");
    // A table refers to its object by index into Objects(), so an extension's tables must count
    // from the end of the main objects and not from zero.
    EXPECT_EQ(map.Tables()[tables].Object, objects);
    EXPECT_EQ(map.FindByGuid(G(30)), &catalog);
    // Both catalogs have identifier 1; the lookup must go on giving the main one, whose full name
    // has no "ext01: " before it.
    EXPECT_EQ(Win1251ToUtf8(map.FindByGuid(G(1))->FullName), "Справочник.Товары");
    EXPECT_EQ(Win1251ToUtf8(map.FindByDBName("_Reference12")->FullName), "Справочник.Товары");
}

TEST(MappingTest, FileFormatFollowsTheExtension) {
    const TMapped m;
    TTempDir dir;
    // "map.JSON" shows that the letter case of the extension doesn't matter, and "map" that a name
    // without one gives CSV.
    for (const char* name : {"map.csv", "map.JSON", "map"}) {
        WriteMappingFile(m.Mapping(), dir.Path(name));
        const TBytes written = ReadWholeFile(dir.Path(name));
        const bool json = std::string(name) == "map.JSON";
        // Compares whole files byte for byte, so the byte-order mark and the line ends must reach
        // the disk unchanged.
        EXPECT_EQ(std::string(written.begin(), written.end()),
                  json ? MappingJson(m.Mapping()) : MappingCsv(m.Mapping()))
            << name;
    }
}

TEST(MappingTest, ColumnsOfADatabaseAreNamedByTheMapping) {
    const TMapped m;
    const TDBMapping& map = m.Mapping();
    struct TCase {
        const char* table;
        const char* column;
        const char* alias;
    };
    // An empty alias means the mapping has no name for the column. Letter case is ignored, since
    // PostgreSQL gives names in lower case. Standard columns depend on the kind of table:
    // _Date_Time is "Дата" in a document and unknown in a catalog. A field is named by its number,
    // then its ending: RRef directly after the number adds nothing, _RRRef adds "_Ссылка", Dt and
    // Ct add "Дт" and "Кт", and an unknown ending such as _X gives no name at all.
    const TCase cases[] = {
        {"_Reference12", "_IDRRef", "Ссылка"},
        {"_reference12", "_idrref", "Ссылка"},
        {"_Reference12", "_ParentIDRRef", "Родитель"},
        {"_Reference12", "_OwnerID_RRRef", "Владелец_Ссылка"},
        {"_Reference12", "_Fld13", "Артикул"},
        {"_Reference12", "_Fld13RRef", "Артикул"},
        {"_Reference12", "_FLD14_rrref", "Значение_Ссылка"},
        {"_Reference12", "_Fld14_L", "Значение_Булево"},
        {"_Reference12", "_Fld14_X", ""},
        {"_Reference12", "_Fld99", ""},
        {"_Reference12", "_Fld", ""},
        {"_Reference12", "_Date_Time", ""},
        {"_Reference12", "own", ""},
        {"_Reference12_VT15", "_Reference12_IDRRef", "Ссылка"},
        {"_Reference12_VT15", "_KeyField", "КлючСтроки"},
        {"_Reference12_VT15", "_LineNo16", "НомерСтроки"},
        {"_Reference12_VT15", "_Fld17", "Цена"},
        {"_Document27", "_Date_Time", "Дата"},
        {"_Document27", "_Posted", "Проведен"},
        {"_Document27", "_Code", ""},
        {"_AccumReg31", "_Period", "Период"},
        {"_AccumReg31", "_RecorderTRef", "Регистратор_ТипСсылки"},
        {"_AccumReg31", "_LineNo", "НомерСтроки"},
        {"_AccumReg31", "_Fld32DtRRef", "СкладДт"},
        {"_AccumReg31", "_Fld33Ct", "КоличествоКт"},
        {"_Chrs20", "_Type", "ТипЗначения"},
        {"_Enum25", "_EnumOrder", "Порядок"},
        {"_Consts", "_Fld24RRef", "Ставка"},
    };
    for (const TCase& c : cases) {
        const TMappedTable* table = map.FindTable(c.table);
        ASSERT_TRUE(table) << c.table;
        EXPECT_EQ(Win1251ToUtf8(map.ColumnAlias(*table, c.column)), c.alias)
            << c.table << " " << c.column;
    }
    EXPECT_FALSE(map.FindTable("_Reference7"));

    // Gives "-" for a name that is not found, so that a null result can be compared as text like
    // the others.
    const auto found = [&](const char* name) {
        const TMappedObject* o = map.FindByDBName(name);
        return o ? Win1251ToUtf8(o->FullName) : std::string("-");
    };
    EXPECT_EQ(found("_REFERENCE12_vt15"), "Справочник.Товары.ТабличнаяЧасть.Цены");
    // Any column of a composite attribute leads back to it, but just the columns it has: _Fld14_X
    // is not one of them. _Consts isn't found either, as this table is shared by constants and is
    // no single object's own.
    EXPECT_EQ(found("_Fld14_TYPE"), "Справочник.Товары.Реквизит.Значение");
    EXPECT_EQ(found("_Fld18"), "Справочник.Потерянный.Реквизит.Код");
    EXPECT_EQ(found("_Fld14_X"), "-");
    EXPECT_EQ(found("_Consts"), "-");
    // The identifiers begin with letters, so upper case really changes the text and the lookup has
    // to ignore case.
    ASSERT_TRUE(map.FindByGuid(AsciiUpperCase(G(23))));
    EXPECT_EQ(Win1251ToUtf8(map.FindByGuid(AsciiUpperCase(G(23)))->Name), "Количество");
}

// --- The views script ------------------------------------------------------------------------

std::string Script(const TDBMapping& map, TServerKind dialect,
                   const TColumnCatalog* catalog = nullptr) {
    return Win1251ToUtf8(BuildViewScript(map, dialect, catalog).Text);
}

TEST(ViewScriptTest, EachDialectQuotesAndSeparatesItsOwnWay) {
    const TMapped m;
    const std::string mssql = Script(m.Mapping(), TServerKind::MSSQL);
    EXPECT_EQ(mssql.rfind("-- Построено по модели без чтения базы", 0), 0u);
    // The whole statement is compared, so the order of columns counts too: standard columns first,
    // then attributes in model order, with a composite one spread out in the order of its mapping
    // columns.
    EXPECT_NE(mssql.find("-- Справочник.Товары: _Reference12\n"
                         "CREATE OR ALTER VIEW [Справочник.Товары] AS\n"
                         "SELECT\n"
                         "    [_IDRRef] AS [Ссылка],\n"
                         "    [_Version] AS [ВерсияДанных],\n"
                         "    [_Marked] AS [ПометкаУдаления],\n"
                         "    [_Code] AS [Код],\n"
                         "    [_Description] AS [Наименование],\n"
                         "    [_Fld13] AS [Артикул],\n"
                         "    [_Fld14_TYPE] AS [Значение_Тип],\n"
                         "    [_Fld14_N] AS [Значение_Число],\n"
                         "    [_Fld14_S] AS [Значение_Строка],\n"
                         "    [_Fld14_RTRef] AS [Значение_ТипСсылки],\n"
                         "    [_Fld14_RRRef] AS [Значение_Ссылка]\n"
                         "FROM [_Reference12]\n"
                         "GO\n"),
              std::string::npos)
        << mssql;
    // No line number column appears between the row key and the price, because the fixture gives
    // this tabular part no LineNo link.
    EXPECT_NE(mssql.find("CREATE OR ALTER VIEW [Документ.Реализация.ТабличнаяЧасть.Товары] AS\n"
                         "SELECT\n"
                         "    [_Document27_IDRRef] AS [Ссылка],\n"
                         "    [_KeyField] AS [КлючСтроки],\n"
                         "    [_Fld30] AS [Цена]\n"
                         "FROM [_Document27_VT29]\n"),
              std::string::npos);
    EXPECT_NE(mssql.find("-- Справочник.Потерянный: нет имени таблицы в DBnames, представление "
                         "не создано\n"),
              std::string::npos);

    const std::string pg = Script(m.Mapping(), TServerKind::PostgreSQL);
    // PostgreSQL treats quoted names as case-sensitive, and tables created without quotes are
    // stored in lower case. So the script must write "_idrref" and "_reference12", not the
    // spelling of the mapping, while the Russian names keep theirs.
    EXPECT_NE(pg.find("CREATE OR REPLACE VIEW \"Справочник.Товары\" AS\nSELECT\n"
                      "    \"_idrref\" AS \"Ссылка\","),
              std::string::npos);
    EXPECT_NE(pg.find("    \"_fld14_rrref\" AS \"Значение_Ссылка\"\nFROM \"_reference12\";\n"),
              std::string::npos);
    // 79 bytes in full: the kind words go short first.
    EXPECT_NE(pg.find("CREATE OR REPLACE VIEW \"Док.Реализация.ТЧ.Товары\" AS"), std::string::npos);
    EXPECT_EQ(pg.find("GO\n"), std::string::npos);

    const TViewScript script = BuildViewScript(m.Mapping(), TServerKind::PostgreSQL);
    // Constants, two catalog tables, the plan and its part, the enumeration, the document and
    // its part, the register; the lost catalog and its part have no names.
    ASSERT_EQ(script.Views.size(), 9u);
    ASSERT_EQ(script.Statements.size(), script.Views.size());
    for (std::size_t i = 0; i < script.Views.size(); ++i) {
        // One entry of Statements holds both the DROP and the CREATE, parted by a semicolon but
        // without a final one; the text adds that when it joins the entries. PostgreSQL's CREATE
        // OR REPLACE VIEW refuses to remove or rename columns of an existing view, which is why
        // the drop has to come first.
        EXPECT_NE(script.Text.find(script.Statements[i] + ";\n"), std::string::npos);
        // The view of an earlier script goes first, whatever its columns.
        const std::string quoted = QuoteIdentifier(script.Views[i].Name, TServerKind::PostgreSQL);
        EXPECT_EQ(script.Statements[i].rfind("DROP VIEW IF EXISTS " + quoted +
                                                 ";\nCREATE OR REPLACE VIEW " + quoted + " AS\n",
                                             0),
                  0u)
            << script.Statements[i];
    }
}

TEST(ViewScriptTest, NamesAreQuotedShortenedAndUnique) {
    TConfigBuilder b;
    b.Name("Имена");
    TObject& odd = b.Catalog("Скобка]");
    odd.Attribute("Код", TType::String(5));
    odd.Attribute("цена", TType::Number(5, 0));
    odd.Attribute("Цена", TType::Number(5, 0));
    // The two catalogs below differ in their last character alone. Even with the kind shortened to
    // "Спр." the name takes 7 + 71 = 78 bytes, so a plain cut at 63 would make both views the
    // same.
    const std::string longName(70, 'x');
    std::string zh;
    // Forty-one letters take 41 bytes in Windows-1251 but 82 in UTF-8. The column is therefore too
    // long just when its length is measured in UTF-8, as the PostgreSQL limit of 63 bytes requires
    // for such a database.
    for (int i = 0; i < 40; ++i)
        zh += "Ж";
    b.Catalog(longName + "1").Attribute(zh + "А", TType::String(1));
    b.Catalog(longName + "2").Attribute(zh + "Б", TType::String(1));
    const TMapped m(StoredValuesOf(b));

    const std::string mssql = Script(m.Mapping(), TServerKind::MSSQL);
    // The bracket within the name is doubled and the third one closes the identifier.
    EXPECT_NE(mssql.find("CREATE OR ALTER VIEW [Справочник.Скобка]]] AS"), std::string::npos);
    // A second "Код" after the standard one, and names that differ in letter case only.
    EXPECT_NE(mssql.find("AS [Код_2],\n"), std::string::npos);
    EXPECT_NE(mssql.find("AS [цена],\n"), std::string::npos);
    EXPECT_NE(mssql.find("AS [Цена_2]\n"), std::string::npos);

    const TViewScript pg = BuildViewScript(m.Mapping(), TServerKind::PostgreSQL);
    EXPECT_NE(pg.Text.find(W("CREATE OR REPLACE VIEW \"Справочник.Скобка]\" AS")),
              std::string::npos);
    ASSERT_EQ(pg.Views.size(), 3u);
    std::vector<std::string> names;
    for (const TViewDefinition& view : pg.Views) {
        names.push_back(view.Name);
        for (const std::string& column : view.Columns) {
            EXPECT_LE(Win1251ToUtf8(column).size(), 63u) << Win1251ToUtf8(column);
            names.push_back(column);
        }
        EXPECT_LE(Win1251ToUtf8(view.Name).size(), 63u);
    }
    // The catalogs stand in the order they were added: index 0 is the one with the bracket, 1 and
    // 2 are the long ones. Their attribute is the last column, after the standard ones.
    EXPECT_NE(pg.Views[1].Name, pg.Views[2].Name);
    EXPECT_NE(pg.Views[1].Columns.back(), pg.Views[2].Columns.back());
    // Stable: the same name is cut the same way, whatever else the script holds.
    EXPECT_EQ(FitIdentifier(W("Спр.") + longName + "1", TServerKind::PostgreSQL), pg.Views[1].Name);
    EXPECT_EQ(FitIdentifier(W(zh + "А"), TServerKind::PostgreSQL), pg.Views[1].Columns.back());
    // SQL Server allows 128 characters. A name of exactly 128 stays as it is; at 129 and 300 the
    // result fills the limit but must differ from a plain cut, which would be 128 letters n and
    // would hide that something was removed.
    for (const std::size_t size : {128u, 129u, 300u}) {
        const std::string fitted = FitIdentifier(std::string(size, 'n'), TServerKind::MSSQL);
        EXPECT_EQ(fitted.size(), 128u);
        EXPECT_EQ(fitted == std::string(128, 'n'), size == 128u);
    }
}

TEST(ViewScriptTest, AgainstTheDatabaseEveryColumnItHasAndNoTableItLacks) {
    const TMapped m;
    TColumnCatalog catalog;
    catalog.Kind = TServerKind::PostgreSQL;
    // Lower-case names, as PostgreSQL reports them, must still match _Reference12 and _Consts. The
    // catalog table lacks columns the model expects, such as _version, and has one it doesn't
    // know; _unrelated belongs to no object.
    catalog.Tables = {
        {"_reference12", {"_idrref", "_parentidrref", "_fld13", "_fld14_type", "my \"column\""}},
        {"_consts", {"_fld24rref"}},
        {"_unrelated", {"x"}},
    };
    const TViewScript script = BuildViewScript(m.Mapping(), TServerKind::PostgreSQL, &catalog);
    const std::string text = Win1251ToUtf8(script.Text);
    EXPECT_EQ(text.rfind("-- Построено по колонкам таблиц базы\n", 0), 0u);
    // Just the five columns present are selected, in the order of the database. The unknown one
    // keeps its own name on both sides, with its quotes doubled.
    EXPECT_NE(text.find("CREATE OR REPLACE VIEW \"Справочник.Товары\" AS\nSELECT\n"
                        "    \"_idrref\" AS \"Ссылка\",\n"
                        "    \"_parentidrref\" AS \"Родитель\",\n"
                        "    \"_fld13\" AS \"Артикул\",\n"
                        "    \"_fld14_type\" AS \"Значение_Тип\",\n"
                        "    \"my \"\"column\"\"\" AS \"my \"\"column\"\"\"\n"
                        "FROM \"_reference12\";\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("-- Справочник.Товары.ТабличнаяЧасть.Цены: в базе нет таблицы "
                        "_Reference12_VT15, представление не создано\n"),
              std::string::npos);
    // The constants and the catalog "Товары" are the mapped tables that the database has. The
    // others get a note in the text but no view, and _unrelated gets none.
    ASSERT_EQ(script.Views.size(), 2u);
    EXPECT_EQ(Win1251ToUtf8(script.Views[0].Name), "Константы");
}

// --- The run over the two stream files -------------------------------------------------------

TEST(StreamFilesRunTest, ReadsBothFilesOrNamesTheOneItCannot) {
    TTempDir dir;
    const TStoredValues& demo = DemoStoredValues();
    const std::string metadata = dir.Write("metadata", demo.Config);
    const std::string dbnames = dir.Write("DBNames", demo.DBNames);
    std::vector<std::string> log;
    // The first callback receives the log lines in Windows-1251. It keeps a reference to log,
    // which is declared before run and so outlives it.
    TSQLBaseRun run({[&](const std::string& line) { log.push_back(Win1251ToUtf8(line)); }, {}, {}});
    // ErrorOf() gives the text of the error, or an empty string when the call ends normally.
    EXPECT_EQ(ErrorOf([&] { run.ProcessFiles(metadata, dbnames); }), "");
    ASSERT_GT(log.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 4),
              (std::vector<std::string>{
                  "Начата обработка файлов потоков удаленной базы", "Файл метаданных: " + metadata,
                  "Файл идентификаторов БД: " + dbnames, "Получаем метаданные"}));
    EXPECT_EQ(log[log.size() - 2], "Завершена обработка метаданных ИБ");
    // The same bytes given directly, without files, serve as the measure: the tree and the mapping
    // must not depend on the way the values came in.
    TSQLBaseRun reference({});
    reference.ProcessStoredValues(demo.Config, demo.DBNames);
    EXPECT_EQ(DumpTree(run.Tree()), DumpTree(reference.Tree()));
    ASSERT_TRUE(run.Mapping());
    EXPECT_EQ(MappingCsv(*run.Mapping()), MappingCsv(*reference.Mapping()));

    const std::string missing = dir.Path("нет такого");
    log.clear();
    const std::string error = ErrorOf([&] { run.ProcessFiles(metadata, missing); });
    // Just the beginning is compared, because the reason after the colon comes from the system and
    // may differ. The log must end with the name of the file, so it is written before the file is
    // opened.
    EXPECT_EQ(error.rfind("Не удается открыть файл " + missing + ": ", 0), 0u) << error;
    EXPECT_EQ(log.back(), "Файл идентификаторов БД: " + missing);
    EXPECT_EQ(ErrorOf([&] { run.ProcessFiles("", dbnames); }), "Не указан файл метаданных");
    EXPECT_EQ(ErrorOf([&] { run.ProcessFiles(metadata, ""); }),
              "Не указан файл идентификаторов БД");
}

TEST(StreamFilesRunTest, MappingGoesWithTheTreeOfItsRun) {
    TConfigBuilder b;
    b.Catalog("Первый").Attribute("Код", TType::String(5));
    const TStoredValues good = StoredValuesOf(b);
    TSQLBaseRun reference({});
    reference.ProcessStoredValues(good.Config, good.DBNames);
    ASSERT_TRUE(reference.Mapping());
    const std::string csv = MappingCsv(*reference.Mapping());
    TSQLBaseRun run({});
    run.ProcessStoredValues(good.Config, good.DBNames);
    // A run that ends before its tree leaves the tree, and the names it shows, as they were,
    // though the links are those of the later run.
    TContainerWriter noRoot;
    noRoot.Add("version", "{6,0}");
    const TBytes packed = noRoot.Save();
    run.ProcessStoredValues(DeflateRaw(packed.data(), packed.size()), {});
    // The empty DBNames has already replaced the earlier links at this point, so links and mapping
    // belong to different runs. The mapping must still be the one built with the tree that is
    // kept.
    EXPECT_EQ(run.Links().Count(), 0u);
    ASSERT_TRUE(run.Mapping());
    EXPECT_EQ(MappingCsv(*run.Mapping()), csv);
    EXPECT_NE(csv.find("_Reference1,"), std::string::npos);
    // A good run once more, so that a mapping is surely there and its absence at the end can be
    // put down to the broken model.
    run.ProcessStoredValues(good.Config, good.DBNames);
    ASSERT_TRUE(run.Mapping());
    // A model that fails to build leaves a tree cut short and no mapping of it.
    b.Catalog("Сломанный").ElementText("{1}");
    const TStoredValues broken = StoredValuesOf(b);
    EXPECT_NE(ErrorOf([&] { run.ProcessStoredValues(broken.Config, broken.DBNames); }), "");
    EXPECT_FALSE(run.Mapping());
}

// --- On a real server ------------------------------------------------------------------------

// The demo infobase with the data tables its mapping names.
std::unique_ptr<odbc::TConnection> DemoDatabase(const std::string& name, const TDBMapping& map) {
    const TPgTestServer& server = *TPgTestServer::Get();
    const TStoredValues& demo = DemoStoredValues();
    server.CreateInfobase(name, {demo.Config, demo.DBNames});
    server.CreateDataTables(name, map);
    auto db = std::make_unique<odbc::TConnection>();
    db->Connect(server.OdbcConnectionString(name), 15, server.Password);
    return db;
}

// Runs every statement and reads every view back: its columns, by their names.
void RunAndSelect(odbc::TConnection& db, const TViewScript& script) {
    for (const std::string& statement : script.Statements)
        ASSERT_EQ(ErrorOf([&] { db.Execute(statement); }), "") << Win1251ToUtf8(statement);
    for (const TViewDefinition& view : script.Views) {
        odbc::TStatement select(db);
        select.Execute("select * from " + QuoteIdentifier(view.Name, TServerKind::PostgreSQL));
        // The data tables hold no rows, so there is nothing to fetch. The names and number of the
        // columns are known from the executed query even so, and are compared in order.
        EXPECT_FALSE(select.Fetch());
        std::vector<std::string> columns;
        for (int i = 0; i < select.ColumnCount(); ++i)
            columns.push_back(select.ColumnName(i));
        EXPECT_EQ(columns, view.Columns) << Win1251ToUtf8(view.Name);
    }
}

// Gives null when no view has the name. The pointer leads into script.Views, so the script must
// outlive it; that is why the callers keep the script in a local.
const TViewDefinition* ViewNamed(const TViewScript& script, std::string_view utf8) {
    for (const TViewDefinition& view : script.Views)
        if (view.Name == W(utf8)) return &view;
    return nullptr;
}

TEST(ViewsOnPostgreSQLTest, StandardLayoutScriptRunsAndEveryViewSelects) {
    REQUIRE_SERVER();
    const TMapped m(DemoStoredValues());
    const auto db = DemoDatabase("mirovar_views_model", m.Mapping());
    const TViewScript script = BuildViewScript(m.Mapping(), TServerKind::PostgreSQL);
    EXPECT_GT(script.Views.size(), 30u);
    RunAndSelect(*db, script);
    // Once more: the script can be run again over its own views.
    RunAndSelect(*db, script);

    const TViewDefinition* goods = ViewNamed(script, "Справочник.Номенклатура");
    ASSERT_TRUE(goods);
    for (const char* column : {"Ссылка", "ПометкаУдаления", "Код", "Наименование", "Артикул",
                               "ЕдиницаИзмерения", "ОсновнойПоставщик"})
        EXPECT_EQ(std::count(goods->Columns.begin(), goods->Columns.end(), W(column)), 1) << column;
    const TViewDefinition* constants = ViewNamed(script, "Константы");
    ASSERT_TRUE(constants);
    for (const char* column : {"ЗначениеПоУмолчанию_Тип", "ЗначениеПоУмолчанию_Число",
                               "ЗначениеПоУмолчанию_Строка", "ЗначениеПоУмолчанию_Ссылка"})
        EXPECT_EQ(std::count(constants->Columns.begin(), constants->Columns.end(), W(column)), 1)
            << column;
    // In full this name would take 93 bytes of UTF-8; with the kind words shortened it takes 59
    // and fits into 63 without being cut further.
    const TViewDefinition* lines = ViewNamed(script, "Док.РеализацияТоваров.ТЧ.Товары");
    ASSERT_TRUE(lines);
    EXPECT_EQ(std::vector<std::string>(lines->Columns.begin(), lines->Columns.begin() + 4),
              (std::vector<std::string>{W("Ссылка"), W("КлючСтроки"), W("НомерСтроки"),
                                        W("Номенклатура")}));
    TPgTestServer::Get()->DropDatabase("mirovar_views_model");
}

TEST(ViewsOnPostgreSQLTest, RealColumnsScriptKeepsUnknownColumnsAndSkipsMissingTables) {
    REQUIRE_SERVER();
    const TMapped m(DemoStoredValues());
    const std::string name = "mirovar_views_real";
    const auto db = DemoDatabase(name, m.Mapping());
    const TDBMapping& map = m.Mapping();
    // The table name is unquoted and so folds to _consts, while the column is quoted to keep its
    // capital letter and its spaces. Both changes must be made before the catalog is read below,
    // or the script wouldn't know of them.
    db->Execute("alter table _Consts add column \"" + W("Добавлена вручную") + "\" text");
    const TMappedTable& dropped = map.Tables().back();
    db->Execute("drop table " + dropped.Name);

    TOdbcSource source(TPgTestServer::Get()->OdbcConnectionString(name));
    source.Connect();
    const std::optional<TColumnCatalog> catalog = source.ReadColumnCatalog();
    source.Disconnect();
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->Kind, TServerKind::PostgreSQL);
    // `config` and `params` are not the data tables 1C names with "_".
    for (const TTableColumns& table : catalog->Tables)
        EXPECT_EQ(table.Table[0], '_') << table.Table;

    const TViewScript script = BuildViewScript(map, catalog->Kind, &*catalog);
    RunAndSelect(*db, script);
    const TViewDefinition* constants = ViewNamed(script, "Константы");
    ASSERT_TRUE(constants);
    // ALTER TABLE adds a column at the end, and the view keeps the order of the table, so the
    // unknown column is the last one.
    EXPECT_EQ(constants->Columns.back(), W("Добавлена вручную"));
    EXPECT_NE(script.Text.find(dropped.ViewName + W(": в базе нет таблицы ") + dropped.Name),
              std::string::npos);
    // The script from the model has a view for the dropped table and this one doesn't. A
    // difference of exactly one shows that no other mapped table was missed in the catalog.
    EXPECT_EQ(script.Views.size(), BuildViewScript(map, TServerKind::PostgreSQL).Views.size() - 1);
    TPgTestServer::Get()->DropDatabase(name);
}

} // namespace
} // namespace mirovar::test
