#pragma once
// The connection settings of the SQL window and the texts made from them: the connection
// string the window shows (the OLE DB form for Microsoft SQL Server, with the password
// masked), the connection string in effect, and the ODBC connection string that the
// driver finally receives. The settings and the texts shown are Windows-1251, like the rest
// of the core, or UTF-8 where the settings say so; the driver's string is always UTF-8, so
// that a value outside Windows-1251 reaches the driver as typed.

#include "mapping/SqlDialect.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirovar {

struct TConnectionSettings {
    TServerKind Kind = TServerKind::MSSQL;
    // Microsoft SQL Server: host, host\instance, host,port, tcp:host,port, (local) or ".".
    // PostgreSQL: host, host:port or host,port.
    std::string Server;
    std::string Database;
    std::string User;
    std::string Password;
    // Windows authentication: Kerberos through the driver; no user name or password sent.
    bool Trusted = false;
    // The four texts above, and the texts shown (BuildConnectionString, the `shown` of the
    // functions below, ConnectionStringInEffect), are UTF-8, which carries every character;
    // otherwise Windows-1251, in which a character outside the code page is "?" already.
    bool Utf8 = false;
};

// The ODBC drivers in use, by their names in odbcinst.ini.
struct TOdbcDrivers {
    std::string SqlServer = "FreeTDS";
    // Microsoft's driver takes Data Source forms as they are; FreeTDS needs them taken apart.
    bool SqlServerIsMicrosoft = false;
    std::string PostgreSQL = "PostgreSQL Unicode";
    // The server sections of freetds.conf. FreeTDS looks a name up there only when it is
    // given as Servername=; a Data Source that names one of these goes that way.
    std::vector<std::string> FreeTdsServers;
    // The ODBC data sources (user and system). A server box that names one of them (for
    // Microsoft SQL Server, one that is no freetds.conf server) connects as DSN=.
    std::vector<std::string> DataSources;
};

// The text of EditConnectionStr. Microsoft SQL Server: exactly the two OLE DB forms of the
// window (Windows authentication or SQL login), values inserted as typed, the database
// name in double quotes, the password replaced by one "*" per character. PostgreSQL: the
// ODBC connection string of `drivers.PostgreSQL` with its password masked the same way.
std::string BuildConnectionString(const TConnectionSettings& settings,
                                  const TOdbcDrivers& drivers = {});

// The connection string in effect: `shown` with the typed password put back in place of
// the mask after "Password=" (or "PWD=" in an ODBC text); any other text as it stands.
// The password is quoted the way its text reads it (OLE DB quotes, the driver's braces)
// when it holds ";" or the like, so that it stays one value; a plain one goes in as typed.
std::string ConnectionStringInEffect(std::string_view shown, const TConnectionSettings& settings,
                                     const TOdbcDrivers& drivers = {});

// The ODBC connection string the driver receives for what the box shows, in UTF-8:
// - `shown` is what BuildConnectionString(settings, drivers) gives: built from the settings
//   themselves, every value escaped, so that no value can add or change a keyword;
// - `shown` begins with "Driver=" or "DSN=" (any letter case): an ODBC text, used as typed
//   with the mask restored; only a text for FreeTDS that does not fix the protocol version
//   gets TDS_Version=7.4, without which a server that never answers holds the login for
//   good (FreeTDS then tries the old Sybase protocol over and over);
// - otherwise an OLE DB text, parsed by ParseOleDbConnectionString and mapped: Provider
//   chooses the driver (SQLOLEDB and anything unknown: Microsoft SQL Server; a provider
//   naming PostgreSQL: psqlODBC), Data Source, Initial Catalog, User ID, Password,
//   Integrated Security.
// The string made for FreeTDS fixes TDS_Version=7.4; the password for psqlODBC is always in
// braces, since psqlODBC URL-decodes a plain one ("+" and "%41" would change).
// Fails (EMirovarError) on a text it cannot read, such as an unterminated quote, on a port
// that is not a number, on a value FreeTDS cannot be given (one with ";" after a "}"), on
// UTF-8 settings that are not well formed and on a zero character, which would end the
// string early. The messages never quote the text: it may hold the password.
std::string ToOdbcConnectionString(std::string_view shown, const TConnectionSettings& settings,
                                   const TOdbcDrivers& drivers = {});

// The server kind an ODBC connection string of ToOdbcConnectionString addresses, from its
// driver name; MSSQL when it cannot tell (a DSN, say).
TServerKind KindOfOdbcConnectionString(std::string_view odbc, const TOdbcDrivers& drivers = {});

// Keyword/value pairs of an OLE DB connection string: pairs split at ";", keyword and value
// at the first "=", blanks around both trimmed, keywords lower-cased (ASCII), a value in
// double or single quotes taken whole (it may hold ";", and the quote doubled stands for
// itself), "==" in a keyword standing for "=". Empty pairs are skipped.
std::vector<std::pair<std::string, std::string>> ParseOleDbConnectionString(std::string_view text);

// One ODBC attribute value as it may stand after "KEY=": as it is when it holds none of
// ";", "{", "}" and no blank at either end, else in braces with every "}" doubled. This is
// how unixODBC, Microsoft's driver and psqlODBC (for PWD and pqopt) read braces; FreeTDS
// does not unescape "}}", so its values are written its own way.
std::string OdbcValue(std::string_view value);

// Every value of `keyword` (any letter case) in an ODBC connection string, braces taken off
// as unixODBC reads them, in order.
std::vector<std::string> OdbcAttributeValues(std::string_view odbc, std::string_view keyword);

// The settings the database picker connects with: the server's catalog database
// ("master" on Microsoft SQL Server, "postgres" on PostgreSQL).
TConnectionSettings ServerCatalogSettings(TConnectionSettings settings);

} // namespace mirovar
