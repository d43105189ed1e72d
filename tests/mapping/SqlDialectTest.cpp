// Identifiers quoted for each server: whatever a name holds, it stays one identifier.

#include "tests/TestSupport.h"

#include "mapping/SqlDialect.h"

namespace mirovar::test {
namespace {

TEST(QuoteIdentifier, OnlyTheClosingQuoteOfTheDialectIsDoubled) {
    struct TCase {
        std::string Name;
        std::string MSSQL;
        std::string PostgreSQL;
    };
    const TCase cases[] = {
        {"TraceData", "[TraceData]", "\"TraceData\""},
        {"", "[]", "\"\""},
        {"a]b", "[a]]b]", "\"a]b\""},
        {"a\"b", "[a\"b]", "\"a\"\"b\""},
        {"[x]", "[[x]]]", "\"[x]\""},
        {"\"\"", "[\"\"]", "\"\"\"\"\"\""},
        {"]]", "[]]]]]", "\"]]\""},
        {"a;b' --", "[a;b' --]", "\"a;b' --\""},
        // Windows-1251 bytes pass as they are.
        {W("Справочник.Товары"), "[" + W("Справочник.Товары") + "]",
         "\"" + W("Справочник.Товары") + "\""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(QuoteIdentifier(c.Name, TServerKind::MSSQL), c.MSSQL) << c.Name;
        EXPECT_EQ(QuoteIdentifier(c.Name, TServerKind::PostgreSQL), c.PostgreSQL) << c.Name;
    }
}

} // namespace
} // namespace mirovar::test
