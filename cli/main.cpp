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
#include "Help.h"
#include "TextInput.h"
#include "TreeOutput.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <malloc.h>
#include <signal.h>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace mirovar;
using namespace mirovar::cli;

// The terminal's settings before the password prompt turned its echo off, and the actions
// of the signals that end a process before the prompt took them over.
termios gTerminalBefore{};
// Both the prompt code and the signal handler touch it, hence the volatile sig_atomic_t. It is 1
// while the echo may be off, and tells the handler whether there are settings to give back.
volatile std::sig_atomic_t gTerminalQuiet = 0;
// The position of a signal here is its position in gActionsBefore, so the two arrays must be
// walked with the same index.
constexpr int kPromptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction gActionsBefore[std::size(kPromptSignals)]{};

// A signal at the prompt gives the terminal its echo back, then meets the action it would
// have met without the prompt.
extern "C" void RestoreTerminalOnSignal(int signal) {
    // The handler is installed before the echo goes off, so a signal can arrive with nothing to
    // restore yet; the flag is then 0 and the terminal is left alone.
    if (gTerminalQuiet) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &gTerminalBefore);
        gTerminalQuiet = 0;
        // Only calls allowed inside a signal handler are made here, so write stands where a stream
        // would not do. The newline moves off the prompt's line; its result has no use, and the
        // variable merely takes it.
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, "\n", 1);
    }
    // Only the arriving signal gets its earlier action back. It stays blocked while its own
    // handler runs, so the raise that follows is held until the handler returns and then meets the
    // restored action: SIGINT with the default action ends the process there.
    for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
        if (kPromptSignals[i] == signal) ::sigaction(signal, &gActionsBefore[i], nullptr);
    ::raise(signal);
}

// The echo of the terminal off while it lives, and back on every way out: return, exception
// or a signal that ends the process.
class TQuietTerminal {
public:
    // The order matters: the settings are saved first, then the handlers are installed, and the
    // echo goes off last, so that the handler has both the settings and the earlier actions to
    // restore from.
    TQuietTerminal() {
        // Where standard input is no terminal this fails, active_ stays false and the destructor
        // leaves everything as it is.
        if (::tcgetattr(STDIN_FILENO, &gTerminalBefore) != 0) return;
        struct sigaction action {};
        action.sa_handler = RestoreTerminalOnSignal;
        ::sigemptyset(&action.sa_mask);
        // While the handler runs for one of these signals the others wait, so a second one cannot
        // break in halfway through restoring the terminal.
        for (const int signal : kPromptSignals)
            ::sigaddset(&action.sa_mask, signal);
        // The first sigaction only reads, as its new action is null: the earlier action must be
        // stored before the handler can run and look it up.
        for (std::size_t i = 0; i < std::size(kPromptSignals); ++i) {
            ::sigaction(kPromptSignals[i], nullptr, &gActionsBefore[i]);
            // A signal ignored before the prompt stays ignored.
            if (gActionsBefore[i].sa_handler != SIG_IGN)
                ::sigaction(kPromptSignals[i], &action, nullptr);
        }
        termios quiet = gTerminalBefore;
        // Only the echo is cleared. Line mode stays, so backspace still edits the password and
        // input arrives after Enter; the keys that send signals keep working as well.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // Raised before the echo goes off: in the other order a signal in between would leave the
        // terminal silent. Giving back settings that have not changed yet does no harm. TCSAFLUSH
        // then drops what was typed before the prompt.
        gTerminalQuiet = 1;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        active_ = true;
    }
    ~TQuietTerminal() {
        if (!active_) return;
        gTerminalQuiet = 0;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &gTerminalBefore);
        // Every action is put back, also that of a signal that was ignored and never replaced; for
        // that one the call sets what is already there.
        for (std::size_t i = 0; i < std::size(kPromptSignals); ++i)
            ::sigaction(kPromptSignals[i], &gActionsBefore[i], nullptr);
    }
    // The saved state lives in globals and the destructor restores it, so a copy would restore it
    // twice; for the same reason two of these must not be alive at once.
    TQuietTerminal(const TQuietTerminal&) = delete;
    TQuietTerminal& operator=(const TQuietTerminal&) = delete;

