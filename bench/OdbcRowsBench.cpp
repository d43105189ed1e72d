// The memory of reading many small stored rows over ODBC: loads ROWS element rows (default
// 50 000, deflated as the platform stores them) into a `config` table of a PostgreSQL
// database made for it, reads them back through TOdbcSource as a run does (every element
// row in one statement, then each inflated), and prints the growth of the peak resident
// memory against the bytes kept: stored plus inflated. It must stay within 3 times them.
//
//   OdbcRowsBench [ROWS]
//
// The server is the one of MIROVAR_PG_HOST, MIROVAR_PG_PORT, MIROVAR_PG_USER and
// MIROVAR_PG_PASSWORD (scripts/pg-test-server.sh env prints them).

#include "base/Encoding.h"
#include "base/Errors.h"
#include "container/Inflate.h"
#include "mapping/SqlDialect.h"
#include "sqlbase/odbc/ConnectionString.h"
#include "sqlbase/odbc/ODBC32.h"
#include "sqlbase/odbc/OdbcSession.h"
#include "sqlbase/stored/OdbcSource.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace mirovar;

namespace {

const char* const kDatabase = "mirovar_odbc_rows_bench";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

TConnectionSettings Settings(const std::string& database) {
    TConnectionSettings settings;
    settings.Kind = TServerKind::PostgreSQL;
    settings.Server = Env("MIROVAR_PG_HOST") + ":" + Env("MIROVAR_PG_PORT");
    settings.Database = database;
    settings.User = Env("MIROVAR_PG_USER");
    settings.Password = Env("MIROVAR_PG_PASSWORD");
    return settings;
}

std::string OdbcString(const std::string& database) {
    const TConnectionSettings settings = Settings(database);
    const TOdbcDrivers drivers = InstalledDriverChoice();
    return ToOdbcConnectionString(BuildConnectionString(settings, drivers), settings, drivers);
}

// A row name as the platform makes them: a GUID.
std::string ElementName(std::size_t i) {
    char name[40];
    std::snprintf(name, sizeof name, "%08zx-4b1d-4c2e-9f3a-%012zx", i * 2654435761u % 0xffffffffu,
                  i);
    return name;
}

// A small element: a few hundred bytes of the bracketed text, different in every row.
std::string ElementText(std::size_t i) {
    std::string text = "{1,{3,{\"" + ElementName(i) + "\",0},{0,{0,\"Element" + std::to_string(i) +
                       "\",{1,\"ru\",\"Элемент " + std::to_string(i) + "\"},\"\"}}},{";
    for (std::size_t k = 0; k < 8; ++k)
        text += "{\"" + std::to_string(i * 31 + k * 7) + "\",\"Attr" + std::to_string(k) +
                "\",{\"B\"},{\"N\",10," + std::to_string(k) + ",1}},";
    return text + "}}";
}

// Fills the database in a process of its own, so that the reader's peak is only its own.
void Load(std::size_t rows) {
    {
        odbc::TConnection admin;
        admin.Connect(OdbcString("postgres"), odbc::kLoginTimeoutSeconds);
        const std::string name = QuoteIdentifier(kDatabase, TServerKind::PostgreSQL);
        admin.Execute("drop database if exists " + name + " with (force)");
        admin.Execute("create database " + name);
    }
    odbc::TConnection db;
    db.Connect(OdbcString(kDatabase), odbc::kLoginTimeoutSeconds);
    db.Execute("create table config (filename varchar(128) not null, creation timestamp not null,"
               " modified timestamp not null, attributes integer not null,"
               " datasize bigint not null, binarydata bytea, partno integer not null,"
               " primary key (filename, partno))");
    constexpr std::size_t kBatch = 500;
    db.BeginTransaction();
    for (std::size_t first = 0; first < rows; first += kBatch) {
        std::string sql = "insert into config values ";
        std::vector<odbc::TParam> params;
        for (std::size_t i = first; i < rows && i < first + kBatch; ++i) {
            const std::string text = ElementText(i);
            TBytes data =
                DeflateRaw(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
            sql += (i > first ? ", " : "") + std::string("(?, now(), now(), 0, ") +
                   std::to_string(data.size()) + ", ?, 0)";
            params.push_back(odbc::TParam::Text(ElementName(i)));
            params.push_back(odbc::TParam::Binary(std::move(data)));
        }
        db.Execute(sql, params);
    }
    db.Commit();
}

// A figure of /proc/self/status, in KiB.
long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::size_t rows = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
    if (Env("MIROVAR_PG_PORT").empty()) {
        std::fprintf(stderr, "OdbcRowsBench: MIROVAR_PG_* name no server\n");
        return 2;
    }
    const pid_t loader = ::fork();
    if (loader == 0) {
        try {
            Load(rows);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", Win1251ToUtf8(e.what()).c_str());
            ::_exit(1);
        }
        ::_exit(0);
    }
    int status = 0;
    if (loader < 0 || ::waitpid(loader, &status, 0) != loader || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "OdbcRowsBench: the rows could not be loaded\n");
        return 1;
    }
    try {
        TOdbcSource source(OdbcString(kDatabase));
        source.Connect();
        // The driver and its libraries are in place before the count starts.
        source.ReadConfigValue();
        const long before = StatusKb("VmRSS:");
        const auto start = std::chrono::steady_clock::now();
        std::vector<TConfigElement> elements = source.ReadConfigElements();
        std::vector<TBytes> inflated;
        inflated.reserve(elements.size());
        std::size_t stored = 0, open = 0;
        for (const TConfigElement& e : elements) {
            stored += e.Name.size() + e.Data.size();
            inflated.push_back(InflateRawBuffer(e.Data.data(), e.Data.size()));
            open += inflated.back().size();
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const long peak = StatusKb("VmHWM:");
        const double kept = static_cast<double>(stored + open);
        const double grown = static_cast<double>(peak - before) * 1024.0;
        std::printf("rows read: %zu of %zu\n", elements.size(), rows);
        std::printf("stored: %.2f MB, inflated: %.2f MB\n", static_cast<double>(stored) / 1e6,
                    static_cast<double>(open) / 1e6);
        std::printf("resident before reading: %.2f MB, peak: %.2f MB\n",
                    static_cast<double>(before) / 1024.0, static_cast<double>(peak) / 1024.0);
        std::printf("peak growth: %.2f MB = %.2f x (stored + inflated), limit 3 x\n", grown / 1e6,
                    grown / kept);
        std::printf("read and inflated in %.2f s\n", seconds);
        odbc::TConnection admin;
        admin.Connect(OdbcString("postgres"), odbc::kLoginTimeoutSeconds);
        source.Disconnect();
        admin.Execute("drop database if exists " +
                      QuoteIdentifier(kDatabase, TServerKind::PostgreSQL) + " with (force)");
        return elements.size() == rows && grown <= 3 * kept ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", Win1251ToUtf8(e.what()).c_str());
        return 1;
    }
}
