// Connections to a real PostgreSQL server through psqlODBC: values outside Windows-1251 and
// passwords psqlODBC would misread reach the server as typed, a statement that waits for a
// locked table and a server that never answers are given up, and a refused connection is
// logged with the advice for it before the driver's message.

#include "tests/TestSupport.h"
#include "tests/support/Bounded.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/RequireServer.h"
#include "tools/fixtures/StoredValues.h"

#include "base/Encoding.h"
#include "sqlbase/SQLBaseRun.h"
#include "sqlbase/odbc/Diagnosis.h"
#include "sqlbase/odbc/ODBC32.h"
#include "sqlbase/odbc/OdbcSession.h"
#include "sqlbase/stored/OdbcSource.h"

#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirovar::test {
namespace {

const std::string kFailed = "Не удалось соединиться с сервером: ";

// A run that keeps its log lines as UTF-8.
struct TRecordedRun {
    std::vector<std::string> log;
    TSQLBaseRun run{{[this](const std::string& l) { log.push_back(Win1251ToUtf8(l)); }, {}, {}}};

    std::string Process(TInfobaseSource& source) {
        log.clear();
        return ErrorOf([&] { run.Process(TBaseInfo{}, source); });
    }
};

std::string Advice(odbc::TDiagnosis diagnosis) {
    return Win1251ToUtf8(odbc::DiagnosisHint(diagnosis)) + " ";
}

std::string OdbcOf(const TConnectionSettings& settings) {
    const TOdbcDrivers drivers = InstalledDriverChoice();
    return ToOdbcConnectionString(BuildConnectionString(settings, drivers), settings, drivers);
}

// A loopback port that accepts connections (the system completes them) and never answers.
class TSilentPort {
public:
    TSilentPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~TSilentPort() {
        if (fd_ >= 0) ::close(fd_);
    }
    TSilentPort(const TSilentPort&) = delete;
    TSilentPort& operator=(const TSilentPort&) = delete;
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

class ServerConnectionTest : public testing::Test {
protected:
    void SetUp() override { REQUIRE_SERVER(); }
    const TPgTestServer& Server() const { return *TPgTestServer::Get(); }
};

TEST_F(ServerConnectionTest, ValuesOutsideWindows1251ReachTheServerAsTyped) {
    const struct {
        const char* role;
        const char* password;
    } logins[] = {
        {"mirovar_emoji", "pw😀pw"},
        // Read without braces, psqlODBC would take "+" for a blank and "%41" for "A".
        {"mirovar_plus", "a+b%41c"},
        {"mirovar_mixed", "a+b%41;c}d{e"},
    };
    Server().ExecuteUtf8(
        {"drop database if exists \"数据\" with (force)", "create database \"数据\""});
    for (const auto& login : logins)
        Server().ExecuteUtf8({std::string("drop role if exists ") + login.role,
                              std::string("create role ") + login.role + " login password '" +
                                  login.password + "'"});
    for (const auto& login : logins) {
        TConnectionSettings settings = Server().Utf8Settings("数据");
        settings.User = login.role;
        settings.Password = login.password;
        const std::string odbc = OdbcOf(settings);
        // The road of a run, and the names the server saw.
        TOdbcSource source(odbc);
        EXPECT_EQ(ErrorOf([&] { source.Connect(); }), "") << login.role;
        odbc::TConnection db;
        db.Connect(odbc, odbc::kLoginTimeoutSeconds);
        odbc::TStatement names(db, odbc::TEncoding::Utf8);
        names.Execute("select current_database(), current_user, ?",
                      {odbc::TParam::Text(login.password)});
        ASSERT_TRUE(names.Fetch());
        EXPECT_EQ(names.GetText(0), "数据");
        EXPECT_EQ(names.GetText(1), login.role);
        EXPECT_EQ(names.GetText(2), login.password);
    }
    Server().ExecuteUtf8({"drop database \"数据\" with (force)"});
    for (const auto& login : logins)
        Server().ExecuteUtf8({std::string("drop role ") + login.role});
}

TEST_F(ServerConnectionTest, RefusedConnectionsAreLoggedWithTheirAdvice) {
    Server().CreateInfobase("mirovar_refused", {});
    const auto with = [&](const char* server, const char* database, const char* password) {
        TConnectionSettings settings = Server().Settings(database);
        if (server) settings.Server = server;
        if (password) settings.Password = password;
        return settings;
    };
    const struct {
        TConnectionSettings settings;
        odbc::TDiagnosis diagnosis;
        const char* driverSays;
    } cases[] = {
        {with(nullptr, "mirovar_refused", "wrong+pw"), odbc::TDiagnosis::Login,
         "password authentication failed"},
        {with(nullptr, "mirovar_no_such_base", nullptr), odbc::TDiagnosis::NoDatabase,
         "does not exist"},
        // Nothing listens on port 1 of the loopback.
        {with("127.0.0.1:1", "mirovar_refused", nullptr), odbc::TDiagnosis::Unreachable,
         "Connection refused"},
    };
    for (const auto& c : cases) {
        TOdbcSource source(OdbcOf(c.settings));
        TRecordedRun run;
        EXPECT_EQ(run.Process(source), "");
        EXPECT_TRUE(run.run.ConnectFailed());
        ASSERT_EQ(run.log.size(), 7u) << c.driverSays;
        EXPECT_EQ(run.log[4].rfind(kFailed + Advice(c.diagnosis), 0), 0u) << run.log[4];
        EXPECT_NE(run.log[4].find(c.driverSays), std::string::npos) << run.log[4];
        EXPECT_EQ(run.log[4].find("wrong+pw"), std::string::npos) << run.log[4];
    }
    Server().DropDatabase("mirovar_refused");
}

// libpq gets the login timeout as connect_timeout, which bounds the whole login.
TEST_F(ServerConnectionTest, SilentServerIsGivenUpAtTheLoginTimeout) {
    TSilentPort silent;
    ASSERT_NE(silent.Port(), 0);
    TConnectionSettings settings = Server().Settings("postgres");
    settings.Server = "127.0.0.1:" + std::to_string(silent.Port());
    auto error = std::make_shared<std::string>();
    const std::string odbc = OdbcOf(settings);
    ASSERT_TRUE(EndsWithin(std::chrono::seconds(60), [error, odbc] {
        odbc::TConnection connection;
        *error = ErrorOf([&] { connection.Connect(odbc, 1); });
    })) << "the login did not end";
    EXPECT_EQ(error->rfind(Advice(odbc::TDiagnosis::Timeout), 0), 0u) << *error;
}

// Another session holds `config` locked: reading it ends at the query timeout, with the
// advice of a timeout, and leaves the lock to its holder.
TEST_F(ServerConnectionTest, LockedTableIsGivenUpAtTheQueryTimeout) {
    const TStoredValues& demo = DemoStoredValues();
    Server().CreateInfobase("mirovar_locked", {demo.Config, demo.DBNames});
    odbc::TConnection holder;
    holder.Connect(Server().OdbcConnectionString("mirovar_locked"), odbc::kLoginTimeoutSeconds);
    holder.BeginTransaction();
    holder.Execute("LOCK TABLE config IN ACCESS EXCLUSIVE MODE");

    auto source = std::make_shared<TOdbcSource>(Server().OdbcConnectionString("mirovar_locked"), 1);
    auto run = std::make_shared<TRecordedRun>();
    auto error = std::make_shared<std::string>();
    const bool ended = EndsWithin(std::chrono::seconds(60),
                                  [source, run, error] { *error = run->Process(*source); });
    holder.Rollback();
    ASSERT_TRUE(ended) << "the read waited for the lock";
    EXPECT_FALSE(run->run.ConnectFailed());
    EXPECT_EQ(error->rfind(Advice(odbc::TDiagnosis::Timeout), 0), 0u) << *error;
    EXPECT_NE(error->find("57014"), std::string::npos) << *error;
    // The lock gone, the same source reads the infobase.
    EXPECT_EQ(run->Process(*source), "");
    EXPECT_NE(run->run.Mapping(), nullptr);
    holder.Disconnect();
    Server().DropDatabase("mirovar_locked");
}

// unixODBC answers a driver it cannot load with 01000 "Can't open lib": the message names the
// package that brings it.
TEST(MissingDriverTest, NamesThePackageToInstall) {
    if (!OdbcAvailable()) GTEST_SKIP() << "no ODBC driver manager";
    TOdbcDrivers drivers;
    drivers.PostgreSQL = "PostgreSQL Not Installed";
    TConnectionSettings settings;
    settings.Kind = TServerKind::PostgreSQL;
    settings.Server = "localhost";
    TOdbcSource source(
        ToOdbcConnectionString(BuildConnectionString(settings, drivers), settings, drivers));
    const std::string error = ErrorOf([&] { source.Connect(); });
    EXPECT_NE(error.find("Can't open lib"), std::string::npos) << error;
    EXPECT_TRUE(error.ends_with(" (драйвер PostgreSQL: пакет odbc-postgresql)")) << error;
}

} // namespace
} // namespace mirovar::test
