// The connection strings of the SQL window: the texts it shows, the text in effect, and the
// ODBC strings the drivers receive, read back here the way each driver reads them.

#include "tests/TestSupport.h"
#include "tests/support/PgTestServer.h"

#include "sqlbase/odbc/ConnectionString.h"
#include "sqlbase/odbc/OdbcSession.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace mirovar::test {
namespace {

// Kind and Utf8 keep their defaults, which the expected texts below show to be SQL Server and
// Windows-1251 texts. The server text goes in whole, port and instance included, because taking it
// apart is part of what is being tested.
TConnectionSettings SqlLogin(std::string server, std::string database, std::string user,
                             std::string password) {
    TConnectionSettings s;
    s.Server = std::move(server);
    s.Database = std::move(database);
    s.User = std::move(user);
    s.Password = std::move(password);
    return s;
}

// Works on a copy and leaves User and Password filled in. The expected strings for trusted
// settings hold neither, so they prove that the builder drops the login and not merely that the
// boxes were empty.
TConnectionSettings Trusted(TConnectionSettings s) {
    s.Trusted = true;
    return s;
}

// Changes the kind alone, so it nests freely with Trusted and Utf8. How the server text is read
// depends on the kind: "h:5432" has a port here, while the SQL Server cases write it as
// "srv,1500".
TConnectionSettings Pg(TConnectionSettings s) {
    s.Kind = TServerKind::PostgreSQL;
    return s;
}

// Settings whose texts are UTF-8, as written here.
TConnectionSettings Utf8(TConnectionSettings s) {
    s.Utf8 = true;
    return s;
}

// The settings of Windows-1251 `s` with their texts in UTF-8.
TConnectionSettings AsUtf8(TConnectionSettings s) {
    // The list holds pointers so that each conversion is written back into `s`. The texts must be
    // Windows-1251 on entry: settings already in UTF-8 would be encoded a second time and garbled.
    for (std::string* text : {&s.Server, &s.Database, &s.User, &s.Password})
        *text = Win1251ToUtf8(*text);
    // The flag goes up together with the converted texts. With one changed and not the other, the
    // builder would read the bytes in the wrong encoding.
    return Utf8(s);
}

// Strings built for this driver carry neither TDS_Version nor ClientCharset, and
// "tcp:srv\INST,1500" stays in one Server value instead of being split into Server and Port as for
// FreeTDS.
TOdbcDrivers Microsoft() {
    TOdbcDrivers d;
    d.SqlServer = "ODBC Driver 18 for SQL Server";
    d.SqlServerIsMicrosoft = true;
    return d;
}

// Takes the same two steps as the window: builds the masked text, then turns it into the driver's
// string. The text has only asterisks for the password, so the real one must come from `s`, and
// both calls must get the same settings and drivers.
std::string Odbc(const TConnectionSettings& s, const TOdbcDrivers& d = {}) {
    return ToOdbcConnectionString(BuildConnectionString(s, d), s, d);
}

// ----- the drivers' readers, as they behave (unixODBC 2.3.11, FreeTDS 1.3.17, psqlODBC 13) --

using TPairs = std::multimap<std::string, std::string>;

// Used on keywords alone, since values must keep their case. The cast to unsigned char is needed
// because std::tolower is undefined for negative values, which bytes above 127 can be where char
// is signed.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// One keyword as read, with the braces and their doubling already removed from Value. Braced
// remembers that they were there, because ReadAsPsqlOdbc has to put them back on some keywords.
struct TRead {
    std::string Key;
    std::string Value;
    bool Braced;
};

// unixODBC, Microsoft's driver: "}}" inside braces is "}", the first single "}" ends the
// value; unixODBC stops reading at anything but ";" after it.
std::vector<TRead> ReadOdbc(const std::string& text) {
    // A vector keeps the pairs in text order with repeats included, so a keyword smuggled in by a
    // value shows up as an extra entry instead of replacing another.
    std::vector<TRead> pairs;
    std::size_t i = 0;
    while (i < text.size()) {
        // The key is everything up to the next "=", even across a ";". Keys are lowered but not
        // trimmed, so a stray blank or fragment becomes part of the key and fails the comparison.
        const std::size_t eq = text.find('=', i);
        if (eq == std::string::npos) break;
        TRead pair{Lower(text.substr(i, eq - i)), "", false};
        std::size_t j = eq + 1;
        if (j < text.size() && text[j] == '{') {
            pair.Braced = true;
            for (++j; j < text.size(); ++j) {
                // Looks one character ahead to tell an escaped brace from the closing one. In
                // "{a}}b}" the pair after "a" adds one "}" and skips its second half, "b" is
                // added, and the last "}" ends the value, giving "a}b".
                if (text[j] == '}' && j + 1 < text.size() && text[j + 1] == '}') {
                    pair.Value += '}';
                    ++j;
                } else if (text[j] == '}') {
                    break;
                } else {
                    pair.Value += text[j];
                }
            }
            // Stored before looking at what follows the brace, so a value counts as read even when
            // the rest of the string is then given up, and also when its closing brace never
            // comes.
            pairs.push_back(pair);
            ++j;
            // A value whose "}" was not doubled ends too early and usually leaves other text here.
            // Stopping loses every later keyword, which the tests then see as missing pairs.
            if (j < text.size() && text[j] != ';') break;
            i = j + 1;
        } else {
            // find returns npos when no ";" is left. As the largest size_t, it makes std::min
            // choose the end of the text, so the last value needs no separator.
            const std::size_t end = std::min(text.find(';', j), text.size());
            pair.Value = text.substr(j, end - j);
            pairs.push_back(pair);
            i = end + 1;
        }
    }
    return pairs;
}

TPairs ReadAsUnixOdbc(const std::string& text) {
    // A multimap keeps repeated keywords, so a second Driver can be counted. Comparing two of them
    // ignores the order of different keywords in the text but not their number or values.
    TPairs pairs;
    for (const TRead& p : ReadOdbc(text))
        pairs.emplace(p.Key, p.Value);
    return pairs;
}

// FreeTDS: a braced value runs to the first "};", nothing unescaped; without one, to the
// end of the string, closing brace included.
TPairs ReadAsFreeTds(const std::string& text) {
    TPairs pairs;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t eq = text.find('=', i);
        if (eq == std::string::npos) break;
        const std::string key = Lower(text.substr(i, eq - i));
        const std::size_t j = eq + 1;
        if (j < text.size() && text[j] == '{') {
            // The search is for both characters together, so a lone ";" or "}" inside the value is
            // harmless. "{p;w}d};" reads as "p;w}d", whereas "{p;w}}d};" would read as "p;w}}d"
            // with the brace still doubled, which is why FreeTDS strings must not escape it.
            const std::size_t end = text.find("};", j);
            // With no "};" the count is npos and substr takes the rest, so "PWD={a;b}" at the very
            // end reads as "a;b}". A braced value that comes last therefore needs a ";" after it.
            pairs.emplace(key, text.substr(j + 1, end == std::string::npos ? end : end - j - 1));
            i = end == std::string::npos ? text.size() : end + 2;
        } else {
            const std::size_t end = std::min(text.find(';', j), text.size());
            pairs.emplace(key, text.substr(j, end - j));
            i = end + 1;
        }
    }
    return pairs;
}

