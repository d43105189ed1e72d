#include "sqlbase/odbc/ConnectionString.h"

#include "base/Encoding.h"
#include "base/Errors.h"

#include <algorithm>

// A connection string is read twice before a value reaches the server: by unixODBC, for
// Driver/DSN (it takes the LAST Driver= it finds, so a value that smuggled one in would
// choose the library to load), then by the driver, whose rules differ from unixODBC's and
// from each other's. The rules below that are not plain ODBC are those of unixODBC 2.3.11,
// FreeTDS 1.3.17 and psqlODBC 13.02 as they behave. Driver= always comes first: where
// unixODBC stops reading early (after a FreeTDS value, see FreeTdsValue) it has it already.
// Everything below works in UTF-8: the public functions convert Windows-1251 settings and
// texts at their door. Only ASCII delimiters are looked for, so nothing else changes.

namespace mirovar {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    return Lower(text).find(Lower(part)) != std::string::npos;
}

// One "*" per character of UTF-8 text.
std::string Mask(std::string_view password) {
    return std::string(static_cast<std::size_t>(std::count_if(
                           password.begin(), password.end(),
                           [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; })),
                       '*');
}

bool IsPort(std::string_view s) {
    if (s.empty() || s.size() > 5) return false;
    if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    const int port = std::stoi(std::string(s));
    return port >= 1 && port <= 65535;
}

[[noreturn]] void FailPort(std::string_view port) {
    FailW(Utf8ToWin1251("Неверный номер порта в имени сервера: \"") + Utf8ToWin1251Lossy(port) +
          "\"");
}

// ----- OLE DB text -----

struct TOleDbPair {
    std::string Keyword; // lower case
    std::string Value;
    std::size_t ValueBegin = 0, ValueEnd = 0; // the value as written, quotes included
};

