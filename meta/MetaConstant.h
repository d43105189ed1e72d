#pragma once
// Constants: typed objects, each with the value type of its single value.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaConst : public TTypedMetaObject {
public:
    // From the object's element: the description among the children of Root[0][0], the
    // value type from Root[0][0][0][1].
    explicit TMetaConst(const TMetaStringTree& element);
};

class TMetaConstList : public TOwningList<TMetaConst> {
public:
    static constexpr std::string_view SectionId = "0195E80C-B157-11D4-9435-004095E12FC7";
    // `node` is the configuration description node; its sections are searched in
    // parent(node)[2][0][0].
    TMetaConstList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
