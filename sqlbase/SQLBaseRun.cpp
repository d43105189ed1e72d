#include "SQLBaseRun.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "base/Files.h"
#include "container/ContainerWriter.h"
#include "container/Inflate.h"
#include "container/LaterElements.h"
#include "container/SQLConfigProcessor.h"
#include "sqlbase/stored/DumpFilesSource.h"
#include "sqlbase/stored/ExtensionElements.h"
#include "sqlbase/stored/FileInfobaseSource.h"
#include "sqlbase/stored/FolderSource.h"
#include "sqlbase/stored/OpenStoredValues.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

namespace mirovar {

namespace {

const std::string& TopText() {
    static const std::string text = Utf8ToWin1251("Метаданные: ");
    return text;
}

// The rows of an infobase of 8.1 and later as one container of the elements as stored, as
// a configuration file holds them: what the dump of such a run writes.
TBytes LaterConfigImage(const std::vector<TConfigElement>& elements) {
    TContainerWriter writer;
    for (const TConfigElement& element : elements)
        writer.Add(element.Name, element.Data);
    return writer.Save();
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view AsText(const TMemoryStream& stream) {
    const ByteSpan bytes = stream.Bytes();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// UTF-8 behind a byte-order mark, in place, to the single-byte text it stands for.
void ConvertBehindMark(TMemoryStream& text) {
    auto* data = reinterpret_cast<char*>(text.MutableData());
    text.Truncate(Utf8ToWin1251LossyInPlace(data, text.Size(), kUtf8Bom.size()));
}

// The text of a DBnames value, single-byte, into `text`. A value that is its own text is
// taken over, not copied, when `owned` holds it; otherwise it is written into the room
// `text` has.
void ReadDBNamesText(ByteSpan value, TMemoryStream& text, TBytes* owned = nullptr) {
    // 8.0 stores the text as it is, taken one byte per character; 8.2 and later compress
    // UTF-8 text behind a byte-order mark. A value that does not inflate stays as stored.
    const std::string_view stored(reinterpret_cast<const char*>(value.data()), value.size());
    if (!stored.empty() && stored.front() != '{' && !stored.starts_with(kUtf8Bom)) {
        try {
            // The inflated block becomes the text, converted where it lies.
            text = InflateRawBufferToStream(value.data(), value.size());
            if (AsText(text).starts_with(kUtf8Bom)) ConvertBehindMark(text);
            return;
        } catch (const EMirovarError&) {
        }
    }
    if (owned) {
        text.Assign(std::move(*owned));
    } else {
        text.Truncate(0);
        text.Write(stored.data(), stored.size());
    }
    if (stored.starts_with(kUtf8Bom)) ConvertBehindMark(text);
}

// A DBnames value read and parsed on a thread of its own while the configuration value is
// inflated: neither needs the other. Nothing here calls back; the results and the errors
// wait for the steps that take them, and the thread ends before the reading is left.
class TDBNamesReading {
public:
    // The thread may take `owned`, which holds `value`, over as the text.
    TDBNamesReading(ByteSpan value, TBytes* owned) {
        try {
            // Room for a text stored as it is, taken here: a large block that the thread took
            // would stay with its heap, and this thread would take another the next time.
            if (!owned) Text.Reserve(value.size());
            thread_ = std::thread([this, value, owned] { Run(value, owned); });
            started_ = true;
        } catch (const std::system_error&) {
            // Without a thread the steps read the value themselves.
        } catch (const std::bad_alloc&) {
        }
    }
    ~TDBNamesReading() { Join(); }
    TDBNamesReading(const TDBNamesReading&) = delete;
    TDBNamesReading& operator=(const TDBNamesReading&) = delete;

    bool Started() const { return started_; }
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

    TMemoryStream Text;
    std::exception_ptr TextError;
    std::shared_ptr<TLinksList> Links; // null when not even the empty list was made
    std::exception_ptr LinksError;

private:
    void Run(ByteSpan value, TBytes* owned) {
        try {
            ReadDBNamesText(value, Text, owned);
        } catch (...) {
            TextError = std::current_exception();
            return;
        }
        try {
            Links = std::make_shared<TLinksList>();
            ParseDBNames(AsText(Text), *Links);
        } catch (...) {
            LinksError = std::current_exception();
        }
    }

    std::thread thread_;
    bool started_ = false;
};

// Gives a value's room back.
void Release(TBytes* value) {
    if (value) TBytes().swap(*value);
}

// Two values read already, given to the run once each as a source gives them.
class TValuesSource final : public TInfobaseSource {
public:
    TValuesSource(TBytes config, TBytes dbnames)
        : config_(std::move(config)), dbnames_(std::move(dbnames)) {}

    void Connect() override { connected_ = true; }
    bool Connected() const override { return connected_; }
    void Disconnect() override { connected_ = false; }
    TBytes ReadConfigValue() override { return std::move(config_); }
    TBytes ReadDBNamesValue() override { return std::move(dbnames_); }
    std::vector<std::string> ListDatabases() override { return {}; }

private:
    TBytes config_;
    TBytes dbnames_;
    bool connected_ = false;
};

} // namespace

// What a run reads of an infobase, from its reading to the model.
struct TSQLBaseRun::TStoredValues {
    TBytes Config; // the `metadata` row of 8.0, or a container as it stands
    // From 8.1 on, when there is no such row: the rows of the elements, "root" among them.
    std::vector<TConfigElement> Elements;
    TBytes DBNames;
    // A DBnames value that could not be read, raised at the step that takes it.
    std::exception_ptr DBNamesError;
    // The configuration value once inflated: a container.
    TMemoryStream Container;
    // The extensions' records, and for each its elements, or why they could not be read.
    std::vector<TExtensionInfo> Extensions;
    std::vector<std::vector<TConfigElement>> ExtensionElements;
    std::vector<std::string> ExtensionErrors;
    std::string ExtensionsError; // the list itself could not be read
};

TSQLBaseRun::TSQLBaseRun(TEvents events) : events_(std::move(events)) {}

void TSQLBaseRun::Log(std::string_view utf8) {
    if (events_.Log) events_.Log(Utf8ToWin1251Lossy(utf8));
}

bool TSQLBaseRun::IsFileInfobase(const TBaseInfo& base) {
    // Only the infobase list fills a record; one typed by hand leaves it empty.
    return !base.IsServer && !base.Location.empty();
}

std::string TSQLBaseRun::FormatElapsed(double seconds) {
    const long total = seconds > 0 ? std::lround(std::floor(seconds)) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    return text;
}

void TSQLBaseRun::Process(const TBaseInfo& base, TInfobaseSource& source) {
    const auto start = std::chrono::steady_clock::now();
    baseName_ = base.Name;
    connectFailed_ = false;
    Log("Начата обработка метаданных ИБ 1Cv8");
    if (events_.Log) {
        events_.Log(Utf8ToWin1251("Имя базы: ") + base.Name);
        events_.Log(Utf8ToWin1251("Размещение базы: ") + base.Location);
        events_.Log(Utf8ToWin1251("ID базы: ") + base.ID);
    }
    if (IsFileInfobase(base)) {
        // The file is read as a path names it; the server's source has nothing to do here.
        const std::unique_ptr<TInfobaseSource> file =
            OpenStoredValues(Win1251ToUtf8(base.Location));
        if (auto* onecd = dynamic_cast<TFileInfobaseSource*>(file.get()))
            Log("Начата обработка файла ИБ: " + onecd->Path());
        else
            Log("Начата обработка папки таблиц ИБ: " + Win1251ToUtf8(base.Location));
        Run(*file, TRoad::Stored);
        // The tree is that of CONFIG; changes saved in the designer but not applied are not in
        // it, and the user should know.
        if (const std::size_t saved = file->ReadSavedChangeCount(); saved > 0)
            Log("Конфигурация изменена и не применена к базе данных: изменений в CONFIGSAVE: " +
                std::to_string(saved));
    } else {
        RunProcessing(source);
    }
    LogClosing(start);
}

void TSQLBaseRun::LogClosing(std::chrono::steady_clock::time_point start) {
    Log("Завершена обработка метаданных ИБ");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    Log("На обработку затрачено: " + FormatElapsed(elapsed.count()));
}

void TSQLBaseRun::RunProcessing(TInfobaseSource& source) {
    Run(source, TRoad::Server);
}

void TSQLBaseRun::ProcessFiles(const std::string& metadataPath, const std::string& dbnamesPath) {
    const auto start = std::chrono::steady_clock::now();
    if (metadataPath.empty()) Fail("Не указан файл метаданных");
    if (dbnamesPath.empty()) Fail("Не указан файл идентификаторов БД");
    Log("Начата обработка файлов потоков удаленной базы");
    Log("Файл метаданных: " + metadataPath);
    Log("Файл идентификаторов БД: " + dbnamesPath);
    TDumpFilesSource source(metadataPath, dbnamesPath);
    Run(source, TRoad::Stored);
    LogClosing(start);
}

void TSQLBaseRun::ProcessInfobase(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const std::unique_ptr<TInfobaseSource> source = OpenStoredValues(path);
    if (auto* file = dynamic_cast<TFileInfobaseSource*>(source.get()))
        Log("Начата обработка файла ИБ: " + file->Path());
    else
        Log("Начата обработка папки таблиц ИБ: " + path);
    Run(*source, TRoad::Stored);
    LogClosing(start);
}

void TSQLBaseRun::ProcessStoredValues(TBytes configValue, TBytes dbnamesValue) {
    TValuesSource source(std::move(configValue), std::move(dbnamesValue));
    Run(source, TRoad::Stored);
}

void TSQLBaseRun::Run(TInfobaseSource& source, TRoad road) {
    connectFailed_ = false;
    connectError_.clear();
    warning_.clear();
    if (source.Connected()) source.Disconnect();
    if (road == TRoad::Server) {
        try {
            source.Connect();
        } catch (const EConnectFailed& e) {
            connectFailed_ = true;
            connectError_ = e.what();
            const std::string line =
                Utf8ToWin1251("Не удалось соединиться с сервером: ") + connectError_;
            if (events_.Warning)
                events_.Warning(line);
            else if (events_.Log)
                events_.Log(line);
            return;
        }
        Log("Успешное подключение к серверу");
        Log("Получаем метаданные");
    } else {
        source.Connect();
    }
    TStoredValues values = ReadValues(source, road);
    ProcessValues(values, source, road);
}

TSQLBaseRun::TStoredValues TSQLBaseRun::ReadValues(TInfobaseSource& source, TRoad road) {
    TStoredValues values;
    // 8.0 keeps its configuration in one row; later versions in a row per element.
    values.Config = source.ReadConfigValue();
    if (values.Config.empty()) {
        values.Elements = source.ReadConfigElements();
        // Rows without a "root" hold no configuration to open.
        if (std::none_of(values.Elements.begin(), values.Elements.end(),
                         [](const TConfigElement& e) { return SameAsciiNoCase(e.Name, "root"); }))
            values.Elements = {};
    }
    if (road == TRoad::Server) {
        // A server's log has a step for it after the configuration is taken: a failure shows
        // there.
        try {
            values.DBNames = source.ReadDBNamesValue();
        } catch (...) {
            values.DBNamesError = std::current_exception();
        }
    } else {
        values.DBNames = source.ReadDBNamesValue();
    }
    ReadExtensionValues(source, values);
    return values;
}

void TSQLBaseRun::ReadExtensionValues(TInfobaseSource& source, TStoredValues& values) {
    // An extension that cannot be read costs its own node, never the main tree.
    try {
        values.Extensions = source.ReadExtensions();
        if (values.Extensions.empty()) return;
        const std::vector<TConfigElement> rows = source.ReadConfigCasRows();
        for (const TExtensionInfo& extension : values.Extensions) {
            values.ExtensionElements.emplace_back();
            values.ExtensionErrors.emplace_back();
            try {
                values.ExtensionElements.back() = ExtensionElements(rows, extension.ConfigVersion);
            } catch (const EMirovarError& e) {
                values.ExtensionErrors.back() = e.what();
            }
        }
    } catch (const EMirovarError& e) {
        values.Extensions.clear();
        values.ExtensionElements.clear();
        values.ExtensionErrors.clear();
        values.ExtensionsError = e.what();
    }
}

void TSQLBaseRun::Dump(const char* name, ByteSpan value) {
    if (dumpFolder_.empty()) return;
    // The values may hold the user's data: a folder closed to others, no link followed.
    WritePrivateFile(dumpFolder_, name, value);
    const std::string path = dumpFolder_ + "/" + name;
    if (events_.Log)
        events_.Log(Utf8ToWin1251("Поток записан в файл: ") + Utf8ToWin1251Lossy(path));
}

void TSQLBaseRun::ReadMetadataValue(TStoredValues& values) {
    if (!values.Elements.empty()) {
        // The rows go to the model as they are; only a dump makes them one container.
        if (!dumpFolder_.empty()) Dump(kMetadataDumpName, LaterConfigImage(values.Elements));
        return;
    }
    TBytes& value = values.Config;
    Dump(kMetadataDumpName, value);
    if (IsContainerImage(value)) {
        // The elements of 8.1 and later, each compressed on its own.
        values.Container.Assign(std::move(value));
    } else if (!value.empty()) {
        InflateRawStream(value, values.Container);
    } else if (events_.Notify) {
        events_.Notify(
            Utf8ToWin1251("Возможно, в поставку конфигурации не включены исходные модули!"));
    }
    // What is inflated is all that is kept of the value.
    Release(&value);
}

// What the model build of a run found, held until the steps before it in the log are done:
// the build runs while DBnames is still being read.
struct TSQLBaseRun::TModelBuild {
    // How far it came before an error: the version read, the opening begun.
    bool VersionRead = false;
    bool Opening = false;
    std::optional<TConfigVersion> Version;
    TOpenedConfig Opened;
    bool Built = false;
    // The build's log lines in order; an empty entry where it began to build the model.
    std::vector<std::optional<std::string>> Lines;
    std::exception_ptr Error;
};

void TSQLBaseRun::ProcessValues(TStoredValues& values, TInfobaseSource& source, TRoad road) {
    // The log lines, the state left and the error raised are those of the steps one after
    // the other; only the DBnames work is done beside the inflating and the model build. A
    // value to be dumped stays the run's until it is.
    dbnamesEmpty_ = values.DBNames.empty();
    std::optional<TDBNamesReading> reading;
    if (!values.DBNamesError)
        reading.emplace(values.DBNames, dumpFolder_.empty() ? &values.DBNames : nullptr);
    if (road == TRoad::Stored) Log("Получаем метаданные");
    ReadMetadataValue(values);
    Log("Получен поток метаданных");
    Log("Получаем параметры");
    if (values.DBNamesError) std::rethrow_exception(values.DBNamesError);
    // Without a dump the value may be the reading's already.
    if (!dumpFolder_.empty()) Dump(kDBNamesDumpName, values.DBNames);
    // While the thread reads DBnames the model is built here; what it found waits until the
    // DBnames steps have had their turn, and goes when one of them fails.
    TModelBuild build;
    const bool overlapped = reading->Started();
    if (overlapped) {
        BuildModel(values, build);
        reading->Join();
        Release(&values.DBNames);
        if (reading->TextError) std::rethrow_exception(reading->TextError);
        dbnamesText_ = std::move(reading->Text);
    } else {
        ReadDBNamesText(values.DBNames, dbnamesText_, &values.DBNames);
        Release(&values.DBNames);
    }
    Log("Получен поток параметров");
    Log("Обрабатываем SQL идентификаторы");
    if (overlapped) {
        if (reading->Links) links_ = std::move(reading->Links);
        if (reading->LinksError) std::rethrow_exception(reading->LinksError);
    } else {
        links_ = std::make_shared<TLinksList>();
        ParseDBNames(AsText(dbnamesText_), *links_);
    }
    Log("Завершен поиск классов и идентификаторов в метаданных");
    if (road == TRoad::Server) {
        if (source.Connected()) source.Disconnect();
        Log("Отключение от сервера");
    }
    Log("Декодирование потока метаданных");
    if (!overlapped) BuildModel(values, build);
    TakeModel(build);
    TStoredValues extensions;
    extensions.Extensions = std::move(values.Extensions);
    extensions.ExtensionElements = std::move(values.ExtensionElements);
    extensions.ExtensionErrors = std::move(values.ExtensionErrors);
    extensions.ExtensionsError = std::move(values.ExtensionsError);
    values = {};
    if (build.Built) {
        BuildDBTree();
        BuildExtensionsTree(extensions);
    }
    RebuildReferencedTypes();
}

void TSQLBaseRun::BuildModel(TStoredValues& values, TModelBuild& build) {
    // Nothing of the run is touched here: the DBnames value may still be the thread's, and
    // the run's state changes only once the build is taken.
    try {
        std::optional<TNamedElements> named;
        std::unique_ptr<TSQLReader> reader;
        const TElementSet* elements = nullptr;
        if (!values.Elements.empty()) {
            std::vector<TNamedElements::TNamed> views;
            views.reserve(values.Elements.size());
            for (const TConfigElement& row : values.Elements)
                views.push_back({row.Name, row.Data});
            elements = &named.emplace(views);
        } else {
            // The reader takes the inflated bytes over: a large configuration is held once.
            reader = std::make_unique<TSQLReader>(std::move(values.Container));
            elements = &reader->Elements();
        }
        build.Version = LaterVersionOf(*elements);
        build.VersionRead = true;
        // An opening that stops before its description keeps the identifier found before.
        build.Opened.DescriptionGuid = opened_.DescriptionGuid;
        TOpeningEvents events;
        events.Log = [&build](const std::string& line, TOpeningLine) {
            build.Lines.emplace_back(line);
        };
        events.Building = [&build] { build.Lines.emplace_back(); };
        if (events_.Progress)
            events.Progress = [this](const TMetaConfig&, int percent) {
                events_.Progress(percent);
            };
        build.Opening = true;
        build.Built = OpenConfiguration(*elements, build.Version, events, build.Opened);
    } catch (...) {
        build.Error = std::current_exception();
    }
    // The model holds what it read: the configuration, as large as it is, goes before the
    // tree takes its room.
    values.Elements = {};
    values.Config = {};
    values.Container = {};
}

void TSQLBaseRun::TakeModel(TModelBuild& build) {
    for (const std::optional<std::string>& line : build.Lines) {
        if (line) {
            if (events_.Log) events_.Log(*line);
            continue;
        }
        // What an earlier run left for the new model goes.
        dbNameLines_.clear();
        mapping_.reset();
        treeLinks_.reset();
        ++treeBuilds_;
        tree_.Clear();
        tree_.AddChild(TopText() + baseName_);
        extensions_.clear();
        opened_.Config.reset();
    }
    if (build.VersionRead) version_ = build.Version;
    if (build.Opening) {
        opened_.DescriptionGuid = std::move(build.Opened.DescriptionGuid);
        opened_.StopReason = std::move(build.Opened.StopReason);
        if (build.Opened.Config) opened_.Config = std::move(build.Opened.Config);
    }
    if (build.Error) std::rethrow_exception(build.Error);
}

namespace {

// The first language's text of a synonym such as {"#",<guid>,{1,"ru","Ext01"}}: its third
// quoted text; the text as it stands when it has no such shape.
std::string SynonymText(std::string_view text) {
    std::vector<std::string> quoted;
    for (std::size_t i = 0; i < text.size() && quoted.size() < 3; ++i) {
        if (text[i] != '"') continue;
        std::string piece;
        for (++i; i < text.size(); ++i) {
            if (text[i] != '"') {
                piece.push_back(text[i]);
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                piece.push_back('"');
                ++i;
            } else {
                break;
            }
        }
        quoted.push_back(std::move(piece));
    }
    return quoted.size() == 3 ? quoted[2] : std::string(text);
}

std::string PurposeText(std::int64_t purpose) {
    switch (purpose) {
    case 0:
        return Utf8ToWin1251("Исправление");
    case 1:
        return Utf8ToWin1251("Адаптация");
    case 2:
        return Utf8ToWin1251("Дополнение");
    default:
        return std::to_string(purpose);
    }
}

} // namespace

void TSQLBaseRun::BuildExtensionsTree(TStoredValues& values) {
    if (!values.ExtensionsError.empty() && events_.Log)
        events_.Log(Utf8ToWin1251("Не удалось прочитать список расширений: ") +
                    values.ExtensionsError);
    std::vector<TExtensionTree> trees;
    for (std::size_t i = 0; i < values.Extensions.size(); ++i) {
        TOpenedExtension& opened = extensions_.emplace_back();
        opened.Info = std::move(values.Extensions[i]);
        std::string error = values.ExtensionErrors[i];
        if (error.empty()) {
            try {
                std::vector<TNamedElements::TNamed> views;
                for (const TConfigElement& row : values.ExtensionElements[i])
                    views.push_back({row.Name, row.Data});
                const TNamedElements set(views);
                TOpenedConfig config;
                if (OpenConfiguration(set, LaterVersionOf(set), {}, config))
                    opened.Config = std::move(config.Config);
                else
                    error = config.StopReason;
            } catch (const EMirovarError& e) {
                error = e.what();
            }
        }
        if (!error.empty() && events_.Log)
            events_.Log(Utf8ToWin1251("Расширение ") + opened.Info.Name + ": " + error);
        trees.push_back({opened.Info.Name, SynonymText(opened.Info.Synonym), opened.Info.Version,
                         PurposeText(opened.Info.Purpose), opened.Config.get()});
    }
    if (printer_)
        printer_->Extensions(trees, SectionNames());
    else
        AddExtensionsToTree(trees, tree_.Child(0), SectionNames());
}

void TSQLBaseRun::RebuildReferencedTypes() {
    refTypes_.reset();
    if (opened_.Config) refTypes_ = std::make_unique<TRefTypesList>(*opened_.Config);
}

std::string TSQLBaseRun::ResolveDBName(std::string_view identifier, std::string_view kind) const {
    // Each name is made in one piece, without temporaries.
    std::string name;
    const int i = links_->IndexOfLink(identifier, kind);
    if (i < 0) {
        name.reserve(2 + identifier.size());
        name.append("? ").append(identifier);
        return name;
    }
    const std::string_view number = (*links_)[static_cast<std::size_t>(i)].Number;
    name.reserve(1 + kind.size() + number.size());
    name.append(1, '_').append(kind).append(number);
    return name;
}

TSectionsTreeNames TSQLBaseRun::SectionNames() {
    TSectionsTreeNames names;
    names.Resolve = [this](std::string_view guid, std::string_view kind) {
        std::string name = ResolveDBName(guid, kind);
        const auto mark = [](std::atomic<bool>& flag) {
            if (!flag.load(std::memory_order_relaxed)) flag.store(true, std::memory_order_relaxed);
        };
        mark(namesAsked_);
        if (!name.starts_with("? ")) mark(namesFound_);
        return name;
    };
    names.Log = [this](std::string_view utf8) { Log(utf8); };
    names.NameLine = [this](std::string line) { dbNameLines_.push_back(std::move(line)); };
    return names;
}

void TSQLBaseRun::BuildDBTree() {
    namesAsked_ = false;
    namesFound_ = false;
    if (printer_)
        printer_->Sections(tree_.Child(0).Text(), *opened_.Config, SectionNames());
    else
        AddSectionsToTree(*opened_.Config, tree_.Child(0), SectionNames());
    treeLinks_ = links_;
    CheckDBNames();
}

void TSQLBaseRun::CheckDBNames() {
    // A tree of "? " names looks like a result; the log says it is none.
    const std::string read = " (прочитано связей: " + std::to_string(links_->Count()) + ")";
    std::string line;
    if (links_->Count() == 0)
        line = dbnamesEmpty_ ? "Внимание: DBNames не найден или пуст — имена таблиц и полей "
                               "неизвестны" +
                                   read
                             : "Внимание: DBNames не удалось разобрать — имена таблиц и полей "
                               "неизвестны" +
                                   read;
    else if (namesAsked_ && !namesFound_)
        line = "Внимание: ни один объект конфигурации не найден в DBNames — DBNames от другой "
               "конфигурации, имена таблиц и полей неизвестны" +
               read;
    if (line.empty()) return;
    warning_ = Utf8ToWin1251Lossy(line);
    if (events_.Warning)
        events_.Warning(warning_);
    else if (events_.Log)
        events_.Log(warning_);
}

const TDBMapping* TSQLBaseRun::Mapping() const {
    if (!mapping_ && treeLinks_ && opened_.Config) {
        mapping_ = std::make_unique<TDBMapping>(*opened_.Config, *treeLinks_);
        for (const TOpenedExtension& extension : extensions_)
            if (extension.Config)
                mapping_->AddExtension(extension.Info.Name, *extension.Config, *treeLinks_);
    }
    return mapping_.get();
}

} // namespace mirovar
