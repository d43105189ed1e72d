// The sources of the two stored values: one body of tests run against the dump files, the
// folder form, a file infobase and a real PostgreSQL server through psqlODBC, then what only
// a server does.

#include "StoredSources.h"
#include "tools/fixtures/StoredValues.h"

#include "base/Files.h"
#include "container/ContainerWriter.h"
#include "container/Inflate.h"
#include "mapping/SqlDialect.h"
#include "sqlbase/SQLBaseRun.h"
#include "sqlbase/odbc/Diagnosis.h"
#include "sqlbase/odbc/ODBC32.h"
#include "sqlbase/odbc/OdbcSession.h"
#include "sqlbase/stored/DumpFilesSource.h"
#include "sqlbase/stored/OdbcSource.h"
#include "tree/DisplayTree.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <regex>

namespace mirovar::test {
namespace {

// More than one piece of the ODBC layer, and bytes of every value.
TBytes Noise(std::size_t size) {
    // The fixed seed gives the same bytes on each run, so a failed comparison can be repeated. The
    // cast below keeps the low eight bits of each number.
    std::mt19937 random(7);
    TBytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// The last line of a run: its time in hours, minutes and seconds, whatever the host's speed.
bool IsElapsedLine(const std::string& line) {
    // Compiled once, on the first call. Hours may have any number of digits, while minutes and
    // seconds stop at 59: "0:00:07" fits and "0:60:00" does not. regex_match needs the whole line
    // to fit.
    static const std::regex shape("На обработку затрачено: [0-9]+:[0-5][0-9]:[0-5][0-9]");
    return std::regex_match(line, shape);
}

// A run that keeps its log lines and notices as UTF-8.
struct TRecordedRun {
    std::vector<std::string> log;
    std::vector<std::string> notices;
    // Declared after log and notices, so it is built after them and destroyed before them, and its
    // callbacks never meet a dead vector. They hold `this`, so a copied or moved TRecordedRun
    // would go on writing into the old object.
    TSQLBaseRun run{{[this](const std::string& l) { log.push_back(Win1251ToUtf8(l)); },
                     [this](const std::string& n) { notices.push_back(Win1251ToUtf8(n)); },
                     {}}};

    // Gives the run a record with only a name, which is therefore read from `source`. The log
    // starts afresh on each call, but notices and the tree carry over. An empty result does not
    // prove success: a failed connection is logged, not thrown, and ConnectFailed() tells the two
    // apart.
    std::string Process(TInfobaseSource& source, const std::string& name = "") {
        log.clear();
        TBaseInfo base;
        base.Name = W(name);
        return ErrorOf([&] { run.Process(base, source); });
    }
    std::string Tree() const { return Win1251ToUtf8(DumpTree(run.Tree())); }
};

// The failure of connecting to `source`; nullopt when it connects.
std::optional<EConnectFailed> ConnectFailure(TInfobaseSource& source) {
    // Only a failed connection becomes a value. Other exceptions pass through and fail the test.
    try {
        source.Connect();
    } catch (const EConnectFailed& e) {
        return e;
    }
    return std::nullopt;
}

// --- One body, every source -----------------------------------------------------------------

class InfobaseSourceTest : public testing::TestWithParam<std::string> {
protected:
    // The other three kinds work on local files, so they run on a machine without a server.
    void SetUp() override {
        if (GetParam() == "postgresql") REQUIRE_SERVER();
    }
    std::unique_ptr<TInfobaseSource> Make(const std::string& name, const TInfobaseRows& rows) {
        return sources_.Make(name, rows);
    }

private:
    // gtest sets the parameter before it builds the fixture, so GetParam() can be used in a member
    // initializer. The fixture outlives the sources made in a test body, which are locals there.
    TStoredSources sources_{GetParam()};
};

// These strings select the kind inside TStoredSources, and SetUp compares with "postgresql", so a
// renamed value has to change in those places too.
INSTANTIATE_TEST_SUITE_P(Sources, InfobaseSourceTest,
                         testing::Values("files", "folder", "onecd", "postgresql"), SourceKindName);

TEST_P(InfobaseSourceTest, ReadsBothValuesWholeAndUnchanged) {
    // 48 pieces of 64 KiB and 17 bytes over, so the last piece is a short one. Noise is no valid
    // container either, which shows that the read hands back raw bytes without decoding them.
    const TBytes big = Noise(3 * 1024 * 1024 + 17);
    auto source = Make("values", {big, DemoStoredValues().DBNames});
    source->Connect();
    EXPECT_TRUE(source->Connected());
    EXPECT_EQ(source->ReadConfigValue(), big);
    EXPECT_EQ(source->ReadDBNamesValue(), DemoStoredValues().DBNames);
    source->Disconnect();
    EXPECT_FALSE(source->Connected());
}

// The expected tree comes from the same two values given to a run directly, with no source in
// between. A difference therefore points to the reading, not to the tree building.
TEST_P(InfobaseSourceTest, ProcessingBuildsTheTreeOfTheStoredValues) {
    TRecordedRun expected;
    // ProcessStoredValues takes no infobase record, so the name that Process would take from it is
    // set by hand.
    expected.run.SetBaseName(W("Демо"));
    expected.run.ProcessStoredValues(DemoStoredValues().Config, DemoStoredValues().DBNames);

    auto source = Make("demo", {DemoStoredValues().Config, DemoStoredValues().DBNames});
    TRecordedRun run;
    EXPECT_EQ(run.Process(*source, "Демо"), "");
    EXPECT_EQ(run.Tree(), expected.Tree());
    // Nobody here calls Disconnect: Process has to close the source itself.
    EXPECT_FALSE(source->Connected());

    // The order is part of the check. Both values are read and the server is left before decoding
    // starts, so a slow decode holds no connection. Location and ID end after the colon because
    // the record has only a name.
    const std::vector<std::string> head = {
        "Начата обработка метаданных ИБ 1Cv8",
        "Имя базы: Демо",
        "Размещение базы: ",
        "ID базы: ",
        "Успешное подключение к серверу",
        "Получаем метаданные",
        "Получен поток метаданных",
        "Получаем параметры",
        "Получен поток параметров",
        "Обрабатываем SQL идентификаторы",
        "Завершен поиск классов и идентификаторов в метаданных",
        "Отключение от сервера",
        "Декодирование потока метаданных",
        "Обнаружен корневой блок",
        "Поиск описания метаданных",
        "Обнаружено описание метаданных",
        "Построение дерева",
        "Информация о константах",
    };
    // With 18 expected lines this asks for at least 21. It keeps begin() + head.size() inside the
    // log and makes sure the two closing lines checked below are not part of the head.
    ASSERT_GT(run.log.size(), head.size() + 2);
    EXPECT_EQ(std::vector<std::string>(run.log.begin(), run.log.begin() + head.size()), head);
    EXPECT_EQ(run.log[run.log.size() - 2], "Завершена обработка метаданных ИБ");
    EXPECT_TRUE(IsElapsedLine(run.log.back())) << run.log.back();
}

TEST_P(InfobaseSourceTest, EmptyConfigValueIsNoticedThenRefusedAsAContainer) {
    // The config value is there but has no bytes, while DBNames is good, so the failure can only
    // come from config.
    auto source = Make("empty", {TBytes{}, DemoStoredValues().DBNames});
    TRecordedRun run;
    EXPECT_EQ(run.Process(*source), "Неверный формат файла!");
    EXPECT_EQ(run.notices, std::vector<std::string>{
                               "Возможно, в поставку конфигурации не включены исходные модули!"});
    // The error leaves Process during decoding, so the usual closing lines never reach the log.
    EXPECT_EQ(run.log.back(), "Декодирование потока метаданных");
}

// Unlike the empty value above, a readable container without a root is not an error: the run notes
// it and reaches its closing lines.
TEST_P(InfobaseSourceTest, ContainerWithoutRootEndsTheRunQuietly) {
    TContainerWriter nested;
    nested.Add("version", "{6,0}");
    const TBytes packed = nested.Save();
    // The container is packed as raw deflate, the form the config value is stored in. The empty
    // DBNames value does not stop the run either.
    auto source = Make("noroot", {DeflateRaw(packed.data(), packed.size()), TBytes{}});
    TRecordedRun run;
    EXPECT_EQ(run.Process(*source), "");
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), "Не найден корневой блок"), run.log.end());
    EXPECT_EQ(run.log[run.log.size() - 2], "Завершена обработка метаданных ИБ");
}

