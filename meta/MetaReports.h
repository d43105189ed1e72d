#pragma once
// Reports: the base description only.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaReport : public TBaseMetaObject {
public:
    // From the object's element: the description among the children of Root[0][0].
    explicit TMetaReport(const TMetaStringTree& element);
};

class TMetaReportList : public TOwningList<TMetaReport> {
public:
    static constexpr std::string_view SectionId = "631B75A0-29E2-11D6-A3C7-0050BAE0A776";
    // `node` is the configuration description node; its sections are searched in
    // parent(node)[2][0][0].
    TMetaReportList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
