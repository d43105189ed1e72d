/*
 * Builds each picture from its element's root directly, without descending to a child, and fills
 * the list from its section.
 */
#include "MetaCommonPictures.h"

namespace mirovar {

TMetaPicture::TMetaPicture(const TMetaStringTree& element) : TBaseMetaObject(element.Root()) {}

TMetaCommonPictureList::TMetaCommonPictureList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::NodeItself), SectionId,
                TMetaKind::CommonPicture, source);
}

} // namespace mirovar
