/*
 * Turns the parsed metadata description and the container's elements into the complete model
 * within the constructor. Control passes from the constructor to Build, which reads the
 * configuration's own properties, then makes the object lists one after another, and last looks
 * for section groups that none of them reads. A single TMetaSource runs through all the lists and
 * collects the identifiers they had to leave out, so its findings are taken after the last list.
 * The format version picks token positions and decides which kinds are read at all. Once built,
 * the model turns its findings into log lines on request.
 */
#include "MetaConfig.h"
#include "tree/TreeTexts.h"

#include "base/Encoding.h"
#include "base/Errors.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace mirovar {

namespace {

// What the root says (Windows-1251): its error, the place of errors in the description, and
// the lines of the sections it does not show.
struct TConfigMessages {
    std::string NoConfigNode = Utf8ToWin1251("Не найден узел описания задачи!");
    std::string InDescription = Utf8ToWin1251("описание метаданных");
    std::string Unread = Utf8ToWin1251("Не показан раздел ");
    std::string Objects = Utf8ToWin1251(", объектов: ");
};

// The messages are made on the first call and kept, so the conversions from UTF-8 run once.
const TConfigMessages& ConfigMessages() {
    static const TConfigMessages messages;
    return messages;
}

// The kinds of 8.1 and later that no list reads, by the identifier of their section group.
struct TKindCaption {
    std::string_view Id;
    const char* Caption; // UTF-8
};

// Captions stay in UTF-8 here and are converted at lookup. An identifier absent from this table is
// still reported as unread, just without a caption.
constexpr TKindCaption kUnreadKinds[] = {
    {"857C4A91-E5F4-4FAC-86EC-787626F1C108", "Планы обмена"},
    {"37F2FA9A-B276-11D4-9435-004095E12FC7", "Подсистемы"},
    {"FCD3404E-1523-48CE-9BC0-ECDB822684A1", "Бизнес-процессы"},
    {"3E63355C-1378-4953-BE9B-1DEB5FB6BEC5", "Задачи"},
    {"C045099E-13B9-4FB6-9D50-FCA00202971E", "Определяемые типы"},
    {"9CD510CE-ABFC-11D4-9434-004095E12FC7", "Языки"},
    {"3E5404AF-6EF8-4C73-AD11-91BD2DFAC4C8", "Стили"},
    {"58848766-36EA-4076-8800-E91EB49590D7", "Элементы стиля"},
    {"24C43748-C938-45D0-8D14-01424A72B11E", "Параметры сеанса"},
    {"15794563-CCEC-41F6-A83C-EC5F7B9A5BC1", "Общие реквизиты"},
    {"AF547940-3268-434F-A3E7-E47D6D2638C3", "Функциональные опции"},
    {"30D554DB-541E-4F62-8970-A1C6DCFEB2BC", "Параметры функциональных опций"},
    {"46B4CD97-FD13-4EAA-ABA2-3BDDD7699218", "Хранилища настроек"},
    {"2F1A5187-FB0E-4B05-9489-DC5DD6412348", "Общие команды"},
    {"1C57EABE-7349-44B3-B1DE-EBFEAB67B47D", "Группы команд"},
    {"0C89C792-16C3-11D5-B96B-0050BAE0A95D", "Общие макеты"},
    {"4E828DA6-0F44-4B5B-B1C0-A2B3CFE7BDCC", "Подписки на события"},
    {"11BDAF85-D5AD-4D91-BB24-AA0EEE139052", "Регламентные задания"},
    {"3E7BFCC0-067D-11D6-A3C7-0050BAE0A776", "Критерии отбора"},
    {"8657032E-7740-4E1D-A3BA-5DD6E8AFB78F", "Web-сервисы"},
    {"D26096FB-7A5D-4DF9-AF63-47D04771FA9B", "WS-ссылки"},
    {"CC9DF798-7C94-4616-97D2-7AA0B7BC515E", "XDTO-пакеты"},
    {"0FFFC09C-8F4C-47CC-B41C-8D5C5A221D79", "HTTP-сервисы"},
    {"5274D9FC-9C3A-4A71-8F5E-A0DB8AB23DE5", "Внешние источники данных"},
};

// Token `index` of the node's text, or empty when the text has fewer tokens.
std::string TokenOrEmpty(const TMetaNode& node, std::size_t index) {
    TTokenList tokens;
    tokens.Split(node.Text());
    return index < tokens.size() ? std::string(tokens[index]) : std::string();
}

} // namespace