// psqlODBC: braces are taken off PWD and pqopt only, kept on any other value; pqopt holds
// libpq's key='value' pairs. The result uses libpq's names.
TPairs ReadAsPsqlOdbc(const std::string& text) {
    // Server and a host given in pqopt both end up as "host", and likewise for the others, so the
    // tests need not care which way a value travelled. "driver" is no libpq name; it is listed so
    // that it passes through for comparison.
    const std::map<std::string, std::string> names = {{"server", "host"},     {"port", "port"},
                                                      {"database", "dbname"}, {"uid", "user"},
                                                      {"pwd", "password"},    {"driver", "driver"}};
    TPairs libpq;
    for (const TRead& p : ReadOdbc(text)) {
        if (p.Key == "pqopt") {
            // No step in the loop header: each turn reads one whole pair and moves i itself. For
            // "dbname='a;b' user='x'" the "=" is at 6, the value starts at 8, its closing quote is
            // at 11, and the next pair starts at 13.
            for (std::size_t i = 0; i < p.Value.size();) {
                const std::size_t eq = p.Value.find('=', i);
                std::string value;
                std::size_t j = eq + 2; // past ='
                // at() throws when the closing quote is missing, so a badly quoted pqopt fails the
                // test instead of being read past its end.
                for (; p.Value.at(j) != '\''; ++j) {
                    // A backslash stands for the character after it, so an escaped quote joins the
                    // value and does not end it.
                    if (p.Value[j] == '\\') ++j;
                    value += p.Value.at(j);
                }
                libpq.emplace(p.Value.substr(i, eq - i), value);
                // Skips the closing quote and the blank between pairs. After the last pair this
                // lands beyond the end, which stops the loop.
                i = j + 2;
            }
            continue;
        }
        // Puts back what ReadOdbc took off. "Database={a;b}" thus reads as a database called
        // "{a;b}", braces included, and a builder that sent such a name that way would fail the
        // comparison.
        const bool keepsBraces = p.Braced && p.Key != "pwd" && p.Key != "driver";
        const auto name = names.find(p.Key);
        // Keywords outside the table stay under their own name rather than being dropped, so an
        // unexpected one makes the comparison of whole maps fail. A value sent both directly and
        // in pqopt would appear twice.
        libpq.emplace(name == names.end() ? p.Key : name->second,
                      keepsBraces ? "{" + p.Value + "}" : p.Value);
    }
    return libpq;
}

// A missing key gives a readable text instead of an invalid iterator, so the expectation fails
// with the key's name in the output. For a repeated key find may return any of its values, so
// uniqueness has to be checked with count.
std::string At(const TPairs& pairs, const std::string& key) {
    const auto found = pairs.find(key);
    return found == pairs.end() ? "(" + key + " missing)" : found->second;
}

// The keys unixODBC acts on itself.
void ExpectOnlyTheFirstDriver(const std::string& odbc, const std::string& driver) {
    // For strings that name a driver: a DSN string, correct in other tests, would fail here. The
    // count is checked as well as the value, because a second Driver could otherwise hide behind
    // the first.
    const TPairs pairs = ReadAsUnixOdbc(odbc);
    EXPECT_EQ(pairs.count("driver"), 1u) << odbc;
    EXPECT_EQ(At(pairs, "driver"), driver) << odbc;
    for (const char* key : {"dsn", "filedsn", "savefile"})
        EXPECT_EQ(pairs.count(key), 0u) << odbc;
}

// ----- the text the window shows -----

