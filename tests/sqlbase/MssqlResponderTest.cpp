// The SQL road against Microsoft SQL Server: the program's ODBC layer and stored-value
// source through the real FreeTDS driver to the scripted server (tools/tds-responder.py),
// which serves an infobase kept as folders. What comes back must be what the folders hold.

#include "tests/TestSupport.h"
#include "tests/support/Bounded.h"
#include "tests/support/TdsResponder.h"
#include "tools/configbuilder/DBNamesWriter.h"
#include "tools/demo/TradeCompany.h"
#include "tools/fixtures/StoredValues.h"

#include "base/Files.h"
#include "container/Inflate.h"
#include "sqlbase/SQLBaseRun.h"
#include "sqlbase/TraceTranslate.h"
#include "sqlbase/odbc/Diagnosis.h"
#include "sqlbase/odbc/OdbcSession.h"
#include "sqlbase/stored/FolderSource.h"
#include "sqlbase/stored/OdbcSource.h"
#include "tree/DisplayTree.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace mirovar::test {
namespace {

// Declares `responder` started with `options`, or ends the test: skipped where the
// responder cannot run, failed when the test command requires it.
#define START_RESPONDER(responder, options)                                                        \
    std::string responder##Why;                                                                    \
    std::unique_ptr<TTdsResponder> responder = TTdsResponder::Start(options, responder##Why);      \
    if (!responder) {                                                                              \
        const std::string& why = responder##Why;                                                   \
        if (TTdsResponder::Required()) FAIL() << why;                                              \
        GTEST_SKIP() << why;                                                                       \
    }

// Runs a source and keeps what the run logged. The callback captures this, so a copy would still
// write into the log of the object it was copied from; the tests use each object where it was made
// or through a shared pointer.
struct TRecordedRun {
    std::vector<std::string> log;
    // The run reports in Windows-1251; lines are converted as they arrive, so the tests can
    // compare them with the UTF-8 literals of this source. The log is declared above the run, so
    // it is built first and destroyed last.
    TSQLBaseRun run{{[this](const std::string& l) { log.push_back(Win1251ToUtf8(l)); }, {}, {}}};

    // Clears the log first, so positions such as log[4] count from the start of this run. The
    // result is the error text, empty when nothing was thrown. The base name is fixed, so it
    // cannot cause a difference between two trees.
    std::string Process(TInfobaseSource& source) {
        log.clear();
        TBaseInfo base;
        base.Name = W("Склад");
        return ErrorOf([&] { run.Process(base, source); });
    }
    std::string Tree() const { return Win1251ToUtf8(DumpTree(run.Tree())); }
};

// Gives the expected tree by the same run, with only the source changed. The check inside does not
// stop the caller: after a failure a tree is still returned, and the test is already marked as
// failed.
std::string FolderTree(const std::string& dir) {
    TInfobaseFolderSource source(dir);
    TRecordedRun run;
    EXPECT_EQ(run.Process(source), "") << dir;
    return run.Tree();
}

// Compresses the bytes of the text as they are, with no change of encoding, into the form in which
// rows are stored.
TBytes Deflated(const std::string& text) {
    return DeflateRaw(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// A table of the folder form: file name -> contents.
using TRowFiles = std::map<std::string, TBytes>;

// Writes one file per row, named after the row. Both table folders are created even when a map is
// empty, so passing {} gives an infobase with an empty table, not one without the table.
void WriteFolder(const std::string& dir, const TRowFiles& config, const TRowFiles& params) {
    // The pairs hold pointers so that the maps are not copied into the list; both have the same
    // type, which the list needs.
    for (const auto& [table, rows] : {std::pair{"config", &config}, std::pair{"params", &params}}) {
        std::filesystem::create_directories(dir + "/" + table);
        for (const auto& [name, data] : *rows)
            WriteWholeFile(dir + "/" + table + "/" + name, data);
    }
}

// The columns of every table of an infobase's tables.json, in order:
// {"_Reference11": [["_IDRREF", "B", 16], ...], ...}.
std::map<std::string, std::vector<std::string>> ColumnsOf(const std::string& path) {
    // The view below points into these bytes, so they must live until the scan ends.
    const TBytes bytes = ReadWholeFile(path);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::map<std::string, std::vector<std::string>> tables;
    std::string table;
    // Counts square brackets only; braces, numbers and commas are passed over. At depth 0 a string
    // is a table name, at depth 2 it belongs to a column. For "_Reference11": [["_IDRREF", "B",
    // 16]] the table is set at depth 0, the second bracket sets first, "_IDRREF" is stored, and
    // "B" is passed over because first is then false.
    int depth = 0;
    bool first = false; // the next string opens a column's array
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '[') {
            // True only for the bracket that opens a column. The outer bracket brings the depth to
            // 1 and leaves the flag false.
            first = ++depth == 2;
        } else if (text[i] == ']') {
            --depth;
        } else if (text[i] == '"') {
            // A string ends at the next quote, so names must contain no escaped quotes.
            const std::size_t end = text.find('"', i + 1);
            const std::string name(text.substr(i + 1, end - i - 1));
            // Moves to the closing quote, which the loop then steps over. Without this the closing
            // quote would be taken for the start of another string, and brackets inside a name
            // would be counted.
            i = end;
            if (depth == 0) table = name;
            // The table's entry is made with its first column, so a table without columns would be
            // absent from the result.
            if (depth == 2 && first) tables[table].push_back(name);
            first = false;
        }
    }
    return tables;
}

// The real infobases of 8.2 and 8.3, served as they are stored: the run reads the same
// tree as from their folders, and the views' column catalog is their data tables.
TEST(MssqlResponderTest, RealInfobasesGiveTheTreeOfTheirFoldersAndTheirColumns) {
    REQUIRE_REALDATA(realdata);
    for (const char* name : {"82-bar-infobase", "83-fitness-infobase"}) {
        const std::string dir = std::string(realdata) + "/" + name;
        const std::string expected = FolderTree(dir);
        // The options stand in parentheses because the preprocessor does not group by braces: the
        // comma inside them would split the macro's argument in two. The macro returns from the
        // whole test, so a responder that does not start ends the remaining rounds too.
        START_RESPONDER(responder, (TTdsResponderOptions{dir, W("Фитнес-клуб")}));
        TOdbcSource source(responder->OdbcConnectionString());
        TRecordedRun run;
        ASSERT_EQ(run.Process(source), "") << name;
        EXPECT_EQ(run.Tree(), expected) << name;
        EXPECT_FALSE(run.run.ConnectFailed()) << name;

        // The catalog is asked of the source directly, outside a run, so the test makes the
        // connection itself.
        source.Connect();
        const std::optional<TColumnCatalog> catalog = source.ReadColumnCatalog();
        ASSERT_TRUE(catalog) << name;
        EXPECT_EQ(catalog->Kind, TServerKind::MSSQL);
        // Keyed by table, so a table listed twice is overwritten and the sizes differ: entries A,
        // B, A make a catalog of 3 and a map of 2. The map ignores the order of tables, while the
        // order of columns within each is still compared.
        std::map<std::string, std::vector<std::string>> read;
        for (const auto& table : catalog->Tables)
            read[table.Table] = table.Columns;
        // Once each: the rows of a table come together.
        EXPECT_EQ(read.size(), catalog->Tables.size()) << name;
        EXPECT_EQ(read, ColumnsOf(dir + "/tables.json")) << name;
    }
}

// The 8.0 layout (one `metadata` row, `DBnames` as 8.0 names it) and an 8.3 one whose rows
// are split into parts, stored in any order: the run joins them as the folder road does.
TEST(MssqlResponderTest, StoredRowsOfEveryLayoutGiveTheirTree) {
    TTempDir temp;
    // The reference for 8.0 gets the two stored values directly, without any source. Its base name
    // must be the one TRecordedRun uses.
    TSQLBaseRun reference({});
    reference.SetBaseName(W("Склад"));
    reference.ProcessStoredValues(DemoStoredValues().Config, DemoStoredValues().DBNames);
    WriteFolder(temp.Path("80"), {{"metadata", DemoStoredValues().Config}},
                {{"DBnames", DemoStoredValues().DBNames}});

    builder::TConfigBuilder b;
    demo::DescribeTradeCompany(b);
    b.Format(TConfigVersion::V83);
    builder::TDBNamesWriter names(TConfigVersion::V83);
    names.AddConfiguration(b);
    TRowFiles whole, split;
    // Both folders get the same compressed bytes, whole in one and cut in three in the other, so
    // any difference between their trees comes from joining the parts.
    for (const auto& [name, text] : b.LaterElementTexts()) {
        const TBytes data = Deflated(text);
        whole[name] = data;
        // Integer division leaves the remainder to the last part: 100 bytes are cut into 33, 33
        // and 34.
        const std::size_t third = data.size() / 3;
        const auto at = [&](std::size_t i) { return data.begin() + static_cast<long>(i); };
        // The cut is made after compression, so a part cannot be inflated alone: the parts must be
        // joined in number order first. The first part keeps the plain row name, and the later
        // ones add .partno1 and .partno2.
        split[name + ".partno2"] = TBytes(at(2 * third), data.end());
        split[name] = TBytes(data.begin(), at(third));
        split[name + ".partno1"] = TBytes(at(third), at(2 * third));
    }
    const TRowFiles params = {{"DBNames", Deflated(names.TextOfLaterFormat())}};
    WriteFolder(temp.Path("83whole"), whole, params);
    WriteFolder(temp.Path("83split"), split, params);

    // The split rows are served by the server but compared with the folder of whole rows, so an
    // error in joining cannot appear on both sides. Both expected trees are ready before a
    // responder starts.
    const struct {
        const char* folder;
        std::string expected;
    } cases[] = {
        {"80", Win1251ToUtf8(DumpTree(reference.Tree()))},
        {"83split", FolderTree(temp.Path("83whole"))},
    };
    for (const auto& k : cases) {
        START_RESPONDER(responder, (TTdsResponderOptions{temp.Path(k.folder), W("Склад")}));
        TOdbcSource source(responder->OdbcConnectionString());
        TRecordedRun run;
        ASSERT_EQ(run.Process(source), "") << k.folder;
        EXPECT_EQ(run.Tree(), k.expected) << k.folder;
        // Equality alone would pass if both trees contained this mark, so it is looked for
        // separately.
        EXPECT_EQ(run.Tree().find("? "), std::string::npos) << k.folder;
    }
}

TEST(MssqlResponderTest, DatabaseListHasTheInfobaseAndMarksASingleUserOne) {
    TTempDir temp;
    WriteFolder(temp.Path("base"), {{"metadata", DemoStoredValues().Config}}, {});
    START_RESPONDER(responder, (TTdsResponderOptions{temp.Path("base"), W("Торговля")}));
    // Each call opens a new source on master, so the second list is read from the server after the
    // change below and not from an earlier connection.
    const auto list = [&] {
        TOdbcSource catalog(responder->OdbcConnectionString("master"));
        catalog.Connect();
        return catalog.ListDatabases();
    };
    std::vector<std::string> names = list();
    EXPECT_EQ(std::count(names.begin(), names.end(), W("Торговля")), 1);
    for (const char* system : {"master", "model", "tempdb"})
        EXPECT_EQ(std::count(names.begin(), names.end(), system), 0) << system;

    odbc::TConnection admin;
    admin.Connect(responder->OdbcConnectionString("master"), odbc::kLoginTimeoutSeconds,
                  responder->Options().Password);
    // ROLLBACK IMMEDIATE makes the server end other sessions' open transactions at once; without
    // it the statement could wait for them. It is sent from master, so this connection does not
    // occupy the infobase.
    admin.Execute(W("ALTER DATABASE [Торговля] SET SINGLE_USER WITH ROLLBACK IMMEDIATE"));
    names = list();
    // Whole names are compared, so the marked name does not count as the plain one. The two checks
    // together show that the entry was replaced, not added.
    EXPECT_EQ(std::count(names.begin(), names.end(), W("Торговля (монопольно)")), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), W("Торговля")), 0);
}

