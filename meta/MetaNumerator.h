#pragma once
// Numerators: the base description only.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaNumerator : public TBaseMetaObject {
public:
    // From the object's element: the description among the children of Root[0].
    explicit TMetaNumerator(const TMetaStringTree& element);
};

class TMetaNumList : public TOwningList<TMetaNumerator> {
public:
    static constexpr std::string_view SectionId = "36A8E346-9AAA-4AF9-BDBD-83BE3C177977";
    // `node` is the configuration description node; its sections are searched in
    // parent(node)[2][0][0].
    TMetaNumList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