TEST(ConnectionStringBuild, OleDbTextsOfTheWindow) {
    // Compared character for character, odd parts included. The trusted text really holds ";;", so
    // the OLE DB reader must accept an empty part, and the password is masked by length: "secret"
    // gives six asterisks and an empty one gives none.
    const struct {
        TConnectionSettings settings;
        const char* shown;
    } cases[] = {
        {SqlLogin("srv", "base", "sa", "secret"),
         "Provider=SQLOLEDB.1;Password=******;Persist Security Info=True;User ID=sa;Initial "
         "Catalog=\"base\";Data Source=srv"},
        {Trusted(SqlLogin("srv", "base", "sa", "secret")),
         "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;;Initial "
         "Catalog=\"base\";Data Source=srv"},
        {SqlLogin("", "", "", ""),
         "Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=;Initial "
         "Catalog=\"\";Data Source="},
        // As typed: a blank in the server name, quotes and ";" in the values, nothing escaped.
        {SqlLogin("my server", "a\"b", "u;x", "p"),
         "Provider=SQLOLEDB.1;Password=*;Persist Security Info=True;User ID=u;x;Initial "
         "Catalog=\"a\"b\";Data Source=my server"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildConnectionString(c.settings), c.shown);
}

TEST(ConnectionStringBuild, PasswordIsNeverShown) {
    // One "*" per character: Windows-1251 has one byte for each.
    const std::string password = W("пароль;{x}");
    for (const TConnectionSettings& s :
         {SqlLogin("srv", "b", "u", password), Pg(SqlLogin("srv:5432", "b", "u", password))}) {
        const std::string shown = BuildConnectionString(s);
        // The three checks work together: no readable part of the password is left, ten asterisks
        // stand directly after an "=", and there are ten in all. The password has ten characters,
        // six letters and ";{x}", so a longer mask or a second copy would fail the count.
        EXPECT_EQ(shown.find(W("пароль")), std::string::npos) << shown;
        EXPECT_NE(shown.find("=**********"), std::string::npos) << shown;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '*'), 10) << shown;
    }
    // In UTF-8 too, a character outside the code page one "*".
    for (const TConnectionSettings& s :
         {Utf8(SqlLogin("srv", "b", "u", "pw😀пw")), Utf8(Pg(SqlLogin("srv", "b", "u", "pw😀пw")))}) {
        // The password has five characters but nine bytes in UTF-8: 1+1+4+2+1. Five asterisks show
        // that characters are counted, not bytes.
        const std::string shown = BuildConnectionString(s);
        EXPECT_NE(shown.find("=*****"), std::string::npos) << shown;
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '*'), 5) << shown;
    }
}

TEST(ConnectionStringBuild, PostgreSQLShowsTheOdbcStringMasked) {
    // The server text is split at the colon into Server and Port. Unlike the string the driver
    // receives, the shown text has the mask without braces, as "PWD=**".
    EXPECT_EQ(BuildConnectionString(Pg(SqlLogin("db.local:5433", "base", "u", "pw"))),
              "Driver={PostgreSQL Unicode};Server=db.local;Port=5433;Database=base;UID=u;PWD=**");
    // The driver's name is taken from TOdbcDrivers; "PostgreSQL Unicode" in the other cases is
    // what a default one gives. The trusted case also shows UID and PWD left out altogether.
    TOdbcDrivers ansi;
    ansi.PostgreSQL = "PostgreSQL ANSI";
    EXPECT_EQ(BuildConnectionString(Trusted(Pg(SqlLogin("h", "b", "u", "pw"))), ansi),
              "Driver={PostgreSQL ANSI};Server=h;Database=b");
    // Typing "h:" on the way to "h:5432" must not fail.
    EXPECT_EQ(BuildConnectionString(Pg(SqlLogin("h:", "b", "u", ""))),
              "Driver={PostgreSQL Unicode};Server=h;Port=;Database=b;UID=u;PWD=");
}

// ----- the text in effect -----