TEST_P(InfobaseSourceTest, DumpWritesBothValuesOwnerOnly) {
    auto source = Make("dump", {DemoStoredValues().Config, DemoStoredValues().DBNames});
    TTempDir out;
    TRecordedRun run;
    // Only the parent exists at this point, so the run must create the dump folder, and its rights
    // are checked below along with those of the files.
    run.run.SetDumpFolder(out.Path("dump"));
    EXPECT_EQ(run.Process(*source), "");
    EXPECT_EQ(ReadWholeFile(out.Path("dump/metadata")), DemoStoredValues().Config);
    EXPECT_EQ(ReadWholeFile(out.Path("dump/DBNames")), DemoStoredValues().DBNames);
    for (const char* name : {"dump", "dump/metadata", "dump/DBNames"}) {
        // The mask covers the group and other bits, octal 077. Mode 0700 leaves 0 and passes; 0644
        // leaves 044 and fails. The owner's own bits are not looked at.
        const auto perms = std::filesystem::status(out.Path(name)).permissions();
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none)
            << name;
    }
    EXPECT_NE(std::find(run.log.begin(), run.log.end(),
                        "Поток записан в файл: " + out.Path("dump/metadata")),
              run.log.end());
}

// Offers a perfectly good source next to a record that points at a folder, to show that the record
// decides.
TEST_P(InfobaseSourceTest, FileInfobaseOfTheListIsReadFromItsFolderNotTheSource) {
    auto source = Make("file", {DemoStoredValues().Config, DemoStoredValues().DBNames});
    TRecordedRun run;
    TBaseInfo base;
    base.Name = W("Файловая");
    base.Location = W("/nonexistent/1c/base");
    base.ID = "0b5e5d1c-0000-4000-8000-000000000001";
    // The folder names nothing: its reading fails, whatever the source could give.
    EXPECT_NE(ErrorOf([&] { run.run.Process(base, *source); }), "");
    EXPECT_TRUE(run.notices.empty());
    // Keeps begin() + 5 below inside the log.
    ASSERT_GE(run.log.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(run.log.begin(), run.log.begin() + 5),
              (std::vector<std::string>{"Начата обработка метаданных ИБ 1Cv8", "Имя базы: Файловая",
                                        "Размещение базы: /nonexistent/1c/base",
                                        "ID базы: 0b5e5d1c-0000-4000-8000-000000000001",
                                        "Начата обработка папки таблиц ИБ: /nonexistent/1c/base"}));
    // The source is not connected even for a moment that outlasts the call.
    EXPECT_FALSE(source->Connected());
    // A server infobase of the list, and a record typed by hand, are read from the source.
    base.IsServer = true;
    EXPECT_FALSE(TSQLBaseRun::IsFileInfobase(base));
    EXPECT_FALSE(TSQLBaseRun::IsFileInfobase(TBaseInfo{}));
}

