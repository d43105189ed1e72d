#include "SQLBaseRun.h"

#include "container/Encoding.h"
#include "container/Errors.h"
#include "container/FileProcessor.h"
#include "container/Inflate.h"
#include "parser/KtMetaParser.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace mirovar {

namespace {

struct TTexts {
    std::string Top = Utf8ToWin1251("Метаданные: ");
    std::string Task = Utf8ToWin1251("Задача: ");
    std::string Constants = Utf8ToWin1251("Константы");
    std::string Journals = Utf8ToWin1251("Журналы документов");
    std::string Columns = Utf8ToWin1251("Графы");
    std::string Catalogs = Utf8ToWin1251("Справочники");
    std::string Attributes = Utf8ToWin1251("Реквизиты");
    std::string TabularParts = Utf8ToWin1251("Табличные части");
    std::string Enums = Utf8ToWin1251("Перечисления");
    std::string Values = Utf8ToWin1251("Значения");
    std::string Documents = Utf8ToWin1251("Документы");
    std::string Sequences = Utf8ToWin1251("Последовательности");
    std::string InfoRegs = Utf8ToWin1251("Регистры Сведений");
    std::string AccumRegs = Utf8ToWin1251("Регистры накопления");
    std::string AccntRegs = Utf8ToWin1251("Регистры бухгалтерии");
    std::string CalcRegs = Utf8ToWin1251("Регистры расчета");
    std::string Dimensions = Utf8ToWin1251("Измерения");
    std::string Resources = Utf8ToWin1251("Ресурсы");
    std::string Reports = Utf8ToWin1251("Отчеты");
    std::string Processors = Utf8ToWin1251("Обработки");
    std::string AcctPlans = Utf8ToWin1251("Планы счетов");
    std::string CalcPlans = Utf8ToWin1251("Планы видов расчета");
    std::string Numerators = Utf8ToWin1251("Нумераторы");
    std::string Common = Utf8ToWin1251("Общие");
    std::string Roles = Utf8ToWin1251("Роли");
    std::string Forms = Utf8ToWin1251("Общие формы");
    std::string Interfaces = Utf8ToWin1251("Интерфейсы");
    std::string Modules = Utf8ToWin1251("Общие модули");
    std::string Pictures = Utf8ToWin1251("Общие картинки");
    std::string CharPlans = Utf8ToWin1251("Планы видов характеристик");
};

const TTexts& Texts() {
    static const TTexts texts;
    return texts;
}

// Objects without database names of their own.
template <class TList> void AddPlain(TDisplayNode& group, const TList* list) {
    if (!list) return;
    for (const auto& object : *list)
        object.AddToTree(group, "");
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
    const TBytes config = ReadWholeFile(metadataPath);
    const TBytes dbnames = ReadWholeFile(dbnamesPath);
    ProcessStoredValues(config, dbnames);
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
        const TBytes value = source.ReadConfigValue();
        Dump(kMetadataDumpName, value);
        ReadMetadataStream(value);
    }
    Log("Получен поток метаданных");
    Log("Получаем параметры");
    {
        const TBytes value = source.ReadDBNamesValue();
        Dump(kDBNamesDumpName, value);
        ReadDBNamesStream(value);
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

void TSQLBaseRun::Dump(const char* name, ByteSpan value) {
    if (dumpFolder_.empty()) return;
    MakePrivateFolder(dumpFolder_);
    const std::string path = dumpFolder_ + "/" + name;
    WriteWholeFile(path, value, 0600);
    if (events_.Log)
        events_.Log(Utf8ToWin1251("Поток записан в файл: ") + Utf8ToWin1251Lossy(path));
}

void TSQLBaseRun::ReadMetadataStream(ByteSpan value) {
    containerMemory_.Clear();
    if (!value.empty()) {
        TMemoryStream source(TBytes(value.begin(), value.end()));
        InflateRawStream(source, containerMemory_);
    } else if (events_.Notify) {
        events_.Notify(
            Utf8ToWin1251("Возможно, в поставку конфигурации не включены исходные модули!"));
    }
}

void TSQLBaseRun::ReadDBNamesStream(ByteSpan value) {
    // Taken one byte per character, as stored.
    dbnamesText_.assign(reinterpret_cast<const char*>(value.data()), value.size());
}

void TSQLBaseRun::ParseLinks() {
    links_.Clear();
    ParseDBNames(dbnamesText_, links_);
}

void TSQLBaseRun::DecodeMetadata() {
    reader_.reset();
    reader_ = std::make_unique<TSQLReader>(containerMemory_);
    const TDataItem* root = reader_->Paragraphs().FindItem("root");
    if (!root) {
        Log("Не найден корневой блок");
        return;
    }
    Log("Обнаружен корневой блок");
    rootBuffer_ = std::make_unique<TItemBuffer>(CopyItemData(reader_->Memory(), *root));
    metadataGuid_ = RootStreamGuid(*rootBuffer_);
    Log("Поиск описания метаданных");
    const TDataItem* description = reader_->Paragraphs().FindItem(metadataGuid_);
    if (!description) {
        Log("Не найдено описание метаданных");
        return;
    }
    Log("Обнаружено описание метаданных");
    descriptionBuffer_ =
        std::make_unique<TItemBuffer>(CopyItemData(reader_->Memory(), *description));
    Log("Построение дерева");
    BuildDBTree();
}

void TSQLBaseRun::RebuildReferencedTypes() {
    refTypes_.reset();
    if (config_) refTypes_ = std::make_unique<TRefTypesList>(*config_);
}

void TSQLBaseRun::ProcessStoredValues(ByteSpan configValue, ByteSpan dbnamesValue) {
    Log("Получаем метаданные");
    ReadMetadataStream(configValue);
    Log("Получен поток метаданных");
    Log("Получаем параметры");
    ReadDBNamesStream(dbnamesValue);
    Log("Получен поток параметров");
    Log("Обрабатываем SQL идентификаторы");
    ParseLinks();
    Log("Завершен поиск классов и идентификаторов в метаданных");
    Log("Декодирование потока метаданных");
    DecodeMetadata();
    RebuildReferencedTypes();
}

std::string TSQLBaseRun::ResolveDBName(std::string_view identifier, std::string_view kind) const {
    const int i = links_.IndexOfLink(identifier, kind);
    if (i < 0) return "? " + std::string(identifier);
    return "_" + std::string(kind) + links_[static_cast<std::size_t>(i)].Number;
}

void TSQLBaseRun::AddRegisters(const TMetaRegList* list, TDisplayNode& group,
                               std::string_view kind) {
    if (!list) return;
    const TTexts& t = Texts();
    for (const TMetaReg& reg : *list) {
        const std::string text = std::string(kind) + ResolveDBName(reg.Guid(), kind);
        dbNameLines_.push_back(reg.Guid() + "=" + text);
        TDisplayNode& node = reg.AddToTree(group, text);
        TDisplayNode& dims = node.AddChild(t.Dimensions);
        for (const auto& d : reg.Dimensions())
            d.AddToTree(dims, ResolveDBName(d.Guid(), "Fld"));
        TDisplayNode& res = node.AddChild(t.Resources);
        for (const auto& r : reg.Resources())
            r.AddToTree(res, ResolveDBName(r.Guid(), "Fld"));
        TDisplayNode& attrs = node.AddChild(t.Attributes);
        for (const auto& a : reg.Attributes())
            a.AddToTree(attrs, ResolveDBName(a.Guid(), "Fld"));
    }
}

void TSQLBaseRun::BuildDBTree() {
    const TTexts& t = Texts();
    dbNameLines_.clear();
    mapping_.reset();
    tree_.Clear();
    TDisplayNode& top = tree_.AddChild(t.Top + baseName_);

    TMetaStringTree parse;
    parse.ParseText(DecodeMetadataText(*descriptionBuffer_));
    config_.reset();
    TProgressEvent progress;
    if (events_.Progress)
        progress = [this](const TMetaConfig&, int percent) { events_.Progress(percent); };
    config_ =
        std::make_unique<TMetaConfig>(&parse, progress, reader_->Paragraphs(), reader_->Memory());
    const TMetaConfig& c = *config_;
    for (const std::string& line : c.MissingElementLines())
        if (events_.Log) events_.Log(line);
    auto fld = [this](const TBaseMetaObject& o) { return ResolveDBName(o.Guid(), "Fld"); };

    c.AddPropertiesToTree(top.AddChild(t.Task + c.Name()));

    Log("Информация о константах");
    TDisplayNode& constants = top.AddChild(t.Constants);
    for (const TMetaConst& k : c.ConstList()) {
        const std::string n = fld(k);
        dbNameLines_.push_back(k.Guid() + "=_Consts." + n);
        k.AddToTree(constants, "[_Consts." + n + "]");
    }

    Log("Информация о журналах");
    TDisplayNode& journals = top.AddChild(t.Journals);
    for (const TMetaJournal& j : c.JournalList()) {
        TDisplayNode& columns = journals.AddChild(j.Name()).AddChild(t.Columns);
        for (const std::string& column : j.Columns())
            columns.AddChild(column);
    }

    Log("Информация о справочниках");
    TDisplayNode& catalogs = top.AddChild(t.Catalogs);
    for (const TMetaReference& ref : c.ReferenceList()) {
        const std::string p = ResolveDBName(ref.Guid(), "Reference");
        dbNameLines_.push_back(ref.Guid() + "=" + p);
        TDisplayNode& node = ref.AddToTree(catalogs, p);
        TDisplayNode& attrs = node.AddChild(t.Attributes);
        for (const auto& a : ref.Attributes())
            a.AddToTree(attrs, fld(a));
        TDisplayNode& parts = node.AddChild(t.TabularParts);
        for (const auto& part : ref.TabularParts()) {
            TDisplayNode& partNode = part.AddToTree(parts, p + ResolveDBName(part.Guid(), "VT"));
            for (const auto& a : part.Attributes())
                a.AddToTree(partNode, fld(a));
        }
    }

    Log("Информация о перечислениях");
    TDisplayNode& enums = top.AddChild(t.Enums);
    for (const TMetaEnum& e : c.EnumList()) {
        const std::string n = ResolveDBName(e.Guid(), "Enum");
        dbNameLines_.push_back(e.Guid() + "=" + n);
        TDisplayNode& values = e.AddToTree(enums, n).AddChild(t.Values);
        for (const std::string& value : e.Values())
            values.AddChild(value);
    }

    Log("Информация о документах");
    TDisplayNode& documents = top.AddChild(t.Documents);
    TDisplayNode& sequences = documents.AddChild(t.Sequences);
    for (const TMetaSequence& s : c.SequenceList())
        s.AddToTree(sequences, ResolveDBName(s.Guid(), "Sequence"));
    for (const TMetaDoc& doc : c.DocList()) {
        const std::string p = ResolveDBName(doc.Guid(), "Document");
        dbNameLines_.push_back(doc.Guid() + "=" + p);
        TDisplayNode& node = doc.AddToTree(documents, p);
        for (const auto& a : doc.Attributes())
            a.AddToTree(node, fld(a));
        TDisplayNode& parts = node.AddChild(t.TabularParts);
        for (const auto& part : doc.TabularParts()) {
            TDisplayNode& partNode = part.AddToTree(parts, p + ResolveDBName(part.Guid(), "VT"));
            TDisplayNode& attrs = partNode.AddChild(t.Attributes);
            for (const auto& a : part.Attributes())
                a.AddToTree(attrs, fld(a));
        }
    }

    Log("Информация о регистрах");
    AddRegisters(&c.InfoRegList(), top.AddChild(t.InfoRegs), "InfoReg");
    AddRegisters(&c.AccumRegList(), top.AddChild(t.AccumRegs), "AccumReg");
    AddRegisters(c.AccntRegList(), top.AddChild(t.AccntRegs), "AccntReg");
    AddRegisters(c.CalcRegList(), top.AddChild(t.CalcRegs), "CalcReg");

    Log("Информация об отчетах");
    AddPlain(top.AddChild(t.Reports), &c.ReportList());
    Log("Информация об обработках");
    AddPlain(top.AddChild(t.Processors), &c.CalcVarList());
    Log("Информация о планах счетов");
    AddPlain(top.AddChild(t.AcctPlans), c.AcctPlanList());
    Log("Информация о планах видов расчета");
    AddPlain(top.AddChild(t.CalcPlans), c.CalcPlanList());
    Log("Информация о Нумераторах");
    AddPlain(top.AddChild(t.Numerators), &c.NumList());
    Log("Информация о Ролях");
    TDisplayNode& common = top.AddChild(t.Common);
    AddPlain(common.AddChild(t.Roles), &c.RoleList());
    Log("Информация об общих формах");
    AddPlain(common.AddChild(t.Forms), &c.GlobalFormList());
    Log("Информация об интерфейсах");
    AddPlain(common.AddChild(t.Interfaces), &c.InterfaceList());
    Log("Информация об общих модулях");
    AddPlain(common.AddChild(t.Modules), &c.CommonModuleList());
    Log("Информация об общих картинках");
    AddPlain(common.AddChild(t.Pictures), &c.CommonPictureList());

    Log("Информация о планах видов характеристик");
    TDisplayNode& plans = top.AddChild(t.CharPlans);
    for (const TMetaCharPlan& plan : c.CharPlanList()) {
        const std::string p = ResolveDBName(plan.Guid(), "Chrs");
        dbNameLines_.push_back(plan.Guid() + "=" + p);
        TDisplayNode& node = plan.AddToTree(plans, "_Chrs" + p);
        TDisplayNode& attrs = node.AddChild(t.Attributes);
        for (const auto& a : plan.Attributes())
            a.AddToTree(attrs, fld(a));
        if (!plan.TabularParts()) continue;
        TDisplayNode& parts = node.AddChild(t.TabularParts);
        for (const auto& part : *plan.TabularParts()) {
            TDisplayNode& partNode =
                part.AddToTree(parts, p + "_VT" + ResolveDBName(part.Guid(), "VT"));
            TDisplayNode& partAttrs = partNode.AddChild(t.Attributes);
            for (const auto& a : part.Attributes())
                a.AddToTree(partAttrs, fld(a));
        }
    }

    mapping_ = std::make_unique<TDBMapping>(c, links_);
}

} // namespace mirovar
