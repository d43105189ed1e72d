// mirovar-cli: the command-line companion of Mirovar.

#include "base/Encoding.h"
#include "base/Errors.h"
#include "base/Files.h"
#include "baselist/BaseList.h"
#include "mapping/MappingFile.h"
#include "mapping/QueryTranslate.h"
#include "mapping/ViewScript.h"
#include "sqlbase/SQLBaseRun.h"
#include "sqlbase/odbc/ConnectionString.h"
#include "sqlbase/odbc/ODBC32.h"
#include "sqlbase/odbc/OdbcSession.h"
#include "sqlbase/stored/OdbcSource.h"
#include "tree/TreeSearch.h"

#include "Commands.h"
#include "TreeOutput.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <signal.h>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace mirovar;
using namespace mirovar::cli;

constexpr const char* kHelp =
    "Usage: mirovar-cli COMMAND [ARGUMENTS]\n"
    "\n"
    "Reads the containers of 1C:Enterprise 8 (configuration files *.cf, external data\n"
    "processors *.epf and the like).\n"
    "\n"
    "Commands:\n"
    "  list FILE\n"
    "      Prints the element listing of the container: one line per entry of its table\n"
    "      of contents, in file order: the element name, two spaces, then\n"
    "      [header offset] [data offset] as 8 upper-case hexadecimal digits each.\n"
    "  extract FILE NAME [-o OUT] [--inflate]\n"
    "      Writes the data of the element NAME (found ignoring the case of ASCII\n"
    "      letters) to OUT, or to standard output without -o. With --inflate the data\n"
    "      are inflated (raw DEFLATE) first.\n"
    "  tree FILE.cf [--all] [--json] [--log]\n"
    "      Prints the metadata tree of a configuration file as the metadata window shows\n"
    "      it: one node per line, two spaces of indent per level; with --json as nested\n"
    "      objects {\"text\", \"guid\" (objects only), \"children\"}. With --all every\n"
    "      section (catalogs, registers, plans...), as the window's \"Все разделы\".\n"
    "  dbtree (--metadata FILE --dbnames FILE | --infobase PATH) [--name NAME] [--json]\n"
    "      [--log]\n"
    "      Prints the tree with database names that a processing run builds from the two\n"
    "      values stored in an infobase: the config row \"metadata\" as stored (raw\n"
    "      DEFLATE; for 8.1 and later the container of its element rows, as sql --dump\n"
    "      writes it) and the params row \"DBnames\" as stored. --infobase PATH reads\n"
    "      them from an infobase: its tables kept as folders (PATH/config/<filename>, one\n"
    "      file per row, and PATH/params/DBNames), a file infobase (PATH a .1CD file,\n"
    "      read-only and without a lock), or the folder of a file infobase, which holds\n"
    "      its 1Cv8.1CD (the File=\"...\" of the infobase list). A configuration\n"
    "      repository (1cv8ddb.1CD) is refused. NAME is the infobase name shown in the\n"
    "      top node. map, views, translate and find take --infobase PATH as well.\n"
    "      With --log the steps of the flow also go to standard error.\n"
    "  sql [--server S] [--port P] [--database D] [--user U] [--trusted] [--postgresql]\n"
    "      [--odbc CONNECTION-STRING] [--name NAME] [--dump DIR] [--json] [--log]\n"
    "      [--query-timeout SECONDS] [--map [--csv|--json] | --views | --translate FILE]\n"
    "      Connects to an infobase on Microsoft SQL Server (through FreeTDS or Microsoft's\n"
    "      ODBC driver) or, with --postgresql, on PostgreSQL (psqlODBC), as the SQL window\n"
    "      does, reads the two stored values and prints the tree with database names as\n"
    "      dbtree does. --trusted uses Windows authentication (Kerberos); --odbc takes an\n"
    "      ODBC connection string as typed, in place of the other connection options.\n"
    "      The password comes from the environment variable MIROVAR_PASSWORD, or is asked\n"
    "      for without echo when standard input is a terminal; never from the command\n"
    "      line. Values reach the driver as typed, in any script. A login gives up after\n"
    "      15 seconds, a statement after --query-timeout SECONDS (60; 0: never). --dump\n"
    "      DIR writes the two values as read to DIR/metadata and DIR/DBNames (what dbtree\n"
    "      reads). --map and --views print what map and views do, the views made against\n"
    "      the columns the infobase's tables really have; --translate FILE what translate\n"
    "      does, in the dialect of the server.\n"
    "  map --metadata FILE --dbnames FILE [--csv|--json] [-o OUT] [--log]\n"
    "      Prints the mapping of every object with a database name: its kind, full 1C\n"
    "      name, synonym, identifier, SQL table, SQL columns and value type; CSV (UTF-8\n"
    "      with a byte-order mark, RFC 4180) or JSON. \"? \" stands for a name that\n"
    "      DBnames does not give.\n"
    "  views --metadata FILE --dbnames FILE [--postgresql] [-o OUT] [--log]\n"
    "      Prints the script that creates one SQL view per table, named by its 1C name,\n"
    "      its columns named by theirs, for Microsoft SQL Server or PostgreSQL, from the\n"
    "      standard layout of the tables.\n"
    "  translate --metadata FILE --dbnames FILE [--postgresql] [-o OUT] [--log] [SQL-FILE]\n"
    "      Reads SQL text (a statement from a trace, say) from SQL-FILE or standard input\n"
    "      and prints it with every table and column name that the mapping knows replaced\n"
    "      by its 1C name in the dialect's quotes ([...], or \"...\" with --postgresql):\n"
    "      _Reference12 -> [Справочник.Номенклатура], T1._Fld345 -> T1.[Номенклатура.Артикул].\n"
    "      Literals, comments and unknown names stay as they are; the statement of a call\n"
    "      of sp_executesql or sp_prepexec is translated inside its literal.\n"
    "  find --metadata FILE --dbnames FILE [--log] TEXT\n"
    "      Prints the path of every node of the tree with database names (as dbtree\n"
    "      prints it) whose text contains TEXT, ignoring case, one per line, the texts\n"
    "      joined with \"/\"; a database name (_Fld345_TYPE, _Reference12) also finds the\n"
    "      object it stands for.\n"
    "  bases [FILE] [--json]\n"
    "      Prints the tree of the infobase list window for the list FILE, or for the\n"
    "      first list found: $USERPROFILE/Application Data/1C/1Cv8/v8ib.lst,\n"
    "      ~/.1C/1cestart/ibases.v8i, then the Windows profile of ~/.wine. With --json\n"
    "      one object {\"server\": [...], \"file\": [...]} of the infobases' records.\n"
    "  --help, -h\n"
    "      Shows this text.\n"
    "\n"
    "Output is UTF-8 with \\n line ends. On an error the message goes to standard error\n"
    "as one line, nothing is written to standard output or OUT, and the exit status is 1.\n"
    "dbtree and sql print a tree whose database names DBnames does not give, then exit 1\n"
    "with the reason on standard error.\n"
    "Configuration files of 8.0 to 8.3 are read, the 8.3.16+ format (64-bit containers) too.\n";

