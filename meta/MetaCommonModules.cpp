/*
 * Builds each module from its element's root itself, not from a child of it, and fills the list
 * from its section.
 */
#include "MetaCommonModules.h"

namespace mirovar {

TMetaCommonModule::TMetaCommonModule(const TMetaStringTree& element)
    : TBaseMetaObject(element.Root()) {}

TMetaCommonModuleList::TMetaCommonModuleList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::NodeItself), SectionId,
                TMetaKind::CommonModule, source);
}

} // namespace mirovar
