#pragma once
// Charts of calculation types: the base description only.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaCalcPlan : public TBaseMetaObject {
public:
    // From the object's element: the description among the children of Root[0][0].
    explicit TMetaCalcPlan(const TMetaStringTree& element);
};

class TMetaCalcPlanList : public TOwningList<TMetaCalcPlan> {
public:
    static constexpr std::string_view SectionId = "30B100D6-B29F-47AC-AEC7-CB8CA8A54767";
    // `node` is the calculation part (9DE14907-EC23-4A07-96F0-85521CB6B53B); its
    // sections are searched in node[0].
    TMetaCalcPlanList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