// The temporary TContainerElements lives until the delegated constructor returns, so nothing built
// there may keep a reference to it.
TMetaConfig::TMetaConfig(const TMetaStringTree* tree, TProgressEvent onProgress,
                         const TFileParagraphList& paragraphs, ByteSpan container,
                         TConfigVersion version, TKeptKinds kept)
    : TMetaConfig(tree, std::move(onProgress), TContainerElements(paragraphs, container), version,
                  kept) {}

TMetaConfig::TMetaConfig(const TMetaStringTree* tree, TProgressEvent onProgress,
                         const TElementSet& elements, TConfigVersion version, TKeptKinds kept)
    : onProgress_(std::move(onProgress)), formatVersion_(version), kept_(kept) {
    if (!tree)
        throw EAssertionFailed("{27212E61-0CDA-428C-B4FF-70C31942591A}", "MetaConfig", __LINE__);
    // At this first report no list exists yet. The accessors that return a reference dereference
    // their pointers, so a callback may ask only for lists finished before the report it receives.
    Report(0);
    const TMetaNode* config = tree->FindNode(ConfigNodeId);
    // Raised outside the try block, so this error doesn't get the description added as its place.
    if (!config) FailW(ConfigMessages().NoConfigNode);
    // Errors of an object name its element; the others arose in the description itself.
    try {
        Build(*tree, *config, elements);
    } catch (EMirovarError& e) {
        // A place that is already set is the more precise one and is kept. The exception is caught
        // by reference and rethrown with a bare throw, so the added place and the exception's real
        // type both reach the caller.
        if (!e.HasWhere()) e.AddWhere(ConfigMessages().InDescription);
        throw;
    }
    // Takes the progress back to 0 after a successful build; when Build throws, this report is not
    // made.
    Report(0);
}

