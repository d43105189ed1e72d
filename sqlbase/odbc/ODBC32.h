#pragma once
// The ODBC driver manager (unixODBC's libodbc.so.2), loaded at run time on first use and
// kept loaded: the program starts and its windows open on a machine without it. Also the
// server list of the server picker.

#include "sqlbase/odbc/ConnectionString.h"

#include <string>
#include <vector>

namespace mirovar {

// Whether the driver manager could be loaded (it is loaded by this call when needed).
bool OdbcAvailable();
// Why it could not: the library and the Debian package that brings it (Windows-1251).
std::string OdbcUnavailableMessage();

// The names of the installed ODBC drivers (odbcinst.ini); empty without a driver manager.
std::vector<std::string> InstalledOdbcDrivers();
// The drivers to use: Microsoft's ODBC driver for SQL Server when installed, else FreeTDS;
// psqlODBC's Unicode driver for PostgreSQL.
TOdbcDrivers ChooseOdbcDrivers(const std::vector<std::string>& installed);
TOdbcDrivers InstalledDriverChoice();

// Asks the driver manager, by SQLBrowseConnect with the SQL Server driver, for the servers
// on the network. The list is emptied first; false when the driver manager is missing or
// does not answer with a server list (FreeTDS never does).
bool ListSQLServers(std::vector<std::string>& list);

// What a Linux user has configured instead: the servers of freetds.conf (the system one
// and ~/.freetds.conf, without [global]) and the ODBC data sources (user and system) of
// drivers other than PostgreSQL's, each once, in that order.
std::vector<std::string> ConfiguredSQLServers();
// The servers of freetds.conf texts, without [global] and without the stock file's samples
// (egServer50, egServer73 at their example hosts), each once, in order.
std::vector<std::string> FreeTdsServers(const std::vector<std::string>& confTexts);

// A connection service of libpq (pg_service.conf): what it fills in the boxes. Windows-1251;
// Server is "host" or "host:port", empty parts where the section has none.
struct TPgService {
    std::string Name;
    std::string Server;
    std::string Database;
    std::string User;
};
// The services of pg_service.conf texts, the first of a name winning, in order.
std::vector<TPgService> PgServices(const std::vector<std::string>& serviceTexts);
// Those of the user's file ($PGSERVICEFILE, else ~/.pg_service.conf), then the system's
// ($PGSYSCONFDIR/pg_service.conf, else /etc/postgresql-common/pg_service.conf).
std::vector<TPgService> ConfiguredPgServices();
// The ODBC data sources (user and system) whose driver is PostgreSQL's.
std::vector<std::string> PostgreSQLDataSources();

// The server picker's entries: ListSQLServers, or ConfiguredSQLServers when it finds none.
std::vector<std::string> ServerPickerEntries();

} // namespace mirovar