private:
    // True only once the settings are saved and the handlers installed, so that the destructor
    // never restores from empty globals.
    bool active_ = false;
};

// The password of an SQL login: from the environment, or asked for on the terminal.
std::string ReadPassword() {
    // A variable that is set but empty counts too: it gives an empty password and no prompt.
    if (const char* password = std::getenv("MIROVAR_PASSWORD")) return password;
    // With input from a pipe or a file nobody is there to ask, so the password is empty and the
    // input is left unread.
    if (!::isatty(STDIN_FILENO)) return {};
    // The prompt goes to standard error, so that it does not mix with a result sent to standard
    // output.
    const std::string prompt = "Пароль: ";
    WriteAll(STDERR_FILENO, prompt.data(), prompt.size());
    std::string password;
    {
        // The block around it ends the quiet time as soon as the line is read, before anything
        // more is written.
        const TQuietTerminal quiet;
        char c = 0;
        // One byte per read, so nothing after the newline is taken from the input. The newline is
        // not kept, and the end of input or a failed read also ends the password.
        while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
            password.push_back(c);
    }
    // The user's Enter was not echoed, so without this the next message would continue the
    // prompt's line.
    WriteAll(STDERR_FILENO, "\n", 1);
    return password;
}

// What map, views and sql --map / --views print, to OUT or standard output.
int WriteResult(const std::string& bytes, const TTreeOptions& options) {
    // The bytes go out as they are, with no recoding here: a translation may be in UTF-16 or
    // Windows-1251 to match its source.
    return WithOutput(options, StandardStreams(), [&](TCliStreams& out) {
        out.Out(bytes);
        return 0;
    });
}

// A run that built no tree fails with the reason its log gave.
const TDBMapping& MappingOf(const TSQLBaseRun& run, const TRunLog& log) {
    if (run.Mapping()) return *run.Mapping();
    // The log's reason is more exact than the general message below, so it goes first. FailW gets
    // Windows-1251 text, Fail the UTF-8 of the source.
    if (!log.StopReason().empty()) FailW(log.StopReason());
    Fail("Нет соответствия имен: дерево метаданных не построено");
}

// Adds the options that name the stored values to a command's own, so that map, views, translate
// and find all accept the same sources.
std::vector<std::string> WithStoredValueOptions(std::vector<std::string> options) {
    options.insert(options.end(), kStoredValueOptions.begin(), kStoredValueOptions.end());
    return options;
}

// The one character of --delimiter: ',' without it.
char DelimiterOf(const TTreeOptions& options) {
    const std::string* delimiter = OptionValue(options, "--delimiter");
    if (!delimiter) return ',';
    // The two characters backslash and t stand for a tab, which is awkward to type in a shell.
    if (*delimiter == "\\t") return '\t';
    // The size is in bytes, so a Cyrillic letter, two bytes in UTF-8, is refused like an empty
    // value. A quote or a line break is refused because CSV gives them a meaning of their own. The
    // size test goes first and keeps the look at the first byte within the text.
    if (delimiter->size() != 1 ||
        std::string_view("\"\r\n").find((*delimiter)[0]) != std::string_view::npos)
        FailUsage("--delimiter ожидает один символ, например ';'");
    return (*delimiter)[0];
}