void TMetaConfig::Build(const TMetaStringTree& tree, const TMetaNode& c,
                        const TElementSet& elements) {
    // Properties come first, so every report made from Build on already finds the name and version
    // filled in.
    ReadProperties(c);

    // Shared by all the lists below, so that missing and repeated elements of every kind end up in
    // one record.
    TMetaSource source(elements, formatVersion_, kept_);
    constexpr TSearchIn sections = TSearchIn::SectionContainer;
    constList_ = std::make_unique<TMetaConstList>(c, source);
    Report(10);
    enumList_ = std::make_unique<TMetaEnumList>(c, source);
    Report(20);
    docList_ = std::make_unique<TMetaDocList>(c, source);
    Report(30);
    accumRegList_ = std::make_unique<TMetaRegList>(c, sections, kAccumRegisters, source);
    Report(40);
    infoRegList_ = std::make_unique<TMetaRegList>(c, sections, kInfoRegisters, source);
    Report(50);
    journalList_ = std::make_unique<TMetaJournalList>(c, source);
    Report(60);
    referenceList_ = std::make_unique<TMetaReferenceList>(c, source);
    Report(75);
    sequenceList_ = std::make_unique<TMetaSequenceList>(c, source);
    Report(80);
    reportList_ = std::make_unique<TMetaReportList>(c, source);
    Report(85);
    calcVarList_ = std::make_unique<TMetaCalcVarList>(c, source);
    Report(90);
    globalFormList_ = std::make_unique<TMetaGlobalFormList>(c, source);
    Report(92);
    charPlanList_ = std::make_unique<TMetaCharPlanList>(c, source);
    Report(94);
    numList_ = std::make_unique<TMetaNumList>(c, source);
    Report(95);
    roleList_ = std::make_unique<TMetaRoleList>(c, source);
    Report(96);
    interfaceList_ = std::make_unique<TMetaInterfaceList>(c, source);
    Report(98);
    commonModuleList_ = std::make_unique<TMetaCommonModuleList>(c, source);
    Report(99);
    commonPictureList_ = std::make_unique<TMetaCommonPictureList>(c, source);
    // 8.0 has no exchange plans; its progress reports stay as they were.
    exchangePlanList_ = formatVersion_ == TConfigVersion::V80
                            ? std::make_unique<TMetaExchangePlanList>()
                            : std::make_unique<TMetaExchangePlanList>(c, source);
    // Empty lists rather than null pointers, because BusinessProcessList() and TaskList()
    // dereference without a check.
    if (formatVersion_ == TConfigVersion::V80) {
        businessProcessList_ = std::make_unique<TMetaBusinessProcessList>();
        taskList_ = std::make_unique<TMetaTaskList>();
    } else {
        // Looked up in the whole tree, not under the configuration node; the result is handed on
        // as a pointer because the part can be absent.
        const TMetaNode* routing = tree.FindNode(kRoutingPartId);
        businessProcessList_ = std::make_unique<TMetaBusinessProcessList>(c, routing, source);
        taskList_ = std::make_unique<TMetaTaskList>(c, routing, source);
    }
    // The accounting and calculation parts follow this report, so at 100 their four pointers are
    // still null and the missing elements are not yet recorded.
    Report(100);

    // Both lists of a part are made together, so after a successful build they are either both
    // present or both null.
    if (const TMetaNode* part = tree.FindNode(AccountingPartId)) {
        accntRegList_ =
            std::make_unique<TMetaRegList>(*part, TSearchIn::NodeItself, kAccntRegisters, source);
        acctPlanList_ = std::make_unique<TMetaAcctPlanList>(*part, source);
    }
    if (const TMetaNode* part = tree.FindNode(CalculationPartId)) {
        calcRegList_ =
            std::make_unique<TMetaRegList>(*part, TSearchIn::NodeItself, kCalcRegisters, source);
        calcPlanList_ = std::make_unique<TMetaCalcPlanList>(*part, source);
    }
    // Has to stay behind the last list that reads from the source, or that list's missing elements
    // would not be recorded.
    missing_ = source.TakeMissing();
    FindUnreadSections(tree, c);
}

void TMetaConfig::FindUnreadSections(const TMetaStringTree& tree, const TMetaNode& c) {
    if (formatVersion_ == TConfigVersion::V80) return;
    // Must name the section of every list that Build makes: a list added there but not here would
    // have its objects reported as not shown.
    static constexpr std::string_view known[] = {
        TMetaConstList::SectionId,
        TMetaEnumList::SectionId,
        TMetaDocList::SectionId,
        kAccumRegisters.SectionId,
        kInfoRegisters.SectionId,
        TMetaJournalList::SectionId,
        TMetaReferenceList::SectionId,
        TMetaSequenceList::SectionId,
        TMetaReportList::SectionId,
        TMetaCalcVarList::SectionId,
        TMetaGlobalFormList::SectionId,
        TMetaCharPlanList::SectionId,
        TMetaNumList::SectionId,
        TMetaRoleList::SectionId,
        TMetaInterfaceList::SectionId,
        TMetaCommonModuleList::SectionId,
        TMetaCommonPictureList::SectionId,
        kAccntRegisters.SectionId,
        TMetaAcctPlanList::SectionId,
        kCalcRegisters.SectionId,
        TMetaCalcPlanList::SectionId,
        TMetaExchangePlanList::SectionId,
        TMetaBusinessProcessList::SectionId,
        TMetaTaskList::SectionId,
    };
    auto scan = [&](const TMetaNode& holder) {
        for (std::size_t i = 0; i < holder.Count(); ++i) {
            TTokenList tokens;
            tokens.Split(holder.Item(i).Text());
            // A section group starts with a 36-character identifier and its object count; children
            // of any other form are passed over.
            if (tokens.size() < 2 || tokens[0].size() != 36) continue;
            long count = 0;
            const std::string_view n = tokens[1];
            // The whole token must be a number: "3" gives 3, while "3x" stops at the x and is
            // skipped. An empty or overflowing token leaves count at 0 and is skipped by the
            // second test, as are groups without objects.
            if (std::from_chars(n.data(), n.data() + n.size(), count).ptr != n.data() + n.size() ||
                count <= 0)
                continue;
            const bool read = std::any_of(std::begin(known), std::end(known),
                                          [&](auto id) { return SameAsciiNoCase(tokens[0], id); });
            // Nothing is merged here: an identifier met in two places gives two entries, each with
            // its own count.
            if (!read) unread_.push_back({AsciiUpperCase(tokens[0]), count});
        }
    };
    // The order of the scans sets the order of the log lines: the node's own sections, then the
    // section container, then the separate parts that exist.
    scan(SectionSearchNode(c, TSearchIn::NodeItself));
    scan(SectionSearchNode(c, TSearchIn::SectionContainer));
    for (const std::string_view part : {AccountingPartId, CalculationPartId, kRoutingPartId})
        if (const TMetaNode* node = tree.FindNode(part))
            scan(SectionSearchNode(*node, TSearchIn::NodeItself));
}

