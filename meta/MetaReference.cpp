#include "MetaReference.h"

namespace mirovar {

TMetaReference::TMetaReference(const TMetaStringTree& element)
    : TBaseMetaObject(element.Root().Item(0)) {
    const TMetaNode& top = element.Root().Item(0);
    typeIds_ = MadeTypeIds(top);
    ForEachMemberCollection(
        top, AttributesId, TabularPartsId,
        [&](const TMetaNode& c) { attributes_ = TMetaRefFieldList(c); },
        [&](const TMetaNode& c) { tabularParts_ = TMetaRefTableList(c); });
    // The header of 8.2 and 8.3 alike: the description at 9, then the code's length at 17,
    // the description's at 19, hierarchy at 37 and its kind at 38 (0: groups and items).
    const THeaderNumbers header(top, 9);
    if (!header.Known()) return;
    layoutKnown_ = true;
    codeLength_ = header.At(17, codeLength_);
    descriptionLength_ = header.At(19, descriptionLength_);
    hierarchical_ = header.At(37, 0) == 1;
    folders_ = hierarchical_ && header.At(38, 0) == 0;
    predefinedById_ = header.At(0, 0) >= 51;
}

TMetaReferenceList::TMetaReferenceList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::SectionContainer), SectionId,
                TMetaKind::Catalog, source);
}

} // namespace mirovar
