#pragma once
// Data processors: the base description only.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaCalcVar : public TBaseMetaObject {
public:
    // From the object's element: the description among the children of Root[0][0].
    explicit TMetaCalcVar(const TMetaStringTree& element);
};

class TMetaCalcVarList : public TOwningList<TMetaCalcVar> {
public:
    static constexpr std::string_view SectionId = "BF845118-327B-4682-B5C6-285D2A0EB296";
    // `node` is the configuration description node; its sections are searched in
    // parent(node)[2][0][0].
    TMetaCalcVarList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