// The terminal's settings before the password prompt turned its echo off, and the actions
// of the signals that end a process before the prompt took them over.
termios gTerminalBefore{};
volatile std::sig_atomic_t gTerminalQuiet = 0;
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gActionsBefore[std::size(kPromptSignals)]{};

// A signal at the prompt gives the terminal its echo back, then meets the action it would
// have met without the prompt.
extern "C" void RestoreTerminalOnSignal(int signal) {
    if (gTerminalQuiet) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalBefore);
        gTerminalQuiet = 0;
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
    }
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
        if (kPromptSignals[i] == signal) ::sigaction(signal, &gActionsBefore[i], nullptr);
    ::raise(signal);
}

// The echo of the terminal off while it lives, and back on every way out: return, exception
// or a signal that ends the process.
class TQuietTerminal {
public:
    TQuietTerminal() {
        if (::tcgetattr(STDIN_FILENO, &gTerminalBefore) != 0) return;
        struct sigaction action {};
        action.sa_handler = RestoreTerminalOnSignal;
        ::sigemptyset(&action.sa_mask);
        for (const int signal : kPromptSignals)
            ::sigaddset(&action.sa_mask, signal);
        for (std::size_t i = 0; i < std::size(kPromptSignals); ++i) {
            ::sigaction(kPromptSignals[i], nullptr, &gActionsBefore[i]);
            // A signal ignored before the prompt stays ignored.
            if (gActionsBefore[i].sa_handler != SIG_IGN)
                ::sigaction(kPromptSignals[i], &action, nullptr);
        }
        termios quiet = gTerminalBefore;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        gTerminalQuiet = 1;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        active_ = true;
    }
    ~TQuietTerminal() {
        if (!active_) return;
        gTerminalQuiet = 0;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gTerminalBefore);
        for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
            ::sigaction(kPromptSignals[i], &gActionsBefore[i], nullptr);
    }
    TQuietTerminal(const TQuietTerminal&) = delete;
    TQuietTerminal& operator=(const TQuietTerminal&) = delete;