// --- Dump files only -------------------------------------------------------------------------

TEST(DumpFilesSourceTest, MissingFileFailsTheConnectionNamingIt) {
    TTempDir dir;
    // Only one of the two files is written, so the failure has to come from the missing DBNames.
    dir.Write("metadata", DemoStoredValues().Config);
    TDumpFilesSource source = TDumpFilesSource::InFolder(dir.Path(""));
    TRecordedRun run;
    // Connection failures are reported through the log, and so the call returns no error.
    EXPECT_EQ(run.Process(source), "");
    // Four opening lines, the failure, the closing line and the elapsed time. The failure is
    // therefore at index 4.
    ASSERT_EQ(run.log.size(), 7u);
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(run.log[4].rfind("Не удалось соединиться с сервером: Не удается открыть файл ", 0),
              0u)
        << run.log[4];
    EXPECT_NE(run.log[4].find("DBNames"), std::string::npos);
    EXPECT_TRUE(run.run.ConnectFailed());
    // No driver spoke.
    const std::optional<EConnectFailed> failure = ConnectFailure(source);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->Records().empty());
}

// --- A real server ---------------------------------------------------------------------------

class PostgreSQLTest : public testing::Test {
protected:
    void SetUp() override { REQUIRE_SERVER(); }
    // Dereferences the shared server without a check; this relies on REQUIRE_SERVER in SetUp
    // having passed.
    const TPgTestServer& Server() const { return *TPgTestServer::Get(); }
};

