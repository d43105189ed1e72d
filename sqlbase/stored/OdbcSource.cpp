#include "sqlbase/stored/OdbcSource.h"

#include "sqlbase/odbc/ConnectionString.h"
#include "sqlbase/odbc/Diagnosis.h"
#include "sqlbase/odbc/OdbcSession.h"

#include "base/Encoding.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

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

std::string LowerHex(const TBytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Booleans come as "1"/"0" from psqlODBC, "t"/"true" from other builds, and as the hex of a
// binary(1) from SQL Server.
bool TrueText(const std::string& text) {
    return !text.empty() && text != "0" && text != "00" && text != "f" && text != "false";
}

// "YYYY-MM-DD HH:MM:SS[.fff]" as both servers write a timestamp; anything else is no date.
TOneCDDateTime DateOfText(const std::string& text) {
    TOneCDDateTime date;
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int fields[] = {number(0, 4),  number(5, 2),  number(8, 2),
                          number(11, 2), number(14, 2), number(17, 2)};
    for (const int f : fields)
        if (f < 0) return date;
    date = {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
    return date;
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

    // The name of `lowerTable` as the server keeps it (SQL Server keeps the platform's case)
    // and its columns in order; an empty name when the default schema has no such table.
    std::pair<std::string, std::vector<std::string>> TableColumns(const std::string& lowerTable) {
        odbc::TStatement columns(Open());
        columns.Execute("select TABLE_NAME, COLUMN_NAME from INFORMATION_SCHEMA.COLUMNS\r\n"
                        "where lower(TABLE_NAME) = '" +
                        lowerTable + "' and TABLE_SCHEMA = " + DefaultSchema() +
                        "\r\n"
                        "order by ORDINAL_POSITION");
        std::pair<std::string, std::vector<std::string>> found;
        while (columns.Fetch()) {
            std::optional<std::string> table = columns.GetText(0);
            std::optional<std::string> column = columns.GetText(1);
            if (!table || !column) continue;
            found.first = std::move(*table);
            found.second.push_back(std::move(*column));
        }
        return found;
    }

    // Rows of a stored-file table by `filename`, the parts of each joined in order.
    std::vector<TConfigElement> ReadRows(const std::string& table, const std::string& where,
                                         bool parts) {
        odbc::TStatement rows(Open());
        rows.Execute("select filename, binarydata from " + table + where + "\r\norder by filename" +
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
    // One statement for every row the tree needs: a round trip per row costs more.
    return impl_->ReadRows("config", "\r\nwhere filename not like '%.%'",
                           impl_->HasPartNo("config"));
}

std::vector<TExtensionInfo> TOdbcSource::ReadExtensions() {
    const auto [table, columns] = impl_->TableColumns("_extensionsinfo");
    if (table.empty()) return {};
    // The columns this release has, in the order they are read; the others keep defaults.
    enum TField {
        Id,
        ConfigVersion,
        Order,
        Name,
        Synonym,
        Version,
        Safe,
        Profile,
        Updated,
        Purpose
    };
    const char* const names[] = {
        "_idrref",     "_configversion",      "_extensionorder", "_extname",
        "_extsynonym", "_extversion",         "_safemode",       "_securityprofilename",
        "_updatetime", "_extensionusepurpose"};
    std::vector<std::pair<TField, std::string>> present;
    for (int f = Id; f <= Purpose; ++f)
        for (const std::string& column : columns)
            if (SameAsciiNoCase(column, names[f])) present.push_back({TField(f), column});
    if (present.empty()) return {};
    std::string sql = "select ";
    std::string order;
    for (const auto& [field, column] : present) {
        if (sql.size() > 7) sql += ", ";
        sql += column;
        if (field == Order) order = "\r\norder by " + column;
    }
    odbc::TStatement rows(impl_->Open());
    rows.Execute(sql + " from " + table + order);
    std::vector<TExtensionInfo> extensions;
    while (rows.Fetch()) {
        TExtensionInfo& e = extensions.emplace_back();
        for (std::size_t i = 0; i < present.size(); ++i) {
            const int column = static_cast<int>(i);
            const TField field = present[i].first;
            if (field == Id || field == ConfigVersion) {
                const TBytes bytes = rows.GetBinary(column).value_or(TBytes{});
                if (field == Id)
                    e.Id = GuidText(bytes);
                else
                    e.ConfigVersion = LowerHex(bytes);
                continue;
            }
            const std::string text = rows.GetText(column).value_or("");
            switch (field) {
            case Order:
                e.Order = std::atoll(text.c_str());
                break;
            case Name:
                e.Name = text;
                break;
            case Synonym:
                e.Synonym = text;
                break;
            case Version:
                e.Version = text;
                break;
            case Safe:
                e.SafeMode = TrueText(text);
                break;
            case Profile:
                e.SecurityProfile = text;
                break;
            case Updated:
                e.UpdateTime = DateOfText(text);
                break;
            case Purpose:
                e.Purpose = std::atoll(text.c_str());
                break;
            default:
                break;
            }
        }
    }
    return extensions;
}

std::vector<TConfigElement> TOdbcSource::ReadConfigCasRows() {
    const auto [table, columns] = impl_->TableColumns("configcas");
    if (table.empty()) return {};
    bool parts = false;
    for (const std::string& column : columns)
        parts = parts || SameAsciiNoCase(column, "partno");
    return impl_->ReadRows(table, "", parts);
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
