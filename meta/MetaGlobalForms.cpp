/*
 * Hands Root[0] of a common form's element to the base and loads the list from the section
 * container.
 */
#include "MetaGlobalForms.h"

namespace mirovar {

TMetaGlobalForm::TMetaGlobalForm(const TMetaStringTree& element)
    : TBaseMetaObject(element.Root().Item(0)) {}

TMetaGlobalFormList::TMetaGlobalFormList(const TMetaNode& node, TMetaSource& source) {
    ReadSection(*this, SectionSearchNode(node, TSearchIn::SectionContainer), SectionId,
                TMetaKind::CommonForm, source);
}

} // namespace mirovar