// The log line of a refused login begins with the advice for it, then the driver's message.
std::string Refusal(odbc::TDiagnosis diagnosis) {
    // The trailing space is the one between the advice and the driver's message, so a match also
    // shows that the advice ended there.
    return "Не удалось соединиться с сервером: " + Win1251ToUtf8(odbc::DiagnosisHint(diagnosis)) +
           " ";
}

TEST(MssqlResponderTest, RefusedLoginIsLoggedWithTheServersMessage) {
    TTempDir temp;
    WriteFolder(temp.Path("base"), {{"metadata", DemoStoredValues().Config}}, {});
    START_RESPONDER(responder, (TTdsResponderOptions{temp.Path("base"), "base"}));
    // The first password contains a semicolon and a closing brace, which have a meaning of their
    // own in ODBC connection strings; it must still arrive as one value. The second case has to
    // pass the login, or the server would not come to refuse the database.
    const struct {
        const char* password;
        const char* database;
        std::string message;
        odbc::TDiagnosis diagnosis;
    } cases[] = {
        {"wrong;pw}", "base", "Login failed for user 'sa'. [SQLSTATE 42000, 18456]",
         odbc::TDiagnosis::Login},
        {"Secret-1", "nobase", "Cannot open database \"nobase\" requested by the login.",
         odbc::TDiagnosis::NoDatabase},
    };
    for (const auto& k : cases) {
        // The case's values are put in before the connection string is built, so they go through
        // both steps of building it.
        TConnectionSettings settings = responder->Settings(k.database);
        settings.Password = k.password;
        TOdbcSource source(ToOdbcConnectionString(BuildConnectionString(settings), settings));
        TRecordedRun run;
        // A refused login is not an error thrown out of the run: the text stays empty, and the
        // failure shows in ConnectFailed and in the log.
        EXPECT_EQ(run.Process(source), "");
        EXPECT_TRUE(run.run.ConnectFailed()) << k.message;
        // Stops the test if the count differs, as the lines below read log[4], the fifth line,
        // without a check of their own.
        ASSERT_EQ(run.log.size(), 7u) << k.message;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the line begins with the text.
        EXPECT_EQ(run.log[4].rfind(Refusal(k.diagnosis), 0), 0u) << run.log[4];
        EXPECT_NE(run.log[4].find(k.message), std::string::npos) << run.log[4];
        // The password that was tried must not appear in the logged refusal.
        EXPECT_EQ(run.log[4].find("wrong;pw}"), std::string::npos) << run.log[4];
    }
}