std::vector<std::string> TMetaConfig::UnreadSectionLines() const {
    std::vector<std::string> lines;
    lines.reserve(unread_.size());
    for (const TUnreadSection& s : unread_) {
        // The caption is already in Windows-1251 like the messages, so the pieces can be joined
        // without mixing encodings.
        const std::string caption = UnreadKindCaption(s.Id);
        lines.push_back(ConfigMessages().Unread + s.Id +
                        (caption.empty() ? std::string() : " (" + caption + ")") +
                        ConfigMessages().Objects + std::to_string(s.Count));
    }
    return lines;
}

// Letter case is ignored, so an identifier may be passed as it stands in the description.
std::string UnreadKindCaption(std::string_view sectionId) {
    for (const TKindCaption& kind : kUnreadKinds)
        if (SameAsciiNoCase(kind.Id, sectionId)) return Utf8ToWin1251(kind.Caption);
    return {};
}

void TMetaConfig::ReadProperties(const TMetaNode& config) {
    // Token positions below count from 0. The header holds vendor and version in its own text, the
    // description in its first child, and the detailed and brief information in its next two
    // children. A text with too few tokens leaves the property empty.
    const TMetaNode& header = config.Item(0).Item(0);
    const TMetaNode& description = header.Item(0).Item(0);
    name_ = TokenOrEmpty(description, 2);
    comment_ = TokenOrEmpty(description, 4);
    synonym_ = TokenOrEmpty(description.Item(1), 2);
    detailedInfo_ = TokenOrEmpty(header.Item(1), 2);
    briefInfo_ = TokenOrEmpty(header.Item(2), 2);
    // 8.1 and later put three identifiers more in front of vendor and version.
    const std::size_t vendorAt = formatVersion_ == TConfigVersion::V80 ? 11 : 14;
    // The version follows the vendor directly: tokens 11 and 12 in 8.0, 14 and 15 later.
    vendor_ = TokenOrEmpty(header, vendorAt);
    version_ = TokenOrEmpty(header, vendorAt + 1);
}

void TMetaConfig::Report(int percent) const {
    // Calling an empty std::function would throw, and the callback is optional.
    if (onProgress_) onProgress_(*this, percent);
}

std::vector<std::string> TMetaConfig::MissingElementLines() const {
    std::vector<std::string> lines;
    lines.reserve(missing_.size());
    for (const TMissingElement& missing : missing_)
        lines.push_back(MissingElementText(missing));
    return lines;
}

} // namespace mirovar
