/*
 * Gives tests throwaway infobases on a PostgreSQL server whose address comes from environment
 * variables. The server object is filled on first use, and its connection methods turn settings
 * into an ODBC string for the database asked for. Creating or dropping a database goes through a
 * connection to "postgres"; tables and rows are then made over a separate connection to the
 * target. Row sets can be given in code, read from folders or cut into parts before they are
 * stored. Data tables are added by separate calls that connect to the named database, so it has to
 * exist by then.
 */
#include "tests/support/PgTestServer.h"

#include "mapping/SqlDialect.h"
#include "sqlbase/odbc/ODBC32.h"
#include "sqlbase/odbc/OdbcSession.h"
#include "tools/demo/DataTables.h"

#include "base/Encoding.h"
#include "base/Files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace mirovar::test {

namespace {

// An unset variable and an empty one both come back as an empty string, so callers test only for
// emptiness.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// With `partNo` the key is the pair of name and part, which lets one file name occupy several
// rows; without it a second row of the same name breaks the primary key.
void CreateTable(odbc::TConnection& db, const char* name, bool partNo = false) {
    db.Execute(std::string("create table ") + name +
               " (filename varchar(128) not null, creation timestamp not null,"
               " modified timestamp not null, attributes integer not null,"
               " datasize bigint not null, binarydata bytea" +
               (partNo ? ", partno integer not null, primary key (filename, partno))"
                       : ", primary key (filename))"));
}

// `datasize` is the size of this row's own bytes, so a part records its part's length and not that
// of the whole value. Absent data gives size 0 and a NULL `binarydata`. The `partNo` flag must
// match the one the table was created with, or the number of values differs from the number of
// columns.
void InsertRow(odbc::TConnection& db, const char* table, const TConfigRow& row, bool partNo) {
    const std::size_t size = row.Data ? row.Data->size() : 0;
    db.Execute(std::string("insert into ") + table + " values (?, now(), now(), 0, " +
                   std::to_string(size) + ", ?" +
                   (partNo ? ", " + std::to_string(row.PartNo) : "") + ")",
               {odbc::TParam::Text(row.FileName),
                row.Data ? odbc::TParam::Binary(*row.Data) : odbc::TParam::Null()});
}

// The PostgreSQL type of a column of a file infobase's type letter, of `length`.
std::string ColumnType(std::string_view type, const std::string& length) {
    // Only the character types use the length: "NVC" with "50" becomes varchar(50), while "N" with
    // "10" is a plain numeric.
    if (type == "NVC" || type == "NC") return "varchar(" + length + ")";
    if (type == "N") return "numeric";
    if (type == "DT") return "timestamp";
    if (type == "L") return "boolean";
    if (type == "NT") return "text";
    return "bytea"; // B, I, RV
}

// Changes A to Z only and leaves other bytes alone, whatever the locale.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

const TPgTestServer* TPgTestServer::Get() {
    // The initializer runs once, on the first call, so later changes to the environment are not
    // seen. The port alone decides whether there is a server; the other variables may be empty.
    static const TPgTestServer* server = []() -> const TPgTestServer* {
        if (Env("MIROVAR_PG_PORT").empty()) return nullptr;
        // Static, so the pointer handed out stays valid after the lambda returns.
        static TPgTestServer s;
        s.Host = Env("MIROVAR_PG_HOST");
        s.Port = Env("MIROVAR_PG_PORT");
        s.User = Env("MIROVAR_PG_USER");
        s.Password = Env("MIROVAR_PG_PASSWORD");
        return &s;
    }();
    return server;
}

bool TPgTestServer::Required() {
    // Any non-empty value counts, even "0".
    return !Env("MIROVAR_REQUIRE_PG").empty();
}

TConnectionSettings TPgTestServer::Settings(const std::string& database) const {
    TConnectionSettings settings;
    settings.Kind = TServerKind::PostgreSQL;
    settings.Server = Host + ":" + Port;
    settings.Database = database;
    settings.User = User;
    settings.Password = Password;
    return settings;
}

TConnectionSettings TPgTestServer::Utf8Settings(const std::string& databaseUtf8) const {
    // Nothing is converted here: the caller must pass the name already in UTF-8, and the flag only
    // marks the texts as such.
    TConnectionSettings settings = Settings(databaseUtf8);
    settings.Utf8 = true; // the environment's texts are UTF-8 too
    return settings;
}

void TPgTestServer::ExecuteUtf8(const std::vector<std::string>& statements) const {
    odbc::TConnection admin;
    admin.Connect(OdbcConnectionString("postgres"), odbc::kLoginTimeoutSeconds, Password);
    for (const std::string& statement : statements)
        admin.Execute(statement, {}, odbc::TEncoding::Utf8);
}

std::string TPgTestServer::OdbcConnectionString(const std::string& database) const {
    const TConnectionSettings settings = Settings(database);
    const TOdbcDrivers drivers = InstalledDriverChoice();
    return ToOdbcConnectionString(BuildConnectionString(settings, drivers), settings, drivers);
}

void TPgTestServer::DropDatabase(const std::string& database) const {
    odbc::TConnection admin;
    admin.Connect(OdbcConnectionString("postgres"), odbc::kLoginTimeoutSeconds, Password);
    // PostgreSQL refuses to drop the database a session is connected to, hence the connection to
    // "postgres". The force option ends other sessions still open on the database, which would
    // otherwise make the drop fail.
    admin.Execute("drop database if exists " + QuoteIdentifier(database, TServerKind::PostgreSQL) +
                  " with (force)");
}

void TPgTestServer::CreateInfobase(const std::string& database, const TInfobaseRows& rows) const {
    DropDatabase(database);
    {
        odbc::TConnection admin;
        admin.Connect(OdbcConnectionString("postgres"), odbc::kLoginTimeoutSeconds, Password);
        admin.Execute("create database " + QuoteIdentifier(database, TServerKind::PostgreSQL));
    }
    odbc::TConnection db;
    db.Connect(OdbcConnectionString(database), odbc::kLoginTimeoutSeconds, Password);
    CreateTable(db, "config", rows.WithPartNo);
    for (const TConfigRow& row : rows.Config)
        InsertRow(db, "config", row, rows.WithPartNo);
    // Without the table, anything in `rows.Params` is left out.
    if (rows.WithParamsTable) {
        CreateTable(db, "params", rows.WithPartNo);
        for (const TConfigRow& row : rows.Params)
            InsertRow(db, "params", row, rows.WithPartNo);
    }
}

TInfobaseRows::TInfobaseRows(std::optional<TBytes> metadata, std::optional<TBytes> dbnames) {
    // A nullopt here means no row at all, unlike a row whose Data is nullopt, which is stored with
    // a NULL value.
    if (metadata) Config.push_back({"metadata", std::move(metadata)});
    if (dbnames) Params.push_back({"DBnames", std::move(dbnames)});
}

TInfobaseRows SplitOutOfOrder(TInfobaseRows rows) {
    rows.WithPartNo = true;
    for (std::vector<TConfigRow>* list : {&rows.Config, &rows.Params}) {
        std::vector<TConfigRow> split;
        for (TConfigRow& row : *list) {
            // Absent values and those under three bytes cannot give three non-empty parts, so they
            // move over whole and keep their part number.
            if (!row.Data || row.Data->size() < 3) {
                split.push_back(std::move(row));
                continue;
            }
            const TBytes& data = *row.Data;
            // The division rounds down and the last part takes the remainder: 10 bytes give a
            // third of 3, so part 0 has bytes 0 to 2, part 1 has 3 to 5 and part 2 has 6 to 9.
            const std::size_t third = data.size() / 3;
            const auto at = [&](std::size_t i) { return data.begin() + static_cast<long>(i); };
            split.push_back({row.FileName, TBytes(at(2 * third), data.end()), 2});
            split.push_back({row.FileName, TBytes(data.begin(), at(third)), 0});
            split.push_back({row.FileName, TBytes(at(third), at(2 * third)), 1});
        }
        *list = std::move(split);
    }
    return rows;
}

TInfobaseRows TPgTestServer::RowsOfFolder(const std::string& dir) {
    TInfobaseRows rows;
    rows.WithPartNo = true;
    for (const auto& [table, list] :
         {std::pair{"config", &rows.Config}, std::pair{"params", &rows.Params}}) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/" + table))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no specified order; sorting makes the insertion order
        // repeatable.
        std::sort(names.begin(), names.end());
        // The file is opened under its name as listed, while the row gets that name in
        // Windows-1251.
        for (const std::string& name : names)
            list->push_back(
                {Utf8ToWin1251Lossy(name), ReadWholeFile(dir + "/" + table + "/" + name)});
    }
    return rows;
}

