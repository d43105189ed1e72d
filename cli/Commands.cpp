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

std::string_view AsText(ByteSpan bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

TCliStreams& StandardStreams() {
    static TStandardStreams streams;
    return streams;
}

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

void FailUsage(const std::string& utf8) {
    Fail(utf8 + " (см. mirovar-cli --help)");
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

void WriteLogLine(const std::string& prefix, const std::string& win1251, TCliStreams& streams) {
    streams.Err(prefix + Win1251ToUtf8(EscapeControls(win1251)) + "\n");
}

TTreeOptions ParseTreeOptions(const std::vector<std::string>& args,
                              const std::vector<std::string>& valueOptions) {
    TTreeOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            options.json = true;
        } else if (a == "--log") {
            options.log = true;
        } else if (std::find(valueOptions.begin(), valueOptions.end(), a) != valueOptions.end()) {
            if (i + 1 >= args.size()) FailUsage("После " + a + " нужно значение");
            options.values.emplace_back(a, args[++i]);
        } else if (a.size() > 1 && a[0] == '-') {
            FailUsage("Неизвестный параметр " + a);
        } else {
            options.positional.push_back(a);
        }
    }
    return options;
}

const std::string* OptionValue(const TTreeOptions& options, std::string_view name) {
    const std::string* found = nullptr;
    for (const auto& [key, value] : options.values)
        if (key == name) found = &value;
    return found;
}

void PrintTree(const TDisplayNode& root, bool json, TCliStreams& streams) {
    WriteTree(root, json, [&streams](std::string_view piece) { streams.Out(piece); });
}

TRunLog::TRunLog(bool echo, TCliStreams& streams) : echo_(echo), streams_(&streams) {}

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
    if (std::find(std::begin(stops), std::end(stops), line) != std::end(stops)) stopReason_ = line;
    if (echo_) WriteLogLine(LocalTime('.') + "\t ", line, *streams_);
}

void PrintRunTree(const TSQLBaseRun& run, const TRunLog& log, bool json, TCliStreams& streams) {
    if (!run.Config()) {
        if (!log.StopReason().empty()) FailW(log.StopReason());
        Fail("Дерево метаданных не построено");
    }
    PrintTree(run.Tree(), json, streams);
    // The tree is shown as the window shows it; that it has no database names is a failure.
    if (!run.Warning().empty()) FailW(run.Warning());
}

int List(const std::vector<std::string>& args, TCliStreams& streams) {
    if (args.size() != 1) FailUsage("Команда list ожидает один файл");
    TFileReader reader(args[0]);
    reader.Load();
    streams.Out(Win1251ToUtf8(ElementListing(reader.Paragraphs(), "\n")));
    return 0;
}

int Extract(const std::vector<std::string>& args, TCliStreams& streams) {
    std::vector<std::string> positional;
    std::string output;
    bool inflate = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--inflate") {
            inflate = true;
        } else if (args[i] == "-o") {
            if (i + 1 >= args.size()) FailUsage("После -o нужно имя файла");
            output = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) FailUsage("Команда extract ожидает файл и имя элемента");
    TFileReader reader(positional[0]);
    reader.Load();
    const TDataItem* item = reader.Paragraphs().FindItem(Utf8ToWin1251Lossy(positional[1]));
    if (!item) Fail("Не найден элемент " + positional[1]);
    TMemoryStream data;
    if (inflate) {
        data = InflateItemStream(reader.Memory(), *item);
    } else {
        TItemBuffer buffer = CopyItemData(reader.Memory(), *item);
        buffer.Data.pop_back(); // the terminating zero is not part of the data
        data.Assign(std::move(buffer.Data));
    }
    if (output.empty())
        streams.Out(AsText(data.Bytes()));
    else
        WriteWholeFile(output, data.Bytes());
    return 0;
}

int Tree(const std::vector<std::string>& args, TCliStreams& streams) {
    std::vector<std::string> rest;
    bool all = false;
    for (const std::string& a : args) {
        if (a == "--all")
            all = true;
        else
            rest.push_back(a);
    }
    const TTreeOptions options = ParseTreeOptions(rest, {});
    if (options.positional.size() != 1) FailUsage("Команда tree ожидает один файл");
    TMetaDataTreeFlow::TEvents events;
    if (options.log)
        events.Log = [&streams](const TLogEntry& entry) {
            WriteLogLine(entry.WithTime ? LocalTime(':') + "\t" : std::string(), entry.Text,
                         streams);
        };
    const auto flow = std::make_shared<TMetaDataTreeFlow>(events);
    flow->SetAllSections(all);
    flow->OpenConfigFile(options.positional[0]);
    // The window shows a bare top node; the command line says why and fails.
    if (!flow->Config()) {
        if (!flow->StopReason().empty()) FailW(flow->StopReason());
        Fail("Не найден элемент metadata: в файле нет метаданных конфигурации 1С:Предприятия 8.0");
    }
    PrintTree(flow->Tree(), options.json, streams);
    streams.Keep(flow);
    return 0;
}

bool HasStoredValues(const TTreeOptions& options) {
    const bool files = OptionValue(options, "--metadata") && OptionValue(options, "--dbnames");
    const bool some = OptionValue(options, "--metadata") || OptionValue(options, "--dbnames");
    return OptionValue(options, "--infobase") ? !some : files;
}

void ProcessStoredValues(TSQLBaseRun& run, const TTreeOptions& options, bool framed) {
    if (const std::string* path = OptionValue(options, "--infobase")) {
        run.ProcessInfobase(*path);
        return;
    }
    if (framed) {
        run.ProcessFiles(*OptionValue(options, "--metadata"), *OptionValue(options, "--dbnames"));
        return;
    }
    TBytes config = ReadWholeFile(*OptionValue(options, "--metadata"));
    TBytes names = ReadWholeFile(*OptionValue(options, "--dbnames"));
    run.ProcessStoredValues(std::move(config), std::move(names));
}

int DBTree(const std::vector<std::string>& args, TCliStreams& streams) {
    std::vector<std::string> valueOptions = kStoredValueOptions;
    valueOptions.push_back("--name");
    const TTreeOptions options = ParseTreeOptions(args, valueOptions);
    if (!options.positional.empty() || !HasStoredValues(options))
        FailUsage("Команда dbtree ожидает --metadata FILE и --dbnames FILE или --infobase DIR");

    TRunLog log(options.log, streams);
    const auto run = std::make_shared<TSQLBaseRun>(RunEvents(log, streams));
    if (const std::string* name = OptionValue(options, "--name"))
        run->SetBaseName(Utf8ToWin1251Lossy(*name));
    ProcessStoredValues(*run, options);
    PrintRunTree(*run, log, options.json, streams);
    streams.Keep(run);
    return 0;
}

int RunReporting(const std::function<int()>& command, TCliStreams& streams) {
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
            RethrowAsMirovarError();
        }
    } catch (const EMirovarError& e) {
        told(streams.Notice.empty() ? std::string(e.what()) : streams.Notice + " " + e.what());
    }
    return 1;
}

} // namespace mirovar::cli
