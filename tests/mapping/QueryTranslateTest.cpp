// The translation of SQL text with database names into one with the 1C names.

#include "tests/TestSupport.h"
#include "tests/meta/BuiltModel.h"

#include "base/Encoding.h"
#include "dbnames/DBMapping.h"
#include "mapping/QueryTranslate.h"

#include <cstdio>
#include <memory>

namespace mirovar::test {
namespace {

std::string G(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "bbbbbbbb-0000-4000-8000-%012d", n);
    return text;
}

// A catalog, a document with a tabular part, a register with a composite dimension, a
// constant and an enumeration; _Fld34 and _Fld345 both exist.
struct TTranslateFixture {
    TConfigBuilder b;
    std::unique_ptr<TBuiltModel> model;
    TLinksList links;
    std::unique_ptr<TDBMapping> mapping;

    TTranslateFixture() {
        TObject& goods = b.Catalog("Номенклатура").Guid(G(1));
        goods.Attribute("Артикул", TType::String(25)).Guid(G(2));
        goods
            .Attribute("Значение",
                       TType::Number(15, 2) | TType::String(10) | TType::Ref(goods.RefType()))
            .Guid(G(3));
        TObject& sale = b.Document("Реализация").Guid(G(4));
        sale.Attribute("Склад", TType::Ref(goods.RefType())).Guid(G(5));
        auto& rows = sale.TabularPart("Товары").Guid(G(6));
        rows.Attribute("Номенклатура", TType::Ref(goods.RefType())).Guid(G(7));
        rows.Attribute("Цена", TType::Number(15, 2)).Guid(G(8));
        TObject& stock = b.AccumRegister("Остатки").Guid(G(9));
        stock.Dimension("Склад", TType::Ref(goods.RefType())).Guid(G(10));
        stock
            .Dimension("Значение",
                       TType::Number(10, 0) | TType::String(5) | TType::Ref(goods.RefType()))
            .Guid(G(11));
        stock.Resource("Количество", TType::Number(15, 3)).Guid(G(12));
        b.Constant("Ставка", TType::Number(5, 2)).Guid(G(13));
        b.Enum("Цвета", {"Белый"}).Guid(G(14));
        model = std::make_unique<TBuiltModel>(b);
        const std::tuple<int, const char*, const char*> numbers[] = {
            {1, "Reference", "12"}, {2, "Fld", "13"},  {3, "Fld", "14"},
            {4, "Document", "20"},  {5, "Fld", "21"},  {6, "VT", "22"},
            {6, "LineNo", "23"},    {7, "Fld", "24"},  {8, "Fld", "345"},
            {9, "AccumReg", "30"},  {10, "Fld", "31"}, {11, "Fld", "32"},
            {12, "Fld", "34"},      {13, "Fld", "40"}, {14, "Enum", "41"},
        };
        std::string dbnames = "{" + std::to_string(std::size(numbers)) + ",\r\n";
        for (const auto& [n, kind, number] : numbers)
            dbnames += "{" + G(n) + ",\"" + kind + "\"," + number + "},\r\n";
        ParseDBNames(dbnames + "}\r\n", links);
        mapping = std::make_unique<TDBMapping>(model->Config(), links);
    }
};

const TDBMapping& Mapping() {
    static const TTranslateFixture fixture;
    return *fixture.mapping;
}

struct TCase {
    const char* Sql;
    const char* Expected; // UTF-8, as the test is written; the translation is Windows-1251
};

TEST(QueryTranslate, StatementsOfATraceGetTheirOneCNames) {
    const TCase cases[] = {
        // A document joined with its tabular part, by aliases with and without AS.
        {"SELECT T1._Number, T2._LineNo23, T2._Fld345 FROM dbo._Document20 T1 WITH(NOLOCK) "
         "INNER JOIN _Document20_VT22 AS T2 ON T2._Document20_IDRRef = T1._IDRRef",
         "SELECT T1.[Реализация.Номер], T2.[Товары.НомерСтроки], T2.[Товары.Цена] FROM "
         "dbo.[Документ.Реализация] T1 WITH(NOLOCK) INNER JOIN "
         "[Документ.Реализация.ТабличнаяЧасть.Товары] AS T2 ON T2.[Товары.Ссылка] = "
         "T1.[Реализация.Ссылка]"},
        // The tabular part's reference to a catalog, whose standard columns its alias gives.
        {"SELECT T2._Description FROM _Document20_VT22 T1 LEFT JOIN _Reference12 T2 ON "
         "T2._IDRRef = T1._Fld24RRef",
         "SELECT T2.[Номенклатура.Наименование] FROM "
         "[Документ.Реализация.ТабличнаяЧасть.Товары] T1 LEFT JOIN [Справочник.Номенклатура] "
         "T2 ON T2.[Номенклатура.Ссылка] = T1.[Товары.Номенклатура]"},
        // A register with a composite dimension; the only table names _Period; a parameter
        // and a binary literal stay.
        {"SELECT _Fld32_TYPE, _Fld32_N, _Fld32_S, _Fld32_RTRef, _Fld32_RRRef, SUM(_Fld34)\n"
         "FROM _AccumReg30 WHERE _Period >= @P1 AND _Fld31RRef = 0x8A00_Fld31",
         "SELECT [Остатки.Значение_Тип], [Остатки.Значение_Число], [Остатки.Значение_Строка], "
         "[Остатки.Значение_ТипСсылки], [Остатки.Значение_Ссылка], SUM([Остатки.Количество])\n"
         "FROM [РегистрНакопления.Остатки] WHERE [Остатки.Период] >= @P1 AND [Остатки.Склад] = "
         "0x8A00_Fld31"},
        // The same name in a literal and in comments, nested ones included.
        {"SELECT _Fld13 FROM _Reference12 WHERE _Fld13 = N'_Fld13 ''_Fld13''' -- _Fld13\n"
         "/* _Reference12 /* _Fld13 */ _Fld13 */ AND _Fld14_N > 0",
         "SELECT [Номенклатура.Артикул] FROM [Справочник.Номенклатура] WHERE "
         "[Номенклатура.Артикул] = N'_Fld13 ''_Fld13''' -- _Fld13\n"
         "/* _Reference12 /* _Fld13 */ _Fld13 */ AND [Номенклатура.Значение_Число] > 0"},
        // Quoted, bracketed and in any case; never the prefix of a longer name; unknown
        // names stay.
        {"select [_fld13], \"_FLD13\", t._fld14_n, _Fld3450, _Fld999, _Fld34 from "
         "[dbo].[_reference12] t, _Reference120",
         "select [Номенклатура.Артикул], [Номенклатура.Артикул], t.[Номенклатура.Значение_Число], "
         "_Fld3450, _Fld999, [Остатки.Количество] from [dbo].[Справочник.Номенклатура] t, "
         "_Reference120"},
        // Standard columns without a qualifier among several tables are not guessed.
        {"SELECT _IDRRef, _Reference12._Code FROM _Reference12, _Document20",
         "SELECT _IDRRef, [Справочник.Номенклатура].[Номенклатура.Код] FROM "
         "[Справочник.Номенклатура], [Документ.Реализация]"},
        {"UPDATE _Consts SET _Fld40 = 1; SELECT _EnumOrder FROM _Enum41 WHERE _IDRRef = @P2",
         "UPDATE [Константы] SET [Константы.Ставка] = 1; SELECT [Цвета.Порядок] FROM "
         "[Перечисление.Цвета] WHERE [Цвета.Ссылка] = @P2"},
        // A trace's call: the statement literal is translated as a statement, its own
        // literals and the parameters' values are not.
        {"exec sp_executesql N'SELECT _Fld13 FROM _Reference12 WHERE _Fld13 = ''_Fld13''', "
         "N'@P1 nvarchar(5)', N'_Fld13'",
         "exec sp_executesql N'SELECT [Номенклатура.Артикул] FROM [Справочник.Номенклатура] "
         "WHERE [Номенклатура.Артикул] = ''_Fld13''', N'@P1 nvarchar(5)', N'_Fld13'"},
        {"declare @p1 int; exec sp_prepexec @p1 output, N'@P1 int', N'SELECT _Fld14_N FROM "
         "_Reference12'; SELECT '_Fld13'",
         "declare @p1 int; exec sp_prepexec @p1 output, N'@P1 int', N'SELECT "
         "[Номенклатура.Значение_Число] FROM [Справочник.Номенклатура]'; SELECT '_Fld13'"},
        // Unterminated tails are left alone.
        {"SELECT _Fld13 FROM _Reference12 WHERE x = '_Fld13",
         "SELECT [Номенклатура.Артикул] FROM [Справочник.Номенклатура] WHERE x = '_Fld13"},
        {"SELECT [_Fld13", "SELECT [_Fld13"},
        {"", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Win1251ToUtf8(TranslateQuery(c.Sql, Mapping(), TServerKind::MSSQL)), c.Expected)
            << c.Sql;
}

TEST(QueryTranslate, PostgreSQLStatementsGetDoubleQuotes) {
    const TCase cases[] = {
        {"select t1._fld345 from public._document20_vt22 t1 where t1._fld345 > 0 and "
         "x = E'\\'_fld345' and y = $$ _fld345 $$ and z = $q$_fld345$q$ and w = $1",
         "select t1.\"Товары.Цена\" from public.\"Документ.Реализация.ТабличнаяЧасть.Товары\" t1 "
         "where t1.\"Товары.Цена\" > 0 and x = E'\\'_fld345' and y = $$ _fld345 $$ and z = "
         "$q$_fld345$q$ and w = $1"},
        {"SELECT \"_Fld13\" AS \"Артикул\" FROM \"_Reference12\"",
         "SELECT \"Номенклатура.Артикул\" AS \"Артикул\" FROM \"Справочник.Номенклатура\""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Win1251ToUtf8(TranslateQuery(W(c.Sql), Mapping(), TServerKind::PostgreSQL)),
                  c.Expected)
            << c.Sql;
}

TEST(QueryTranslate, UTF8TextKeepsItsBytesAndGetsUTF8Names) {
    const std::string sql = "SELECT _Fld13 AS \"Артикул ∑\" FROM _Reference12 -- ёлка\n";
    EXPECT_EQ(TranslateQuery(sql, Mapping(), TServerKind::MSSQL, true),
              "SELECT [Номенклатура.Артикул] AS \"Артикул ∑\" FROM [Справочник.Номенклатура] -- "
              "ёлка\n");
}

} // namespace
} // namespace mirovar::test
