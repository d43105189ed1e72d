/*
 * Passes a numerator's whole Root to the base, while its list is still searched in the section
 * container.
 */
#include "MetaNumerator.h"

namespace mirovar {

TMetaNumerator::TMetaNumerator(const TMetaStringTree& element) : TBaseMetaObject(element.Root()) {}

TMetaNumList::TMetaNumList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::SectionContainer), SectionId,
                TMetaKind::Numerator, source);
}

} // namespace mirovar
