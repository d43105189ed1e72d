/*
 * Turns parsed elements into business processes and tasks: both list constructors run one shared
 * section scan, which builds an object per listed identifier, and the object constructor sorts the
 * element's collections by identifier.
 */
#include "MetaBusinessProcess.h"

namespace mirovar {

TMetaRoutedObject::TMetaRoutedObject(const TMetaStringTree& element, std::string_view attributesId,
                                     std::string_view tabularPartsId, std::string_view addressingId)
    : TBaseMetaObject(element.Root().Item(0)) {
    const TMetaNode& top = element.Root().Item(0);
    typeIds_ = MadeTypeIds(top);
    ForEachMemberCollection(
        top, attributesId, tabularPartsId,
        [&](const TMetaNode& c) { attributes_ = TMetaRoutedFieldList(c); },
        [&](const TMetaNode& c) { tabularParts_ = TMetaRoutedTableList(c); },
        [&](const TMetaNode& c) {
            // A business process passes an empty identifier, which any text cut to zero length
            // would equal, so without the first test its unrelated collections would be read as
            // addressing attributes.
            if (!addressingId.empty() && StartsWithId(c.Text(), addressingId))
                addressing_ = TMetaRoutedFieldList(c);
        });
}

namespace {

// Up to three places are scanned in turn, all appending to `list`. An element listed again in a
// later place is recorded as repeated, not built twice.
template <class TList>
void ReadRouted(TList& list, const TMetaNode& node, const TMetaNode* part, TMetaKind kind,
                TMetaSource& source) {
    if (part)
        ReadSection(list, SectionSearchNode(*part, TSearchIn::NodeItself), TList::SectionId, kind,
                    source);
    for (const TSearchIn where : {TSearchIn::NodeItself, TSearchIn::SectionContainer})
        ReadSection(list, SectionSearchNode(node, where), TList::SectionId, kind, source);
}

} // namespace

TMetaBusinessProcessList::TMetaBusinessProcessList(const TMetaNode& node, const TMetaNode* part,
                                                   TMetaSource& source) {
    ReadRouted(*this, node, part, TMetaKind::BusinessProcess, source);
}

TMetaTaskList::TMetaTaskList(const TMetaNode& node, const TMetaNode* part, TMetaSource& source) {
    ReadRouted(*this, node, part, TMetaKind::Task, source);
}

} // namespace mirovar
