#include "sqlbase/stored/OdbcSource.h"

#include "sqlbase/odbc/ConnectionString.h"
#include "sqlbase/odbc/Diagnosis.h"
#include "sqlbase/odbc/OdbcSession.h"

#include "base/Encoding.h"

#include <optional>

namespace mirovar {

namespace {

// What to install when the driver manager cannot find or load the driver.
std::string MissingDriverHint(const std::string& connectionString) {
    const std::vector<std::string> drivers = OdbcAttributeValues(connectionString, "Driver");
    // unixODBC loads the last one named.
    const std::string driver = drivers.empty() ? std::string() : drivers.back();
    if (driver.find("PostgreSQL") != std::string::npos)
        return Utf8ToWin1251(" (драйвер PostgreSQL: пакет odbc-postgresql)");
    if (SameAsciiNoCase(driver, "FreeTDS"))
        return Utf8ToWin1251(" (драйвер FreeTDS: пакет tdsodbc)");
    return {};
}

std::vector<std::string> SqlServerDatabases(odbc::TConnection& connection) {
    odbc::TStatement list(connection);
    list.Execute("select * from sysdatabases\r\n"
                 "where name <> 'master' and\r\n"
                 "      name <> 'model' and\r\n"
                 "      name <> 'tempdb'\r\n"
                 "order by name");
    const int nameColumn = list.ColumnIndex("NAME");
    // Names first: a connection without multiple active result sets cannot ask for a
    // property while the list is still being read.
    std::vector<std::string> names;
    while (list.Fetch()) {
        // Columns before the name are skipped: ODBC reads a row's columns in order.
        if (std::optional<std::string> name = list.GetText(nameColumn)) names.push_back(*name);
    }
    const std::string marker = Utf8ToWin1251(" (монопольно)");
    odbc::TStatement check(connection);
    for (std::string& name : names) {
        check.Execute("select DATABASEPROPERTY(?, 'IsSingleUser')", {odbc::TParam::Text(name)});
        std::optional<std::string> value;
        if (check.Fetch()) value = check.GetText(0);
        if (!value || *value != "0") name += marker;
    }
    return names;
}

std::vector<std::string> PostgreSQLDatabases(odbc::TConnection& connection) {
    // No single-user property here: nothing is marked.
    odbc::TStatement list(connection);
    list.Execute("select datname from pg_database\r\n"
                 "where not datistemplate and datname <> 'postgres'\r\n"
                 "order by datname");
    std::vector<std::string> names;
    while (list.Fetch())
        if (std::optional<std::string> name = list.GetText(0)) names.push_back(*name);
    return names;
}

} // namespace

struct TOdbcSource::TImpl {
    std::string connectionString;
    int queryTimeout = odbc::kQueryTimeoutSeconds;
    std::unique_ptr<odbc::TConnection> connection;
    bool postgreSQL = false;

    odbc::TConnection& Open() {
        if (!connection || !connection->Connected())
            throw odbc::EOdbcUsage("TOdbcSource: not connected");
        return *connection;
    }

    // Both servers have INFORMATION_SCHEMA; only the default schema is named differently.
    std::string DefaultSchema() const { return postgreSQL ? "current_schema()" : "SCHEMA_NAME()"; }

    // Whether `table` has the `partno` column of 8.3, which splits a large value over rows.
    bool HasPartNo(const char* table) {
        odbc::TStatement check(Open());
        check.Execute(std::string("select count(*) from INFORMATION_SCHEMA.COLUMNS\r\n"
                                  "where lower(TABLE_NAME) = '") +
                      table +
                      "' and lower(COLUMN_NAME) = 'partno'\r\n"
                      "  and TABLE_SCHEMA = " +
                      DefaultSchema());
        return check.Fetch() && check.GetText(0).value_or("0") != "0";
    }