// Covers both ways a value can be absent: the config row exists with a NULL in it, and Params has
// no row. The caller sees empty bytes in both cases and no error.
TEST_F(PostgreSQLTest, NullOrMissingRowIsAnEmptyValue) {
    TInfobaseRows rows;
    rows.Config = {{"metadata", std::nullopt}};
    Server().CreateInfobase("nulls", rows);
    TOdbcSource source(Server().OdbcConnectionString("nulls"));
    source.Connect();
    EXPECT_TRUE(source.IsPostgreSQL());
    EXPECT_EQ(source.ReadConfigValue(), TBytes{});
    EXPECT_EQ(source.ReadDBNamesValue(), TBytes{});
}

TEST_F(PostgreSQLTest, MissingTableIsTheDriversError) {
    TInfobaseRows rows{DemoStoredValues().Config, std::nullopt};
    // Differs from a missing row: the table itself is not created, and that must stay an error
    // rather than turn into an empty value.
    rows.WithParamsTable = false;
    Server().CreateInfobase("noparams", rows);
    TOdbcSource source(Server().OdbcConnectionString("noparams"));
    TRecordedRun run;
    const std::string error = run.Process(source);
    EXPECT_NE(error.find("params"), std::string::npos) << error;
    // 42P01 is PostgreSQL's state for an undefined table. Config was read before it, so the log
    // ends at the step for the parameters.
    EXPECT_NE(error.find("SQLSTATE 42P01"), std::string::npos) << error;
    EXPECT_EQ(run.log.back(), "Получаем параметры");
}

TEST_F(PostgreSQLTest, WrongPasswordIsLoggedAndTheEarlierTreeStays) {
    Server().CreateInfobase("wrongpw", {DemoStoredValues().Config, DemoStoredValues().DBNames});
    // One run serves both attempts, since the point is what the second, failing one leaves behind.
    TRecordedRun run;
    TOdbcSource good(Server().OdbcConnectionString("wrongpw"));
    // Without a first success the saved tree would prove nothing, so the test stops here.
    ASSERT_EQ(run.Process(good), "");
    const std::string tree = run.Tree();

    TConnectionSettings settings = Server().Settings("wrongpw");
    // Semicolon and closing brace both have a meaning in an ODBC connection string. Without proper
    // quoting the password would be cut short or spill into other settings.
    settings.Password = "wrong;pw}";
    TOdbcSource bad(ToOdbcConnectionString(BuildConnectionString(settings), settings));
    EXPECT_EQ(run.Process(bad), "");
    // Process cleared the log, so these seven lines belong to the second attempt alone.
    ASSERT_EQ(run.log.size(), 7u);
    EXPECT_EQ(run.log[4].rfind("Не удалось соединиться с сервером: ", 0), 0u);
    EXPECT_NE(run.log[4].find("password authentication failed"), std::string::npos) << run.log[4];
    EXPECT_EQ(run.log[4].find("wrong;pw}"), std::string::npos);
    EXPECT_EQ(run.log[5], "Завершена обработка метаданных ИБ");
    EXPECT_TRUE(run.run.ConnectFailed());
    // A failed connection must not replace or clear the tree the first run built.
    EXPECT_EQ(run.Tree(), tree);
    // The driver's own records stay with the failure, the password in none of them.
    const std::optional<EConnectFailed> failure = ConnectFailure(bad);
    ASSERT_TRUE(failure);
    ASSERT_FALSE(failure->Records().empty());
    // psqlODBC's state for a connection that could not be made.
    EXPECT_EQ(failure->Records().front().SqlState, "08001");
    EXPECT_NE(failure->Records().front().Message.find("password authentication failed"),
              std::string::npos);
    // Looks through each record, since a driver may repeat parts of the connection string in any
    // of them.
    for (const odbc::TDiagRecord& record : failure->Records())
        EXPECT_EQ(record.Message.find("wrong;pw}"), std::string::npos);
}