// Messages never quote the text: it may hold a password.
std::vector<TOleDbPair> ReadOleDb(std::string_view text) {
    std::vector<TOleDbPair> pairs;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (IsBlank(text[i]) || text[i] == ';') {
            ++i;
            continue;
        }
        TOleDbPair pair;
        std::string keyword;
        for (;; ++i) {
            if (i == n || text[i] == ';') Fail("Строка соединения: в параметре нет знака \"=\"");
            if (text[i] == '=') {
                if (i + 1 < n && text[i + 1] == '=') {
                    keyword += '=';
                    ++i;
                    continue;
                }
                break;
            }
            keyword += text[i];
        }
        pair.Keyword = Lower(Trim(keyword));
        if (pair.Keyword.empty()) Fail("Строка соединения: у значения нет имени параметра");
        ++i;
        while (i < n && IsBlank(text[i]))
            ++i;
        pair.ValueBegin = i;
        if (i < n && (text[i] == '"' || text[i] == '\'')) {
            const char quote = text[i++];
            for (;; ++i) {
                if (i == n) Fail("Строка соединения: не закрыта кавычка в значении параметра");
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        pair.Value += quote;
                        ++i;
                        continue;
                    }
                    break;
                }
                pair.Value += text[i];
            }
            pair.ValueEnd = ++i;
            while (i < n && IsBlank(text[i]))
                ++i;
            if (i < n && text[i] != ';')
                Fail("Строка соединения: после закрывающей кавычки ожидается \";\"");
        } else {
            const std::size_t end = std::min(text.find(';', i), n);
            const std::string_view value = Trim(text.substr(i, end - i));
            pair.Value = value;
            pair.ValueEnd = i + value.size();
            i = end;
        }
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// A value that ReadOleDb reads back unchanged: quoted when it holds ";", has a blank at an
// end, or begins with a quote or with "=" (which would read as "==" in the keyword).
std::string OleDbValue(std::string_view value) {
    const bool plain =
        value.find(';') == std::string_view::npos && Trim(value) == value &&
        (value.empty() || std::string_view("\"'=").find(value.front()) == std::string_view::npos);
    if (plain) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// ----- ODBC text, read as unixODBC reads it -----

struct TOdbcPair {
    std::string Keyword; // lower case
    std::string Value;
    std::size_t ValueBegin = 0, ValueEnd = 0;
    bool Braced = false;
};

std::vector<TOdbcPair> ReadOdbc(std::string_view text) {
    std::vector<TOdbcPair> pairs;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t eq = text.find('=', i);
        const std::size_t semi = text.find(';', i);
        if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
            if (semi == std::string_view::npos) break;
            i = semi + 1;
            continue;
        }
        TOdbcPair pair;
        pair.Keyword = Lower(Trim(text.substr(i, eq - i)));
        i = eq + 1;
        pair.ValueBegin = i;
        if (i < n && text[i] == '{') {
            pair.Braced = true;
            for (++i; i < n; ++i) {
                if (text[i] == '}') {
                    if (i + 1 < n && text[i + 1] == '}') {
                        pair.Value += '}';
                        ++i;
                        continue;
                    }
                    break;
                }
                pair.Value += text[i];
            }
            pair.ValueEnd = std::min(i + 1, n);
            i = std::min(text.find(';', pair.ValueEnd), n);
        } else {
            i = std::min(text.find(';', i), n);
            pair.Value = text.substr(pair.ValueBegin, i - pair.ValueBegin);
            pair.ValueEnd = i;
        }
        if (i < n) ++i;
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

std::string OdbcDriverName(std::string_view odbc) {
    std::string driver;
    for (const TOdbcPair& pair : ReadOdbc(odbc))
        if (pair.Keyword == "driver") driver = pair.Value;
    return driver;
}

// Begins with "Driver=" or "DSN=" (blanks and letter case aside).
bool IsOdbcText(std::string_view text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string keyword = Lower(Trim(text.substr(0, eq)));
    return keyword == "driver" || keyword == "dsn";
}

bool IsFreeTds(std::string_view driverName, const TOdbcDrivers& drivers) {
    return ContainsNoCase(driverName, "freetds") ||
           (!drivers.SqlServerIsMicrosoft && SameAsciiNoCase(driverName, drivers.SqlServer));
}

// FreeTDS reads a braced value up to the first "};" and unescapes nothing ("}}" stays two
// characters), and at the very end of the string it keeps the closing brace as part of
// the value. So: braces without doubling, only when needed, and never on the last pair
// (the caller ends the string with ClientCharset). unixODBC ends such a value at its first
// "}" and stops reading there unless a ";" follows, possibly after blanks: a value with ";"
// after a "}" can therefore not be given at all, to either reader.
std::string FreeTdsValue(std::string_view value, const char* whatUtf8) {
    if (value.find(';') == std::string_view::npos && (value.empty() || value.front() != '{'))
        return std::string(value);
    const std::size_t brace = value.find('}');
    if (brace != std::string_view::npos && value.find(';', brace) != std::string_view::npos)
        FailW(Utf8ToWin1251(std::string("Драйвер FreeTDS не может принять ") + whatUtf8 +
                            ", в котором после \"}\" стоит \";\""));
    return "{" + std::string(value) + "}";
}

// libpq's conninfo quoting, for psqlODBC's pqopt.
std::string LibpqValue(std::string_view value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// ----- server addresses -----

struct TSqlServerAddress {
    std::string Prefix; // "tcp:" as typed, or empty
    std::string Host;   // (local), "." and "" already the local machine
    std::string Rest;   // "\instance" and/or ",port" as typed
    std::string Instance;
    std::string Port;
    bool HasPort = false;
};

TSqlServerAddress ParseSqlServerAddress(std::string_view text) {
    TSqlServerAddress a;
    std::string_view s = Trim(text);
    if (s.size() >= 4 && SameAsciiNoCase(s.substr(0, 4), "tcp:")) {
        a.Prefix = s.substr(0, 4);
        s.remove_prefix(4);
    }
    const std::size_t hostEnd = std::min(s.find_first_of("\\,"), s.size());
    const std::string_view host = Trim(s.substr(0, hostEnd));
    a.Rest = s.substr(hostEnd);
    // Shared memory, which these names mean on Windows, does not exist here: TCP to this
    // machine is the nearest thing.
    a.Host = (host.empty() || host == "." || SameAsciiNoCase(host, "(local)")) ? "localhost"
                                                                               : std::string(host);
    std::string_view rest = a.Rest;
    const std::size_t comma = rest.rfind(',');
    if (comma != std::string_view::npos) {
        a.HasPort = true;
        a.Port = Trim(rest.substr(comma + 1));
        rest = rest.substr(0, comma);
    }
    if (!rest.empty() && rest.front() == '\\') a.Instance = Trim(rest.substr(1));
    return a;
}

struct TPgAddress {
    std::string Host;
    std::string Port;
    bool HasPort = false;
};

TPgAddress ParsePgAddress(std::string_view text) {
    TPgAddress a;
    const std::string_view s = Trim(text);
    std::size_t split = std::string_view::npos;
    std::size_t hostBegin = 0, hostEnd = std::string_view::npos;
    if (!s.empty() && s.front() == '[' && s.find(']') != std::string_view::npos) {
        // [IPv6 address]:port
        hostBegin = 1;
        hostEnd = s.find(']');
        if (hostEnd + 1 < s.size() && (s[hostEnd + 1] == ':' || s[hostEnd + 1] == ','))
            split = hostEnd + 1;
    } else if (s.find(',') != std::string_view::npos) {
        split = s.rfind(',');
    } else if (std::count(s.begin(), s.end(), ':') == 1) {
        // More colons than one: an IPv6 address without a port.
        split = s.find(':');
    }
    if (hostEnd == std::string_view::npos) hostEnd = std::min(split, s.size());
    a.Host = Trim(s.substr(hostBegin, hostEnd - hostBegin));
    if (split != std::string_view::npos) {
        a.HasPort = true;
        a.Port = Trim(s.substr(split + 1));
    }
    return a;
}

// ----- the ODBC connection strings built from settings -----

// A value in ODBC braces, every "}" doubled.
std::string Braced(std::string_view name) {
    std::string out = "{";
    for (char c : name) {
        if (c == '}') out += '}';
        out += c;
    }
    return out + "}";
}

// `password`: the value to write after PWD=, already encoded (or the mask, for display).
// `strict`: fail on what cannot be connected to; off for the text the window shows, which is
// rebuilt at every key press.
std::string SqlServerOdbc(const TConnectionSettings& settings, const TOdbcDrivers& drivers,
                          const std::string& password, bool strict) {
    const TSqlServerAddress a = ParseSqlServerAddress(settings.Server);
    if (strict && a.HasPort && !IsPort(a.Port)) FailPort(a.Port);
    std::string out = "Driver=" + Braced(drivers.SqlServer);
    if (drivers.SqlServerIsMicrosoft) {
        // Microsoft's driver knows every Data Source form itself and reads braces the ODBC way.
        out += ";Server=" + OdbcValue(a.Prefix + a.Host + a.Rest);
        if (!settings.Database.empty()) out += ";Database=" + OdbcValue(settings.Database);
        if (settings.Trusted)
            out += ";Trusted_Connection=Yes";
        else
            out += ";UID=" + OdbcValue(settings.User) + ";PWD=" + password;
        return out;
    }
    // FreeTDS understands neither "tcp:" nor an instance together with a port (it refuses
    // both at once; SQL Server's own clients let the port win, and so do we). Server= is a
    // host name only; a freetds.conf section is named by Servername=.
    const bool section =
        !a.HasPort && a.Instance.empty() &&
        std::any_of(drivers.FreeTdsServers.begin(), drivers.FreeTdsServers.end(),
                    [&](const std::string& name) { return SameAsciiNoCase(name, a.Host); });
    const std::string server =
        (a.HasPort || a.Instance.empty()) ? a.Host : a.Host + "\\" + a.Instance;
    out += (section ? ";Servername=" : ";Server=") + FreeTdsValue(server, "имя сервера");
    if (a.HasPort) out += ";Port=" + FreeTdsValue(a.Port, "номер порта");
    if (!settings.Database.empty())
        out += ";Database=" + FreeTdsValue(settings.Database, "имя базы данных");
    if (settings.Trusted)
        out += ";Trusted_Connection=Yes"; // GSSAPI (Kerberos) with the SPN MSSQLSvc/host:port
    else
        out += ";UID=" + FreeTdsValue(settings.User, "имя пользователя") + ";PWD=" + password;
    // The version fixed: left to choose, FreeTDS answers a login timeout by trying the Sybase
    // protocol, and then again and again. A server older than 2012 answers with its own.
    // ClientCharset last, so that no braced value ends the string.
    return out + ";TDS_Version=7.4;ClientCharset=UTF-8";
}

std::string PostgreSQLOdbc(const TConnectionSettings& settings, const TOdbcDrivers& drivers,
                           const std::string& password, bool strict) {
    const TPgAddress a = ParsePgAddress(settings.Server);
    if (strict && a.HasPort && !IsPort(a.Port)) FailPort(a.Port);
    std::string out = "Driver=" + Braced(drivers.PostgreSQL);
    std::string pqopt;
    // psqlODBC takes braces off PWD and pqopt only: a braced Server, Port, Database or UID
    // keeps its braces as part of the value (Database={ab} opens the database "{ab}").
    // Values that need braces go to libpq through pqopt instead, quoted its way; psqlODBC
    // refuses a key given both ways, so each goes one way only. Blanks, quotes, "=", "}"
    // and backslashes are taken as they stand.
    const auto add = [&](const char* keyword, const char* libpqKeyword, const std::string& v) {
        if (v.find(';') == std::string::npos && (v.empty() || v.front() != '{')) {
            out += std::string(";") + keyword + "=" + v;
        } else {
            if (!pqopt.empty()) pqopt += ' ';
            pqopt += std::string(libpqKeyword) + "=" + LibpqValue(v);
        }
    };
    if (!a.Host.empty()) add("Server", "host", a.Host);
    if (a.HasPort) add("Port", "port", a.Port);
    if (!settings.Database.empty()) add("Database", "dbname", settings.Database);
    // Without UID and PWD libpq logs in as the system user, by GSSAPI when the server asks.
    if (!settings.Trusted) {
        add("UID", "user", settings.User);
        out += ";PWD=" + password;
    }
    if (!pqopt.empty()) out += ";pqopt=" + OdbcValue(pqopt);
    return out;
}

// The data source that the server box names, if it names one as it stands (for Microsoft
// SQL Server, one that is no freetds.conf server).
const std::string* DataSourceOf(const TConnectionSettings& settings, const TOdbcDrivers& drivers) {
    const std::string_view server = Trim(settings.Server);
    const auto same = [&](const std::string& name) { return SameAsciiNoCase(name, server); };
    if (server.empty() ||
        (settings.Kind == TServerKind::MSSQL &&
         std::any_of(drivers.FreeTdsServers.begin(), drivers.FreeTdsServers.end(), same)))
        return nullptr;
    const auto found = std::find_if(drivers.DataSources.begin(), drivers.DataSources.end(), same);
    return found == drivers.DataSources.end() ? nullptr : &*found;
}

// The driver of a data source is not known here: its values go in standard ODBC braces.
std::string DataSourceOdbc(const std::string& dsn, const TConnectionSettings& settings,
                           const std::string& password) {
    std::string out = "DSN=" + OdbcValue(dsn);
    if (!settings.Database.empty()) out += ";Database=" + OdbcValue(settings.Database);
    if (settings.Trusted)
        out += ";Trusted_Connection=Yes";
    else
        out += ";UID=" + OdbcValue(settings.User) + ";PWD=" + password;
    return out;
}

std::string OdbcFromSettings(const TConnectionSettings& settings, const TOdbcDrivers& drivers,
                             const std::string& password, bool strict) {
    if (const std::string* dsn = DataSourceOf(settings, drivers))
        return DataSourceOdbc(*dsn, settings, password);
    return settings.Kind == TServerKind::PostgreSQL
               ? PostgreSQLOdbc(settings, drivers, password, strict)
               : SqlServerOdbc(settings, drivers, password, strict);
}

std::string EncodedPassword(const TConnectionSettings& settings, const TOdbcDrivers& drivers) {
    if (settings.Trusted) return {};
    if (DataSourceOf(settings, drivers) && settings.Kind == TServerKind::MSSQL)
        return OdbcValue(settings.Password);
    if (settings.Kind == TServerKind::MSSQL && !drivers.SqlServerIsMicrosoft)
        return FreeTdsValue(settings.Password, "пароль");
    // psqlODBC URL-decodes a PWD without braces ("a+b" reads "a b") and unescapes a braced
    // one properly.
    if (settings.Kind == TServerKind::PostgreSQL) return Braced(settings.Password);
    return OdbcValue(settings.Password);
}

// The settings an OLE DB text describes. The last of a repeated keyword counts.
TConnectionSettings SettingsOfOleDb(std::string_view text) {
    TConnectionSettings s;
    s.Kind = TServerKind::MSSQL;
    s.Utf8 = true;
    for (const TOleDbPair& p : ReadOleDb(text)) {
        const std::string& k = p.Keyword;
        if (k == "provider") {
            s.Kind = (ContainsNoCase(p.Value, "postgre") || ContainsNoCase(p.Value, "pgnp"))
                         ? TServerKind::PostgreSQL
                         : TServerKind::MSSQL;
        } else if (k == "data source" || k == "server" || k == "address" || k == "addr" ||
                   k == "network address") {
            s.Server = p.Value;
        } else if (k == "initial catalog" || k == "database") {
            s.Database = p.Value;
        } else if (k == "user id" || k == "uid" || k == "user") {
            s.User = p.Value;
        } else if (k == "password" || k == "pwd") {
            s.Password = p.Value;
        } else if (k == "integrated security" || k == "trusted_connection") {
            const std::string v = Lower(p.Value);
            s.Trusted = v == "sspi" || v == "true" || v == "yes";
        }
    }
    return s;
}

std::string Shown(const TConnectionSettings& settings, const TOdbcDrivers& drivers) {
    const std::string mask = Mask(settings.Password);
    if (settings.Kind == TServerKind::PostgreSQL)
        return OdbcFromSettings(settings, drivers, mask, false);
    std::string text = settings.Trusted
                           ? "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security "
                             "Info=False;;Initial Catalog=\""
                           : "Provider=SQLOLEDB.1;Password=" + mask +
                                 ";Persist Security Info=True;User ID=" + settings.User +
                                 ";Initial Catalog=\"";
    return text + settings.Database + "\";Data Source=" + settings.Server;
}

std::string InEffect(std::string_view shown, const TConnectionSettings& settings,
                     const TOdbcDrivers& drivers) {
    const std::string mask = Mask(settings.Password);
    std::string text(shown);
    if (IsOdbcText(shown)) {
        const bool freeTds = IsFreeTds(OdbcDriverName(shown), drivers);
        const bool postgres = KindOfOdbcConnectionString(shown, drivers) == TServerKind::PostgreSQL;
        const std::vector<TOdbcPair> pairs = ReadOdbc(shown);
        for (auto p = pairs.rbegin(); p != pairs.rend(); ++p) {
            if (p->Keyword != "pwd" || p->Braced ||
                Trim(shown.substr(p->ValueBegin, p->ValueEnd - p->ValueBegin)) != mask)
                continue;
            std::string value = freeTds    ? FreeTdsValue(settings.Password, "пароль")
                                : postgres ? Braced(settings.Password)
                                           : OdbcValue(settings.Password);
            if (freeTds && p->ValueEnd == shown.size() && value.front() == '{') value += ';';
            text.replace(p->ValueBegin, p->ValueEnd - p->ValueBegin, value);
        }
        return text;
    }
    std::vector<TOleDbPair> pairs;
    try {
        pairs = ReadOleDb(shown);
    } catch (const EMirovarError&) {
        return text; // nothing can be restored in it; reading it for real reports the fault
    }
    for (auto p = pairs.rbegin(); p != pairs.rend(); ++p)
        if ((p->Keyword == "password" || p->Keyword == "pwd") &&
            shown.substr(p->ValueBegin, p->ValueEnd - p->ValueBegin) == mask)
            text.replace(p->ValueBegin, p->ValueEnd - p->ValueBegin, OleDbValue(settings.Password));
    return text;
}

// A hand-typed text for FreeTDS with the protocol version fixed (see SqlServerOdbc).
std::string WithTdsVersion(std::string text, const TOdbcDrivers& drivers) {
    if (!IsFreeTds(OdbcDriverName(text), drivers)) return text;
    for (const TOdbcPair& pair : ReadOdbc(text))
        if (pair.Keyword == "tds_version") return text;
    while (!text.empty() && IsBlank(text.back()))
        text.pop_back();
    return text + (text.empty() || text.back() == ';' ? "" : ";") + "TDS_Version=7.4";
}

std::string ToOdbc(std::string_view shown, const TConnectionSettings& settings,
                   const TOdbcDrivers& drivers) {
    if (shown == Shown(settings, drivers))
        return OdbcFromSettings(settings, drivers, EncodedPassword(settings, drivers), true);
    const std::string inEffect = InEffect(shown, settings, drivers);
    if (IsOdbcText(shown)) return WithTdsVersion(inEffect, drivers);
    const TConnectionSettings parsed = SettingsOfOleDb(inEffect);
    return OdbcFromSettings(parsed, drivers, EncodedPassword(parsed, drivers), true);
}

// The settings with their texts in UTF-8.
TConnectionSettings InUtf8(TConnectionSettings settings) {
    if (settings.Utf8) return settings;
    for (std::string* text :
         {&settings.Server, &settings.Database, &settings.User, &settings.Password})
        *text = Win1251ToUtf8(*text);
    settings.Utf8 = true;
    return settings;
}

// The names of drivers, freetds.conf sections and data sources are Windows-1251 in the core.
TOdbcDrivers InUtf8(TOdbcDrivers drivers) {
    drivers.SqlServer = Win1251ToUtf8(drivers.SqlServer);
    drivers.PostgreSQL = Win1251ToUtf8(drivers.PostgreSQL);
    for (std::vector<std::string>* names : {&drivers.FreeTdsServers, &drivers.DataSources})
        for (std::string& name : *names)
            name = Win1251ToUtf8(name);
    return drivers;
}

// A text shown for `settings`, in UTF-8, and back.
std::string TextInUtf8(std::string_view text, const TConnectionSettings& settings) {
    return settings.Utf8 ? std::string(text) : Win1251ToUtf8(text);
}
std::string TextAsShown(const std::string& utf8, const TConnectionSettings& settings) {
    // Made of Windows-1251 texts and ASCII: converted back whole.
    return settings.Utf8 ? utf8 : Utf8ToWin1251(utf8);
}

} // namespace

std::string OdbcValue(std::string_view value) {
    const bool plain = value.find_first_of(";{}") == std::string_view::npos && Trim(value) == value;
    if (plain) return std::string(value);
    return Braced(value);
}

std::string BuildConnectionString(const TConnectionSettings& settings,
                                  const TOdbcDrivers& drivers) {
    return TextAsShown(Shown(InUtf8(settings), InUtf8(drivers)), settings);
}

std::string ConnectionStringInEffect(std::string_view shown, const TConnectionSettings& settings,
                                     const TOdbcDrivers& drivers) {
    return TextAsShown(InEffect(TextInUtf8(shown, settings), InUtf8(settings), InUtf8(drivers)),
                       settings);
}

std::string ToOdbcConnectionString(std::string_view shown, const TConnectionSettings& settings,
                                   const TOdbcDrivers& drivers) {
    if (settings.Utf8)
        for (const std::string_view text :
             {shown, std::string_view(settings.Server), std::string_view(settings.Database),
              std::string_view(settings.User), std::string_view(settings.Password)})
            if (!IsUtf8(text)) Fail("Параметры соединения не в кодировке UTF-8");
    std::string odbc = ToOdbc(TextInUtf8(shown, settings), InUtf8(settings), InUtf8(drivers));
    if (odbc.find('\0') != std::string::npos)
        Fail("Параметры соединения не могут содержать нулевой символ");
    return odbc;
}

TServerKind KindOfOdbcConnectionString(std::string_view odbc, const TOdbcDrivers& drivers) {
    const std::string driver = OdbcDriverName(odbc);
    const bool postgres = (!driver.empty() && SameAsciiNoCase(driver, drivers.PostgreSQL)) ||
                          ContainsNoCase(driver, "postgres") || ContainsNoCase(driver, "psqlodbc");
    return postgres ? TServerKind::PostgreSQL : TServerKind::MSSQL;
}

std::vector<std::string> OdbcAttributeValues(std::string_view odbc, std::string_view keyword) {
    std::vector<std::string> values;
    for (TOdbcPair& pair : ReadOdbc(odbc))
        if (pair.Keyword == Lower(keyword)) values.push_back(std::move(pair.Value));
    return values;
}

std::vector<std::pair<std::string, std::string>> ParseOleDbConnectionString(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    for (TOleDbPair& p : ReadOleDb(text))
        out.emplace_back(std::move(p.Keyword), std::move(p.Value));
    return out;
}

TConnectionSettings ServerCatalogSettings(TConnectionSettings settings) {
    settings.Database = settings.Kind == TServerKind::PostgreSQL ? "postgres" : "master";
    return settings;
}

} // namespace mirovar
