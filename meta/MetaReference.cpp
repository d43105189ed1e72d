#include "MetaReference.h"

namespace mirovar {

TMetaReference::TMetaReference(const TMetaStringTree& element)
    : TBaseMetaObject(element.Root().Item(0)) {
    const TMetaNode& top = element.Root().Item(0);
    for (std::size_t i = 0; i < top.Count(); ++i) {
        const TMetaNode& collection = top.Item(i);
        if (StartsWithId(collection.Text(), AttributesId))
            attributes_ = TMetaRefFieldList(collection);
        else if (StartsWithId(collection.Text(), TabularPartsId))
            tabularParts_ = TMetaRefTableList(collection);
    }
}

TMetaReferenceList::TMetaReferenceList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::SectionContainer), SectionId,
                TMetaKind::Catalog, source);
}

} // namespace mirovar