// map and views: the two stored values from their files, as the stream-file window reads them.
int MapOrViews(const std::vector<std::string>& args, bool views) {
    const TTreeOptions options =
        views ? ParseTreeOptions(args, WithStoredValueOptions({"-o"}), {"--postgresql"})
              : ParseTreeOptions(args, WithStoredValueOptions({"-o", "--delimiter"}), {"--csv"});
    const std::string command = views ? "views" : "map";
    if (!options.positional.empty() || !HasStoredValues(options))
        FailUsage("Команда " + command +
                  " ожидает --metadata FILE и --dbnames FILE или --infobase DIR");
    // The shared options carry --json for every command, so a command without a JSON form has to
    // refuse it itself.
    if (views && options.json) FailUsage("Неизвестный параметр --json");
    if (options.Flag("--csv") && options.json) FailUsage("--csv и --json исключают друг друга");
    if (OptionValue(options, "--delimiter") && options.json)
        FailUsage("--delimiter бывает только с CSV");
    // Checked before any file is read. For views the comma is only a filler: its options have no
    // --delimiter and its output does not use one.
    const char delimiter = views ? ',' : DelimiterOf(options);
    // Declared before the run, whose events report to it, so that it is destroyed after the run.
    TRunLog log(options.log);
    TSQLBaseRun run(RunEvents(log));
    ProcessStoredValues(run, options, true);
    const TDBMapping& mapping = MappingOf(run, log);
    return WriteResult(
        views ? Win1251ToUtf8(BuildViewScript(mapping, options.Flag("--postgresql")
                                                           ? TServerKind::PostgreSQL
                                                           : TServerKind::MSSQL)
                                  .Text)
              : MappingText(mapping, options.json ? TMappingFormat::Json : TMappingFormat::Csv,
                            delimiter),
        options);
}

// SQL text from a file, standard input without one or for "-".
TDecodedText ReadSqlText(const std::string* file) {
    // A null pointer and "-" both mean standard input, and the name given to DecodeText below
    // follows the same rule, so that its error names what was really read.
    const TBytes bytes = ReadWholeFile(file ? *file : "-", TReadFrom::AnyStream);
    return DecodeText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                      file && *file != "-" ? *file : "стандартного ввода");
}

// The translation in the encoding of the text read, or UTF-8 with `utf8`.
std::string TranslatedText(const TDecodedText& sql, const TDBMapping& mapping, TServerKind kind,
                           bool utf8) {
    // Windows-1251 must be dealt with first, as EncodeText does not take it. Its text is
    // translated as it stands, while the other encodings reach TranslateQuery as UTF-8, which the
    // last argument tells it.
    if (sql.Encoding == TTextEncoding::Win1251) {
        const std::string translated = TranslateQuery(sql.Text, mapping, kind);
        return utf8 ? Win1251ToUtf8(translated) : translated;
    }
    const std::string translated = TranslateQuery(sql.Text, mapping, kind, true);
    // The decoded text has no byte-order mark, so with `utf8` a UTF-16 file comes out as plain
    // UTF-8 without one; otherwise EncodeText puts back both the encoding and its mark.
    return utf8 ? translated : EncodeText(translated, sql.Encoding);
}

// Reads the SQL before the stored values, so that a missing file is reported before the longer
// work of building the mapping, then writes the translation for the server kind that --postgresql
// chooses.
int Translate(const std::vector<std::string>& args) {
    const TTreeOptions options =
        ParseTreeOptions(args, WithStoredValueOptions({"-o"}), {"--postgresql", "--utf8"});
    if (options.positional.size() > 1 || !HasStoredValues(options))
        FailUsage("Команда translate ожидает --metadata FILE, --dbnames FILE (или --infobase "
                  "DIR) и не более одного файла с текстом SQL");
    if (options.json) FailUsage("Неизвестный параметр --json");
    const TDecodedText sql =
        ReadSqlText(options.positional.empty() ? nullptr : &options.positional[0]);
    TRunLog log(options.log);
    TSQLBaseRun run(RunEvents(log));
    ProcessStoredValues(run, options, true);
    return WriteResult(
        TranslatedText(sql, MappingOf(run, log),
                       options.Flag("--postgresql") ? TServerKind::PostgreSQL : TServerKind::MSSQL,
                       options.Flag("--utf8")),
        options);
}

