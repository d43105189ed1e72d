/*
 * Hands Root[0] of a report's element to the base and fills the list from the section container.
 */
#include "MetaReports.h"

namespace mirovar {

TMetaReport::TMetaReport(const TMetaStringTree& element)
    : TBaseMetaObject(element.Root().Item(0)) {}

TMetaReportList::TMetaReportList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::SectionContainer), SectionId,
                TMetaKind::Report, source);
}

} // namespace mirovar
