#include "tests/support/PgTestServer.h"

#include "mapping/SqlDialect.h"
#include "sqlbase/odbc/ODBC32.h"
#include "sqlbase/odbc/OdbcSession.h"
#include "tools/demo/DataTables.h"

#include <cstdlib>

namespace mirovar::test {

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void CreateTable(odbc::TConnection& db, const char* name, bool partNo = false) {
    db.Execute(std::string("create table ") + name +
               " (filename varchar(128) not null, creation timestamp not null,"
               " modified timestamp not null, attributes integer not null,"
               " datasize bigint not null, binarydata bytea" +
               (partNo ? ", partno integer not null, primary key (filename, partno))"
                       : ", primary key (filename))"));
}

void InsertRow(odbc::TConnection& db, const char* table, const std::string& filename,
               const std::optional<TBytes>& value, bool null, std::optional<int> partNo = {}) {
    if (!value && !null) return;
    const std::size_t size = value ? value->size() : 0;
    db.Execute(
        std::string("insert into ") + table + " values (?, now(), now(), 0, " +
            std::to_string(size) + ", ?" + (partNo ? ", " + std::to_string(*partNo) : "") + ")",
        {odbc::TParam::Text(filename), null ? odbc::TParam::Null() : odbc::TParam::Binary(*value)});
}

} // namespace

const TPgTestServer* TPgTestServer::Get() {
    static const TPgTestServer* server = []() -> const TPgTestServer* {
        if (Env("MIROVAR_PG_PORT").empty()) return nullptr;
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
    const std::optional<int> firstPart = rows.WithPartNo ? std::optional<int>(0) : std::nullopt;
    InsertRow(db, "config", "metadata", rows.Config, rows.ConfigNull, firstPart);
    for (const TConfigRow& row : rows.Elements)
        InsertRow(db, "config", row.FileName, row.Data, false,
                  rows.WithPartNo ? std::optional<int>(row.PartNo) : std::nullopt);
    if (rows.WithParamsTable) {
        CreateTable(db, "params");
        InsertRow(db, "params", "DBnames", rows.DBNames, false);
    }
}

void TPgTestServer::CreateDataTables(const std::string& database, const TDBMapping& mapping) const {
    odbc::TConnection db;
    db.Connect(OdbcConnectionString(database), odbc::kLoginTimeoutSeconds, Password);
    for (const std::string& statement : demo::DataTableStatements(mapping))
        db.Execute(statement);
}

} // namespace mirovar::test
