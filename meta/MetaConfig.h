#pragma once
// The root of the metadata model of one configuration: its own properties and one object list
// per metadata kind, built eagerly from the parse tree of the metadata description and the
// container that holds one element per object.

#include "MetaAccntPlan.h"
#include "MetaBaseObj.h"
#include "MetaBusinessProcess.h"
#include "MetaCalcPlan.h"
#include "MetaCalcVars.h"
#include "MetaCharPlan.h"
#include "MetaCommonModules.h"
#include "MetaCommonPictures.h"
#include "MetaConstant.h"
#include "MetaDoc.h"
#include "MetaEnum.h"
#include "MetaExchangePlan.h"
#include "MetaGlobalForms.h"
#include "MetaInterface.h"
#include "MetaJournal.h"
#include "MetaNumerator.h"
#include "MetaReference.h"
#include "MetaRegistry.h"
#include "MetaReports.h"
#include "MetaRoles.h"
#include "MetaSequence.h"
#include "parser/ConfigVersion.h"
#include "tree/DisplayTree.h"
#include "tree/TreeTexts.h"

#include "container/ElementSet.h"
#include "container/MemoryStream.h"
#include "container/Paragraphs.h"
#include "parser/KtMetaParser.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mirovar {

class TMetaConfig;

// What 1C calls the kind whose section group has the identifier `sectionId` ("Подсистемы"),
// among the kinds no list reads; empty when it is not known. Windows-1251.
std::string UnreadKindCaption(std::string_view sectionId);

// Called between two lists with the percentage reached; the root under construction is the
// sender, complete only as far as the reports say.
using TProgressEvent = std::function<void(const TMetaConfig& sender, int percent)>;

class TMetaConfig {
public:
    static constexpr std::string_view ConfigNodeId = "9CD510CD-ABFC-11D4-9434-004095E12FC7";
    static constexpr std::string_view AccountingPartId = "E3687481-0A87-462C-A166-9F34594F9BBA";
    static constexpr std::string_view CalculationPartId = "9DE14907-EC23-4A07-96F0-85521CB6B53B";

