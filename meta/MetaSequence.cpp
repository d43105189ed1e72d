/*
 * Builds a sequence from Root[0] of its element, while the list is gathered from the section
 * container.
 */
#include "MetaSequence.h"

namespace mirovar {

TMetaSequence::TMetaSequence(const TMetaStringTree& element)
    : TBaseMetaObject(element.Root().Item(0)) {}

TMetaSequenceList::TMetaSequenceList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::SectionContainer), SectionId,
                TMetaKind::Sequence, source);
}

} // namespace mirovar
