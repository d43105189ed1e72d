/*
 * Passes the element's Root itself, not Root[0], to the base; the list is read from the node's own
 * sections.
 */
#include "MetaInterface.h"

namespace mirovar {

TMetaInterface::TMetaInterface(const TMetaStringTree& element) : TBaseMetaObject(element.Root()) {}

TMetaInterfaceList::TMetaInterfaceList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::NodeItself), SectionId,
                TMetaKind::Interface, source);
}

} // namespace mirovar