TEST_F(PostgreSQLTest, CyrillicAndQuotedNamesAndLogins) {
    const std::string role = W("Бухгалтер \"главный\"");
    const std::string password = W("пароль; {x}='y'");
    {
        // Lives in its own block, so the administrator's connection is closed before the new role
        // logs in.
        odbc::TConnection admin;
        admin.Connect(Server().OdbcConnectionString("postgres"), 15, Server().Password);
        const std::string quoted = QuoteIdentifier(role, TServerKind::PostgreSQL);
        // Roles belong to the whole server, not to one database, so a role left by an earlier use
        // would make the create statement fail.
        admin.Execute("drop role if exists " + quoted);
        // CREATE ROLE takes the password as a literal, not as a bound parameter, so its quotes are
        // doubled by hand: ''y'' is stored as 'y', equal to `password` above. Being a superuser
        // lets the role read tables that another role owns.
        admin.Execute("create role " + quoted + " login superuser password '" +
                      W("пароль; {x}=''y''") + "'");
    }
    // The second name brings an apostrophe, a semicolon and double quotes, which are special in
    // SQL or in the connection string.
    for (const std::string name : {"Бухгалтерия предприятия", "O'Brien; \"база\""}) {
        Server().CreateInfobase(W(name), {DemoStoredValues().Config, DemoStoredValues().DBNames});
        TConnectionSettings settings = Server().Settings(W(name));
        settings.User = role;
        settings.Password = password;
        TOdbcSource source(ToOdbcConnectionString(BuildConnectionString(settings), settings));
        source.Connect();
        EXPECT_EQ(source.ReadDBNamesValue(), DemoStoredValues().DBNames) << name;
    }
}

TEST_F(PostgreSQLTest, DatabaseListHasTheInfobasesByName) {
    // Created in the opposite order to the one expected, so a list in order of creation would not
    // pass.
    Server().CreateInfobase(W("Я последняя"), {});
    Server().CreateInfobase("a first", {});
    TOdbcSource catalog(Server().OdbcConnectionString("postgres"));
    catalog.Connect();
    const std::vector<std::string> names = catalog.ListDatabases();
    // The server orders the names by their UTF-8 bytes, which for ASCII and Cyrillic letters
    // is the order of their Windows-1251 bytes. A name beyond Windows-1251 arrives with
    // question marks where it stood: another test makes one ("数据") on the same server.
    std::vector<std::string> held;
    std::copy_if(names.begin(), names.end(), std::back_inserter(held),
                 [](const std::string& name) { return name.find('?') == std::string::npos; });
    // std::string compares characters as unsigned bytes, so Cyrillic letters, at 0x80 and above in
    // Windows-1251, sort after ASCII ones as they do on the server.
    EXPECT_TRUE(std::is_sorted(held.begin(), held.end()));
    // The maintenance database and the templates are no infobases, though the connection itself
    // goes to "postgres".
    for (const char* absent : {"postgres", "template0", "template1"})
        EXPECT_EQ(std::count(names.begin(), names.end(), absent), 0) << absent;
    EXPECT_EQ(std::count(names.begin(), names.end(), "a first"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), W("Я последняя")), 1);
}

TEST_F(PostgreSQLTest, StatementParametersAreBoundNotSpliced) {
    odbc::TConnection db;
    db.Connect(Server().OdbcConnectionString("postgres"), 15, Server().Password);
    odbc::TStatement statement(db);
    // If the text were pasted into the statement, its quote would end the literal and the rest
    // would run as SQL. The final letter is outside ASCII, to test the encoding as well.
    const std::string hostile = W("x'); drop table y; --Ж");
    statement.Execute("select ?, length(?)",
                      {odbc::TParam::Text(hostile), odbc::TParam::Text(hostile)});
    ASSERT_TRUE(statement.Fetch());
    EXPECT_EQ(statement.GetText(0), hostile);
    // length() counts characters on the server and size() counts Windows-1251 bytes, one for each
    // character: 22 on both sides. A letter sent as two separate characters would give 23.
    EXPECT_EQ(statement.GetText(1), std::to_string(hostile.size()));
    EXPECT_FALSE(statement.Fetch());
    // Asking for a column the result lacks is the caller's mistake, so it has a type of its own,
    // EOdbcUsage.
    EXPECT_THROW(statement.ColumnIndex("none"), odbc::EOdbcUsage);
}

