/*
 * Builds chart-of-accounts objects from their parsed elements and fills the list of them from the
 * section named by SectionId.
 */
#include "MetaAccntPlan.h"

namespace mirovar {

TMetaAcctPlan::TMetaAcctPlan(const TMetaStringTree& element)
    : TBaseMetaObject(element.Root().Item(0)) {}

TMetaAcctPlanList::TMetaAcctPlanList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::NodeItself), SectionId,
                TMetaKind::AcctPlan, source);
}

} // namespace mirovar
