#pragma once
// The PostgreSQL server that the test command starts (scripts/pg-test-server.sh), and
// infobases made on it through the real psqlODBC driver. Plain C++ (no GoogleTest), so
// that window tests can use it too. All text Windows-1251 but where a name says UTF-8.

#include "container/MemoryStream.h"
#include "dbnames/DBMapping.h"
#include "sqlbase/odbc/ConnectionString.h"

#include <optional>
#include <string>
#include <vector>

namespace mirovar::test {

// A row of table `config` of 8.1 and later: one element, or one part of it.
struct TConfigRow {
    std::string FileName;
    TBytes Data;
    int PartNo = 0;
};

struct TInfobaseRows {
    std::optional<TBytes> Config;  // the `metadata` row of `config`; nullopt: no row
    std::optional<TBytes> DBNames; // the `DBnames` row of `params`; nullopt: no row
    bool ConfigNull = false;       // the row is there, its binarydata NULL
    bool WithParamsTable = true;
    std::vector<TConfigRow> Elements = {}; // further rows of `config`, in this order
    bool WithPartNo = false;               // `config` has the `partno` column of 8.3
};

class TPgTestServer {
public:
    // The server of the environment (MIROVAR_PG_HOST, MIROVAR_PG_PORT, MIROVAR_PG_USER,
    // MIROVAR_PG_PASSWORD); nullptr when the test command did not start one.
    static const TPgTestServer* Get();
    // Set by the test command: tests that need the server fail rather than skip.
    static bool Required();

    std::string Host;
    std::string Port;
    std::string User;
    std::string Password;

    // Settings of the window for `database` on this server (PostgreSQL, SQL login).
    TConnectionSettings Settings(const std::string& database) const;
    // The same with every text in UTF-8, for names outside Windows-1251.
    TConnectionSettings Utf8Settings(const std::string& databaseUtf8) const;
    // The ODBC connection string for `database`, from Settings.
    std::string OdbcConnectionString(const std::string& database) const;
    // Runs statements written in UTF-8 as the server's own user, in database "postgres".
    void ExecuteUtf8(const std::vector<std::string>& statements) const;

    // Drops `database` if it exists and creates it anew with the tables of a 1C:Enterprise
    // infobase (`config`, `params`: filename, creation, modified, attributes, datasize,
    // binarydata bytea, and partno where asked) holding `rows`, values bound as parameters.
    void CreateInfobase(const std::string& database, const TInfobaseRows& rows) const;
    // Creates in `database` the data tables that `mapping` names (demo::DataTableStatements).
    void CreateDataTables(const std::string& database, const TDBMapping& mapping) const;
    void DropDatabase(const std::string& database) const;
};

} // namespace mirovar::test