// A value comes back whole at every length near the piece it is read through: bytes by the
// byte, text by the UTF-16 unit (a piece of text ends in a terminator); and it is kept at its
// own size, not in the piece (a million small rows would hold 64 KiB each).
TEST_F(PostgreSQLTest, ValuesAroundThePieceSizeComeBackWhole) {
    odbc::TConnection db;
    db.Connect(Server().OdbcConnectionString("postgres"), 15, Server().Password);
    // A UTF-16 unit takes two bytes and one unit goes to the terminator. A 64 KiB piece therefore
    // carries 65536 / 2 - 1 = 32767 units of text.
    constexpr std::size_t piece = odbc::kValuePiece, units = piece / 2 - 1;
    // One below, equal to, one above and three times each limit, plus 0 and 1. Each size is used
    // for bytes and for text alike.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, piece - 1, piece, piece + 1,
                                   3 * piece, units - 1, units, units + 1, 3 * units}) {
        const TBytes bytes = Noise(size);
        std::string text;
        // The repeating alphabet makes a character lost or doubled at a seam shift what follows
        // it, which a run of one letter would show only by its length.
        for (std::size_t i = 0; i < size; ++i)
            text += static_cast<char>('a' + i % 26);
        odbc::TStatement statement(db);
        // A bare parameter has no type of its own in a select list; the casts make the columns
        // bytea and text.
        statement.Execute("select cast(? as bytea), cast(? as text)",
                          {odbc::TParam::Binary(bytes), odbc::TParam::Text(text)});
        ASSERT_TRUE(statement.Fetch()) << size;
        const std::optional<TBytes> gotBytes = statement.GetBinary(0);
        const std::optional<std::string> gotText = statement.GetText(1);
        // At size 0 the value must be present and empty, not nullopt.
        ASSERT_TRUE(gotBytes && gotText) << size;
        EXPECT_EQ(*gotBytes, bytes) << size;
        EXPECT_EQ(*gotText, text) << size;
        EXPECT_EQ(gotBytes->capacity(), gotBytes->size()) << size;
        // A short std::string keeps its characters inside the object and may report a capacity of
        // 15 even when empty, so that much is allowed.
        EXPECT_LE(gotText->capacity(), std::max<std::size_t>(gotText->size(), 15)) << size;
    }
}

// --- The server picker's fallback ------------------------------------------------------------

TEST(ServerPickerTest, FreeTdsServersOnceInOrderWithoutGlobal) {
    // The first text gives Office, with its spaces trimmed, and Archive despite the carriage
    // return. In the second, [GLOBAL] is skipped in any letter case, "office" is a new name
    // because case counts, the second Office is a duplicate, and the unclosed and empty sections
    // are dropped.
    const std::vector<std::string> servers =
        FreeTdsServers({"# system\n[global]\n  tds version = auto\n[ Office ]\n host = 10.0.0.5\n"
                        ";[commented]\n[Archive]\r\n",
                        "[GLOBAL]\n[office]\n[Office]\n[home]\n[broken\n[]\n"});
    EXPECT_EQ(servers, (std::vector<std::string>{"Office", "Archive", "office", "home"}));
}

