/*
 * Runs the list, extract, tree and dbtree commands: each parses its arguments, reads its source
 * and writes through a TCliStreams. Element names and messages are Windows-1251 inside and become
 * UTF-8 when written. Failures travel as exceptions up to RunReporting, which prints them and
 * picks the exit status. WithOutput puts a held file in place of the streams when -o names one, so
 * a command body need not know where its output goes. The dbtree command either prints the
 * finished tree after the run or lets the run print it on the way, and PrintRunTree then settles
 * what is still to be printed or reported.
 */
#include "Commands.h"

#include "TreeOutput.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "base/Files.h"
#include "container/DataItems.h"
#include "container/FileProcessor.h"
#include "viewer/MetaDataTreeFlow.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <utility>

namespace mirovar::cli {

namespace {

// Writes straight to the descriptors with no buffer of its own, so output and errors leave in the
// order of the calls.
class TStandardStreams : public TCliStreams {
public:
    void Out(std::string_view bytes) override {
        WriteAll(STDOUT_FILENO, bytes.data(), bytes.size());
    }
    void Err(std::string_view bytes) override {
        WriteAll(STDERR_FILENO, bytes.data(), bytes.size());
    }
    void Keep(std::shared_ptr<const void> built) override {
        // Never released: the process ends with them still reachable.
        static auto* kept = new std::vector<std::shared_ptr<const void>>;
        kept->push_back(std::move(built));
    }
};

// The view borrows the bytes, so their owner must outlive it.
std::string_view AsText(ByteSpan bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

// Every caller shares this one object, and with it the Notice that RunReporting prints and clears.
TCliStreams& StandardStreams() {
    static TStandardStreams streams;
    return streams;
}

// One write may take only part of the data, as with a pipe, so the loop moves on by what was taken
// until nothing is left. A call interrupted by a signal before it wrote anything is repeated;
// other errors throw. Size 0 makes no call at all.
void WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail(std::string("Ошибка записи: ") + std::strerror(errno));
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The exception type matters: RunReporting gives status 2 for EUsageError and 1 for other errors.
// The message comes in as UTF-8 and is carried as Windows-1251, like the other error texts.
void FailUsage(const std::string& utf8) {
    throw EUsageError(Utf8ToWin1251Lossy(utf8 + " (см. mirovar-cli --help)"));
}

std::string LocalTime(char separator) {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::snprintf(text, sizeof text, "%02d%c%02d%c%02d.%03d", local.tm_hour, separator,
                  local.tm_min, separator, local.tm_sec, static_cast<int>(millis));
    return text;
}

void WriteError(const std::string& win1251, TCliStreams& streams) {
    WriteLogLine({}, win1251, streams);
}

// The prefix goes out as given, so a caller can put a tab in it. Only the line itself is escaped,
// and that while it is still Windows-1251.
void WriteLogLine(const std::string& prefix, const std::string& win1251, TCliStreams& streams) {
    streams.Err(prefix + Win1251ToUtf8(EscapeControls(win1251)) + "\n");
}

// Options and positional arguments may come in any order. The --json and --log options are
// accepted here for every command, so a command without them has to refuse them itself, as List
// and Extract do. Values are stored in the order given, repeats included.
TTreeOptions ParseTreeOptions(const std::vector<std::string>& args,
                              const std::vector<std::string>& valueOptions,
                              const std::vector<std::string>& flagOptions) {
    TTreeOptions options;
    const auto among = [](const std::vector<std::string>& names, std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    bool optionsEnd = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone dash is positional, since it stands for a stream and not an option. The test for
        // an empty argument comes before a[0] is looked at.
        if (optionsEnd || a == "-" || a.empty() || a[0] != '-') {
            options.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        // Only names with two dashes are split, at the first equals sign: --name=a=b gives the
        // name --name and the value a=b. An argument such as -o=x stays whole and ends as an
        // unknown option.
        const std::size_t equals = a.rfind("--", 0) == 0 ? a.find('=') : std::string::npos;
        const std::string name = a.substr(0, equals);
        if (among(valueOptions, name)) {
            if (equals != std::string::npos)
                options.values.emplace_back(name, a.substr(equals + 1));
            else if (i + 1 >= args.size())
                FailUsage("После " + a + " нужно значение");
            else
                options.values.emplace_back(name, args[++i]);
        } else if (equals != std::string::npos &&
                   (name == "--json" || name == "--log" || among(flagOptions, name))) {
            FailUsage("Параметр " + name + " не принимает значения");
        } else if (a == "--json") {
            options.json = true;
        } else if (a == "--log") {
            options.log = true;
        } else if (among(flagOptions, a)) {
            // A repeated flag is stored once.
            if (!options.Flag(a)) options.flags.push_back(a);
        } else {
            FailUsage("Неизвестный параметр " + name);
        }
    }
    return options;
}

bool TTreeOptions::Flag(std::string_view name) const {
    return std::find(flags.begin(), flags.end(), name) != flags.end();
}

namespace {

// The output of a command run with -o FILE: held until the command ends, then written whole.
class TOutputFile : public TCliStreams {
public:
    // Keeps a reference to the inner streams, which must outlive this object. Errors and kept
    // objects pass to them at once; only the output is held back.
    TOutputFile(std::string path, TCliStreams& inner) : path_(std::move(path)), inner_(inner) {}
    void Out(std::string_view bytes) override { text_.append(bytes); }
    void Err(std::string_view bytes) override { inner_.Err(bytes); }
    void Keep(std::shared_ptr<const void> built) override { inner_.Keep(std::move(built)); }
    void Commit() override {
        // PrintRunTree may commit before it throws, and WithOutput commits after a normal return,
        // so a second call must do nothing. The mark is set before the write, so a failed write is
        // not tried again. Output added after the first Commit does not reach the file.
        if (written_) return;
        written_ = true;
        WriteWholeFile(path_,
                       ByteSpan(reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()));
    }

private:
    std::string path_;
    TCliStreams& inner_;
    std::string text_;
    bool written_ = false;
};

} // namespace

// Without -o, or with a dash, the body writes to the given streams directly. With a file, a body
// that throws skips the Commit below, so the file is not written unless the body committed it
// itself.
int WithOutput(const TTreeOptions& options, TCliStreams& streams,
               const std::function<int(TCliStreams&)>& body) {
    const std::string* out = OptionValue(options, "-o");
    if (!out || *out == "-") return body(streams);
    if (out->empty()) FailUsage("После -o нужно имя файла");
    TOutputFile file(*out, streams);
    const int status = body(file);
    file.Commit();
    return status;
}

// The last value wins when an option is repeated. The pointer leads into options and is good only
// while they live; null means the option was not given, which differs from an empty value.
const std::string* OptionValue(const TTreeOptions& options, std::string_view name) {
    const std::string* found = nullptr;
    for (const auto& [key, value] : options.values)
        if (key == name) found = &value;
    return found;
}

void PrintTree(const TDisplayNode& root, bool json, TCliStreams& streams,
               const TNodeDBName& dbname) {
    WriteTree(
        root, json, [&streams](std::string_view piece) { streams.Out(piece); }, dbname);
}

TRunLog::TRunLog(bool echo, TCliStreams& streams) : echo_(echo), streams_(&streams) {}

// The callbacks hold references, so log and streams must last as long as the run can raise events.
// Notices are not printed here: they gather in streams.Notice, parted by spaces, until
// RunReporting writes them as one line.
TSQLBaseRun::TEvents RunEvents(TRunLog& log, TCliStreams& streams) {
    TSQLBaseRun::TEvents events;
    events.Log = [&log](const std::string& line) { log(line); };
    events.Notify = [&streams](const std::string& text) {
        streams.Notice += (streams.Notice.empty() ? "" : " ") + text;
    };
    return events;
}

void TRunLog::operator()(const std::string& line) {
    // The two places where the run ends before the model, as the SQL window logs them.
    static const std::string stops[] = {Utf8ToWin1251("Не найден корневой блок"),
                                        Utf8ToWin1251("Не найдено описание метаданных")};
    // The whole line is compared, so a change of these texts in the run has to be made here too.
    // The reason is kept even without echo, because PrintRunTree uses it as the error message.
    if (std::find(std::begin(stops), std::end(stops), line) != std::end(stops)) stopReason_ = line;
    if (echo_) WriteLogLine(LocalTime('.') + "\t ", line, *streams_);
}

namespace {

void PrintBuiltTree(const TSQLBaseRun& run, bool json, TCliStreams& streams) {
    // Only JSON names a node's table or field, from the mapping, which costs about as much as
    // the tree: text output goes without it. The mapping builds its indexes at the first
    // look-up: here, before the printing threads.
    const TDBMapping* mapping = json ? run.Mapping() : nullptr;
    if (mapping) mapping->FindByGuid({});
    PrintTree(run.Tree(), json, streams, [mapping](const TNodeInfo& info) -> std::string_view {
        // A field name goes before a table name; an object that is unknown or not linked gets an
        // empty name. The views point into the mapping, which the run must keep until printing
        // ends.
        const TMappedObject* object = mapping ? mapping->FindByGuid(info.Guid) : nullptr;
        if (!object || !object->Linked) return {};
        return object->Field.empty() ? object->Table : object->Field;
    });
}

} // namespace

// Sets the mark that tells PrintRunTree not to print the tree a second time from the built nodes.
void TStraightRunTree::Sections(std::string_view top, const TMetaConfig& config,
                                const TSectionsTreeNames& names) {
    printed_ = true;
    WriteSectionsTree(top, config, names, [this](std::string_view piece) { streams_.Out(piece); });
}

// Leaves the printed_ mark alone: Sections is what sets it.
void TStraightRunTree::Extensions(const std::vector<TExtensionTree>& extensions,
                                  const TSectionsTreeNames& names) {
    WriteExtensionsTree(extensions, names, [this](std::string_view piece) { streams_.Out(piece); });
}

// The order of checks decides what the user gets. Without a configuration there is nothing to
// print, and the stop reason caught by the log becomes the error. With one, the tree is printed
// first, unless the run has already done so, and only then does a warning turn into a failure.
void PrintRunTree(const TSQLBaseRun& run, const TRunLog& log, bool json, TCliStreams& streams,
                  bool printed) {
    if (!run.Config()) {
        if (!log.StopReason().empty()) FailW(log.StopReason());
        Fail("Дерево метаданных не построено");
    }
    if (!printed) PrintBuiltTree(run, json, streams);
    // The tree is shown as the window shows it; that it has no database names is a failure.
    if (!run.Warning().empty()) {
        // The throw below skips the Commit in WithOutput, so without this call the tree would be
        // lost when -o names a file.
        streams.Commit();
        FailW(run.Warning());
    }
}

void ProcessPrintingTree(TSQLBaseRun& run, const TRunLog& log, TCliStreams& streams,
                         const std::function<void()>& process, const std::function<void()>& check) {
    // Declared before detach and so destroyed after it: the run lets go of the printer while it
    // still exists, also when process or check throws.
    TStraightRunTree printer(streams);
    // However the run ends, it keeps no printer that is gone.
    struct TDetach {
        TSQLBaseRun& run;
        ~TDetach() { run.SetTreePrinter(nullptr); }
    } detach{run};
    run.SetTreePrinter(&printer);
    process();
    // Comes before the built tree is printed and the warning reported, so a failure found by check
    // is the one the user sees.
    if (check) check();
    // If the run never came to printing the sections, Printed() is false and the built tree is
    // printed instead.
    PrintRunTree(run, log, false, streams, printer.Printed());
}

int List(const std::vector<std::string>& args, TCliStreams& streams) {
    const TTreeOptions options = ParseTreeOptions(args, {"-o"});
    if (options.positional.size() != 1 || options.json || options.log)
        FailUsage("Команда list ожидает один файл");
    TFileReader reader(options.positional[0], TReadFrom::AnyStream);
    reader.Load();
    // The listing is complete before WithOutput starts, so a container that cannot be read leaves
    // the -o file untouched.
    const std::string listing = ElementListing(reader.Paragraphs(), "\n");
    return WithOutput(options, streams, [&](TCliStreams& out) {
        // An empty container is told on the error stream but is no failure: the status stays 0 and
        // the output is empty.
        if (listing.empty())
            WriteError(Utf8ToWin1251Lossy("В контейнере " + options.positional[0] +
                                          " нет ни одного элемента"),
                       streams);
        out.Out(Win1251ToUtf8(listing));
        return 0;
    });
}

int Extract(const std::vector<std::string>& args, TCliStreams& streams) {
    const TTreeOptions options = ParseTreeOptions(args, {"-o"}, {"--inflate"});
    if (options.positional.size() != 2 || options.json || options.log)
        FailUsage("Команда extract ожидает файл и имя элемента");
    TFileReader reader(options.positional[0], TReadFrom::AnyStream);
    reader.Load();
    const TDataItem* item = reader.Paragraphs().FindItem(Utf8ToWin1251Lossy(options.positional[1]));
    if (!item) Fail("Не найден элемент " + options.positional[1]);
    TMemoryStream data;
    if (options.Flag("--inflate")) {
        data = InflateItemStream(reader.Memory(), *item);
    } else {
        TItemBuffer buffer = CopyItemData(reader.Memory(), *item);
        buffer.Data.pop_back(); // the terminating zero is not part of the data
        data.Assign(std::move(buffer.Data));
    }
    // The bytes go out unconverted, since an element may be binary. Writing the file directly also
    // spares the second copy that TOutputFile would hold.
    const std::string* output = OptionValue(options, "-o");
    if (!output || *output == "-")
        streams.Out(AsText(data.Bytes()));
    else
        WriteWholeFile(*output, data.Bytes());
    return 0;
}

int Tree(const std::vector<std::string>& args, TCliStreams& streams) {
    const TTreeOptions options = ParseTreeOptions(args, {"-o"}, {"--all"});
    if (options.positional.size() != 1) FailUsage("Команда tree ожидает один файл");
    TMetaDataTreeFlow::TEvents events;
    if (options.log)
        events.Log = [&streams](const TLogEntry& entry) {
            WriteLogLine(entry.WithTime ? LocalTime(':') + "\t" : std::string(), entry.Text,
                         streams);
        };
    // Shared ownership lets Keep below hold the flow, with its tree, after this function returns.
    const auto flow = std::make_shared<TMetaDataTreeFlow>(events);
    flow->SetAllSections(options.Flag("--all"));
    // The default tree in text goes out straight from the model; the other forms print the
    // window's tree.
    const bool straight = !options.json && !options.Flag("--all");
    // The settings must be in place before OpenConfigFile, which does the reading and building.
    flow->SetBuildDefaultTree(!straight);
    flow->SetReadFrom(TReadFrom::AnyStream);
    flow->OpenConfigFile(options.positional[0]);
    // The window shows a bare top node; the command line says why and fails.
    if (!flow->Config()) {
        if (!flow->StopReason().empty()) FailW(flow->StopReason());
        Fail("Не найден элемент metadata: в файле нет метаданных конфигурации 1С:Предприятия 8.0");
    }
    return WithOutput(options, streams, [&](TCliStreams& out) {
        if (straight)
            WriteDefaultTree(*flow->Config(), [&out](std::string_view piece) { out.Out(piece); });
        else
            PrintTree(flow->Tree(), options.json, out);
        out.Keep(flow);
        return 0;
    });
}

// True for --infobase alone or for both files without it. A single file, or --infobase together
// with either file, gives false.
bool HasStoredValues(const TTreeOptions& options) {
    const bool files = OptionValue(options, "--metadata") && OptionValue(options, "--dbnames");
    const bool some = OptionValue(options, "--metadata") || OptionValue(options, "--dbnames");
    return OptionValue(options, "--infobase") ? !some : files;
}

namespace {

// Letter case does not matter, so Base.CFE matches. The path must be longer than the ending, so a
// file named just .cf does not count.
bool IsConfigurationFileName(std::string_view path) {
    for (const std::string_view end : {".cf", ".cfe", ".epf", ".erf"})
        if (path.size() > end.size() && SameAsciiNoCase(path.substr(path.size() - end.size()), end))
            return true;
    return false;
}

} // namespace

// HasStoredValues must hold for the options: without --infobase both file options are dereferenced
// unchecked.
void ProcessStoredValues(TSQLBaseRun& run, const TTreeOptions& options, bool framed) {
    // A configuration file is no stored value: its tree is the tree command's.
    for (const char* name : {"--infobase", "--metadata", "--dbnames"})
        if (const std::string* path = OptionValue(options, name);
            path && IsConfigurationFileName(*path)) {
            EMirovarError error(Utf8ToWin1251Lossy(
                "Файл " + *path +
                " — файл конфигурации, а не значения, хранимые в информационной базе"));
            error.SetHint(
                Utf8ToWin1251Lossy("Его дерево печатает команда tree: mirovar-cli tree " + *path));
            throw error;
        }
    const std::string* infobase = OptionValue(options, "--infobase");
    const std::string source =
        infobase ? *infobase : "файла " + *OptionValue(options, "--metadata");
    // A value that does not decode is named with the file it came from.
    try {
        if (infobase) {
            run.ProcessInfobase(*infobase);
        } else if (framed && *OptionValue(options, "--metadata") != "-" &&
                   *OptionValue(options, "--dbnames") != "-") {
            run.ProcessFiles(*OptionValue(options, "--metadata"),
                             *OptionValue(options, "--dbnames"));
        } else {
            TBytes config =
                ReadWholeFile(*OptionValue(options, "--metadata"), TReadFrom::AnyStream);
            TBytes names = ReadWholeFile(*OptionValue(options, "--dbnames"), TReadFrom::AnyStream);
            run.ProcessStoredValues(std::move(config), std::move(names));
        }
    } catch (EMirovarError& e) {
        // The source is added only to an error that already tells a place in the data. Catching by
        // reference and rethrowing with a bare throw keeps both the addition and the derived type.
        if (e.HasWhere()) e.AddWhere(Utf8ToWin1251Lossy("значение metadata из " + source));
        throw;
    }
}

int DBTree(const std::vector<std::string>& args, TCliStreams& streams) {
    std::vector<std::string> valueOptions = kStoredValueOptions;
    valueOptions.push_back("--name");
    valueOptions.push_back("-o");
    const TTreeOptions options = ParseTreeOptions(args, valueOptions);
    if (!options.positional.empty() || !HasStoredValues(options)) {
        // A lone configuration file is a likely mix-up of commands, so the message names the
        // command that prints its tree.
        if (options.positional.size() == 1 && IsConfigurationFileName(options.positional[0]))
            FailUsage("Команда dbtree читает значения, хранимые в информационной базе; дерево "
                      "файла конфигурации печатает команда tree: mirovar-cli tree " +
                      options.positional[0]);
        FailUsage("Команда dbtree ожидает --metadata FILE и --dbnames FILE или --infobase DIR");
    }

    TRunLog log(options.log, streams);
    const auto run = std::make_shared<TSQLBaseRun>(RunEvents(log, streams));
    if (const std::string* name = OptionValue(options, "--name"))
        run->SetBaseName(Utf8ToWin1251Lossy(*name));
    // The text tree goes out as the run comes to it. With the log shown the tree follows the
    // log, which ends with the time the whole run took, and JSON names the tables from the
    // mapping: both print the tree built.
    if (options.json || options.log) {
        // The run ends before any output begins, so a failure in it leaves the -o file unwritten.
        ProcessStoredValues(*run, options);
        return WithOutput(options, streams, [&](TCliStreams& out) {
            out.Keep(run);
            PrintRunTree(*run, log, options.json, out);
            return 0;
        });
    }
    return WithOutput(options, streams, [&](TCliStreams& out) {
        // The run is handed over before it starts, so it stays held even if processing throws.
        // Processing happens inside the body because the tree is printed to out on the way.
        out.Keep(run);
        ProcessPrintingTree(*run, log, out, [&] { ProcessStoredValues(*run, options); });
        return 0;
    });
}

int RunReporting(const std::function<int()>& command, TCliStreams& streams) {
    // Takes the line by value on purpose: it is called with streams.Notice itself, which is
    // cleared before the line is written.
    const auto told = [&streams](std::string line) {
        streams.Notice.clear();
        WriteError(line, streams);
    };
    try {
        try {
            const int status = command();
            if (!streams.Notice.empty()) told(streams.Notice);
            return status;
        } catch (...) {
            // Turns whatever was thrown into an EMirovarError. It is thrown inside the outer try,
            // so the handler below catches it and is the only place that reports errors.
            RethrowAsMirovarError();
        }
    } catch (const EMirovarError& e) {
        // A waiting notice goes before the error on the same line, so the user gets one message; a
        // hint follows on its own line.
        told(streams.Notice.empty() ? std::string(e.what()) : streams.Notice + " " + e.what());
        if (!e.Hint().empty()) WriteError(e.Hint(), streams);
        return dynamic_cast<const EUsageError*>(&e) ? 2 : 1;
    }
}

} // namespace mirovar::cli
