#pragma once
// Common forms: the base description only.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaGlobalForm : public TBaseMetaObject {
public:
    // From the object's element: the description among the children of Root[0][0].
    explicit TMetaGlobalForm(const TMetaStringTree& element);
};

class TMetaGlobalFormList : public TOwningList<TMetaGlobalForm> {
public:
    static constexpr std::string_view SectionId = "07EE8426-87F1-11D5-B99C-0050BAE0A95D";
    // `node` is the configuration description node; its sections are searched in
    // parent(node)[2][0][0].
    TMetaGlobalFormList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