// The names and the password reach the server as typed, whatever Windows-1251 can write.
TEST(MssqlResponderTest, ValuesOutsideWindows1251ReachTheServerAsTyped) {
    TTempDir temp;
    WriteFolder(temp.Path("base"), {{"metadata", DemoStoredValues().Config}},
                {{"DBnames", DemoStoredValues().DBNames}});
    // These literals stay in UTF-8 and do not go through W, since Windows-1251 has no codes for
    // them. The emoji also lies outside the basic plane and takes two UTF-16 units; with letters
    // on both sides of it in the password, a cut or a lost half would change the value.
    TTdsResponderOptions options{temp.Path("base"), "数据", "sa😀", "pw😀pw"};
    options.Utf8 = true;
    START_RESPONDER(responder, options);
    TOdbcSource source(responder->OdbcConnectionString());
    TRecordedRun run;
    EXPECT_EQ(run.Process(source), "");
    EXPECT_FALSE(run.run.ConnectFailed()) << (run.log.size() > 4 ? run.log[4] : "");
    // A successful login alone is not enough: the run must go on to read the stored values and
    // make its mapping.
    EXPECT_NE(run.run.Mapping(), nullptr);
}

// FreeTDS bounds the login by SQL_ATTR_LOGIN_TIMEOUT only with the protocol version fixed:
// left to itself it tries again with the Sybase protocol and never returns. Both the string
// made from the window's boxes and one typed by hand have it fixed.
TEST(MssqlResponderTest, SilentServerIsGivenUpAtTheLoginTimeout) {
    TTempDir temp;
    WriteFolder(temp.Path("base"), {}, {});
    TTdsResponderOptions options{temp.Path("base"), "base"};
    options.Silent = true;
    START_RESPONDER(responder, options);
    // The road of a run, at the login timeout of every connection.
    auto source = std::make_shared<TOdbcSource>(responder->OdbcConnectionString());
    // The closure shares ownership of the source and the run. If the wait is given up while the
    // login is still going on, the test returns, and objects on its stack would be gone under the
    // running work.
    auto run = std::make_shared<TRecordedRun>();
    // This is the limit of the test, not of the login: it must stay above the login timeout, or a
    // login that ends correctly would be reported as endless.
    ASSERT_TRUE(EndsWithin(std::chrono::seconds(20), [source, run] { run->Process(*source); }))
        << "the login did not end";
    EXPECT_TRUE(run->run.ConnectFailed());
    ASSERT_EQ(run->log.size(), 7u);
    EXPECT_EQ(run->log[4].rfind(Refusal(odbc::TDiagnosis::Timeout), 0), 0u) << run->log[4];
    // HYT00 is the ODBC state for an expired timeout, so the failure is told apart from a refused
    // connection.
    EXPECT_NE(run->log[4].find("HYT00"), std::string::npos) << run->log[4];

    TConnectionSettings settings = responder->Settings();
    const std::string typed =
        "Driver={FreeTDS};Server=127.0.0.1;Port=" + std::to_string(responder->Port()) +
        ";UID=sa;PWD=********";
    // The typed text names no protocol version, so the conversion has to supply it; otherwise the
    // one-second timeout below would not bound the login.
    const std::string odbc = ToOdbcConnectionString(typed, settings);
    // Shared for the same reason as the run above: the work may write its result after the test
    // has returned.
    auto error = std::make_shared<std::string>();
    ASSERT_TRUE(EndsWithin(std::chrono::seconds(20), [odbc, error] {
        odbc::TConnection connection;
        *error = ErrorOf([&] { connection.Connect(odbc, 1); });
    })) << "the login of a typed text did not end";
    EXPECT_NE(error->find("HYT00"), std::string::npos) << *error;
}

