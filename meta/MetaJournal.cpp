/*
 * Takes a journal's description and column names from the same Root[0] of its element; the list
 * comes from the section container.
 */
#include "MetaJournal.h"

namespace mirovar {

TMetaJournal::TMetaJournal(const TMetaStringTree& element)
    : TBaseMetaObject(element.Root().Item(0)),
      columns_(ReadMemberNames(element.Root().Item(0), ColumnsId)) {}

TMetaJournalList::TMetaJournalList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::SectionContainer), SectionId,
                TMetaKind::Journal, source);
}

} // namespace mirovar
