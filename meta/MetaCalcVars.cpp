/*
 * Builds each object from the first child of its element's root and fills the list from the
 * section matching SectionId.
 */
#include "MetaCalcVars.h"

namespace mirovar {

TMetaCalcVar::TMetaCalcVar(const TMetaStringTree& element)
    : TBaseMetaObject(element.Root().Item(0)) {}

TMetaCalcVarList::TMetaCalcVarList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::SectionContainer), SectionId,
                TMetaKind::DataProcessor, source);
}

} // namespace mirovar