// A trace table made on the server: every row translated by its key in one transaction,
// or none when a row cannot be written.
TEST(MssqlResponderTest, TraceTableIsTranslatedInOneTransaction) {
    TTempDir temp;
    WriteFolder(temp.Path("base"), {{"metadata", DemoStoredValues().Config}},
                {{"DBnames", DemoStoredValues().DBNames}});
    START_RESPONDER(responder, (TTdsResponderOptions{temp.Path("base"), W("Склад")}));
    TOdbcSource source(responder->OdbcConnectionString());
    TSQLBaseRun run({});
    // The run is needed only for its mapping of stored names, which the translation below takes;
    // hence it has no callbacks.
    run.RunProcessing(source);
    ASSERT_NE(run.Mapping(), nullptr);

    // A variable with the namespace's name does no harm to odbc::TConnection below: in front of ::
    // only namespaces and types are looked up.
    const std::string odbc = responder->OdbcConnectionString();
    const std::string& password = responder->Options().Password;
    odbc::TConnection db;
    db.Connect(odbc, odbc::kLoginTimeoutSeconds, password);
    for (const char* sql : {
             "CREATE TABLE TraceData (RowNumber int IDENTITY(1,1) PRIMARY KEY, EventClass int, "
             "TextData nvarchar(max), TranslatedData nvarchar(4000))",
             "INSERT INTO TraceData (EventClass, TextData) VALUES (10, 'SELECT T1._Fld77 FROM "
             "_Document67_VT74 T1 WHERE T1._Fld77 > 5'), (12, NULL), (12, N'SELECT ''_Fld77'' "
             "-- Количество')",
             // A NULL translation cannot be written into this one.
             "CREATE TABLE Strict (RowNumber int PRIMARY KEY, TextData nvarchar(max), "
             "TranslatedData nvarchar(4000) NOT NULL DEFAULT N'')",
             "INSERT INTO Strict (RowNumber, TextData) VALUES (1, 'SELECT _Fld77 FROM "
             "_Document67_VT74'), (2, NULL), (3, 'SELECT 1')",
         })
        db.Execute(W(sql));

    // The default table and column names fit TraceData. The row with a NULL text counts among the
    // three as well, its translation being NULL.
    EXPECT_EQ(TranslateTraceTable(db, TServerKind::MSSQL, *run.Mapping(), {}), 3u);
    // The NULL text of row 2 gives a NULL translation, which the column refuses. This error must
    // leave the function as an exception, and whatever was written for row 1 must be undone with
    // it.
    EXPECT_NE(MessageOf([&] {
                  TranslateTraceTable(db, TServerKind::MSSQL, *run.Mapping(),
                                      {"Strict", "TextData", "TranslatedData"});
              }).find("Cannot insert the value NULL into column 'TranslatedData'"),
              std::string::npos);

    // Seen from another connection: the first table committed, the second untouched.
    odbc::TConnection other;
    other.Connect(odbc, odbc::kLoginTimeoutSeconds, password);
    // A NULL becomes the word NULL, so it differs from an empty string; the check of Strict
    // depends on that.
    const auto column = [&](const char* sql) {
        odbc::TStatement s(other);
        s.Execute(sql);
        std::vector<std::string> values;
        while (s.Fetch())
            values.push_back(Win1251ToUtf8(s.GetText(0).value_or("NULL")));
        return values;
    };
    // Names of fields and tables are replaced, while the alias T1 and the number stay. In the
    // third row _Fld77 stands inside a literal, so it is kept, as is the comment.
    EXPECT_EQ(
        column("SELECT TranslatedData FROM TraceData ORDER BY RowNumber"),
        (std::vector<std::string>{"SELECT T1.[Товары.Количество] FROM "
                                  "[Документ.ПоступлениеТоваров.ТабличнаяЧасть.Товары] T1 WHERE "
                                  "T1.[Товары.Количество] > 5",
                                  "NULL", "SELECT '_Fld77' -- Количество"}));
    // Empty strings are the column's default, so all three rows are as they were inserted,
    // including row 1, which could have been translated.
    EXPECT_EQ(column("SELECT TranslatedData FROM Strict ORDER BY RowNumber"),
              (std::vector<std::string>{"", "", ""}));
}

