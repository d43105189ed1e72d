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

const TConfigMessages& ConfigMessages() {
    static const TConfigMessages messages;
    return messages;
}

// Token `index` of the node's text, or empty when the text has fewer tokens.
std::string TokenOrEmpty(const TMetaNode& node, std::size_t index) {
    TTokenList tokens;
    tokens.Split(node.Text());
    return index < tokens.size() ? std::string(tokens[index]) : std::string();
}

} // namespace

TMetaConfig::TMetaConfig(const TMetaStringTree* tree, TProgressEvent onProgress,
                         const TFileParagraphList& paragraphs, ByteSpan container,
                         TConfigVersion version)
    : TMetaConfig(tree, std::move(onProgress), TContainerElements(paragraphs, container), version) {
}

TMetaConfig::TMetaConfig(const TMetaStringTree* tree, TProgressEvent onProgress,
                         const TElementSet& elements, TConfigVersion version)
    : onProgress_(std::move(onProgress)), formatVersion_(version) {
    if (!tree)
        throw EAssertionFailed("{27212E61-0CDA-428C-B4FF-70C31942591A}", "MetaConfig", __LINE__);
    Report(0);
    const TMetaNode* config = tree->FindNode(ConfigNodeId);
    if (!config) FailW(ConfigMessages().NoConfigNode);
    // Errors of an object name its element; the others arose in the description itself.
    try {
        Build(*tree, *config, elements);
    } catch (EMirovarError& e) {
        if (!e.HasWhere()) e.AddWhere(ConfigMessages().InDescription);
        throw;
    }
    Report(0);
}

void TMetaConfig::Build(const TMetaStringTree& tree, const TMetaNode& c,
                        const TElementSet& elements) {
    ReadProperties(c);

    TMetaSource source(elements, formatVersion_);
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
    Report(100);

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
    missing_ = source.TakeMissing();
    FindUnreadSections(tree, c);
}

void TMetaConfig::FindUnreadSections(const TMetaStringTree& tree, const TMetaNode& c) {
    if (formatVersion_ == TConfigVersion::V80) return;
    static constexpr std::string_view known[] = {
        TMetaConstList::SectionId,         TMetaEnumList::SectionId,
        TMetaDocList::SectionId,           kAccumRegisters.SectionId,
        kInfoRegisters.SectionId,          TMetaJournalList::SectionId,
        TMetaReferenceList::SectionId,     TMetaSequenceList::SectionId,
        TMetaReportList::SectionId,        TMetaCalcVarList::SectionId,
        TMetaGlobalFormList::SectionId,    TMetaCharPlanList::SectionId,
        TMetaNumList::SectionId,           TMetaRoleList::SectionId,
        TMetaInterfaceList::SectionId,     TMetaCommonModuleList::SectionId,
        TMetaCommonPictureList::SectionId, kAccntRegisters.SectionId,
        TMetaAcctPlanList::SectionId,      kCalcRegisters.SectionId,
        TMetaCalcPlanList::SectionId,
    };
    auto scan = [&](const TMetaNode& holder) {
        for (std::size_t i = 0; i < holder.Count(); ++i) {
            TTokenList tokens;
            tokens.Split(holder.Item(i).Text());
            if (tokens.size() < 2 || tokens[0].size() != 36) continue;
            long count = 0;
            const std::string_view n = tokens[1];
            if (std::from_chars(n.data(), n.data() + n.size(), count).ptr != n.data() + n.size() ||
                count <= 0)
                continue;
            const bool read = std::any_of(std::begin(known), std::end(known),
                                          [&](auto id) { return SameAsciiNoCase(tokens[0], id); });
            if (!read) unread_.push_back({AsciiUpperCase(tokens[0]), count});
        }
    };
    scan(SectionSearchNode(c, TSearchIn::NodeItself));
    scan(SectionSearchNode(c, TSearchIn::SectionContainer));
    for (const std::string_view part : {AccountingPartId, CalculationPartId})
        if (const TMetaNode* node = tree.FindNode(part))
            scan(SectionSearchNode(*node, TSearchIn::NodeItself));
}

std::vector<std::string> TMetaConfig::UnreadSectionLines() const {
    std::vector<std::string> lines;
    lines.reserve(unread_.size());
    for (const TUnreadSection& s : unread_)
        lines.push_back(ConfigMessages().Unread + s.Id + ConfigMessages().Objects +
                        std::to_string(s.Count));
    return lines;
}

void TMetaConfig::ReadProperties(const TMetaNode& config) {
    const TMetaNode& header = config.Item(0).Item(0);
    const TMetaNode& description = header.Item(0).Item(0);
    name_ = TokenOrEmpty(description, 2);
    comment_ = TokenOrEmpty(description, 4);
    synonym_ = TokenOrEmpty(description.Item(1), 2);
    detailedInfo_ = TokenOrEmpty(header.Item(1), 2);
    briefInfo_ = TokenOrEmpty(header.Item(2), 2);
    // 8.1 and later put three identifiers more in front of vendor and version.
    const std::size_t vendorAt = formatVersion_ == TConfigVersion::V80 ? 11 : 14;
    vendor_ = TokenOrEmpty(header, vendorAt);
    version_ = TokenOrEmpty(header, vendorAt + 1);
}

void TMetaConfig::Report(int percent) const {
    if (onProgress_) onProgress_(*this, percent);
}

std::vector<std::string> TMetaConfig::MissingElementLines() const {
    std::vector<std::string> lines;
    lines.reserve(missing_.size());
    for (const TMissingElement& missing : missing_)
        lines.push_back(MissingElementText(missing));
    return lines;
}

void TMetaConfig::AddPropertiesToTree(TDisplayNode& node) const {
    const TTreeTexts& t = TreeTexts();
    node.AddJoinedChild({t.Synonym, synonym_});
    node.AddJoinedChild({t.Comment, comment_});
    node.AddJoinedChild({t.Brief, briefInfo_});
    node.AddJoinedChild({t.Detailed, detailedInfo_});
    node.AddJoinedChild({t.Vendor, vendor_});
    node.AddJoinedChild({t.Version, version_});
}

} // namespace mirovar
