#pragma once
// Roles: the base description only.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaRole : public TBaseMetaObject {
public:
    // From the object's element: the description among the children of Root[0].
    explicit TMetaRole(const TMetaStringTree& element);
};

class TMetaRoleList : public TOwningList<TMetaRole> {
public:
    static constexpr std::string_view SectionId = "09736B02-9CAC-4E3F-B4F7-D3E9576AB948";
    // `node` is the configuration description node; its common sections are
    // searched in node[0].
    TMetaRoleList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
