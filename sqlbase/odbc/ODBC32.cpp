/*
 * Finds the ODBC driver manager at run time, converts text to and from its UTF-16, and gathers the
 * drivers, servers and data sources a user can choose from. Api() fills one static table of entry
 * points; the functions that list over ODBC ask it first, give an empty or false result when it
 * returns nullptr, and otherwise work on a short-lived TEnvironment. Configuration files take
 * another path: ReadTexts loads them, IniSections splits them, and FreeTdsServers or PgServices
 * picks out the entries. ServerPickerEntries joins the two, asking the network first and falling
 * back on what is configured.
 */
#include "sqlbase/odbc/ODBC32.h"

#include "sqlbase/odbc/OdbcApi.h"

#include "base/Encoding.h"
#include "base/Errors.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

namespace mirovar {

namespace odbc {

namespace {

// unixODBC's driver manager: the versioned name first, as installed by libodbc2.
constexpr const char* kLibraries[] = {"libodbc.so.2", "libodbc.so"};

// F is deduced from the field passed in, so the untyped address is cast to that entry point's own
// signature. A missing symbol leaves the field null and gives false.
template <class F> bool Lookup(void* library, const char* name, F& target) {
    void* symbol = ::dlsym(library, name);
    target = reinterpret_cast<F>(symbol);
    return symbol != nullptr;
}

// Keeps the first library that opens, then fills the table through a chain of && that stops at the
// first missing symbol. After a false result the table may be partly filled, so the caller must
// not use it.
bool Load(TApi& api) {
    void* library = nullptr;
    // RTLD_NOW makes a library with unresolved symbols fail here instead of at some later call;
    // RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded afterwards.
    for (const char* name : kLibraries)
        if ((library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
    if (!library) return false;
    const bool all = Lookup(library, "SQLAllocHandle", api.AllocHandle) &&
                     Lookup(library, "SQLFreeHandle", api.FreeHandle) &&
                     Lookup(library, "SQLSetEnvAttr", api.SetEnvAttr) &&
                     Lookup(library, "SQLSetConnectAttr", api.SetConnectAttr) &&
                     Lookup(library, "SQLBrowseConnect", api.BrowseConnect) &&
                     Lookup(library, "SQLDriverConnectW", api.DriverConnectW) &&
                     Lookup(library, "SQLDisconnect", api.Disconnect) &&
                     Lookup(library, "SQLGetDiagRecW", api.GetDiagRecW) &&
                     Lookup(library, "SQLGetInfoW", api.GetInfoW) &&
                     Lookup(library, "SQLPrepareW", api.PrepareW) &&
                     Lookup(library, "SQLBindParameter", api.BindParameter) &&
                     Lookup(library, "SQLExecute", api.Execute) &&
                     Lookup(library, "SQLFetch", api.Fetch) &&
                     Lookup(library, "SQLGetData", api.GetData) &&
                     Lookup(library, "SQLNumResultCols", api.NumResultCols) &&
                     Lookup(library, "SQLDescribeColW", api.DescribeColW) &&
                     Lookup(library, "SQLFreeStmt", api.FreeStmt) &&
                     Lookup(library, "SQLSetStmtAttr", api.SetStmtAttr) &&
                     Lookup(library, "SQLDrivers", api.Drivers) &&
                     Lookup(library, "SQLDataSources", api.DataSources) &&
                     Lookup(library, "SQLEndTran", api.EndTran);
    // One missing entry point rejects the whole library, so code that holds a TApi can call its
    // fields without testing them for null.
    if (!all) {
        ::dlclose(library);
        return false;
    }
    return true; // kept loaded for the rest of the run
}

// An environment handle of ODBC 3, released with the object.
class TEnvironment {
public:
    // The version has to be declared before the environment is used for anything else. If either
    // step fails the handle ends up null, which callers test through Get(); a failure is not
    // thrown.
    explicit TEnvironment(const TApi& api) : api_(api) {
        if (!Succeeded(api_.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
            env_ = SQL_NULL_HENV;
            return;
        }
        if (!Succeeded(api_.SetEnvAttr(env_, SQL_ATTR_ODBC_VERSION,
                                       reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0))) {
            api_.FreeHandle(SQL_HANDLE_ENV, env_);
            env_ = SQL_NULL_HENV;
        }
    }
    ~TEnvironment() {
        if (env_) api_.FreeHandle(SQL_HANDLE_ENV, env_);
    }
    // A copy would free the same handle a second time.
    TEnvironment(const TEnvironment&) = delete;
    TEnvironment& operator=(const TEnvironment&) = delete;
    SQLHENV Get() const { return env_; }

private:
    // Held by reference, so the table must outlive this object; the static one behind Api() does.
    const TApi& api_;
    SQLHENV env_ = SQL_NULL_HENV;
};

// Names listed by SQLDrivers or SQLDataSources, from `first` on; with `details`, what each
// came with (a data source's driver).
template <class F>
void ListNames(SQLHENV env, SQLUSMALLINT first, F call, std::vector<std::string>& out,
               std::vector<std::string>* details = nullptr) {
    // The loop ends at the first call that does not succeed, so the end of the list and an error
    // look the same to the caller. Results are appended, which lets two runs fill one vector.
    SQLCHAR name[512];
    SQLCHAR attributes[2048];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = first;
    // A name longer than its buffer comes back cut, with SQL_SUCCESS_WITH_INFO, and is still
    // listed in that form.
    while (Succeeded(call(env, direction, name, sizeof name, &nameLength, attributes,
                          sizeof attributes, &attributesLength))) {
        // Both vectors grow in step, so details[i] belongs to out[i] as long as they started with
        // equal sizes.
        out.push_back(Utf8ToWin1251Lossy(reinterpret_cast<const char*>(name)));
        if (details)
            details->push_back(Utf8ToWin1251Lossy(reinterpret_cast<const char*>(attributes)));
        direction = SQL_FETCH_NEXT;
    }
}

} // namespace

// The table is static, so the pointer handed out stays valid. Only success is remembered: after a
// failure `loaded` is still false and the next call runs Load again.
const TApi* Api() {
    static TApi api{};
    static bool loaded = false;
    if (!loaded) loaded = Load(api);
    return loaded ? &api : nullptr;
}

namespace {

// One code point of well-formed UTF-8 at text[i], i moved past it; nothing when the bytes
// there are no such sequence (overlong forms and surrogates included).
std::optional<char32_t> NextUtf8(std::string_view text, std::size_t& i) {
    // The cast keeps bytes from 0x80 up from turning negative where char is signed, which would
    // spoil the mask tests below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t extra = 0;
    // `minimum` is the smallest code point that needs a sequence of this length. C0 AF, for
    // example, decodes to 0x2F, below 0x80, and is refused as overlong.
    char32_t cp = 0, minimum = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07u, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    // The lead byte and `extra` more must remain: with two bytes left and extra = 2, the test 2 <=
    // 2 refuses before anything is read past the end.
    if (text.size() - i <= extra) return std::nullopt;
    for (std::size_t k = 1; k <= extra; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: D0 96 starts with cp = 0x10 and ends as (0x10 <<
        // 6) | 0x16 = 0x416.
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    // The position moves only on success; a refused sequence leaves i at its lead byte.
    i += extra + 1;
    return cp;
}

} // namespace

// Windows-1251 gives one unit per byte. UTF-8 is decoded one code point at a time, and the first
// malformed sequence throws, so no partly converted text is returned.
std::u16string ToUtf16(std::string_view text, TEncoding encoding) {
    std::u16string out;
    // Enough for either encoding: a character takes at least as many bytes in UTF-8 as units in
    // UTF-16, a surrogate pair coming from four bytes.
    out.reserve(text.size());
    if (encoding == TEncoding::Win1251) {
        for (const char c : text)
            out.push_back(static_cast<char16_t>(Win1251ToCodePoint(static_cast<unsigned char>(c))));
        return out;
    }
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<char32_t> cp = NextUtf8(text, i);
        if (!cp) Fail("Текст для драйвера ODBC не в кодировке UTF-8");
        if (*cp < 0x10000) {
            out.push_back(static_cast<char16_t>(*cp));
        } else {
            // Above U+FFFF the code point is split into a pair: U+1F600 less 0x10000 is 0xF600,
            // whose upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((*cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((*cp - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

// `length` counts UTF-16 units, and no terminator is looked for. `exact` is cleared but not set
// here, so the caller must make it true beforehand.
std::string FromUtf16(const SQLWCHAR* text, std::size_t length, TEncoding encoding, bool* exact) {
    std::string out;
    out.reserve(length);
    const auto lost = [&] {
        if (exact) *exact = false;
    };
    for (std::size_t i = 0; i < length; ++i) {
        char32_t cp = text[i];
        const bool high = cp >= 0xD800 && cp <= 0xDBFF;
        if (high && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The increment steps
            // over the low half, which the loop would otherwise meet as a stray surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00u);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            lost(); // half of a pair: no character at all
            cp = encoding == TEncoding::Utf8 ? 0xFFFD : '?';
        }
        if (encoding == TEncoding::Utf8) {
            AppendUtf8(out, cp);
        } else {
            const char c = CodePointToWin1251(cp);
            // A "?" that comes back for another character marks a loss, while a "?" in the source
            // text does not. A stray surrogate was turned into "?" and reported above.
            if (c == '?' && cp != '?') lost();
            out.push_back(c);
        }
    }
    return out;
}

} // namespace odbc

bool OdbcAvailable() {
    return odbc::Api() != nullptr;
}

std::string OdbcUnavailableMessage() {
    return Utf8ToWin1251("Не найден диспетчер драйверов ODBC (libodbc.so.2): установите пакет "
                         "libodbc2 (или unixodbc)");
}

// An empty list can mean no driver manager, no usable environment or no drivers; the three are not
// told apart.
std::vector<std::string> InstalledOdbcDrivers() {
    std::vector<std::string> drivers;
    const odbc::TApi* api = odbc::Api();
    if (!api) return drivers;
    odbc::TEnvironment env(*api);
    if (!env.Get()) return drivers;
    odbc::ListNames(env.Get(), SQL_FETCH_FIRST, api->Drivers, drivers);
    return drivers;
}

// Works on the given names alone, without calling ODBC. A field for which nothing suitable is
// found keeps the default that TOdbcDrivers gives it.
TOdbcDrivers ChooseOdbcDrivers(const std::vector<std::string>& installed) {
    TOdbcDrivers drivers;
    // Microsoft's driver, the newest version first: users who installed it prefer it.
    std::vector<std::string> microsoft;
    // rfind with position 0 tests how the name starts, so a driver that merely mentions "for SQL
    // Server" further on is not taken for Microsoft's.
    for (const std::string& name : installed)
        if (name.find("for SQL Server") != std::string::npos && name.rfind("ODBC Driver", 0) == 0)
            microsoft.push_back(name);
    // Text order decides: "ODBC Driver 17 for SQL Server" sorts before "ODBC Driver 18 for SQL
    // Server", so back() is the latter.
    std::sort(microsoft.begin(), microsoft.end());
    if (!microsoft.empty()) {
        drivers.SqlServer = microsoft.back();
        drivers.SqlServerIsMicrosoft = true;
    }
    const bool unicodePg =
        std::find(installed.begin(), installed.end(), "PostgreSQL Unicode") != installed.end();
    // With "PostgreSQL Unicode" installed the field is left as it is. Otherwise the first name, in
    // the given order, that mentions PostgreSQL but not ANSI is taken.
    if (!unicodePg)
        for (const std::string& name : installed)
            if (name.find("PostgreSQL") != std::string::npos &&
                name.find("ANSI") == std::string::npos) {
                drivers.PostgreSQL = name;
                break;
            }
    return drivers;
}

namespace {

// User sources come before system ones, and a name present in both is listed twice. With
// `drivers`, entry i there is the driver of source i, because both listings append to the same two
// vectors.
std::vector<std::string> OdbcDataSources(std::vector<std::string>* drivers = nullptr) {
    std::vector<std::string> sources;
    const odbc::TApi* api = odbc::Api();
    if (!api) return sources;
    odbc::TEnvironment env(*api);
    if (!env.Get()) return sources;
    odbc::ListNames(env.Get(), SQL_FETCH_FIRST_USER, api->DataSources, sources, drivers);
    odbc::ListNames(env.Get(), SQL_FETCH_FIRST_SYSTEM, api->DataSources, sources, drivers);
    return sources;
}

// A file that cannot be opened is skipped silently, so the result may be shorter than `paths`. The
// order is kept, and PgServices depends on it for precedence.
std::vector<std::string> ReadTexts(const std::vector<std::string>& paths) {
    std::vector<std::string> texts;
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (in)
            texts.emplace_back(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
    }
    return texts;
}

// The result is a view into `s` and must be copied to outlive it. A carriage return counts as a
// blank, so files with CRLF line ends read the same: "  a b\r" gives b = 2, e = 4 and thus "a b".
std::string_view TrimBlanks(std::string_view s) {
    const std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const std::size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The sections of an INI-style text (freetds.conf, pg_service.conf), each with its
// "key = value" lines, keys in lower case; comments start with "#" or ";".
struct TIniSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Values;
    // The first line with the key wins. A missing key reads as empty text, just like a key without
    // a value; `key` itself must be given in lower case to match.
    std::string Value(std::string_view key) const {
        for (const auto& [k, v] : Values)
            if (k == key) return v;
        return {};
    }
};

std::vector<TIniSection> IniSections(const std::string& text) {
    std::vector<TIniSection> sections;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string_view t = TrimBlanks(line);
        // A comment sign counts only at the start of a line; one that follows a value stays part
        // of that value.
        if (t.empty() || t.front() == '#' || t.front() == ';') continue;
        // A line of one character cannot be both brackets, so size() - 2 does not wrap below zero.
        if (t.front() == '[' && t.back() == ']') {
            const std::string_view name = TrimBlanks(t.substr(1, t.size() - 2));
            if (!name.empty()) sections.push_back({std::string(name), {}});
            continue;
        }
        const std::size_t eq = t.find('=');
        // Lines ahead of the first section have nowhere to go and are dropped, as are lines
        // without "=".
        if (sections.empty() || eq == std::string_view::npos) continue;
        // The split is at the first "=": "Host = a=b" gives the key "host" and the value "a=b".
        std::string key(TrimBlanks(t.substr(0, eq)));
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        sections.back().Values.emplace_back(std::move(key),
                                            std::string(TrimBlanks(t.substr(eq + 1))));
    }
    return sections;
}

// A data source may name its driver by description or by library file, so both spellings are
// looked for. Case matters.
bool IsPostgreSQLDriver(std::string_view driver) {
    return driver.find("PostgreSQL") != std::string_view::npos ||
           driver.find("psqlodbc") != std::string_view::npos;
}

// The ODBC data sources of one kind of server, by their drivers.
std::vector<std::string> OdbcDataSourcesOf(TServerKind kind) {
    std::vector<std::string> drivers;
    const std::vector<std::string> sources = OdbcDataSources(&drivers);
    std::vector<std::string> of;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const bool postgres = i < drivers.size() && IsPostgreSQLDriver(drivers[i]);
        // The comparison serves both ways: PostgreSQL takes the sources whose driver matched, and
        // another kind takes all the rest, whatever their drivers are.
        if (postgres == (kind == TServerKind::PostgreSQL)) of.push_back(sources[i]);
    }
    return of;
}

// The system file goes first, so its servers lead the list. An unset or empty HOME leaves that
// file alone.
std::vector<std::string> FreeTdsConfServers() {
    std::vector<std::string> paths = {"/etc/freetds/freetds.conf"};
    if (const char* home = std::getenv("HOME"); home && *home)
        paths.push_back(std::string(home) + "/.freetds.conf");
    return FreeTdsServers(ReadTexts(paths));
}

// $PGSERVICEFILE replaces the file in the home directory rather than adding to it, and a variable
// set to empty text counts as unset. The user's path must stay ahead of the system's, since
// PgServices keeps the first service of a name.
std::vector<std::string> PgServiceFilePaths() {
    std::vector<std::string> paths;
    if (const char* file = std::getenv("PGSERVICEFILE"); file && *file)
        paths.emplace_back(file);
    else if (const char* home = std::getenv("HOME"); home && *home)
        paths.push_back(std::string(home) + "/.pg_service.conf");
    if (const char* dir = std::getenv("PGSYSCONFDIR"); dir && *dir)
        paths.push_back(std::string(dir) + "/pg_service.conf");
    else
        paths.emplace_back("/etc/postgresql-common/pg_service.conf");
    return paths;
}

} // namespace

// Nothing is cached: each call lists the drivers and data sources and reads the FreeTDS files
// again.
TOdbcDrivers InstalledDriverChoice() {
    TOdbcDrivers drivers = ChooseOdbcDrivers(InstalledOdbcDrivers());
    drivers.FreeTdsServers = FreeTdsConfServers();
    drivers.DataSources = OdbcDataSources();
    return drivers;
}

bool ListSQLServers(std::vector<std::string>& list) {
    list.clear();
    const odbc::TApi* api = odbc::Api();
    if (!api) return false;
    odbc::TEnvironment env(*api);
    if (!env.Get()) return false;
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (!odbc::Succeeded(api->AllocHandle(SQL_HANDLE_DBC, env.Get(), &dbc))) return false;

    // Given just a driver, SQLBrowseConnect answers SQL_NEED_DATA with the attributes it still
    // wants, the known servers listed in braces. Any other answer counts as a failure here.
    std::string input = "DRIVER={" + ChooseOdbcDrivers(InstalledOdbcDrivers()).SqlServer + "};";
    std::vector<SQLCHAR> output(1024);
    SQLSMALLINT reported = 0;
    auto browse = [&] {
        return api->BrowseConnect(dbc, reinterpret_cast<SQLCHAR*>(input.data()), SQL_NTS,
                                  output.data(), static_cast<SQLSMALLINT>(output.size()),
                                  &reported);
    };
    bool ok = browse() == SQL_NEED_DATA;
    if (ok && reported >= static_cast<SQLSMALLINT>(output.size())) {
        // The answer did not fit: once more with room for all of it.
        output.assign(static_cast<std::size_t>(reported) + 1, 0);
        ok = browse() == SQL_NEED_DATA;
    }
    if (ok) {
        // The length is bounded both ways: a negative one counts as zero, and one beyond the
        // buffer stops short of its last byte.
        const std::string text(
            reinterpret_cast<const char*>(output.data()),
            std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(reported, 0)),
                                  output.size() - 1));
        const std::size_t open = text.find('{');
        const std::size_t close = text.find('}');
        if (open != std::string::npos && close != std::string::npos && close > open) {
            // Entries split at commas and blanks; a double-quoted entry is taken whole.
            const std::string servers = text.substr(open + 1, close - open - 1);
            std::string entry;
            bool quoted = false;
            auto flush = [&] {
                if (!entry.empty()) list.push_back(Utf8ToWin1251Lossy(entry));
                entry.clear();
            };
            // From A, "B C" come the entries A and B C: the comma ends the first, the blank after
            // it finds nothing to flush, and the quotes themselves are dropped.
            for (const char c : servers) {
                if (c == '"') {
                    quoted = !quoted;
                } else if (!quoted && (c == ',' || c == ' ')) {
                    flush();
                } else {
                    entry.push_back(c);
                }
            }
            // The last entry has no separator after it to flush it.
            flush();
        }
    }
    // A browse that stopped at SQL_NEED_DATA is still open, and SQLDisconnect ends it so that the
    // handle can be freed. The environment goes last, when `env` is destroyed on return.
    api->Disconnect(dbc);
    api->FreeHandle(SQL_HANDLE_DBC, dbc);
    return ok;
}

std::vector<std::string> FreeTdsServers(const std::vector<std::string>& confTexts) {
    // The stock file's examples point at hosts that do not exist.
    const auto sample = [](const TIniSection& section) {
        // Name and host must both match, so a section called egServer50 that the user pointed at
        // another host is kept.
        const std::string host = section.Value("host");
        return (SameAsciiNoCase(section.Name, "egServer50") ||
                SameAsciiNoCase(section.Name, "egServer73")) &&
               (SameAsciiNoCase(host, "symachine.domain.com") ||
                SameAsciiNoCase(host, "ntmachine.domain.com"));
    };
    std::vector<std::string> servers;
    for (const std::string& text : confTexts)
        for (const TIniSection& section : IniSections(text)) {
            std::string name = Utf8ToWin1251Lossy(section.Name);
            if (SameAsciiNoCase(name, "global") || sample(section)) continue;
            // Names are compared exactly, so two that differ in case both stay.
            if (std::find(servers.begin(), servers.end(), name) == servers.end())
                servers.push_back(std::move(name));
        }
    return servers;
}

std::vector<TPgService> PgServices(const std::vector<std::string>& serviceTexts) {
    std::vector<TPgService> services;
    for (const std::string& text : serviceTexts)
        for (const TIniSection& section : IniSections(text)) {
            TPgService service;
            service.Name = Utf8ToWin1251Lossy(section.Name);
            // Reads service.Name by reference, so the name has to be filled in before the search
            // below.
            const auto same = [&](const TPgService& s) { return s.Name == service.Name; };
            // The user's file comes first and wins, as libpq reads them.
            if (std::any_of(services.begin(), services.end(), same)) continue;
            service.Server = Utf8ToWin1251Lossy(section.Value("host"));
            // Host db1 with port 5433 becomes "db1:5433"; without a port the host stands alone.
            if (const std::string port = section.Value("port"); !port.empty())
                service.Server += ":" + Utf8ToWin1251Lossy(port);
            service.Database = Utf8ToWin1251Lossy(section.Value("dbname"));
            service.User = Utf8ToWin1251Lossy(section.Value("user"));
            services.push_back(std::move(service));
        }
    return services;
}

std::vector<TPgService> ConfiguredPgServices() {
    return PgServices(ReadTexts(PgServiceFilePaths()));
}

// The names from the FreeTDS files are already unique; the search is for data sources that repeat
// one of them or each other, as a user and a system source may.
std::vector<std::string> ConfiguredSQLServers() {
    std::vector<std::string> servers = FreeTdsConfServers();
    for (std::string& name : OdbcDataSourcesOf(TServerKind::MSSQL))
        if (std::find(servers.begin(), servers.end(), name) == servers.end())
            servers.push_back(std::move(name));
    return servers;
}

// An answer that succeeds but names no server is treated like a failure, so the configured servers
// are offered in both cases.
std::vector<std::string> ServerPickerEntries() {
    std::vector<std::string> servers;
    if (ListSQLServers(servers) && !servers.empty()) return servers;
    return ConfiguredSQLServers();
}

std::vector<std::string> PostgreSQLDataSources() {
    return OdbcDataSourcesOf(TServerKind::PostgreSQL);
}

} // namespace mirovar