private:
    bool active_ = false;
};

// The password of an SQL login: from the environment, or asked for on the terminal.
std::string ReadPassword() {
    if (const char* password = std::getenv("MIROVAR_PASSWORD")) return password;
    if (!::isatty(STDIN_FILENO)) return {};
    const std::string prompt = "Пароль: ";
    WriteAll(STDERR_FILENO, prompt.data(), prompt.size());
    std::string password;
    {
        const TQuietTerminal quiet;
        char c = 0;
        while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
            password.push_back(c);
    }
    WriteAll(STDERR_FILENO, "\n", 1);
    return password;
}

// What map, views and sql --map / --views print, UTF-8, to OUT or standard output.
void WriteResult(const std::string& utf8, const TTreeOptions& options) {
    if (const std::string* out = OptionValue(options, "-o"))
        WriteWholeFile(*out,
                       ByteSpan(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
    else
        WriteAll(STDOUT_FILENO, utf8.data(), utf8.size());
}

// A run that built no tree fails with the reason its log gave.
const TDBMapping& MappingOf(const TSQLBaseRun& run, const TRunLog& log) {
    if (run.Mapping()) return *run.Mapping();
    if (!log.StopReason().empty()) FailW(log.StopReason());
    Fail("Нет соответствия имен: дерево метаданных не построено");
}

std::vector<std::string> WithStoredValueOptions(std::vector<std::string> options) {
    options.insert(options.end(), kStoredValueOptions.begin(), kStoredValueOptions.end());
    return options;
}

// The flags of map and views, taken out before the common options are read.
std::vector<std::string> TakeFlags(std::vector<std::string>& args,
                                   const std::vector<std::string>& names) {
    std::vector<std::string> flags;
    std::vector<std::string> rest;
    for (std::string& a : args)
        (std::find(names.begin(), names.end(), a) != names.end() ? flags : rest)
            .push_back(std::move(a));
    args = std::move(rest);
    return flags;
}

bool HasFlag(const std::vector<std::string>& flags, std::string_view flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// map and views: the two stored values from their files, as the stream-file window reads them.
int MapOrViews(std::vector<std::string> args, bool views) {
    const std::vector<std::string> flags = TakeFlags(args, {views ? "--postgresql" : "--csv"});
    const TTreeOptions options = ParseTreeOptions(args, WithStoredValueOptions({"-o"}));
    const std::string command = views ? "views" : "map";
    if (!options.positional.empty() || !HasStoredValues(options))
        FailUsage("Команда " + command +
                  " ожидает --metadata FILE и --dbnames FILE или --infobase DIR");
    if (views && options.json) FailUsage("Неизвестный параметр --json");
    if (!flags.empty() && options.json) FailUsage("--csv и --json исключают друг друга");
    TRunLog log(options.log);
    TSQLBaseRun run(RunEvents(log));
    ProcessStoredValues(run, options, true);
    const TDBMapping& mapping = MappingOf(run, log);
    WriteResult(
        views ? Win1251ToUtf8(BuildViewScript(mapping, HasFlag(flags, "--postgresql")
                                                           ? TServerKind::PostgreSQL
                                                           : TServerKind::MSSQL)
                                  .Text)
              : MappingText(mapping, options.json ? TMappingFormat::Json : TMappingFormat::Csv),
        options);
    return 0;
}

// SQL text from a file, or standard input without one.
std::string ReadSqlText(const std::string* file) {
    if (file) {
        const TBytes bytes = ReadWholeFile(*file);
        return std::string(bytes.begin(), bytes.end());
    }
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("Не удалось прочитать стандартный ввод");
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// UTF-8 text keeps its bytes; any other is taken as Windows-1251 and printed as UTF-8.
std::string TranslatedText(const std::string& sql, const TDBMapping& mapping, TServerKind kind) {
    if (IsUtf8(sql)) return TranslateQuery(sql, mapping, kind, true);
    return Win1251ToUtf8(TranslateQuery(sql, mapping, kind));
}

int Translate(std::vector<std::string> args) {
    const std::vector<std::string> flags = TakeFlags(args, {"--postgresql"});
    const TTreeOptions options = ParseTreeOptions(args, WithStoredValueOptions({"-o"}));
    if (options.positional.size() > 1 || !HasStoredValues(options))
        FailUsage("Команда translate ожидает --metadata FILE, --dbnames FILE (или --infobase "
                  "DIR) и не более одного файла с текстом SQL");
    if (options.json) FailUsage("Неизвестный параметр --json");
    const std::string sql =
        ReadSqlText(options.positional.empty() ? nullptr : &options.positional[0]);
    TRunLog log(options.log);
    TSQLBaseRun run(RunEvents(log));
    ProcessStoredValues(run, options, true);
    WriteResult(TranslatedText(sql, MappingOf(run, log),
                               HasFlag(flags, "--postgresql") ? TServerKind::PostgreSQL
                                                              : TServerKind::MSSQL),
                options);
    return 0;
}

int Find(const std::vector<std::string>& args) {
    const TTreeOptions options = ParseTreeOptions(args, kStoredValueOptions);
    if (options.positional.size() != 1 || !HasStoredValues(options))
        FailUsage("Команда find ожидает --metadata FILE, --dbnames FILE (или --infobase DIR) и "
                  "текст для поиска");
    if (options.json) FailUsage("Неизвестный параметр --json");
    TRunLog log(options.log);
    TSQLBaseRun run(RunEvents(log));
    ProcessStoredValues(run, options, true);
    const TDBMapping& mapping = MappingOf(run, log);
    const std::string text = Utf8ToWin1251Lossy(options.positional[0]);
    const TMappedObject* object = mapping.FindByDBName(text);
    const TDisplayNode& tree = run.Tree();
    // Paths start below the tree's one top node, as the window shows it.
    const TDisplayNode& top = tree.ChildCount() == 1 ? tree.Child(0) : tree;
    std::string out;
    for (const TDisplayNode* node :
         TTreeSearch(tree).Find(text, object ? std::string_view(object->Guid) : std::string_view()))
        if (node != &top) out += Win1251ToUtf8(EscapeControls(NodePath(*node, top))) + "\n";
    WriteAll(STDOUT_FILENO, out.data(), out.size());
    return 0;
}

int Sql(const std::vector<std::string>& args) {
    std::vector<std::string> flags;
    std::vector<std::string> rest;
    for (const std::string& a : args) {
        if (a == "--trusted" || a == "--postgresql" || a == "--map" || a == "--views" ||
            a == "--csv")
            flags.push_back(a);
        else
            rest.push_back(a);
    }
    const TTreeOptions options =
        ParseTreeOptions(rest, {"--server", "--port", "--database", "--user", "--odbc", "--name",
                                "--dump", "--translate", "--query-timeout", "-o"});
    if (!options.positional.empty()) FailUsage("Команда sql не ожидает файлов");
    const auto has = [&](std::string_view flag) { return HasFlag(flags, flag); };
    const std::string* translate = OptionValue(options, "--translate");
    if ((has("--map") ? 1 : 0) + (has("--views") ? 1 : 0) + (translate ? 1 : 0) > 1)
        FailUsage("--map, --views и --translate исключают друг друга");
    if (has("--csv") && (!has("--map") || options.json))
        FailUsage("--csv бывает только с --map и без --json");
    // The connection's values stay UTF-8 on their way to the driver, every character kept.
    const auto value = [&](std::string_view name) {
        const std::string* v = OptionValue(options, name);
        return v ? *v : std::string();
    };
    int queryTimeout = odbc::kQueryTimeoutSeconds;
    if (const std::string* seconds = OptionValue(options, "--query-timeout")) {
        const char* end = seconds->data() + seconds->size();
        const auto [at, error] = std::from_chars(seconds->data(), end, queryTimeout);
        if (seconds->empty() || error != std::errc() || at != end || queryTimeout < 0 ||
            queryTimeout > 86400)
            FailUsage("--query-timeout ожидает число секунд от 0 до 86400");
    }

    TConnectionSettings settings;
    settings.Utf8 = true;
    settings.Kind = has("--postgresql") ? TServerKind::PostgreSQL : TServerKind::MSSQL;
    settings.Trusted = has("--trusted");
    settings.Server = value("--server");
    if (const std::string port = value("--port"); !port.empty())
        settings.Server += (settings.Kind == TServerKind::PostgreSQL ? ":" : ",") + port;
    settings.Database = value("--database");
    settings.User = value("--user");
    const std::string* odbc = OptionValue(options, "--odbc");
    if (!settings.Trusted && (!odbc || std::getenv("MIROVAR_PASSWORD")))
        settings.Password = ReadPassword();

    const TOdbcDrivers drivers = InstalledDriverChoice();
    // The window's road: the text its box would show, then the driver's connection string.
    const std::string shown = odbc ? *odbc : BuildConnectionString(settings, drivers);
    const std::string odbcString = ToOdbcConnectionString(shown, settings, drivers);
    TOdbcSource source(odbcString, queryTimeout);
    // Read before connecting: a missing file is a mistake worth no connection.
    const std::string sql = translate ? ReadSqlText(translate) : std::string();

    TRunLog log(options.log);
    TSQLBaseRun run(RunEvents(log));
    if (const std::string* dir = OptionValue(options, "--dump")) run.SetDumpFolder(*dir);
    TBaseInfo base;
    base.Name = Utf8ToWin1251Lossy(value("--name"));
    run.Process(base, source);
    if (run.ConnectFailed())
        FailW(Utf8ToWin1251("Не удалось соединиться с сервером: ") + run.ConnectError());
    if (translate) {
        WriteResult(TranslatedText(sql, MappingOf(run, log),
                                   KindOfOdbcConnectionString(odbcString, drivers)),
                    options);
    } else if (has("--map")) {
        WriteResult(MappingText(MappingOf(run, log),
                                options.json ? TMappingFormat::Json : TMappingFormat::Csv),
                    options);
    } else if (has("--views")) {
        // The columns come through the same connection, opened again for them.
        const TDBMapping& mapping = MappingOf(run, log);
        source.Connect();
        const std::optional<TColumnCatalog> catalog = source.ReadColumnCatalog();
        source.Disconnect();
        WriteResult(Win1251ToUtf8(BuildViewScript(mapping, catalog->Kind, &*catalog).Text),
                    options);
    } else {
        PrintRunTree(run, log, options.json);
    }
    return 0;
}

std::string NumberText(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "0";
}

std::string BaseRecordsJson(const std::vector<TBaseInfo>& records) {
    std::string out = "[";
    for (const TBaseInfo& r : records) {
        if (out.size() > 1) out += ",";
        out += "{\"name\":" + JsonString(r.Name) +
               ",\"isServer\":" + (r.IsServer ? "true" : "false") +
               ",\"server\":" + JsonString(r.Server) + ",\"location\":" + JsonString(r.Location) +
               ",\"orderInList\":" + NumberText(r.OrderInList) +
               ",\"orderInTree\":" + NumberText(r.OrderInTree) +
               ",\"folder\":" + JsonString(r.Folder) + ",\"id\":" + JsonString(r.ID) + "}";
    }
    return out + "]";
}

int Bases(const std::vector<std::string>& args) {
    const TTreeOptions options = ParseTreeOptions(args, {});
    if (options.log) FailUsage("Неизвестный параметр --log");
    if (options.positional.size() > 1) FailUsage("Команда bases ожидает не более одного файла");
    const std::string path = options.positional.empty()
                                 ? FindBaseListFile(TBaseListEnvironment::FromProcess())
                                 : options.positional[0];
    if (path.empty()) Fail("Не обнаружены ИБ 1С v8.0");
    const TBaseList list = ReadBaseList(path);
    std::string out;
    if (options.json) {
        out = "{\"server\":" + BaseRecordsJson(list.Server) +
              ",\"file\":" + BaseRecordsJson(list.File) + "}\n";
    } else {
        TDisplayNode root;
        AddBaseListTree(list, root);
        out = TreeAsText(root);
    }
    WriteAll(STDOUT_FILENO, out.data(), out.size());
    return 0;
}

int Run(const std::vector<std::string>& args) {
    if (args.empty()) FailUsage("Не указана команда");
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        WriteAll(STDOUT_FILENO, kHelp, std::strlen(kHelp));
        return 0;
    }
    if (command == "list") return List(rest);
    if (command == "extract") return Extract(rest);
    if (command == "tree") return Tree(rest);
    if (command == "dbtree") return DBTree(rest);
    if (command == "sql") return Sql(rest);
    if (command == "map") return MapOrViews(rest, false);
    if (command == "views") return MapOrViews(rest, true);
    if (command == "translate") return Translate(rest);
    if (command == "find") return Find(rest);
    if (command == "bases") return Bases(rest);
    FailUsage("Неизвестная команда " + command);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return mirovar::cli::RunReporting([&] { return Run(args); });
}
