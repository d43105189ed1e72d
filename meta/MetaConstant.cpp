/*
 * Builds each constant from the first child of its element's root and fills the list from the
 * constants' section.
 */
#include "MetaConstant.h"

namespace mirovar {

TMetaConst::TMetaConst(const TMetaStringTree& element) : TTypedMetaObject(element.Root().Item(0)) {}

TMetaConstList::TMetaConstList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::SectionContainer), SectionId,
                TMetaKind::Constant, source);
}

} // namespace mirovar
