// What a driver's records are taken to mean, and where the advice stands in the message. The
// records are those the drivers in use write (FreeTDS, psqlODBC, unixODBC); the servers'
// own answers are checked against the real drivers in InfobaseSourceTest and
// MssqlResponderTest.

#include "tests/TestSupport.h"

#include "sqlbase/odbc/Diagnosis.h"
#include "sqlbase/odbc/OdbcSession.h"

#include <algorithm>

namespace mirovar::test {
namespace {

using odbc::TDiagnosis;
using odbc::TDiagRecord;

// Several drivers put more than one record on a single failure, so the order and the company of
// records matter here. Code 18456 followed by the general 08001 record means Login, but 18456
// followed by 4060 means NoDatabase, so Diagnose cannot stop at the first record it recognises.
TEST(DiagnosisTest, RecordsTellWhatWentWrong) {
    // The general closing record the FreeTDS cases share. It ends lists whose expected answers are
    // Login, NoDatabase, Unreachable and Timeout, so it must never outweigh the more specific
    // record before it.
    const std::string unable = "[FreeTDS][SQL Server]Unable to connect to data source";
    const struct {
        // Printed when a case fails. It is empty where a row continues the group above it, and the
        // first record's message then tells the rows apart.
        const char* what;
        // Each record holds state, native code and text. The text is Windows-1251, which is why
        // the Russian messages go through W() and are turned back into UTF-8 for printing.
        std::vector<TDiagRecord> records;
        // The state alone does not settle the answer. With 08001 and native code 101 the rows
        // expect Login, NoDatabase, Unreachable or Timeout by the wording, and 28000 gives Login
        // for a refused role but Unreachable when the text speaks of pg_hba.conf.
        TDiagnosis diagnosis;
    } cases[] = {
        {"PostgreSQL's own states",
         {{"28P01", 0, "password authentication failed"}},
         TDiagnosis::Login},
        {"", {{"28000", 0, "role \"x\" is not permitted to log in"}}, TDiagnosis::Login},
        {"", {{"3D000", 0, "database \"x\" does not exist"}}, TDiagnosis::NoDatabase},
        {"SQL Server's login failure comes as 42000",
         {{"42000", 18456, "Login failed for user 'sa'."}, {"08001", 0, unable}},
         TDiagnosis::Login},
        {"a missing database before the failed login SQL Server adds to it",
         {{"42000", 18456, "Login failed for user 'sa'."},
          {"42000", 4060, "Cannot open database \"x\" requested by the login."},
          {"08001", 0, unable}},
         TDiagnosis::NoDatabase},
        {"psqlODBC: everything is 08001, the server's text inside",
         {{"08001", 101,
           "connection to server at \"h\", port 5432 failed: FATAL:  password "
           "authentication failed for user \"u\""}},
         TDiagnosis::Login},
        {"",
         {{"08001", 101,
           "connection to server at \"h\" failed: FATAL:  database \"b\" does not "
           "exist"}},
         TDiagnosis::NoDatabase},
        {"a server answering in Russian",
         {{"08001", 101, W("ВАЖНО:  база данных \"b\" не существует")}},
         TDiagnosis::NoDatabase},
        {"",
         {{"08001", 101,
           W("ВАЖНО:  пользователь \"u\" не прошёл проверку подлинности (по паролю)")}},
         TDiagnosis::Login},
        {"the state in the text", {{"08001", 101, "FATAL: 28P01: no"}}, TDiagnosis::Login},
        {"",
         {{"08001", 101, "connection to server at \"h\", port 1 failed: Connection refused"}},
         TDiagnosis::Unreachable},
        {"",
         {{"08001", 101, "could not translate host name \"x\" to address"}},
         TDiagnosis::Unreachable},
        {"pg_hba.conf refuses the client, whatever the state says",
         {{"28000", 0, "no pg_hba.conf entry for host \"10.0.0.1\""}},
         TDiagnosis::Unreachable},
        {"FreeTDS with nothing at the port",
         {{"08S01", 20009, "Unable to connect: Adaptive Server is unavailable"},
          {"08001", 0, unable}},
         TDiagnosis::Unreachable},
        {"a timeout before the failed connect",
         {{"HYT00", 0, "[FreeTDS][SQL Server]Timeout expired"}, {"08001", 0, unable}},
         TDiagnosis::Timeout},
        {"", {{"HYT01", 0, "Connection timeout expired"}}, TDiagnosis::Timeout},
        {"",
         {{"08001", 101, "connection to server at \"h\" failed: timeout expired"}},
         TDiagnosis::Timeout},
        {"PostgreSQL's statement_timeout and lock_timeout",
         {{"57014", 1, "ERROR: canceling statement due to statement timeout"}},
         TDiagnosis::Timeout},
        {"",
         {{"55P03", 1, "ERROR: could not obtain lock on relation \"config\""}},
         TDiagnosis::Timeout},
        {"a driver that is not there",
         {{"01000", 0, "[unixODBC][Driver Manager]Can't open lib 'X' : file not found"}},
         TDiagnosis::MissingDriver},
        {"", {{"IM002", 0, "Data source name not found"}}, TDiagnosis::MissingDriver},
        {"statement errors say nothing of the connection",
         {{"42P01", 1, "ERROR: relation \"params\" does not exist"}},
         TDiagnosis::Unknown},
        {"", {{"42000", 102, "Incorrect syntax near 'x'"}}, TDiagnosis::Unknown},
        {"", {{"01000", 0, "[unixODBC]something else"}}, TDiagnosis::Unknown},
        {"", {}, TDiagnosis::Unknown},
    };
    // EXPECT lets the remaining rows run after a failure. The last row has no records, so the
    // message is looked up only when the list is not empty; records[0] there would be undefined
    // behaviour.
    for (const auto& c : cases)
        EXPECT_EQ(odbc::Diagnose(c.records), c.diagnosis)
            << c.what << " " << (c.records.empty() ? "" : Win1251ToUtf8(c.records[0].Message));
}

// Checks the text an exception carries: advice first when the records are understood, the bare
// record when they are not.
TEST(DiagnosisTest, AdviceGoesBeforeTheDriversMessage) {
    const TDiagRecord refused{"08001", 101, "connection refused"};
    // The exception is a temporary that dies at the end of this statement, so its text is copied
    // into a string rather than kept as the pointer from what().
    const std::string message = odbc::EOdbcError({refused}).what();
    const std::string hint = odbc::DiagnosisHint(TDiagnosis::Unreachable);
    // Fixes the whole layout: hint, one space, the driver's message, then the state and native
    // code in brackets.
    EXPECT_EQ(message, hint + " connection refused [SQLSTATE 08001, 101]");
    // A refusal by pg_hba.conf is diagnosed as Unreachable in the table above, so that hint has to
    // mention the file.
    EXPECT_NE(Win1251ToUtf8(hint).find("pg_hba.conf"), std::string::npos);
    // Every kind has a sentence of its own; an unknown failure is the driver's message alone.
    std::vector<std::string> hints;
    for (const TDiagnosis d : {TDiagnosis::Unreachable, TDiagnosis::Timeout, TDiagnosis::Login,
                               TDiagnosis::NoDatabase}) {
        hints.push_back(odbc::DiagnosisHint(d));
        EXPECT_FALSE(hints.back().empty());
    }
    // std::unique drops only neighbouring duplicates, so the hints are sorted first. It returns
    // end() exactly when no two of them are equal.
    std::sort(hints.begin(), hints.end());
    EXPECT_EQ(std::unique(hints.begin(), hints.end()), hints.end());
    // State 42000 with code 102 is a syntax error, which the table above maps to Unknown, so
    // nothing stands before the message.
    EXPECT_EQ(std::string(odbc::EOdbcError({{"42000", 102, "syntax"}}).what()),
              "syntax [SQLSTATE 42000, 102]");
}

} // namespace
} // namespace mirovar::test