    // Builds the whole model. `tree` is the parsed metadata description (a null tree is an
    // internal error); `onProgress` may be empty; the elements are read only during
    // construction. The first error ends the build and passes on. `version` chooses the
    // layout of the description and of the elements: those of 8.1 and later are read from
    // raw-DEFLATE compressed elements. The lists of the kinds not `kept` stay empty, their
    // objects read all the same (TKeptKinds).
    TMetaConfig(const TMetaStringTree* tree, TProgressEvent onProgress, const TElementSet& elements,
                TConfigVersion version = TConfigVersion::V80, TKeptKinds kept = TKeptKinds::All());
    // The same over the entries of a container.
    TMetaConfig(const TMetaStringTree* tree, TProgressEvent onProgress,
                const TFileParagraphList& paragraphs, ByteSpan container,
                TConfigVersion version = TConfigVersion::V80, TKeptKinds kept = TKeptKinds::All());
    TMetaConfig(const TMetaConfig&) = delete;
    TMetaConfig& operator=(const TMetaConfig&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Synonym() const { return synonym_; }
    const std::string& Comment() const { return comment_; }
    const std::string& DetailedInfo() const { return detailedInfo_; }
    const std::string& BriefInfo() const { return briefInfo_; }
    const std::string& Vendor() const { return vendor_; }
    const std::string& Version() const { return version_; }
    TConfigVersion FormatVersion() const { return formatVersion_; }
    // The kinds whose lists hold their objects.
    TKeptKinds Kept() const { return kept_; }

    const TMetaConstList& ConstList() const { return *constList_; }
    const TMetaEnumList& EnumList() const { return *enumList_; }
    const TMetaDocList& DocList() const { return *docList_; }
    const TMetaRegList& AccumRegList() const { return *accumRegList_; }
    const TMetaRegList& InfoRegList() const { return *infoRegList_; }
    const TMetaJournalList& JournalList() const { return *journalList_; }
    const TMetaReferenceList& ReferenceList() const { return *referenceList_; }
    const TMetaSequenceList& SequenceList() const { return *sequenceList_; }
    const TMetaReportList& ReportList() const { return *reportList_; }
    const TMetaCalcVarList& CalcVarList() const { return *calcVarList_; }
    const TMetaGlobalFormList& GlobalFormList() const { return *globalFormList_; }
    const TMetaCharPlanList& CharPlanList() const { return *charPlanList_; }
    const TMetaNumList& NumList() const { return *numList_; }
    const TMetaRoleList& RoleList() const { return *roleList_; }
    const TMetaInterfaceList& InterfaceList() const { return *interfaceList_; }
    const TMetaCommonModuleList& CommonModuleList() const { return *commonModuleList_; }
    const TMetaCommonPictureList& CommonPictureList() const { return *commonPictureList_; }
    // 8.1 and later; empty before.
    const TMetaExchangePlanList& ExchangePlanList() const { return *exchangePlanList_; }
    const TMetaBusinessProcessList& BusinessProcessList() const { return *businessProcessList_; }
    const TMetaTaskList& TaskList() const { return *taskList_; }
    // These four exist only when the description has the accounting (the first two) or the
    // calculation part (the last two); nullptr otherwise, to be read as empty.
    const TMetaRegList* AccntRegList() const { return accntRegList_.get(); }
    const TMetaAcctPlanList* AcctPlanList() const { return acctPlanList_.get(); }
    const TMetaRegList* CalcRegList() const { return calcRegList_.get(); }
    const TMetaCalcPlanList* CalcPlanList() const { return calcPlanList_.get(); }

    // Identifiers listed in section groups whose elements the container lacks or that name an
    // element built already, in the order met; those objects are left out of their lists.
    const std::vector<TMissingElement>& MissingElements() const { return missing_; }
    // One log line per such identifier: "Не найден элемент " or "Повторный элемент " and it.
    std::vector<std::string> MissingElementLines() const;

    // Section groups with objects of kinds no list reads (exchange plans, subsystems...),
    // in the order met: found in 8.1 and later only, where new kinds are to be expected.
    struct TUnreadSection {
        std::string Id; // upper case
        long Count = 0;
    };
    const std::vector<TUnreadSection>& UnreadSections() const { return unread_; }
    // "Не показан раздел " + identifier + " (" + its kind + ")" + ", объектов: " + count, one
    // per section; the kind is left out where it is not known.
    std::vector<std::string> UnreadSectionLines() const;

    // The six property rows under `node`, each written also when its value is empty: a
    // display node, or a node that takes rows as one does.
    template <class TNode> void AddPropertiesToTree(TNode& node) const {
        const TTreeTexts& t = TreeTexts();
        node.AddJoinedChild({t.Synonym, synonym_});
        node.AddJoinedChild({t.Comment, comment_});
        node.AddJoinedChild({t.Brief, briefInfo_});
        node.AddJoinedChild({t.Detailed, detailedInfo_});
        node.AddJoinedChild({t.Vendor, vendor_});
        node.AddJoinedChild({t.Version, version_});
    }

private:
    void Build(const TMetaStringTree& tree, const TMetaNode& config, const TElementSet& elements);
    void ReadProperties(const TMetaNode& config);
    void FindUnreadSections(const TMetaStringTree& tree, const TMetaNode& config);
    void Report(int percent) const;

    TProgressEvent onProgress_;
    TConfigVersion formatVersion_ = TConfigVersion::V80;
    TKeptKinds kept_;
    std::string name_;
    std::string synonym_;
    std::string comment_;
    std::string detailedInfo_;
    std::string briefInfo_;
    std::string vendor_;
    std::string version_;

    std::unique_ptr<TMetaConstList> constList_;
    std::unique_ptr<TMetaEnumList> enumList_;
    std::unique_ptr<TMetaDocList> docList_;
    std::unique_ptr<TMetaRegList> accumRegList_;
    std::unique_ptr<TMetaRegList> infoRegList_;
    std::unique_ptr<TMetaJournalList> journalList_;
    std::unique_ptr<TMetaReferenceList> referenceList_;
    std::unique_ptr<TMetaSequenceList> sequenceList_;
    std::unique_ptr<TMetaReportList> reportList_;
    std::unique_ptr<TMetaCalcVarList> calcVarList_;
    std::unique_ptr<TMetaGlobalFormList> globalFormList_;
    std::unique_ptr<TMetaCharPlanList> charPlanList_;
    std::unique_ptr<TMetaNumList> numList_;
    std::unique_ptr<TMetaRoleList> roleList_;
    std::unique_ptr<TMetaInterfaceList> interfaceList_;
    std::unique_ptr<TMetaCommonModuleList> commonModuleList_;
    std::unique_ptr<TMetaCommonPictureList> commonPictureList_;
    std::unique_ptr<TMetaExchangePlanList> exchangePlanList_;
    std::unique_ptr<TMetaBusinessProcessList> businessProcessList_;
    std::unique_ptr<TMetaTaskList> taskList_;
    std::unique_ptr<TMetaRegList> accntRegList_;
    std::unique_ptr<TMetaAcctPlanList> acctPlanList_;
    std::unique_ptr<TMetaRegList> calcRegList_;
    std::unique_ptr<TMetaCalcPlanList> calcPlanList_;

    std::vector<TMissingElement> missing_;
    std::vector<TUnreadSection> unread_;
};

} // namespace mirovar
