#pragma once
// Interfaces: the base description only.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaInterface : public TBaseMetaObject {
public:
    // From the object's element: the description among the children of Root[0].
    explicit TMetaInterface(const TMetaStringTree& element);
};

class TMetaInterfaceList : public TOwningList<TMetaInterface> {
public:
    static constexpr std::string_view SectionId = "39BDDF6A-0C3C-452B-921C-D99CFA1C2F1B";
    // `node` is the configuration description node; its common sections are
    // searched in node[0].
    TMetaInterfaceList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
