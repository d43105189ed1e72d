#include "MetaExchangePlan.h"

namespace mirovar {

TMetaExchangePlan::TMetaExchangePlan(const TMetaStringTree& element)
    : TBaseMetaObject(element.Root().Item(0)) {
    const TMetaNode& top = element.Root().Item(0);
    typeIds_ = MadeTypeIds(top);
    ForEachMemberCollection(
        top, AttributesId, TabularPartsId,
        [&](const TMetaNode& c) { attributes_ = TMetaExchangePlanFieldList(c); },
        [&](const TMetaNode& c) { tabularParts_ = TMetaExchangePlanTableList(c); });
    // 8.3: the description at 12, the code's length at 15, the description's at 17.
    const THeaderNumbers header(top, 12);
    if (!header.Known()) return;
    layoutKnown_ = true;
    codeLength_ = header.At(15, codeLength_);
    descriptionLength_ = header.At(17, descriptionLength_);
}

TMetaExchangePlanList::TMetaExchangePlanList(const TMetaNode& node, TMetaSource& source) {
    // 8.3 lists them among the common sections; the configuration's own are read as well.
    for (const TSearchIn where : {TSearchIn::NodeItself, TSearchIn::SectionContainer})
        ReadSection(*this, SectionSearchNode(node, where), SectionId, TMetaKind::ExchangePlan,
                    source);
}

} // namespace mirovar
