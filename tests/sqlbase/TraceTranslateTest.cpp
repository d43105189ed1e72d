// The translation of a trace table on a real PostgreSQL server: every row's text translated
// into its result column by the key, and the tables that cannot be translated refused before
// anything is written, or undone when the writing fails.

#include "tests/TestSupport.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/RequireServer.h"
#include "tools/fixtures/StoredValues.h"

#include "base/Encoding.h"
#include "sqlbase/SQLBaseRun.h"
#include "sqlbase/TraceTranslate.h"
#include "sqlbase/odbc/OdbcSession.h"
#include "sqlbase/stored/OdbcSource.h"

#include <algorithm>
#include <memory>

namespace mirovar::test {
namespace {

// The rows SetUp puts in TraceData: 2997 generated ones, then three with class 12, so RowNumber
// runs from 1 to 3000. The literals 2997, 2998, 2999 and 3000 in the tests follow from the same
// inserts and change together with this.
constexpr int kRows = 3000;

// The demo infobase with trace tables of every shape; the mapping read from it as a
// processing run reads it.
class TraceTranslateTest : public ::testing::Test {
protected:
    // Builds everything a test needs in its own database: the infobase, the mapping read from it
    // into run_, then the trace tables through a second connection that stays open for the test.
    void SetUp() override {
        REQUIRE_SERVER();
        // A database of each test's own: the test command runs them side by side.
        database_ = "mirovar_trace_" +
                    std::to_string(::testing::UnitTest::GetInstance()->current_test_info()->line());
        const TPgTestServer& server = *TPgTestServer::Get();
        const TStoredValues& demo = DemoStoredValues();
        server.CreateInfobase(database_, {demo.Config, demo.DBNames});
        TOdbcSource source(server.OdbcConnectionString(database_));
        run_.RunProcessing(source);
        // Translate dereferences the mapping, so without one the set-up ends here and the test
        // body does not run.
        ASSERT_TRUE(run_.Mapping());
        db_ = std::make_unique<odbc::TConnection>();
        db_->Connect(server.OdbcConnectionString(database_), 15, server.Password);
        // Statements run one at a time and in order, since each INSERT needs its table. TraceData
        // and trace2 are translated with success; nokey, short and numeric are there to be
        // refused.
        for (const char* sql : {
                 // As a trace saved to a table: numbered rows and the statement's text.
                 "CREATE TABLE \"TraceData\" (\"RowNumber\" serial PRIMARY KEY, "
                 "\"EventClass\" int, \"TextData\" text, \"TranslatedData\" varchar(4000))",
                 "INSERT INTO \"TraceData\" (\"EventClass\", \"TextData\") SELECT 10, "
                 "'SELECT T1._Fld77 FROM _Document67_VT74 T1 WHERE T1._Fld77 > ' || g "
                 "FROM generate_series(1, 2997) g",
                 "INSERT INTO \"TraceData\" (\"EventClass\", \"TextData\") VALUES (12, NULL), "
                 "(12, 'SELECT ''_Fld77'' -- Количество'), (12, 'COMMIT')",
                 // Unquoted names, kept in lower case; no declared key, Profiler's numbering.
                 "CREATE TABLE trace2 (rownumber int, textdata text, translateddata text)",
                 "INSERT INTO trace2 VALUES (1, 'SELECT _Fld6 FROM _Reference5')",
                 "CREATE TABLE nokey (\"TextData\" text, \"TranslatedData\" text)",
                 "CREATE TABLE short (\"RowNumber\" int PRIMARY KEY, \"TextData\" text, "
                 "\"TranslatedData\" varchar(40))",
                 "INSERT INTO short VALUES (1, 'SELECT 1'), (2, 'SELECT _Fld77 FROM "
                 "_Document67_VT74')",
                 "CREATE TABLE numeric (\"RowNumber\" int PRIMARY KEY, \"TextData\" text, "
                 "\"TranslatedData\" int)",
             })
            db_->Execute(W(sql));
    }

    // Runs even when SetUp stopped early, so both the connection and the database name may still
    // be empty. The connection closes first because PostgreSQL refuses a plain DROP DATABASE while
    // a session is connected to it.
    void TearDown() override {
        db_.reset();
        if (TPgTestServer::Get() && !database_.empty())
            TPgTestServer::Get()->DropDatabase(database_);
    }

