#include "MetaDataTreeFlow.h"

#include "tree/ParallelTree.h"
#include "tree/TreeTexts.h"
#include "viewer/DefaultTree.h"
#include "viewer/SectionsTree.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "container/Inflate.h"

namespace mirovar {

namespace {

using TTexts = TTreeTexts;

const TTexts& Texts() {
    return TreeTexts();
}

// Adds add(parent, object) for every object of `list` to `group`, a large list in ranges side
// by side.
template <class TList, class Add>
void AddEach(TWorkers& workers, TDisplayNode& group, const TList& list, Add&& add) {
    AddInRanges(
        workers, group, list.Count(), [](std::size_t) {},
        [&](TDisplayNode& parent, std::size_t i, std::size_t) { add(parent, list.Items(i)); },
        [](std::size_t) {});
}

} // namespace

TMetaDataTreeFlow::TMetaDataTreeFlow(TEvents events) : events_(std::move(events)) {}

void TMetaDataTreeFlow::AddLog(const std::string& utf8, bool withTime, int icon) {
    if (events_.Log) events_.Log({Utf8ToWin1251Lossy(utf8), withTime, icon});
}

TDisplayNode& TMetaDataTreeFlow::TopNode() {
    if (tree_.ChildCount() == 0) tree_.AddChild(Texts().Metadata);
    return tree_.Child(0);
}

void TMetaDataTreeFlow::OpenConfigFile(const std::string& path) {
    reader_.reset();
    opened_.StopReason.clear();
    version_.reset();
    fileName_ = path;
    auto status = [this](const std::string& utf8) {
        if (events_.StatusText) events_.StatusText(Utf8ToWin1251(utf8));
    };
    status("Выполняется чтение данных конфигурации");
    AddLog("Открытие файла: " + path, true, IconClock);
    tree_.Clear();
    TopNode();
    try {
        reader_ = std::make_unique<TFileReader>(path, readFrom_);
        reader_->Load();
        const TFileParagraphList& paragraphs = reader_->Paragraphs();
        AddLog("Размер файла: " + std::to_string(reader_->Size()), false, IconInfo);
        AddLog("Обнаружено параграфов: " + std::to_string(paragraphs.Count()), false, IconInfo);
        AddLog("Обнаружено блоков данных: " + std::to_string(paragraphs.ItemCount()), false,
               IconInfo);
        if (events_.WriteListing) events_.WriteListing(ElementListing(paragraphs, "\r\n"));
        AddLog("Получение потока метаданных", true, IconClock);

        std::size_t count = 0;
        const TDataItem* metadata = nullptr;
        for (const TFileParagraph& paragraph : paragraphs)
            for (const TDataItem& item : paragraph.Items) {
                if (metadata) break;
                ++count;
                if (SameAsciiNoCase(item.Name, "metadata")) metadata = &item;
            }
        if (metadata) {
            AddLog("Обнаружен блок метаданных: " + std::to_string(count), false, IconInfo);
            AddLog("Анализ метаданных", true, IconClock);
            TMemoryStream nested = InflateItemStream(reader_->Memory(), *metadata);
            // The file's bytes are all inflated: they go before the model takes its room,
            // which then has their pages instead of as many fresh ones.
            reader_->Unload();
            LoadMetadataContainer(std::move(nested));
        } else {
            // 8.1 and later keep their objects in the file's own container.
            const TContainerElements elements(paragraphs, reader_->Memory());
            if (const auto version = LaterVersionOf(elements)) Open(elements, version);
        }
    } catch (...) {
        status("");
        RethrowAsMirovarError();
    }
    status("");
    AddLog("Обработка завершена", true, IconInfo);
}

void TMetaDataTreeFlow::LoadLaterContainer(TBytes bytes) {
    nestedMemory_.Assign(std::move(bytes));
    nestedParagraphs_.reset();
    nestedParagraphs_ = std::make_unique<TFileParagraphList>(nestedMemory_.Bytes(), 16);
    const TContainerElements elements(*nestedParagraphs_, nestedMemory_.Bytes());
    if (const auto version = LaterVersionOf(elements)) Open(elements, version);
}

void TMetaDataTreeFlow::LoadMetadataContainer(TMemoryStream memory) {
    nestedMemory_ = std::move(memory);
    nestedParagraphs_.reset();
    // The nested container's file header is not examined.
    nestedParagraphs_ =
        WithWhere([] { return Utf8ToWin1251("контейнер элемента metadata"); },
                  [&] { return std::make_unique<TFileParagraphList>(nestedMemory_.Bytes(), 16); });
    // 8.0 keeps its objects in the nested container, as they are.
    const TContainerElements elements(*nestedParagraphs_, nestedMemory_.Bytes());
    Open(elements, std::nullopt);
}

void TMetaDataTreeFlow::Open(const TElementSet& elements, std::optional<TConfigVersion> version) {
    version_ = version;
    TOpeningEvents events;
    events.Log = [this](const std::string& line, TOpeningLine kind) {
        const int icon = kind == TOpeningLine::Step    ? IconClock
                         : kind == TOpeningLine::Found ? IconInfo
                                                       : IconError;
        if (events_.Log) events_.Log({line, false, icon});
    };
    events.Building = [this] { TopNode().Clear(); };
    events.ExplainDescription = true;
    if (!buildDefaultTree_ && !allSections_) events.Kept = DefaultTreeKinds();
    const bool built = OpenConfiguration(elements, version, events, opened_);
    // The model holds what it read: the containers, as large as the configuration, go
    // before the tree takes its room. The reader keeps the file's name and size.
    nestedParagraphs_.reset();
    nestedMemory_.Clear();
    if (reader_) reader_->Unload();
    if (built) FillTree();
}

void TMetaDataTreeFlow::SetAllSections(bool all) {
    allSections_ = all;
    if (opened_.Config) FillTree();
}

void TMetaDataTreeFlow::FillTree() {
    TDisplayNode& top = TopNode();
    top.Clear();
    const TMetaConfig& c = *opened_.Config;
    if (allSections_) {
        // A model read for the default tree alone has no other sections to show.
        if (!c.Kept().KeepsAll())
            throw EAssertionFailed("{5B0E4C7A-2F1D-4E36-9A8B-7C3D1E5F2A90}", "MetaDataTreeFlow",
                                   __LINE__);
        AddSectionsToTree(c, top, {});
        return;
    }
    if (!buildDefaultTree_) return;
    TWorkers workers;
    AddDefaultTree(c, top, [&workers](TDisplayNode& group, const auto& list, auto&& add) {
        AddEach(workers, group, list, add);
    });
}

} // namespace mirovar
