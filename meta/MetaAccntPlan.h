#pragma once
// Charts of accounts: the base description only.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaAcctPlan : public TBaseMetaObject {
public:
    // From the object's element: the description among the children of Root[0][0].
    explicit TMetaAcctPlan(const TMetaStringTree& element);
};

class TMetaAcctPlanList : public TOwningList<TMetaAcctPlan> {
public:
    static constexpr std::string_view SectionId = "238E7E88-3C5F-48B2-8A3B-81EBBECB20ED";
    // `node` is the accounting part (E3687481-0A87-462C-A166-9F34594F9BBA); its
    // sections are searched in node[0].
    TMetaAcctPlanList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