    // The value of one row, its parts joined in order where `table` has them.
    TBytes ReadValue(const std::string& sql, const char* table) {
        const bool parts = HasPartNo(table);
        odbc::TStatement statement(Open());
        statement.Execute(parts ? sql + "\r\norder by partno" : sql);
        // No row and NULL are both an empty value.
        TBytes value;
        while (statement.Fetch()) {
            TBytes part = statement.GetBinary(0).value_or(TBytes{});
            if (value.empty())
                value = std::move(part);
            else
                value.insert(value.end(), part.begin(), part.end());
            if (!parts) break;
        }
        return value;
    }
};

TOdbcSource::TOdbcSource(std::string connectionString, int queryTimeoutSeconds)
    : impl_(std::make_unique<TImpl>()) {
    impl_->connectionString = std::move(connectionString);
    impl_->queryTimeout = queryTimeoutSeconds;
}

TOdbcSource::~TOdbcSource() = default;

void TOdbcSource::Connect() {
    Disconnect();
    try {
        auto connection = std::make_unique<odbc::TConnection>();
        connection->SetQueryTimeout(impl_->queryTimeout);
        // The passwords of the string are cut out of the driver's messages by Connect.
        connection->Connect(impl_->connectionString, odbc::kLoginTimeoutSeconds);
        impl_->postgreSQL = connection->DbmsName().find("PostgreSQL") != std::string::npos;
        impl_->connection = std::move(connection);
    } catch (const odbc::EOdbcError& e) {
        std::string message = e.what();
        if (odbc::Diagnose(e.Records()) == odbc::TDiagnosis::MissingDriver)
            message += MissingDriverHint(impl_->connectionString);
        throw EConnectFailed(message, e.Records());
    } catch (const EConnectFailed&) {
        throw;
    } catch (const EMirovarError& e) {
        throw EConnectFailed(e.what());
    }
}

bool TOdbcSource::Connected() const {
    return impl_->connection && impl_->connection->Connected();
}

void TOdbcSource::Disconnect() {
    impl_->connection.reset();
}

TBytes TOdbcSource::ReadConfigValue() {
    return impl_->ReadValue("select binarydata from config where filename='metadata'", "config");
}

TBytes TOdbcSource::ReadDBNamesValue() {
    // 8.0 names the row `DBnames`, later versions `DBNames`. SQL Server's usual collations
    // find either; PostgreSQL compares exactly, and `filename` is varchar on a stock server,
    // a case-insensitive type of its own (mvarchar) on the platform's build: the cast to text
    // serves both.
    if (impl_->postgreSQL)
        return impl_->ReadValue(
            "select binarydata from params where lower(cast(filename as text)) = 'dbnames'",
            "params");
    return impl_->ReadValue("select binaryData from params where filename='DBnames'", "params");
}

std::vector<TConfigElement> TOdbcSource::ReadConfigElements() {
    odbc::TConnection& connection = impl_->Open();
    const bool parts = impl_->HasPartNo("config");
    // One statement for every row the tree needs: a round trip per row costs more.
    odbc::TStatement rows(connection);
    rows.Execute(std::string("select filename, binarydata from config\r\n"
                             "where filename not like '%.%'\r\n"
                             "order by filename") +
                 (parts ? ", partno" : ""));
    std::vector<TConfigElement> elements;
    while (rows.Fetch()) {
        std::optional<std::string> name = rows.GetText(0);
        if (!name) continue;
        TBytes data = rows.GetBinary(1).value_or(TBytes{});
        if (!elements.empty() && elements.back().Name == *name) {
            TBytes& joined = elements.back().Data;
            joined.insert(joined.end(), data.begin(), data.end());
        } else {
            elements.push_back({std::move(*name), std::move(data)});
        }
    }
    return elements;
}

std::vector<std::string> TOdbcSource::ListDatabases() {
    odbc::TConnection& connection = impl_->Open();
    return impl_->postgreSQL ? PostgreSQLDatabases(connection) : SqlServerDatabases(connection);
}

std::optional<TColumnCatalog> TOdbcSource::ReadColumnCatalog() {
    odbc::TStatement statement(impl_->Open());
    const std::string schema = impl_->DefaultSchema();
    statement.Execute("select c.TABLE_NAME, c.COLUMN_NAME\r\n"
                      "from INFORMATION_SCHEMA.COLUMNS c\r\n"
                      "join INFORMATION_SCHEMA.TABLES t\r\n"
                      "  on t.TABLE_SCHEMA = c.TABLE_SCHEMA and t.TABLE_NAME = c.TABLE_NAME\r\n"
                      "where t.TABLE_TYPE = 'BASE TABLE' and c.TABLE_SCHEMA = " +
                      schema +
                      "\r\n"
                      "  and substring(c.TABLE_NAME, 1, 1) = '_'\r\n"
                      "order by c.TABLE_NAME, c.ORDINAL_POSITION");
    TColumnCatalog catalog;
    catalog.Kind = impl_->postgreSQL ? TServerKind::PostgreSQL : TServerKind::MSSQL;
    while (statement.Fetch()) {
        std::optional<std::string> table = statement.GetText(0);
        std::optional<std::string> column = statement.GetText(1);
        if (!table || !column) continue;
        if (catalog.Tables.empty() || catalog.Tables.back().Table != *table)
            catalog.Tables.push_back({std::move(*table), {}});
        catalog.Tables.back().Columns.push_back(std::move(*column));
    }
    return catalog;
}

bool TOdbcSource::IsPostgreSQL() const {
    return impl_->postgreSQL;
}

} // namespace mirovar
