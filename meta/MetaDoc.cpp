/*
 * Builds documents with their attributes, tabular parts and numbering from their elements, and
 * fills the list from its section.
 */
#include "MetaDoc.h"

namespace mirovar {

TMetaDoc::TMetaDoc(const TMetaStringTree& element) : TBaseMetaObject(element.Root().Item(0)) {
    const TMetaNode& top = element.Root().Item(0);
    typeIds_ = MadeTypeIds(top);
    ForEachMemberCollection(
        top, AttributesId, TabularPartsId,
        [&](const TMetaNode& c) { attributes_ = TMetaDocFieldList(c); },
        [&](const TMetaNode& c) { tabularParts_ = TMetaDocTableList(c); });
    // 8.2 and 8.3: the description at 9, the number's length at 12, its periodicity at 13.
    const THeaderNumbers header(top, 9);
    // With an unknown header layout, layoutKnown_ and the number fields keep their initial values.
    if (!header.Known()) return;
    layoutKnown_ = true;
    numberLength_ = header.At(12, numberLength_);
    // Any periodicity code other than 0 counts as periodic; the code itself isn't kept.
    numberPeriodic_ = header.At(13, 0) != 0;
}

TMetaDocList::TMetaDocList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::SectionContainer), SectionId,
                TMetaKind::Document, source);
}

} // namespace mirovar