void TPgTestServer::CreateTablesOf(const std::string& database,
                                   const std::string& tablesJson) const {
    // {"_REFERENCE11": [["_IDRREF", "B", 16], ...], ...}: a table name at depth 0, a column
    // of name, type and length at depth 2.
    const TBytes bytes = ReadWholeFile(tablesJson);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<std::pair<std::string, std::vector<std::string>>> tables;
    std::vector<std::string> column;
    int depth = 0;
    // Bracket depth alone tells what a token is. For the example above, the name at depth 0 opens
    // a table, the inner bracket empties `column`, and "_IDRREF", "B" and 16 fill it; its closing
    // bracket then adds "_idrref bytea" to the last table.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '[') {
            ++depth;
            column.clear();
        } else if (c == ']') {
            if (depth == 2 && column.size() == 3)
                tables.back().second.push_back(Lower(column[0]) + " " +
                                               ColumnType(column[1], column[2]));
            --depth;
        } else if (c == '"') {
            const std::size_t end = text.find('"', i + 1);
            std::string word(text.substr(i + 1, end - i - 1));
            // Leaves `i` on the closing quote, so the loop's increment steps past it and it is not
            // taken for the start of another string.
            i = end;
            if (depth == 0)
                tables.push_back({Lower(word), {}});
            else if (depth == 2)
                column.push_back(std::move(word));
        } else if (depth == 2 && c >= '0' && c <= '9') {
            std::size_t end = i;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9')
                ++end;
            column.emplace_back(text.substr(i, end - i));
            // Steps back to the last digit because the loop increments `i`; otherwise the bracket
            // after 16 would be skipped and the column never closed.
            i = end - 1;
        }
    }
    odbc::TConnection db;
    db.Connect(OdbcConnectionString(database), odbc::kLoginTimeoutSeconds, Password);
    // Tables are created in file order, once the whole text has been read.
    for (const auto& [table, columns] : tables) {
        std::string statement = "create table " + table + " (";
        for (std::size_t k = 0; k < columns.size(); ++k)
            statement += (k ? ", " : "") + columns[k];
        db.Execute(statement + ")");
    }
}

void TPgTestServer::CreateDataTables(const std::string& database, const TDBMapping& mapping) const {
    odbc::TConnection db;
    db.Connect(OdbcConnectionString(database), odbc::kLoginTimeoutSeconds, Password);
    for (const std::string& statement : demo::DataTableStatements(mapping))
        db.Execute(statement);
}

} // namespace mirovar::test