// Literals keep every character they have; a translation the result column cannot hold (its
// code page lacks some characters) is not written with "?" in their place: the row is left
// as it is, and the log says so.
TEST(MssqlResponderTest, TraceLiteralsAreCarriedWholeOrTheRowIsLeftAlone) {
    TTempDir temp;
    WriteFolder(temp.Path("base"), {{"metadata", DemoStoredValues().Config}},
                {{"DBnames", DemoStoredValues().DBNames}});
    START_RESPONDER(responder, (TTdsResponderOptions{temp.Path("base"), W("Склад")}));
    TOdbcSource source(responder->OdbcConnectionString());
    TSQLBaseRun run({});
    run.RunProcessing(source);
    ASSERT_NE(run.Mapping(), nullptr);
    odbc::TConnection db;
    db.Connect(responder->OdbcConnectionString(), odbc::kLoginTimeoutSeconds);
    // Sent as UTF-8 without W, because the texts contain characters that Windows-1251 lacks. The
    // doubled quotes are SQL escapes: N''数据😀'' is stored as N'数据😀'.
    for (const char* sql : {
             "CREATE TABLE Wide (RowNumber int PRIMARY KEY, TextData nvarchar(max), "
             "TranslatedData nvarchar(4000))",
             "INSERT INTO Wide VALUES (1, N'SELECT T1._Fld77 FROM _Document67_VT74 T1 WHERE "
             "T1._Fld78 = N''数据😀''', NULL)",
             // Cyrillic_General_CI_AS: Windows-1251.
             "CREATE TABLE Narrow (RowNumber int PRIMARY KEY, TextData nvarchar(max), "
             "TranslatedData varchar(4000))",
             "INSERT INTO Narrow VALUES (1, N'SELECT _Fld77 FROM _Document67_VT74', NULL), "
             "(2, N'SELECT N''数据'' FROM _Document67_VT74', NULL), (3, N'SELECT ''😀''', NULL)",
         })
        db.Execute(sql, {}, odbc::TEncoding::Utf8);
    std::vector<std::string> log;
    // The log is cleared for each table, so the lines checked after a call belong to that table
    // alone.
    const auto translate = [&](const char* table) {
        log.clear();
        return TranslateTraceTable(
            db, TServerKind::MSSQL, *run.Mapping(), {table, "TextData", "TranslatedData"},
            {[&](const std::string& line) { log.push_back(Win1251ToUtf8(line)); }, {}});
    };
    // Reads in UTF-8 with no conversion, so a character lost in storage cannot be confused with
    // one lost in reading.
    const auto column = [&](const char* sql) {
        odbc::TStatement s(db, odbc::TEncoding::Utf8);
        s.Execute(sql);
        std::vector<std::string> values;
        while (s.Fetch())
            values.push_back(s.GetText(0).value_or("NULL"));
        return values;
    };

    EXPECT_EQ(translate("Wide"), 1u);
    EXPECT_EQ(column("SELECT TranslatedData FROM Wide"),
              (std::vector<std::string>{"SELECT T1.[Товары.Количество] FROM "
                                        "[Документ.ПоступлениеТоваров.ТабличнаяЧасть.Товары] T1 "
                                        "WHERE T1.[Товары.Цена] = N'数据😀'"}));

    // Only written rows are counted: one of three. Unlike the refused NULL in the test above, a
    // row that does not fit raises no error and does not undo the others.
    EXPECT_EQ(translate("Narrow"), 1u);
    // The first translation is Cyrillic and fits the narrow column. The other two keep their
    // initial NULL, with no partly converted text.
    EXPECT_EQ(column("SELECT TranslatedData FROM Narrow ORDER BY RowNumber"),
              (std::vector<std::string>{"SELECT [Товары.Количество] FROM "
                                        "[Документ.ПоступлениеТоваров.ТабличнаяЧасть.Товары]",
                                        "NULL", "NULL"}));
    for (const char* row :
         {"Строка RowNumber=2 оставлена без перевода", "Строка RowNumber=3 оставлена без перевода"})
        EXPECT_EQ(std::count_if(log.begin(), log.end(),
                                [&](const std::string& line) { return line.rfind(row, 0) == 0; }),
                  1)
            << row;
    // Must come before the next line: with fewer than two entries, the unsigned size minus 2 would
    // wrap to a huge index.
    ASSERT_GE(log.size(), 2u);
    // The totals close the log, rows left alone first and translated rows last; 2 and 1 account
    // for all three rows.
    EXPECT_EQ(log[log.size() - 2], "Оставлено без перевода строк: 2");
    EXPECT_EQ(log.back(), "Переведено строк: 1");
}

} // namespace
} // namespace mirovar::test
