#pragma once
// Common modules: the base description only.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaCommonModule : public TBaseMetaObject {
public:
    // From the object's element: the description among the children of Root[0].
    explicit TMetaCommonModule(const TMetaStringTree& element);
};

class TMetaCommonModuleList : public TOwningList<TMetaCommonModule> {
public:
    static constexpr std::string_view SectionId = "0FE48980-252D-11D6-A3C7-0050BAE0A776";
    // `node` is the configuration description node; its common sections are
    // searched in node[0].
    TMetaCommonModuleList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
