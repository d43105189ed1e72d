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

// A row of table `config` or `params` under the name the platform gives it, or one part of
// it; a NULL `binarydata` where Data is nullopt.
struct TConfigRow {
    std::string FileName;
    std::optional<TBytes> Data;
    int PartNo = 0;
};

struct TInfobaseRows {
    TInfobaseRows() = default;
    // An infobase of 8.0 as the platform stores it: `config` row `metadata`, `params` row
    // `DBnames`; nullopt: no such row.
    TInfobaseRows(std::optional<TBytes> metadata, std::optional<TBytes> dbnames);

    std::vector<TConfigRow> Config; // rows of `config`, inserted in this order
    std::vector<TConfigRow> Params; // rows of `params`, inserted in this order
    bool WithParamsTable = true;
    bool WithPartNo = false; // both tables have the `partno` column of 8.3
};

// The rows with every value of three bytes or more split into three `partno` parts, inserted
// as 2, 0, 1: a server returns rows in any order unless asked for one.
TInfobaseRows SplitOutOfOrder(TInfobaseRows rows);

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
    // The rows of an infobase kept as folders (DIR/config, DIR/params), every file a row named
    // by its file name, part 0, with `partno`, as the platform of 8.3 stores them.
    static TInfobaseRows RowsOfFolder(const std::string& dir);
    // Creates in `database` the data tables of a real infobase's tables.json, with their own
    // columns (names lower-cased, as PostgreSQL keeps the platform's names) and no rows.
    void CreateTablesOf(const std::string& database, const std::string& tablesJson) const;
    void DropDatabase(const std::string& database) const;
};

} // namespace mirovar::test
