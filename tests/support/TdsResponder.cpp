#include "tests/support/TdsResponder.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "sqlbase/odbc/ODBC32.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace mirovar::test {

namespace {

// Long enough for a loaded machine to start Python and read an infobase; a responder that
// has not said its port by then will not.
constexpr int kStartWaitMs = 60'000;

void Stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The first line the child writes, without its line end; empty when it ends or stays
// silent first.
std::string FirstLine(int fd) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kStartWaitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return {};
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        if (c == '\n') return line;
        line += c;
    }
}

} // namespace

TTdsResponder::TTdsResponder(TTdsResponderOptions options) : options_(std::move(options)) {
    // The responder reads its command line and environment as UTF-8.
    const auto utf8 = [&](const std::string& text) {
        return options_.Utf8 ? text : Win1251ToUtf8(text);
    };
    std::vector<std::string> args = {
        "python3",    MIROVAR_TDS_RESPONDER,   "--infobase", utf8(options_.Infobase),
        "--database", utf8(options_.Database), "--port",     "0",
        "--user",     utf8(options_.User)};
    if (options_.Silent) args.push_back("--silent");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "TDS_RESPONDER_PASSWORD=", 23) != 0) env.emplace_back(*e);
    env.push_back("TDS_RESPONDER_PASSWORD=" + utf8(options_.Password));
    // Everything the child needs is made before the fork: after it only exec-safe calls.
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) Fail("Не удается создать канал для tds-responder");
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(out[0]);
        ::close(out[1]);
        Fail("Не удается запустить tds-responder");
    }
    if (pid_ == 0) {
        // A test program that dies takes its responder with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(out[1], STDOUT_FILENO);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    const std::string line = FirstLine(out[0]);
    ::close(out[0]);
    port_ = std::atoi(line.c_str());
    if (port_ <= 0 || port_ > 65535) {
        Stop(pid_);
        pid_ = -1;
        Fail("tds-responder не запустился (python3 " MIROVAR_TDS_RESPONDER ")");
    }
}

TTdsResponder::~TTdsResponder() {
    Stop(pid_);
}

bool TTdsResponder::Required() {
    const char* value = std::getenv("MIROVAR_REQUIRE_MSSQL");
    return value && std::string(value) == "1";
}

std::unique_ptr<TTdsResponder> TTdsResponder::Start(TTdsResponderOptions options,
                                                    std::string& why) {
    why = Unavailable();
    if (!why.empty()) return nullptr;
    try {
        return std::make_unique<TTdsResponder>(std::move(options));
    } catch (const EMirovarError& e) {
        why = Win1251ToUtf8(e.what());
        return nullptr;
    }
}

std::string TTdsResponder::Unavailable() {
    const std::vector<std::string> drivers = InstalledOdbcDrivers();
    if (std::find(drivers.begin(), drivers.end(), "FreeTDS") == drivers.end())
        return "the FreeTDS ODBC driver is not installed (tdsodbc)";
    return {};
}

TConnectionSettings TTdsResponder::Settings(const std::string& database) const {
    TConnectionSettings settings;
    settings.Kind = TServerKind::MSSQL;
    settings.Server = "127.0.0.1," + std::to_string(port_);
    settings.Database = database.empty() ? options_.Database : database;
    settings.User = options_.User;
    settings.Password = options_.Password;
    settings.Utf8 = options_.Utf8;
    return settings;
}

std::string TTdsResponder::OdbcConnectionString(const std::string& database) const {
    const TConnectionSettings settings = Settings(database);
    // FreeTDS even where Microsoft's driver is installed: the responder speaks what FreeTDS
    // needs.
    const TOdbcDrivers drivers;
    return ToOdbcConnectionString(BuildConnectionString(settings, drivers), settings, drivers);
}

} // namespace mirovar::test
