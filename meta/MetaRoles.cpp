/*
 * Passes a role's whole Root to the base and reads the list from the node's own sections.
 */
#include "MetaRoles.h"

namespace mirovar {

TMetaRole::TMetaRole(const TMetaStringTree& element) : TBaseMetaObject(element.Root()) {}

TMetaRoleList::TMetaRoleList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::NodeItself), SectionId, TMetaKind::Role,
                source);
}

} // namespace mirovar