    // Empty names keep the defaults of TTraceTableNames, which lead to TraceData and its TextData
    // and TranslatedData columns. Log lines and percentages are appended to log_ and progress_,
    // which are not cleared between calls within a test.
    std::size_t Translate(const TTraceTableNames& names) {
        return TranslateTraceTable(*db_, TServerKind::PostgreSQL, *run_.Mapping(), names,
                                   {[this](const std::string& line) { log_.push_back(line); },
                                    [this](int percent) { progress_.push_back(percent); }});
    }

    // The first value of a query written in UTF-8, as UTF-8; "NULL" for NULL.
    std::string Result(const std::string& sql) {
        odbc::TStatement s(*db_);
        s.Execute(W(sql));
        if (!s.Fetch()) return "no row";
        // An empty optional is SQL NULL, kept apart from an empty string and from a query that
        // gave no row.
        const std::optional<std::string> value = s.GetText(0);
        return value ? Win1251ToUtf8(*value) : "NULL";
    }

    std::string database_;
    TSQLBaseRun run_{{}};
    // Held by pointer so that TearDown can close it before the database is dropped.
    std::unique_ptr<odbc::TConnection> db_;
    // Lines as the translation gives them, in Windows-1251; a test converts them before comparing.
    std::vector<std::string> log_;
    std::vector<int> progress_;
};

TEST_F(TraceTranslateTest, EveryRowGetsItsTranslationByItsKey) {
    // The count takes in rows whose text is NULL or has nothing to translate, not just those that
    // change.
    EXPECT_EQ(Translate({}), static_cast<std::size_t>(kRows));
    EXPECT_EQ(Result("SELECT \"TranslatedData\" FROM \"TraceData\" WHERE \"RowNumber\" = 2000"),
              "SELECT T1.\"Товары.Количество\" FROM "
              "\"Документ.ПоступлениеТоваров.ТабличнаяЧасть.Товары\" T1 WHERE "
              "T1.\"Товары.Количество\" > 2000");
    // A NULL text gives a NULL result, not an empty string.
    EXPECT_EQ(Result("SELECT \"TranslatedData\" FROM \"TraceData\" WHERE \"RowNumber\" = 2998"),
              "NULL");
    // A name inside a string literal stays as it is, though the same _Fld77 is replaced in the
    // generated rows; the comment after it is kept too.
    EXPECT_EQ(Result("SELECT \"TranslatedData\" FROM \"TraceData\" WHERE \"RowNumber\" = 2999"),
              "SELECT '_Fld77' -- Количество");
    // Each generated text ends with its own row number, and the pattern has no wildcard after it,
    // so a translation written to a wrong row would not match: row 200 needs "> 200" at the very
    // end. The three last rows have no such ending, which leaves 2997.
    EXPECT_EQ(Result("SELECT COUNT(*) FROM \"TraceData\" WHERE \"TranslatedData\" LIKE "
                     "'%\"Товары.Количество\" > ' || \"RowNumber\""),
              "2997");
    EXPECT_EQ(Result("SELECT COUNT(*) FROM \"TraceData\" WHERE \"TextData\" NOT LIKE "
                     "'SELECT T1._Fld77 %' AND \"RowNumber\" < 2998"),
              "0")
        << "the text column stays as it was";
    // These checks come before the second Translate, which would append its own percentages and
    // log line after those of the 3000 rows.
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress_.begin(), progress_.end()));
    EXPECT_EQ(Win1251ToUtf8(log_.back()), "Переведено строк: 3000");

    // Names in any case, found as the server keeps them; RowNumber where no key is declared.
    TTraceTableNames trace2{"Trace2", "TextData", "TranslatedData"};
    EXPECT_EQ(Translate(trace2), 1u);
    EXPECT_EQ(Result("SELECT translateddata FROM trace2"),
              "SELECT \"Валюты.Код\" FROM \"Справочник.Валюты\"");
}

