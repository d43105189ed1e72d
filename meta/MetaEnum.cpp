/*
 * Takes an enumeration's description, value names and type identifiers from Root[0] of its
 * element, and fills the list from the section container.
 */
#include "MetaEnum.h"

namespace mirovar {

TMetaEnum::TMetaEnum(const TMetaStringTree& element)
    : TBaseMetaObject(element.Root().Item(0)),
      values_(ReadMemberNames(element.Root().Item(0), ValuesId)),
      typeIds_(MadeTypeIds(element.Root().Item(0))) {}

TMetaEnumList::TMetaEnumList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::SectionContainer), SectionId,
                TMetaKind::Enum, source);
}

} // namespace mirovar
