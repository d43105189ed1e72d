#include "MetaDoc.h"

namespace mirovar {

TMetaDoc::TMetaDoc(const TMetaStringTree& element) : TBaseMetaObject(element.Root().Item(0)) {
    const TMetaNode& top = element.Root().Item(0);
    for (std::size_t i = 0; i < top.Count(); ++i) {
        const TMetaNode& collection = top.Item(i);
        if (StartsWithId(collection.Text(), AttributesId))
            attributes_ = TMetaDocFieldList(collection);
        else if (StartsWithId(collection.Text(), TabularPartsId))
            tabularParts_ = TMetaDocTableList(collection);
    }
}

TMetaDocList::TMetaDocList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::SectionContainer), SectionId,
                TMetaKind::Document, source);
}

} // namespace mirovar