TEST_F(TraceTranslateTest, WhatCannotBeTranslatedIsRefusedBeforeAnythingIsWritten) {
    struct TCase {
        TTraceTableNames Names;
        const char* Message; // the beginning, UTF-8
    };
    // Each case spoils one thing: a missing table or column, a result column that is not text, an
    // empty name, no key, or too little room. In short, the second source text has 35 characters
    // and would fit in 40, but its long names bring the translation to 83.
    const TCase cases[] = {
        {{"NoSuchTable", "TextData", "TranslatedData"}, "Не найдена таблица NoSuchTable"},
        {{"TraceData", "NoText", "TranslatedData"}, "В таблице TraceData нет поля NoText"},
        {{"TraceData", "TextData", "NoResult"}, "В таблице TraceData нет поля NoResult"},
        {{"TraceData", "TextData", "RowNumber"},
         "Поле RowNumber для результата перевода не строковое"},
        {{"TraceData", "TextData", ""}, "Не заданы имя таблицы"},
        {{"nokey", "TextData", "TranslatedData"}, "У таблицы nokey нет первичного ключа"},
        {{"numeric", "TextData", "TranslatedData"},
         "Поле TranslatedData для результата перевода не строковое"},
        {{"short", "TextData", "TranslatedData"},
         "Перевод строки RowNumber=2 длиной 83 символов не помещается в поле TranslatedData (40)"},
    };
    // A position of 0 from rfind means the message begins with the expected text. The second
    // Translate runs only when the check fails, to show the actual message.
    for (const TCase& c : cases)
        EXPECT_EQ(MessageOf([&] { Translate(c.Names); }).rfind(c.Message, 0), 0u)
            << c.Message << " / " << MessageOf([&] { Translate(c.Names); });
    // Row 1, 'SELECT 1', would fit by itself, so a count of 0 shows that the overlong row 2 kept
    // it from being written as well.
    EXPECT_EQ(Result("SELECT COUNT(*) FROM short WHERE \"TranslatedData\" IS NOT NULL"), "0");
}

// A literal keeps every character it has, whatever Windows-1251 can write.
TEST_F(TraceTranslateTest, LiteralsKeepEveryCharacter) {
    const std::string text = "SELECT _Fld6 FROM _Reference5 WHERE _Fld6 = '数据😀'";
    db_->Execute("CREATE TABLE wide (\"RowNumber\" int PRIMARY KEY, \"TextData\" text, "
                 "\"TranslatedData\" text)");
    // The text goes as a UTF-8 parameter because Windows-1251, which the other statements use, has
    // no such characters.
    db_->Execute("INSERT INTO wide VALUES (1, ?, NULL)", {odbc::TParam::Text(text)},
                 odbc::TEncoding::Utf8);
    EXPECT_EQ(Translate({"wide", "TextData", "TranslatedData"}), 1u);
    // Read as UTF-8 for the same reason; Result would pass the value through Windows-1251.
    odbc::TStatement s(*db_, odbc::TEncoding::Utf8);
    s.Execute("SELECT \"TextData\", \"TranslatedData\" FROM wide");
    ASSERT_TRUE(s.Fetch());
    EXPECT_EQ(s.GetText(0), text);
    EXPECT_EQ(s.GetText(1),
              "SELECT \"Валюты.Код\" FROM \"Справочник.Валюты\" WHERE \"Валюты.Код\" = '数据😀'");
}

TEST_F(TraceTranslateTest, AnErrorWhileWritingLeavesNoRowWritten) {
    // The trigger raises its error halfway through the table, so that rows updated before 1500
    // have something to be undone.
    db_->Execute("CREATE FUNCTION stop_at_1500() RETURNS trigger AS $$ BEGIN "
                 "IF NEW.\"RowNumber\" = 1500 THEN RAISE EXCEPTION 'stopped at 1500'; END IF; "
                 "RETURN NEW; END $$ LANGUAGE plpgsql");
    db_->Execute("CREATE TRIGGER stop BEFORE UPDATE ON \"TraceData\" FOR EACH ROW EXECUTE "
                 "FUNCTION stop_at_1500()");
    EXPECT_NE(MessageOf([&] { Translate({}); }).find("stopped at 1500"), std::string::npos);
    // Zero, not 1499: the failed run leaves none of its updates behind.
    EXPECT_EQ(Result("SELECT COUNT(*) FROM \"TraceData\" WHERE \"TranslatedData\" IS NOT NULL"),
              "0");
    // The connection is usable again, committing as before.
    db_->Execute("DROP TRIGGER stop ON \"TraceData\"");
    // With the trigger gone the same connection translates all 3000 rows, so the failed run left
    // no broken transaction open on it.
    EXPECT_EQ(Translate({}), static_cast<std::size_t>(kRows));
}

} // namespace
} // namespace mirovar::test
