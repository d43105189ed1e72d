/*
 * Builds each chart from the first child of its element's root and fills the list from the section
 * matching SectionId.
 */
#include "MetaCalcPlan.h"

namespace mirovar {

TMetaCalcPlan::TMetaCalcPlan(const TMetaStringTree& element)
    : TBaseMetaObject(element.Root().Item(0)) {}

TMetaCalcPlanList::TMetaCalcPlanList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::NodeItself), SectionId,
                TMetaKind::CalcPlan, source);
}

} // namespace mirovar