// The stock freetds.conf names two example servers at hosts that do not exist; a section of
// the same name pointing elsewhere is the user's own.
TEST(ServerPickerTest, FreeTdsServersLeaveOutTheStockSamples) {
    const std::string stock = "[global]\n\ttds version = auto\n# A typical Sybase server\n"
                              "[egServer50]\n\thost = symachine.domain.com\n\tport = 5000\n"
                              "# A typical Microsoft server\n[egServer73]\n"
                              "\thost = ntmachine.domain.com\n\tport = 1433\n";
    // The stock text is always read first and the user's text second. A sample is dropped only
    // when its host is the sample one: egServer73 at another host stays, while EGSERVER50 with the
    // sample host in capitals goes.
    const struct {
        std::string user;
        std::vector<std::string> servers;
    } cases[] = {
        {"", {}},
        {"[office]\n host = 10.0.0.5\n", {"office"}},
        {"[egServer73]\n host = db.example.org\n", {"egServer73"}},
        {"[EGSERVER50]\n HOST = SYMACHINE.DOMAIN.COM\n[prod]\n", {"prod"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FreeTdsServers({stock, c.user}), c.servers) << c.user;
}

// The first text to name a service wins: the second [trade] does not change db1:5433. Host and
// port are joined by a colon, "sys" has no port and gets none, keys match in any letter case, and
// missing keys give empty strings.
TEST(ServerPickerTest, PgServicesFillServerDatabaseAndUser) {
    const std::vector<TPgService> services =
        PgServices({"# mine\n[trade]\nhost=db1\nport = 5433\ndbname=trade_db\nuser = ivan\n"
                    "; a comment\n[bare]\n[local]\ndbname=only\n",
                    "[trade]\nhost=elsewhere\n[system]\nHOST=sys\n"});
    // The loop indexes expected[] by the size of services, so the sizes must agree before it
    // starts.
    ASSERT_EQ(services.size(), 4u);
    const struct {
        const char* name;
        const char* server;
        const char* database;
        const char* user;
    } expected[] = {{"trade", "db1:5433", "trade_db", "ivan"},
                    {"bare", "", "", ""},
                    {"local", "", "only", ""},
                    {"system", "sys", "", ""}};
    for (std::size_t i = 0; i < services.size(); ++i) {
        EXPECT_EQ(services[i].Name, expected[i].name);
        EXPECT_EQ(services[i].Server, expected[i].server) << expected[i].name;
        EXPECT_EQ(services[i].Database, expected[i].database) << expected[i].name;
        EXPECT_EQ(services[i].User, expected[i].user) << expected[i].name;
    }
}

TEST(ServerPickerTest, DriversPreferMicrosoftsNewestThenFreeTds) {
    // With no drivers listed there is still a name to put in the connection string.
    EXPECT_EQ(ChooseOdbcDrivers({}).SqlServer, "FreeTDS");
    EXPECT_EQ(ChooseOdbcDrivers({"FreeTDS", "PostgreSQL ANSI", "PostgreSQL Unicode"}).PostgreSQL,
              "PostgreSQL Unicode");
    // Both Microsoft drivers are offered after FreeTDS, so taking the first match would fail, and
    // so would taking the older of the two.
    const TOdbcDrivers ms = ChooseOdbcDrivers(
        {"FreeTDS", "ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"});
    EXPECT_EQ(ms.SqlServer, "ODBC Driver 18 for SQL Server");
    EXPECT_TRUE(ms.SqlServerIsMicrosoft);
}

// --- Microsoft SQL Server, up to the wire ----------------------------------------------------

TEST(SqlServerTest, ClosedPortEndsTheConnectWithTheDriversMessage) {
    const std::vector<std::string> drivers = InstalledOdbcDrivers();
    // The driver comes with the system, so its absence skips the test instead of failing it.
    if (std::find(drivers.begin(), drivers.end(), "FreeTDS") == drivers.end())
        GTEST_SKIP() << "FreeTDS is not installed";
    TConnectionSettings settings;
    // SQL Server style: a comma, not a colon, separates host and port.
    settings.Server = "127.0.0.1,9"; // nothing listens on the discard port
    settings.Database = "base";
    settings.User = "sa";
    // Holds the separators and quotes of a connection string, so a badly quoted value would upset
    // the settings around it.
    settings.Password = "p;w}d\"'=1";
    TOdbcSource source(ToOdbcConnectionString(BuildConnectionString(settings), settings));
    TRecordedRun run;
    // A steady clock, so a change of the system time during the test cannot distort the measure.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run.Process(source), "");
    // Well inside the login timeout; a hang would end the test program instead.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    ASSERT_EQ(run.log.size(), 7u);
    // The advice for an unreachable server, then FreeTDS's records.
    EXPECT_EQ(run.log[4].rfind(
                  "Не удалось соединиться с сервером: " +
                      Win1251ToUtf8(odbc::DiagnosisHint(odbc::TDiagnosis::Unreachable)) + " ",
                  0),
              0u)
        << run.log[4];
    // FreeTDS's specific record has to survive in the message next to the advice, so the original
    // cause can still be looked up.
    EXPECT_NE(run.log[4].find("SQLSTATE 08S01, 20009"), std::string::npos) << run.log[4];
    // Searches for the start of the password only, which also catches a copy cut off at a later
    // special character.
    EXPECT_EQ(run.log[4].find("p;w}d"), std::string::npos);
}

} // namespace
} // namespace mirovar::test