// A token that reads as a name of the database (_Fld345, _Reference12_VT34, _Fld345RRef):
// an underscore, then letters, digits and underscores with a digit among them.
bool LooksLikeDBName(std::string_view text) {
    if (text.size() < 2 || text[0] != '_') return false;
    bool digit = false;
    // The scan includes the leading underscore, which the letter test accepts. Any other byte ends
    // it at once, so a name with Cyrillic letters is never taken for a database name.
    for (const char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (!(c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    // "_Fld345" passes, while "_Fld" has no digit and is searched for as ordinary text.
    return digit;
}

// Looks the text up both as a database name in the mapping and as text in the tree, then prints
// the paths of the nodes found or, with --json, their mapped objects. Finding nothing gives status
// 1 and no output.
int Find(const std::vector<std::string>& args) {
    const TTreeOptions options =
        ParseTreeOptions(args, WithStoredValueOptions({"-o"}), {"--contains"});
    if (options.positional.size() != 1 || !HasStoredValues(options))
        FailUsage("Команда find ожидает --metadata FILE, --dbnames FILE (или --infobase DIR) и "
                  "текст для поиска");
    if (options.positional[0].empty()) FailUsage("Команда find ожидает непустой текст");
    TRunLog log(options.log);
    TSQLBaseRun run(RunEvents(log));
    ProcessStoredValues(run, options, true);
    const TDBMapping& mapping = MappingOf(run, log);
    // The argument comes in UTF-8, while the mapping and the tree hold Windows-1251, so both
    // searches need it converted.
    const std::string text = Utf8ToWin1251Lossy(options.positional[0]);
    const TMappedObject* object = mapping.FindByDBName(text);
    const TDisplayNode& tree = run.Tree();
    // Paths start below the tree's one top node, as the window shows it.
    const TDisplayNode& top = tree.ChildCount() == 1 ? tree.Child(0) : tree;
    // A database name is answered with its object alone, as translate matches names.
    const bool whole = LooksLikeDBName(options.positional[0]) && !options.Flag("--contains");
    // A full database name that no object has does not fall back to a text search, which could
    // answer with some longer name that merely contains it.
    if (whole && !object) return 1;
    // For a whole name the text is left empty and only the object's Guid selects nodes: "_Fld345"
    // does not bring "_Fld3456". With --contains the text is searched for, and the Guid is passed
    // as well if an object has exactly that name.
    const std::vector<const TDisplayNode*> found =
        TTreeSearch(tree).Find(whole ? std::string_view() : std::string_view(text),
                               object ? std::string_view(object->Guid) : std::string_view());
    std::string out;
    std::vector<const TMappedObject*> objects;
    for (const TDisplayNode* node : found) {
        // The top node is where paths start, so it has no path of its own to print.
        if (node == &top) continue;
        if (!options.json) {
            out += Win1251ToUtf8(EscapeControls(NodePath(*node, top))) + "\n";
            continue;
        }
        // Nodes without node information, or whose Guid the mapping does not know, are printed as
        // paths in text but have nothing to give in JSON.
        const TMappedObject* mapped =
            node->Info() ? mapping.FindByGuid(node->Info()->Guid) : nullptr;
        // Several nodes can lead to one object; it is listed once, at the place where the tree
        // first shows it.
        if (mapped && std::find(objects.begin(), objects.end(), mapped) == objects.end())
            objects.push_back(mapped);
    }
    if (options.json) out = objects.empty() ? std::string() : MappingJson(objects);
    // Returning before WriteResult means that a search without results does not open the output at
    // all. In JSON this also covers nodes that were found but have no mapped object.
    if (out.empty()) return 1;
    return WriteResult(out, options);
}

// Checks the options, builds the connection string and runs the base through ODBC, then prints one
// of four results: a translation, the mapping, the view script or, without their options, the
// tree. Everything that can be refused from the options alone is refused before connecting.
int Sql(const std::vector<std::string>& args) {
    const TTreeOptions options =
        ParseTreeOptions(args,
                         {"--server", "--port", "--database", "--user", "--odbc", "--name",
                          "--dump", "--translate", "--query-timeout", "-o", "--delimiter"},
                         {"--trusted", "--postgresql", "--map", "--views", "--csv", "--utf8"});
    if (!options.positional.empty()) FailUsage("Команда sql не ожидает файлов");
    const auto has = [&](std::string_view flag) { return options.Flag(flag); };
    const std::string* translate = OptionValue(options, "--translate");
    // Each of the three counts as one, so a sum above 1 means that two results were asked for.
    if ((has("--map") ? 1 : 0) + (has("--views") ? 1 : 0) + (translate ? 1 : 0) > 1)
        FailUsage("--map, --views и --translate исключают друг друга");
    if (has("--csv") && (!has("--map") || options.json))
        FailUsage("--csv бывает только с --map и без --json");
    if (OptionValue(options, "--delimiter") && (!has("--map") || options.json))
        FailUsage("--delimiter бывает только с --map и без --json");
    const char delimiter = DelimiterOf(options);
    // The connection's values stay UTF-8 on their way to the driver, every character kept.
    const auto value = [&](std::string_view name) {
        // An option that was not given reads as empty text, which the settings below take as not
        // set.
        const std::string* v = OptionValue(options, name);
        return v ? *v : std::string();
    };
    int queryTimeout = odbc::kQueryTimeoutSeconds;
    if (const std::string* seconds = OptionValue(options, "--query-timeout")) {
        const char* end = seconds->data() + seconds->size();
        // The whole text must be a number in range: "30s" stops before the end, an empty value and
        // "+5" do not parse, "-1" parses but is below 0, and a number too large for int gives an
        // error. 86400 seconds are one day.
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
    // The port joins the server name as each server writes it: "srv" with 5432 becomes "srv:5432"
    // for PostgreSQL, and with 1433 "srv,1433" for SQL Server.
    if (const std::string port = value("--port"); !port.empty())
        settings.Server += (settings.Kind == TServerKind::PostgreSQL ? ":" : ",") + port;
    settings.Database = value("--database");
    settings.User = value("--user");
    const std::string* odbc = OptionValue(options, "--odbc");
    // A trusted connection needs no password. With --odbc the string may carry its own, so the
    // user is not prompted; only MIROVAR_PASSWORD, when set, is taken then.
    if (!settings.Trusted && (!odbc || std::getenv("MIROVAR_PASSWORD")))
        settings.Password = ReadPassword();

    const TOdbcDrivers drivers = InstalledDriverChoice();
    // The window's road: the text its box would show, then the driver's connection string.
    const std::string shown = odbc ? *odbc : BuildConnectionString(settings, drivers);
    const std::string odbcString = ToOdbcConnectionString(shown, settings, drivers);
    TOdbcSource source(odbcString, queryTimeout);
    // Read before connecting: a missing file is a mistake worth no connection.
    const TDecodedText sql = translate ? ReadSqlText(translate) : TDecodedText();

    TRunLog log(options.log);
    TSQLBaseRun run(RunEvents(log));
    if (const std::string* dir = OptionValue(options, "--dump")) run.SetDumpFolder(*dir);
    TBaseInfo base;
    base.Name = Utf8ToWin1251Lossy(value("--name"));
    // Turns a failed connection into an error. Both roads below use it: the one that prints during
    // the run and the one that waits for its end.
    const auto connected = [&run] {
        if (run.ConnectFailed())
            FailW(Utf8ToWin1251("Не удалось соединиться с сервером: ") + run.ConnectError());
    };
    // The text tree goes out as the run comes to it, as dbtree's does.
    if (!translate && !has("--map") && !has("--views") && !options.json && !options.log) {
        return WithOutput(options, StandardStreams(), [&](TCliStreams& out) {
            ProcessPrintingTree(
                run, log, out, [&] { run.Process(base, source); }, connected);
            return 0;
        });
    }
    // The other results need the finished run: a mapping or a JSON tree cannot be given while it
    // is still being built.
    run.Process(base, source);
    // Must come before MappingOf, which would otherwise report a failed connection as a missing
    // mapping.
    connected();
    if (translate) {
        // The server kind is read from the connection string and not from --postgresql, because a
        // string given with --odbc decides by itself which server is meant.
        return WriteResult(TranslatedText(sql, MappingOf(run, log),
                                          KindOfOdbcConnectionString(odbcString, drivers),
                                          has("--utf8")),
                           options);
    }
    if (has("--map")) {
        return WriteResult(MappingText(MappingOf(run, log),
                                       options.json ? TMappingFormat::Json : TMappingFormat::Csv,
                                       delimiter),
                           options);
    }
    if (has("--views")) {
        // The columns come through the same connection, opened again for them.
        const TDBMapping& mapping = MappingOf(run, log);
        source.Connect();
        const std::optional<TColumnCatalog> catalog = source.ReadColumnCatalog();
        source.Disconnect();
        return WriteResult(Win1251ToUtf8(BuildViewScript(mapping, catalog->Kind, &*catalog).Text),
                           options);
    }
    // Reached when the tree is wanted as JSON or together with a log.
    return WithOutput(options, StandardStreams(), [&](TCliStreams& out) {
        PrintRunTree(run, log, options.json, out);
        return 0;
    });
}

// The shortest digits that read back as the same double, with a point whatever the locale, as JSON
// needs: 16384 gives "16384" and 0.5 gives "0.5".
std::string NumberText(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc() ? std::string(text, end) : "0";
}

std::string BaseRecordsJson(const std::vector<TBaseInfo>& records) {
    std::string out = "[";
    for (const TBaseInfo& r : records) {
        // The text starts as "[", so a length above 1 means that a record is already there and a
        // comma is due.
        if (out.size() > 1) out += ",";
        // Lower case as the "id" of the tree's JSON, so that identifiers from both outputs compare
        // equal. A copy is changed, not the record.
        std::string id = r.ID;
        for (char& c : id)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out += "{\"name\":" + JsonString(r.Name) +
               ",\"is_server\":" + (r.IsServer ? "true" : "false") +
               ",\"server\":" + JsonString(r.Server) + ",\"location\":" + JsonString(r.Location) +
               ",\"order_in_list\":" + NumberText(r.OrderInList) +
               ",\"order_in_tree\":" + NumberText(r.OrderInTree) +
               ",\"folder\":" + JsonString(r.Folder) + ",\"id\":" + JsonString(id) + "}";
    }
    return out + "]";
}

// Whether a line of the text is a "[name]" header of an infobase list.
bool HasListHeader(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may have no newline; the rest then becomes empty and the loop ends.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The byte-order mark would otherwise stand before the bracket and hide a header on the
        // first line.
        if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.remove_prefix(3);
        const std::size_t first = line.find_first_not_of(" \t");
        // The carriage return of a Windows line end is trimmed here only, as it can follow the
        // closing bracket: "[Base]\r" still counts as a header.
        const std::size_t last = line.find_last_not_of(" \t\r");
        // A blank line has no first character and is passed over. Once `first` is at a "[", `last`
        // is valid too, since the bracket itself is a character that the search cannot skip.
        if (first != std::string_view::npos && line[first] == '[' && line[last] == ']') return true;
    }
    return false;
}

// Reads the list given, or the one found from the process environment, and prints it as a tree or
// as JSON with the server, file and web bases in separate arrays.
int Bases(const std::vector<std::string>& args) {
    const TTreeOptions options = ParseTreeOptions(args, {"-o"});
    if (options.log) FailUsage("Неизвестный параметр --log");
    if (options.positional.size() > 1) FailUsage("Команда bases ожидает не более одного файла");
    const std::string path = options.positional.empty()
                                 ? FindBaseListFile(TBaseListEnvironment::FromProcess())
                                 : options.positional[0];
    if (path.empty()) Fail("Не обнаружены ИБ 1С v8.0");
    // `text` only points into these bytes, so they must stay alive as long as it is used.
    const TBytes bytes = ReadWholeFile(path, TReadFrom::AnyStream);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const TBaseList list = ParseBaseList(text);
    // A text with something in it but no "[name]" header is another file, not an empty list.
    if (list.Server.empty() && list.File.empty() && !HasListHeader(text) &&
        text.find_first_not_of(" \t\r\n\xEF\xBB\xBF") != std::string_view::npos) {
        EMirovarError error(Utf8ToWin1251Lossy(
            "Файл " + path + " не является списком информационных баз: в нём нет ни одной записи"));
        error.SetHint(Utf8ToWin1251(
            "Список баз - файл ibases.v8i или v8ib.lst, записи вида [Имя] с Connect=..."));
        throw error;
    }
    std::string out;
    if (options.json) {
        out = "{\"server\":" + BaseRecordsJson(list.Server) +
              ",\"file\":" + BaseRecordsJson(list.File) + ",\"web\":" + BaseRecordsJson(list.Web) +
              "}\n";
    } else {
        // The root itself is not printed: TreeAsText starts with its children at column 0.
        TDisplayNode root;
        AddBaseListTree(list, root);
        out = TreeAsText(root);
    }
    return WriteResult(out, options);
}

// The command's own help when --help or -h stands among its options.
bool AsksForHelp(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        // After "--" everything is plain text, so "find -- --help" searches for "--help" instead
        // of showing help.
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// Chooses the command by its first argument and returns its exit status; the command gets the
// arguments after its name.
int Run(const std::vector<std::string>& args) {
    if (args.empty()) FailUsage("Не указана команда");
    const std::string& command = args[0];
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const bool russian = RussianLocale();
    const auto print = [](const std::string& text) {
        WriteAll(STDOUT_FILENO, text.data(), text.size());
        return 0;
    };
    if (command == "--help" || command == "-h" || command == "help") {
        if (rest.empty()) return print(HelpText(russian));
        const std::string help = CommandHelp(rest[0], russian);
        if (help.empty()) FailUsage("Неизвестная команда " + rest[0]);
        return print(help);
    }
    if (command == "--version") return print(VersionText());
    const std::string help = CommandHelp(command, russian);
    // The help texts serve as the list of known commands: a name without help is refused here.
    if (help.empty()) FailUsage("Неизвестная команда " + command);
    // Answered before the command parses its options, so help is shown even when the others are
    // wrong or incomplete.
    if (AsksForHelp(rest)) return print(help);
    if (command == "list") return List(rest);
    if (command == "extract") return Extract(rest);
    if (command == "tree") return Tree(rest);
    if (command == "dbtree") return DBTree(rest);
    if (command == "sql") return Sql(rest);
    if (command == "map") return MapOrViews(rest, false);
    if (command == "views") return MapOrViews(rest, true);
    if (command == "translate") return Translate(rest);
    if (command == "find") return Find(rest);
    // Whatever has help but no line of its own above lands here, so a new command needs both its
    // help and its line, or it would run as bases.
    return Bases(rest);
}

} // namespace

int main(int argc, char** argv) {
    // A short-lived process that builds its trees on many threads: memory freed on the way is
    // kept for what comes next rather than given back to the system and faulted in afresh,
    // and each thread's heap grows in large steps rather than a page range at a time.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // 16 << 20 is 16 MiB. Like the threshold above, it is set first, before the arguments are
    // copied and any worker thread starts.
    mallopt(M_TOP_PAD, 16 << 20);
    const std::vector<std::string> args(argv + 1, argv + argc);
    return mirovar::cli::RunReporting([&] { return Run(args); });
}
