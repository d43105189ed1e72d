#pragma once
// An infobase on Microsoft SQL Server or PostgreSQL, read through ODBC: the driver manager
// is loaded at run time (ODBC32.h), so nothing here needs ODBC at build or start-up.

#include "sqlbase/odbc/OdbcSession.h"
#include "sqlbase/stored/InfobaseSource.h"

#include <memory>
#include <string>

namespace mirovar {

class TOdbcSource : public TInfobaseSource {
public:
    // `connectionString`: an ODBC connection string (UTF-8), as ToOdbcConnectionString
    // makes it. It is kept only for connecting and is never shown. Every statement gives up
    // after `queryTimeoutSeconds` (0: never), with the advice of a timeout; a connect after
    // the login timeout.
    explicit TOdbcSource(std::string connectionString,
                         int queryTimeoutSeconds = odbc::kQueryTimeoutSeconds);
    ~TOdbcSource() override;

    // Fails with EConnectFailed whose message begins with the advice of DiagnosisHint; when
    // the driver manager or the driver is missing, it names what is missing and the Debian
    // package that brings it.
    void Connect() override;
    bool Connected() const override;
    void Disconnect() override;
    TBytes ReadConfigValue() override;
    TBytes ReadDBNamesValue() override;
    // With `partno` where the table has it (8.3), the parts of a value joined in order.
    std::vector<TConfigElement> ReadConfigElements() override;
    // From `_extensionsinfo` (PostgreSQL) or `_ExtensionsInfo` (SQL Server), by their order,
    // with the columns the table has; none where the table is missing.
    std::vector<TExtensionInfo> ReadExtensions() override;
    // All rows of `configcas`, parts joined; none where the table is missing.
    std::vector<TConfigElement> ReadConfigCasRows() override;
    // Microsoft SQL Server: sysdatabases without master, model and tempdb, single-user
    // ones marked; PostgreSQL: pg_database without templates and postgres.
    std::vector<std::string> ListDatabases() override;
    // The base tables of the login's default schema whose names begin with "_".
    std::optional<TColumnCatalog> ReadColumnCatalog() override;

    // What the connected server is (from the driver's DBMS name).
    bool IsPostgreSQL() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
};

} // namespace mirovar
