#pragma once
// Common pictures: the base description only.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaPicture : public TBaseMetaObject {
public:
    // From the object's element: the description among the children of Root[0].
    explicit TMetaPicture(const TMetaStringTree& element);
};

class TMetaCommonPictureList : public TOwningList<TMetaPicture> {
public:
    static constexpr std::string_view SectionId = "7DCD43D9-ACA5-4926-B549-1842E6A4E8CF";
    // `node` is the configuration description node; its common sections are
    // searched in node[0].
    TMetaCommonPictureList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
