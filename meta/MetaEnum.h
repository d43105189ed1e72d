#pragma once
// Enumerations: the base description and the names of their values.

#include "MetaBaseObj.h"

#include <string>
#include <vector>

namespace mirovar {

class TMetaEnum : public TBaseMetaObject {
public:
    static constexpr std::string_view ValuesId = "BEE0A08C-07EB-40C0-8544-5C364C171465";
    // From the object's element: the description among the children of Root[0][0], the
    // values from the first values collection among the children of Root[0].
    explicit TMetaEnum(const TMetaStringTree& element);

    const std::vector<std::string>& Values() const { return values_; }
    // The types it makes (MadeTypeIds).
    const std::vector<std::string>& TypeIds() const { return typeIds_; }

private:
    std::vector<std::string> values_;
    std::vector<std::string> typeIds_;
};

class TMetaEnumList : public TOwningList<TMetaEnum> {
public:
    static constexpr std::string_view SectionId = "F6A80749-5AD7-400B-8519-39DC5DFF2542";
    // `node` is the configuration description node; its sections are searched in
    // parent(node)[2][0][0].
    TMetaEnumList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