TEST(ConnectionStringInEffect, MaskIsReplacedByTheTypedPassword) {
    // The mask is recognised by its length. This password has six characters, so six bare
    // asterisks are replaced, while five, or six in quotes, stay as a password typed by the user.
    const TConnectionSettings s = SqlLogin("srv", "base", "sa", "secret");
    // Five characters, so its mask is "*****". The same password is written differently by target:
    // OLE DB text gets double quotes with the inner quote doubled, and FreeTDS gets braces with
    // nothing doubled and a closing ";" even at the end of the text.
    const TConnectionSettings tricky = SqlLogin("srv", "base", "sa", "p;w\"d");
    // Holds a "}" so that the doubling is visible: "a}b" must appear as "{a}}b}", and the keyword
    // added after the mask must survive unchanged.
    const TConnectionSettings pg = Pg(SqlLogin("h", "b", "u", "a}b"));
    const std::string shown = BuildConnectionString(s);
    const struct {
        TConnectionSettings settings;
        std::string shown;
        std::string inEffect;
    } cases[] = {
        {s, shown,
         "Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;User ID=sa;Initial "
         "Catalog=\"base\";Data Source=srv"},
        // Edited elsewhere, the mask kept.
        {s, "Data Source=other;Password=******;User ID=x",
         "Data Source=other;Password=secret;User ID=x"},
        {s, "Data Source=other; password = ****** ;User ID=x",
         "Data Source=other; password = secret ;User ID=x"},
        // The mask edited: what is typed counts.
        {s, "Data Source=other;Password=*****;User ID=x",
         "Data Source=other;Password=*****;User ID=x"},
        {s, "Password=\"******\"", "Password=\"******\""},
        // A password that would end the value goes in quoted.
        {tricky, BuildConnectionString(tricky),
         "Provider=SQLOLEDB.1;Password=\"p;w\"\"d\";Persist Security Info=True;User ID=sa;"
         "Initial Catalog=\"base\";Data Source=srv"},
        // ODBC texts: the driver's braces, psqlODBC's always.
        {pg, BuildConnectionString(pg) + ";Port=5433",
         "Driver={PostgreSQL Unicode};Server=h;Database=b;UID=u;PWD={a}}b};Port=5433"},
        {s, "Driver={PostgreSQL Unicode};Server=h;PWD=******",
         "Driver={PostgreSQL Unicode};Server=h;PWD={secret}"},
        {s, "DSN=mine;UID=sa;PWD=******", "DSN=mine;UID=sa;PWD=secret"},
        {tricky, "Driver={FreeTDS};Server=h;PWD=*****", "Driver={FreeTDS};Server=h;PWD={p;w\"d};"},
        // Unreadable: left for the reader to report.
        {s, "Password=******;Data Source=\"x", "Password=******;Data Source=\"x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionStringInEffect(c.shown, c.settings), c.inEffect) << c.shown;
}

// ----- the ODBC strings -----

TEST(ConnectionStringOdbc, FromTheSettings) {
    // Names are matched without regard to case: "office" finds this section and goes out as
    // Servername, spelled as typed. Once a port is given the name is an ordinary host again and
    // goes out as Server.
    TOdbcDrivers withSections;
    withSections.FreeTdsServers = {"Office"};
    // "Office" is now both a FreeTDS section and a data source, which tests who wins: the section
    // for SQL Server, the data source for PostgreSQL. "Accounts" is a data source only, and
    // "accounts" comes out as DSN=Accounts in the listed spelling.
    TOdbcDrivers withSources = withSections;
    withSources.DataSources = {"Office", "Accounts"};
    // In the pqopt case two quotings are nested, libpq's first and ODBC's around it. The user
    // "{u}" becomes user='{u}' and then, inside the outer braces, user='{u}}'. A database with
    // blanks and an inner "}" still goes bare, because psqlODBC would keep braces put around it.
    const struct {
        TConnectionSettings settings;
        TOdbcDrivers drivers;
        const char* odbc;
    } cases[] = {
        // FreeTDS: every Data Source form taken apart.
        {SqlLogin("srv", "base", "sa", "pw"),
         {},
         "Driver={FreeTDS};Server=srv;Database=base;UID=sa;PWD=pw;TDS_Version=7.4;ClientCharset="
         "UTF-8"},
        {SqlLogin("srv\\INST", "b", "u", "p"),
         {},
         "Driver={FreeTDS};Server=srv\\INST;Database=b;UID=u;PWD=p;TDS_Version=7.4;ClientCharset="
         "UTF-8"},
        {SqlLogin("srv,1500", "b", "u", "p"),
         {},
         "Driver={FreeTDS};Server=srv;Port=1500;Database=b;UID=u;PWD=p;TDS_Version=7.4;"
         "ClientCharset=UTF-8"},
        {SqlLogin(" TCP:srv , 1500 ", "b", "u", "p"),
         {},
         "Driver={FreeTDS};Server=srv;Port=1500;Database=b;UID=u;PWD=p;TDS_Version=7.4;"
         "ClientCharset=UTF-8"},
        {SqlLogin("srv\\INST,1500", "b", "u", "p"),
         {},
         "Driver={FreeTDS};Server=srv;Port=1500;Database=b;UID=u;PWD=p;TDS_Version=7.4;"
         "ClientCharset=UTF-8"},
        {SqlLogin("(local)", "b", "u", "p"),
         {},
         "Driver={FreeTDS};Server=localhost;Database=b;UID=u;PWD=p;TDS_Version=7.4;ClientCharset="
         "UTF-8"},
        {SqlLogin(".\\SQLEXPRESS", "b", "u", "p"),
         {},
         "Driver={FreeTDS};Server=localhost\\SQLEXPRESS;Database=b;UID=u;PWD=p;"
         "TDS_Version=7.4;ClientCharset=UTF-8"},
        {Trusted(SqlLogin("srv", "", "u", "p")),
         {},
         "Driver={FreeTDS};Server=srv;Trusted_Connection=Yes;TDS_Version=7.4;ClientCharset=UTF-8"},
        {SqlLogin("office", "b", "u", "p"), withSections,
         "Driver={FreeTDS};Servername=office;Database=b;UID=u;PWD=p;TDS_Version=7.4;ClientCharset="
         "UTF-8"},
        {SqlLogin("office,1500", "b", "u", "p"), withSections,
         "Driver={FreeTDS};Server=office;Port=1500;Database=b;UID=u;PWD=p;TDS_Version=7.4;"
         "ClientCharset=UTF-8"},
        // A data source named as it stands; a freetds.conf server of that name wins.
        {SqlLogin("accounts", "b;x", "u", "p}w"), withSources,
         "DSN=Accounts;Database={b;x};UID=u;PWD={p}}w}"},
        {SqlLogin("office", "b", "u", "p"), withSources,
         "Driver={FreeTDS};Servername=office;Database=b;UID=u;PWD=p;TDS_Version=7.4;ClientCharset="
         "UTF-8"},
        {SqlLogin("accounts,1500", "b", "u", "p"), withSources,
         "Driver={FreeTDS};Server=accounts;Port=1500;Database=b;UID=u;PWD=p;TDS_Version=7.4;"
         "ClientCharset=UTF-8"},
        // Microsoft's driver reads the forms itself.
        {SqlLogin("tcp:srv\\INST,1500", "b", "u", "p"), Microsoft(),
         "Driver={ODBC Driver 18 for SQL Server};Server=tcp:srv\\INST,1500;Database=b;UID=u;"
         "PWD=p"},
        {Trusted(SqlLogin(".", "b", "u", "p")), Microsoft(),
         "Driver={ODBC Driver 18 for SQL Server};Server=localhost;Database=b;"
         "Trusted_Connection=Yes"},
        // PostgreSQL: the password always in braces, which psqlODBC does not URL-decode.
        {Pg(SqlLogin("pg.local", "base", "u", "pw")),
         {},
         "Driver={PostgreSQL Unicode};Server=pg.local;Database=base;UID=u;PWD={pw}"},
        {Pg(SqlLogin("pg.local, 5433", "base", "u", "a+b%41")),
         {},
         "Driver={PostgreSQL Unicode};Server=pg.local;Port=5433;Database=base;UID=u;"
         "PWD={a+b%41}"},
        {Pg(SqlLogin("[::1]:5433", "b", "u", "p")),
         {},
         "Driver={PostgreSQL Unicode};Server=::1;Port=5433;Database=b;UID=u;PWD={p}"},
        {Pg(SqlLogin("fe80::1", "b", "u", "p")),
         {},
         "Driver={PostgreSQL Unicode};Server=fe80::1;Database=b;UID=u;PWD={p}"},
        {Trusted(Pg(SqlLogin("h", "b", "u", "p"))),
         {},
         "Driver={PostgreSQL Unicode};Server=h;Database=b"},
        // What psqlODBC would keep braces on goes through pqopt.
        {Pg(SqlLogin("h", "a;b", "{u}", "p;w}d\"'=1")),
         {},
         "Driver={PostgreSQL Unicode};Server=h;PWD={p;w}}d\"'=1};pqopt={dbname='a;b' "
         "user='{u}}'}"},
        {Pg(SqlLogin("h", " it's = a}b ", "u", "p")),
         {},
         "Driver={PostgreSQL Unicode};Server=h;Database= it's = a}b ;UID=u;PWD={p}"},
        // Values outside Windows-1251 go to the driver as typed, in UTF-8; Windows-1251
        // settings reach it in UTF-8 as well.
        {Utf8(SqlLogin("srv", "数据", "u", "pw😀pw")),
         {},
         "Driver={FreeTDS};Server=srv;Database=数据;UID=u;PWD=pw😀pw;TDS_Version=7.4;"
         "ClientCharset=UTF-8"},
        {Utf8(Pg(SqlLogin("srv", "数据", "пользователь", "pw😀pw"))),
         {},
         "Driver={PostgreSQL Unicode};Server=srv;Database=数据;UID=пользователь;PWD={pw😀pw}"},
        {Pg(SqlLogin("srv", W("база"), "u", "p")),
         {},
         "Driver={PostgreSQL Unicode};Server=srv;Database=база;UID=u;PWD={p}"},
        // A PostgreSQL data source named in the box, as the picker offers it; its password
        // braced, which psqlODBC does not URL-decode.
        {Pg(SqlLogin("Accounts", "b", "u", "a+b")), withSources,
         "DSN=Accounts;Database=b;UID=u;PWD={a+b}"},
        {Pg(SqlLogin("Office", "b", "u", "p")), withSources, "DSN=Office;Database=b;UID=u;PWD={p}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Odbc(c.settings, c.drivers), c.odbc) << c.settings.Server;
}

TEST(ConnectionStringOdbc, FromAHandEditedText) {
    // Five characters, so "*****" in the texts below stands for it. Only the password is taken
    // from these settings: server, database, user and kind follow the text, and a text without a
    // database gives a string without one, although "base" is set here.
    const TConnectionSettings typed = SqlLogin("srv", "base", "sa", "p;w}d");
    // The same password comes out as {p;w}d} for FreeTDS but as {p;w}}d} for PostgreSQL and a bare
    // DSN, each matching its reader. TDS_Version is added only to FreeTDS strings that lack it,
    // and a text already ending in ";" does not get a second one.
    const struct {
        const char* shown;
        const char* odbc;
    } cases[] = {
        // OLE DB: keywords in any case, values quoted either way, the mask restored.
        {"Provider=SQLOLEDB.1;Password=*****;User ID=sa;Initial Catalog=\"other\";Data "
         "Source=srv,1500",
         "Driver={FreeTDS};Server=srv;Port=1500;Database=other;UID=sa;PWD={p;w}d};"
         "TDS_Version=7.4;ClientCharset=UTF-8"},
        {"provider=sqloledb;DATA SOURCE=srv;initial catalog='it''s';user id=\"x\";"
         "password='a;b'",
         "Driver={FreeTDS};Server=srv;Database=it's;UID=x;PWD={a;b};TDS_Version=7.4;"
         "ClientCharset=UTF-8"},
        {"Provider=SQLNCLI11;Server=srv;Database=b;Integrated Security=true;User ID=sa;"
         "Password=x",
         "Driver={FreeTDS};Server=srv;Database=b;Trusted_Connection=Yes;TDS_Version=7.4;"
         "ClientCharset=UTF-8"},
        {"Data Source=srv;Integrated Security=YES",
         "Driver={FreeTDS};Server=srv;Trusted_Connection=Yes;TDS_Version=7.4;ClientCharset=UTF-8"},
        {"Data Source=srv;Integrated Security=False;User ID=u;Password=",
         "Driver={FreeTDS};Server=srv;UID=u;PWD=;TDS_Version=7.4;ClientCharset=UTF-8"},
        {"Provider=PostgreSQL OLE DB Provider;Data Source=pg:5433;Initial Catalog=b;User "
         "ID=u;Password=*****",
         "Driver={PostgreSQL Unicode};Server=pg;Port=5433;Database=b;UID=u;PWD={p;w}}d}"},
        // ODBC: as typed, the mask restored; FreeTDS's protocol version fixed where the text
        // leaves it open.
        {"DRIVER={FreeTDS};SERVER=x;UID=sa;PWD=*****;TDS_Version=7.3",
         "DRIVER={FreeTDS};SERVER=x;UID=sa;PWD={p;w}d};TDS_Version=7.3"},
        {"Driver={FreeTDS};Server=x;UID=sa;PWD=***** ",
         "Driver={FreeTDS};Server=x;UID=sa;PWD={p;w}d};TDS_Version=7.4"},
        {"Driver=FreeTDS;Server=x;", "Driver=FreeTDS;Server=x;TDS_Version=7.4"},
        {" dsn = mine;PWD=*****", " dsn = mine;PWD={p;w}}d}"},
        {"Driver={PostgreSQL Unicode};Server=h;Database=b;UID=u;PWD=secret",
         "Driver={PostgreSQL Unicode};Server=h;Database=b;UID=u;PWD=secret"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToOdbcConnectionString(c.shown, typed), c.odbc) << c.shown;
}

TEST(ConnectionStringOdbc, FailsClearlyWithoutQuotingTheText) {
    // The password is recognisable, and the broken texts contain it whole or in pieces. The exact
    // messages below prove that an error names the kind of fault and never repeats the value,
    // which might be a password.
    const TConnectionSettings typed = SqlLogin("srv", "base", "sa", "Secret7");
    // An empty `shown` means the text is to be built from the settings. A port is the one value a
    // message may quote. The text with a zero character is given with its length, since a plain
    // literal would end at that character.
    const struct {
        std::string shown;
        TConnectionSettings settings;
        const char* error;
    } cases[] = {
        {"Data Source=srv;Password=\"Secret7", typed,
         "Строка соединения: не закрыта кавычка в значении параметра"},
        {"Data Source=srv;Password='Secret7'x", typed,
         "Строка соединения: после закрывающей кавычки ожидается \";\""},
        {"Data Source=srv;Password=Sec;ret7", typed,
         "Строка соединения: в параметре нет знака \"=\""},
        {"Data Source=srv;=Secret7", typed, "Строка соединения: у значения нет имени параметра"},
        {"Data Source=srv,14x3", typed, "Неверный номер порта в имени сервера: \"14x3\""},
        {"", Pg(SqlLogin("h:99999", "b", "u", "p")),
         "Неверный номер порта в имени сервера: \"99999\""},
        // FreeTDS ends a braced value at "};", and cannot be told otherwise.
        {"", SqlLogin("srv", "b", "u", "Sec};ret7"),
         "Драйвер FreeTDS не может принять пароль, в котором после \"}\" стоит \";\""},
        {"", SqlLogin("srv", "a} ;b", "u", "p"),
         "Драйвер FreeTDS не может принять имя базы данных, в котором после \"}\" стоит \";\""},
        // What would not reach the driver as typed.
        {"", Utf8(SqlLogin("srv", "b\xff", "u", "p")), "Параметры соединения не в кодировке UTF-8"},
        {"Driver={FreeTDS};PWD=\xd0", Utf8(SqlLogin("srv", "b", "u", "p")),
         "Параметры соединения не в кодировке UTF-8"},
        {"", Pg(SqlLogin("srv", "b", "u", std::string("a\0b", 3))),
         "Параметры соединения не могут содержать нулевой символ"},
    };
    for (const auto& c : cases) {
        // Built outside ErrorOf, so an exception here fails the test. The window must be able to
        // show settings with a bad port or broken UTF-8; only the conversion to an ODBC string may
        // refuse them.
        const std::string shown = c.shown.empty() ? BuildConnectionString(c.settings) : c.shown;
        EXPECT_EQ(ErrorOf([&] { ToOdbcConnectionString(shown, c.settings); }), c.error) << shown;
    }
}

// Whatever a name or password holds, each driver reads back exactly the values of the
// boxes, and unixODBC sees no driver or data source but the first.
const std::vector<std::string> kHostile = {"p;w}d\"'=1",
                                           "x};Driver=evil.so;{",
                                           "{ab}",
                                           "a}}b",
                                           " lead and trail ",
                                           ";",
                                           "}",
                                           "{",
                                           "=",
                                           "''",
                                           "\"",
                                           "a} ;DSN=x",
                                           "Driver={evil};DSN=x",
                                           W("пароль;{x}")};

TEST(ConnectionStringOdbc, NoValueAddsOrChangesAKeyword) {
    for (const std::string& value : kHostile) {
        // Six runs per value: field % 3 picks the database, user or password, and the first three
        // runs use Windows-1251 settings, the last three UTF-8. Field 4, for example, puts the
        // value into the user name in UTF-8.
        for (int field = 0; field < 6; ++field) {
            TConnectionSettings w = SqlLogin("srv", "base", "user", "pw");
            (field % 3 == 0 ? w.Database : field % 3 == 1 ? w.User : w.Password) = value;
            // The driver's string is UTF-8 whatever the settings are written in.
            const TConnectionSettings s = field < 3 ? w : AsUtf8(w);
            // The expected values, converted from `w` and not from `s`, which is already UTF-8 in
            // half of the runs and would be encoded twice.
            const TConnectionSettings u = AsUtf8(w);

            const std::string ms = Odbc(s, Microsoft());
            ExpectOnlyTheFirstDriver(ms, "ODBC Driver 18 for SQL Server");
            // Whole maps are compared, so an added, lost or altered keyword fails as surely as a
            // wrong value.
            EXPECT_EQ(ReadAsUnixOdbc(ms), (TPairs{{"driver", "ODBC Driver 18 for SQL Server"},
                                                  {"server", "srv"},
                                                  {"database", u.Database},
                                                  {"uid", u.User},
                                                  {"pwd", u.Password}}))
                << ms;

            const std::string pg = Odbc(Pg(s));
            ExpectOnlyTheFirstDriver(pg, "PostgreSQL Unicode");
            // The reader merges pqopt with the direct keywords, so this holds whichever way a
            // value was sent, but fails if it was sent both ways.
            EXPECT_EQ(ReadAsPsqlOdbc(pg), (TPairs{{"driver", "PostgreSQL Unicode"},
                                                  {"host", "srv"},
                                                  {"dbname", u.Database},
                                                  {"user", u.User},
                                                  {"password", u.Password}}))
                << pg;

            std::string tds;
            // FreeTDS is the one driver allowed to refuse a value here, so its string is built
            // inside ErrorOf, whose result is empty when nothing was thrown.
            const std::string error = ErrorOf([&] { tds = Odbc(s); });
            if (!error.empty()) {
                // A refusal is accepted only when a ";" comes somewhere after the first "}". "a}
                // ;DSN=x" qualifies, with "}" at 1 and ";" at 3. "p;w}d\"'=1" does not, as its
                // only ";" comes before the brace, so refusing it fails the test.
                EXPECT_NE(value.find(';', value.find('}')), std::string::npos) << error;
                // Neither the refused value nor the password may appear in the message, which is
                // meant to be shown to the user.
                EXPECT_EQ(error.find(value), std::string::npos) << error;
                EXPECT_EQ(error.find(u.Password), std::string::npos) << error;
                continue;
            }
            ExpectOnlyTheFirstDriver(tds, "FreeTDS");
            // TDS_Version and ClientCharset follow the password in the string, so a value that
            // ended too late would swallow them and one that ended too early would add fragments.
            // Either way the maps differ.
            EXPECT_EQ(ReadAsFreeTds(tds), (TPairs{{"driver", "FreeTDS"},
                                                  {"server", "srv"},
                                                  {"database", u.Database},
                                                  {"uid", u.User},
                                                  {"pwd", u.Password},
                                                  {"tds_version", "7.4"},
                                                  {"clientcharset", "UTF-8"}}))
                << tds;
        }
    }
}

TEST(ConnectionStringOdbc, HostileServerNamesStayServerNames) {
    // The texts hold a separator, a pair of braces, and a closing brace followed by a keyword, but
    // no "," or ":" that would be taken for a port. The server must come back as the whole text.
    for (const char* server : {"h;DSN=x", "{h}", "h}; Driver=evil.so"}) {
        TConnectionSettings s = SqlLogin(server, "b", "u", "p");
        const std::string ms = Odbc(s, Microsoft());
        ExpectOnlyTheFirstDriver(ms, "ODBC Driver 18 for SQL Server");
        EXPECT_EQ(At(ReadAsUnixOdbc(ms), "server"), server) << ms;
        const std::string pg = Odbc(Pg(s));
        ExpectOnlyTheFirstDriver(pg, "PostgreSQL Unicode");
        // Server and a host inside pqopt are both reported as "host", so the check does not depend
        // on which of them the builder chose.
        EXPECT_EQ(At(ReadAsPsqlOdbc(pg), "host"), server) << pg;
    }
}

TEST(ConnectionStringOdbc, HandEditedPasswordSurvivesTheRoundTrip) {
    // The mask restored into an edited text must read back as the typed password.
    for (const std::string& password : kHostile) {
        const TConnectionSettings s = SqlLogin("srv", "b", "u", password);
        // The extra keyword makes the text differ from the one these settings produce, so it has
        // to be treated as hand-edited: the OLE DB text is parsed and its mask replaced by the
        // password, quoted where necessary.
        const std::string edited = BuildConnectionString(s) + ";Application Name=x";
        const std::string ms = ToOdbcConnectionString(edited, s, Microsoft());
        // The settings are in Windows-1251 and the driver's string is UTF-8, so the expected
        // password is converted before comparing. This matters for the Cyrillic value.
        EXPECT_EQ(At(ReadAsUnixOdbc(ms), "pwd"), Win1251ToUtf8(password)) << ms;
        const TConnectionSettings pg = Pg(s);
        const std::string pgOdbc =
            ToOdbcConnectionString(BuildConnectionString(pg) + ";Port=5432", pg);
        EXPECT_EQ(At(ReadAsPsqlOdbc(pgOdbc), "password"), Win1251ToUtf8(password)) << pgOdbc;
    }
}

// ----- the OLE DB reader -----

TEST(ConnectionStringOleDb, Pairs) {
    using P = std::vector<std::pair<std::string, std::string>>;
    // Keywords come back lowered and trimmed, in text order, with empty parts skipped. Quotes
    // count only when they open the value: "a;b""c" in quotes gives a;b"c, while a=b"c is taken
    // literally. "==" in a keyword is one "=", so "Key==Odd=v" is "key=odd" with the value "v".
    const struct {
        const char* text;
        P pairs;
    } cases[] = {
        {"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;;Initial "
         "Catalog=\"base\";Data Source=my server",
         {{"provider", "SQLOLEDB.1"},
          {"integrated security", "SSPI"},
          {"persist security info", "False"},
          {"initial catalog", "base"},
          {"data source", "my server"}}},
        {"  Data Source = srv ; ;", {{"data source", "srv"}}},
        {"Password=\"a;b\"\"c\" ;User ID='it''s;x'",
         {{"password", "a;b\"c"}, {"user id", "it's;x"}}},
        {"Password=\"it's\";x='say \"hi\"'", {{"password", "it's"}, {"x", "say \"hi\""}}},
        {"Password=a=b\"c;Key==Odd=v", {{"password", "a=b\"c"}, {"key=odd", "v"}}},
        {"Initial Catalog=\"\"", {{"initial catalog", ""}}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseOleDbConnectionString(c.text), c.pairs) << c.text;
}

// ----- the rest -----

TEST(ConnectionStringOdbc, OdbcValue) {
    // Braces are added only for a ";", a "}", a leading "{" or a blank at either end; "=" and
    // quotes need none, and an empty value stays empty. Inside, each "}" is doubled: "}};" becomes
    // "{", "}}", "}}", ";", "}".
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "abc"}, {"", ""},       {"a=b'\"", "a=b'\""}, {"a;b", "{a;b}"},   {"a}b", "{a}}b}"},
        {"{x", "{{x}"}, {" a", "{ a}"}, {"a ", "{a }"},       {"}};", "{}}}};}"},
    };
    for (const auto& [value, odbc] : cases)
        EXPECT_EQ(OdbcValue(value), odbc);
}

TEST(ConnectionStringOdbc, KindFromTheDriver) {
    // A driver name without "PostgreSQL" in it, so it can be recognised only by comparing it with
    // the configured name.
    TOdbcDrivers mine;
    mine.PostgreSQL = "Mine";
    // Only a real Driver keyword counts, not the same words inside a braced password. A string
    // with a DSN and no driver says nothing about the kind and is taken for SQL Server.
    const struct {
        const char* odbc;
        TOdbcDrivers drivers;
        TServerKind kind;
    } cases[] = {
        {"Driver={PostgreSQL Unicode};Server=h", {}, TServerKind::PostgreSQL},
        {"driver={PostgreSQL ANSI};Server=h", {}, TServerKind::PostgreSQL},
        {"Driver=Mine;Server=h", mine, TServerKind::PostgreSQL},
        // unixODBC loads the last Driver= it reads.
        {"Driver={FreeTDS};Driver={PostgreSQL Unicode}", {}, TServerKind::PostgreSQL},
        {"Driver={FreeTDS};PWD={Driver=PostgreSQL}", {}, TServerKind::MSSQL},
        {"Driver={ODBC Driver 18 for SQL Server};Server=h", {}, TServerKind::MSSQL},
        {"DSN=pg", {}, TServerKind::MSSQL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KindOfOdbcConnectionString(c.odbc, c.drivers), c.kind) << c.odbc;
}

TEST(ConnectionStringOdbc, ServerCatalog) {
    // Only the database is replaced, by "master" or "postgres" according to the kind. Server and
    // login must stay as they are, since the catalog is read from the same server.
    const TConnectionSettings s = ServerCatalogSettings(SqlLogin("srv", "base", "u", "p"));
    EXPECT_EQ(s.Database, "master");
    EXPECT_EQ(s.Server, "srv");
    EXPECT_EQ(s.Password, "p");
    EXPECT_EQ(ServerCatalogSettings(Pg(SqlLogin("h", "b", "u", "p"))).Database, "postgres");
}

// ----- against psqlODBC itself -----

TEST(ConnectionStringOnPostgreSQL, NamesAndPasswordsReachTheServerUnchanged) {
    const TPgTestServer* server = TPgTestServer::Get();
    if (!server) {
        // FAIL and GTEST_SKIP both return from the test, so `server` is not null after this block.
        // Where the server is required, its absence is a failure and not a quiet skip.
        if (TPgTestServer::Required()) FAIL() << "the PostgreSQL test server is missing";
        GTEST_SKIP() << "no PostgreSQL test server";
    }
    // "{ab}" next to "ab": a driver that kept or dropped braces wrongly would open the other.
    const std::string databases[] = {"ab", "{ab}", "a;b}", "it's = {x}", W("база; 1С")};
    for (const std::string& name : databases)
        server->CreateInfobase(name, {});
    // The role and its password are spelled again in the SQL below, in SQL quoting, so a change
    // here must be made there too.
    const std::string role = "u;s}e=r {x}";
    const std::string password = "p;w}d\"'=1";
    {
        // The block ends the administrator's connection object before the logins under the test
        // role begin.
        odbc::TConnection admin;
        admin.Connect(server->OdbcConnectionString("postgres"), 15, server->Password);
        // Roles belong to the whole PostgreSQL server and outlive a run, so one left from before
        // would make the create fail.
        admin.Execute("drop role if exists \"u;s}e=r {x}\"");
        // The name stands in double quotes, and the password is a literal in which its single
        // quote is doubled: d"''=1 is stored as d"'=1.
        admin.Execute("create role \"u;s}e=r {x}\" login password 'p;w}d\"''=1'");
    }
    for (const std::string& name : databases) {
        TConnectionSettings s = server->Settings(name);
        s.User = role;
        s.Password = password;
        const std::string built = BuildConnectionString(s);
        // The added ";" brings no new keyword but makes the text differ from the built one, so the
        // same login is tried both from the boxes and as a hand-edited text.
        for (const std::string& shown : {built, built + ";"}) { // from the boxes; hand-edited
            odbc::TConnection db;
            db.Connect(ToOdbcConnectionString(shown, s), 15, password);
            odbc::TStatement st(db);
            // The server itself is asked where the connection ended up and as whom. A successful
            // login alone would not show that "{ab}" was opened and not "ab".
            st.Execute("select current_database(), current_user");
            // ASSERT, not EXPECT: without a row there is nothing for GetText to read.
            ASSERT_TRUE(st.Fetch());
            EXPECT_EQ(st.GetText(0), name) << Win1251ToUtf8(shown);
            EXPECT_EQ(st.GetText(1), role) << Win1251ToUtf8(shown);
        }
    }
}

} // namespace
} // namespace mirovar::test
