#pragma once
// Sequences: the base description only.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaSequence : public TBaseMetaObject {
public:
    // From the object's element: the description among the children of Root[0][0].
    explicit TMetaSequence(const TMetaStringTree& element);
};

class TMetaSequenceList : public TOwningList<TMetaSequence> {
public:
    static constexpr std::string_view SectionId = "BC587F20-35D9-11D6-A3C7-0050BAE0A776";
    // `node` is the configuration description node; its sections are searched in
    // parent(node)[2][0][0].
    TMetaSequenceList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
