#include "SQLBaseRun.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "base/Files.h"
#include "container/ContainerWriter.h"
#include "container/Inflate.h"
#include "container/LaterElements.h"
#include "parser/KtMetaParser.h"
#include "sqlbase/stored/DumpFilesSource.h"
#include "sqlbase/stored/FolderSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>
#include <system_error>
#include <thread>

namespace mirovar {

namespace {

const std::string& TopText() {
    static const std::string text = Utf8ToWin1251("Метаданные: ");
    return text;
}

// The rows of an infobase of 8.1 and later as one container of the elements as stored, as
// a configuration file holds them; empty when the rows have no "root".
TBytes LaterConfigImage(std::vector<TConfigElement> elements) {
    const auto root = std::find_if(elements.begin(), elements.end(), [](const TConfigElement& e) {
        return SameAsciiNoCase(e.Name, "root");
    });
    if (root == elements.end()) return {};
    TContainerWriter writer;
    for (TConfigElement& element : elements)
        writer.Add(std::move(element.Name), std::move(element.Data));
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

} // namespace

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
        if (events_.Notify)
            events_.Notify(Utf8ToWin1251("К сожалению, с файловым вариантом не работаем"));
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

void TSQLBaseRun::ProcessFiles(const std::string& metadataPath, const std::string& dbnamesPath) {
    const auto start = std::chrono::steady_clock::now();
    if (metadataPath.empty()) Fail("Не указан файл метаданных");
    if (dbnamesPath.empty()) Fail("Не указан файл идентификаторов БД");
    Log("Начата обработка файлов потоков удаленной базы");
    Log("Файл метаданных: " + metadataPath);
    Log("Файл идентификаторов БД: " + dbnamesPath);
    TBytes config = ReadWholeFile(metadataPath);
    TBytes dbnames = ReadWholeFile(dbnamesPath);
    ProcessStoredValues(std::move(config), std::move(dbnames));
    LogClosing(start);
}

void TSQLBaseRun::RunProcessing(TInfobaseSource& source) {
    connectFailed_ = false;
    connectError_.clear();
    if (source.Connected()) source.Disconnect();
    try {
        source.Connect();
    } catch (const EConnectFailed& e) {
        connectFailed_ = true;
        connectError_ = e.what();
        if (events_.Log)
            events_.Log(Utf8ToWin1251("Не удалось соединиться с сервером: ") + connectError_);
        return;
    }
    Log("Успешное подключение к серверу");
    Log("Получаем метаданные");
    {
        TBytes value = ReadConfiguration(source);
        Dump(kMetadataDumpName, value);
        ReadMetadataStream(std::move(value));
    }
    Log("Получен поток метаданных");
    Log("Получаем параметры");
    {
        TBytes value = source.ReadDBNamesValue();
        Dump(kDBNamesDumpName, value);
        ReadDBNamesStream(std::move(value));
    }
    Log("Получен поток параметров");
    Log("Обрабатываем SQL идентификаторы");
    ParseLinks();
    Log("Завершен поиск классов и идентификаторов в метаданных");
    if (source.Connected()) source.Disconnect();
    Log("Отключение от сервера");
    Log("Декодирование потока метаданных");
    DecodeMetadata();
    RebuildReferencedTypes();
}

TBytes TSQLBaseRun::ReadConfiguration(TInfobaseSource& source) {
    // 8.0 keeps its configuration in one row; later versions in a row per element.
    TBytes value = source.ReadConfigValue();
    if (value.empty()) value = LaterConfigImage(source.ReadConfigElements());
    return value;
}

void TSQLBaseRun::ProcessFolder(const std::string& dir) {
    const auto start = std::chrono::steady_clock::now();
    Log("Начата обработка папки таблиц ИБ: " + dir);
    TInfobaseFolderSource source(dir);
    source.Connect();
    TBytes config = ReadConfiguration(source);
    TBytes dbnames = source.ReadDBNamesValue();
    ProcessStoredValues(std::move(config), std::move(dbnames));
    LogClosing(start);
}

void TSQLBaseRun::Dump(const char* name, ByteSpan value) {
    if (dumpFolder_.empty()) return;
    MakePrivateFolder(dumpFolder_);
    const std::string path = dumpFolder_ + "/" + name;
    WriteWholeFile(path, value, 0600);
    if (events_.Log)
        events_.Log(Utf8ToWin1251("Поток записан в файл: ") + Utf8ToWin1251Lossy(path));
}

void TSQLBaseRun::ReadMetadataStream(ByteSpan value) {
    ReadMetadataValue(value, nullptr);
}

void TSQLBaseRun::ReadMetadataStream(TBytes&& value) {
    ReadMetadataValue(value, &value);
}

void TSQLBaseRun::ReadMetadataValue(ByteSpan value, TBytes* owned) {
    containerMemory_.Clear();
    if (IsContainerImage(value)) {
        // The elements of 8.1 and later, each compressed on its own.
        containerMemory_.Assign(owned ? std::move(*owned) : TBytes(value.begin(), value.end()));
    } else if (!value.empty()) {
        InflateRawStream(value, containerMemory_);
    } else if (events_.Notify) {
        events_.Notify(
            Utf8ToWin1251("Возможно, в поставку конфигурации не включены исходные модули!"));
    }
    // What is inflated is all that is kept of the value.
    Release(owned);
}

void TSQLBaseRun::ReadDBNamesStream(ByteSpan value) {
    ReadDBNamesValue(value, nullptr);
}

void TSQLBaseRun::ReadDBNamesStream(TBytes&& value) {
    ReadDBNamesValue(value, &value);
}

void TSQLBaseRun::ReadDBNamesValue(ByteSpan value, TBytes* owned) {
    ReadDBNamesText(value, dbnamesText_, owned);
    Release(owned);
}

void TSQLBaseRun::ParseLinks() {
    links_ = std::make_shared<TLinksList>();
    ParseDBNames(AsText(dbnamesText_), *links_);
}

void TSQLBaseRun::DecodeMetadata() {
    reader_.reset();
    // The reader takes the inflated bytes over: a large configuration is held once.
    reader_ = std::make_unique<TSQLReader>(std::move(containerMemory_));
    containerMemory_.Clear();
    version_ = LaterVersionOf(reader_->Memory(), reader_->Paragraphs().FindItem("version"));
    if (version_) Log("Обнаружена конфигурация версии " + VersionName(*version_));
    const TDataItem* root = reader_->Paragraphs().FindItem("root");
    if (!root) {
        Log("Не найден корневой блок");
        return;
    }
    Log("Обнаружен корневой блок");
    if (version_) {
        metadataGuid_ = LaterDescriptionGuid(reader_->Memory(), *root);
    } else {
        rootBuffer_ = std::make_unique<TItemBuffer>(CopyItemData(reader_->Memory(), *root));
        metadataGuid_ = RootStreamGuid(*rootBuffer_);
    }
    Log("Поиск описания метаданных");
    const TDataItem* description = reader_->Paragraphs().FindItem(metadataGuid_);
    if (!description) {
        Log("Не найдено описание метаданных");
        return;
    }
    Log("Обнаружено описание метаданных");
    descriptionBuffer_ =
        std::make_unique<TItemBuffer>(version_ ? InflatedItemBuffer(reader_->Memory(), *description)
                                               : CopyItemData(reader_->Memory(), *description));
    Log("Построение дерева");
    BuildDBTree();
}

void TSQLBaseRun::RebuildReferencedTypes() {
    refTypes_.reset();
    if (config_) refTypes_ = std::make_unique<TRefTypesList>(*config_);
}

void TSQLBaseRun::ProcessStoredValues(ByteSpan configValue, ByteSpan dbnamesValue) {
    ProcessValues(configValue, dbnamesValue, nullptr, nullptr);
}

void TSQLBaseRun::ProcessStoredValues(TBytes&& configValue, TBytes&& dbnamesValue) {
    ProcessValues(configValue, dbnamesValue, &configValue, &dbnamesValue);
}

void TSQLBaseRun::ProcessValues(ByteSpan configValue, ByteSpan dbnamesValue, TBytes* ownedConfig,
                                TBytes* ownedNames) {
    // The log lines, the state left and the error raised are those of the steps one after
    // the other; only the DBnames work is done beside the inflating.
    TDBNamesReading reading(dbnamesValue, ownedNames);
    Log("Получаем метаданные");
    ReadMetadataValue(configValue, ownedConfig);
    Log("Получен поток метаданных");
    Log("Получаем параметры");
    if (reading.Started()) {
        reading.Join();
        Release(ownedNames);
        if (reading.TextError) std::rethrow_exception(reading.TextError);
        dbnamesText_ = std::move(reading.Text);
    } else {
        ReadDBNamesValue(dbnamesValue, ownedNames);
    }
    Log("Получен поток параметров");
    Log("Обрабатываем SQL идентификаторы");
    if (reading.Started()) {
        if (reading.Links) links_ = std::move(reading.Links);
        if (reading.LinksError) std::rethrow_exception(reading.LinksError);
    } else {
        ParseLinks();
    }
    Log("Завершен поиск классов и идентификаторов в метаданных");
    Log("Декодирование потока метаданных");
    DecodeMetadata();
    RebuildReferencedTypes();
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

void TSQLBaseRun::AddRegisters(const TMetaRegList* list, TDisplayNode& group,
                               std::string_view kind) {
    AddRegistersToTree(list, group, kind, SectionNames());
}

TSectionsTreeNames TSQLBaseRun::SectionNames() {
    TSectionsTreeNames names;
    names.Resolve = [this](std::string_view guid, std::string_view kind) {
        return ResolveDBName(guid, kind);
    };
    names.Log = [this](std::string_view utf8) { Log(utf8); };
    names.NameLine = [this](std::string line) { dbNameLines_.push_back(std::move(line)); };
    return names;
}

void TSQLBaseRun::BuildDBTree() {
    dbNameLines_.clear();
    mapping_.reset();
    treeLinks_.reset();
    tree_.Clear();
    TDisplayNode& top = tree_.AddChild(TopText() + baseName_);

    config_.reset();
    {
        TMetaStringTree parse;
        parse.ParseText(DecodeMetadataText(*descriptionBuffer_));
        TProgressEvent progress;
        if (events_.Progress)
            progress = [this](const TMetaConfig&, int percent) { events_.Progress(percent); };
        config_ = std::make_unique<TMetaConfig>(&parse, progress, reader_->Paragraphs(),
                                                reader_->Memory(),
                                                version_.value_or(TConfigVersion::V80));
    }
    // The model holds what it read: the container, as large as the configuration, goes
    // before the tree takes its room.
    reader_.reset();
    const TMetaConfig& c = *config_;
    for (const std::string& line : c.MissingElementLines())
        if (events_.Log) events_.Log(line);
    for (const std::string& line : c.UnreadSectionLines())
        if (events_.Log) events_.Log(line);
    AddSectionsToTree(c, top, SectionNames());
    treeLinks_ = links_;
}

const TDBMapping* TSQLBaseRun::Mapping() const {
    if (!mapping_ && treeLinks_ && config_)
        mapping_ = std::make_unique<TDBMapping>(*config_, *treeLinks_);
    return mapping_.get();
}

} // namespace mirovar
