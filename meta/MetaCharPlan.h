#pragma once
// Plans of characteristic types: the base description, attributes, tabular parts, the value
// type their characteristics may take ("Pattern") and the type identifiers they list.

#include "MetaBaseObj.h"

#include <memory>
#include <string>
#include <vector>

namespace mirovar {

class TMetaCharPlanField : public TTypedMetaObject {
public:
    using TTypedMetaObject::TTypedMetaObject;
};

class TMetaCharPlanFieldList : public TCollectionList<TMetaCharPlanField> {
public:
    using TCollectionList::TCollectionList;
};

class TMetaCharPlanTable : public TTabularPart<TMetaCharPlanFieldList> {
public:
    using TTabularPart::TTabularPart;
};

class TMetaCharPlanTableList : public TCollectionList<TMetaCharPlanTable> {
public:
    using TCollectionList::TCollectionList;
};

class TMetaCharPlan : public TBaseMetaObject {
public:
    static constexpr std::string_view AttributesId = "31182525-9346-4595-81F8-6F91A72EBE06";
    static constexpr std::string_view TabularPartsId = "54E36536-7863-42FD-BEA3-C5EDD3122FDC";
    // From the object's element. H = Root[0][0], the header: the description among its
    // children, the type identifiers in its tokens, the pattern among its children; the
    // collections among the children of Root[0] (a later one of the same kind wins).
    explicit TMetaCharPlan(const TMetaStringTree& element);

    const TMetaCharPlanFieldList& Attributes() const { return attributes_; }
    // nullptr when the element has no tabular-part collection; that differs from an empty one.
    const TMetaCharPlanTableList* TabularParts() const { return tabularParts_.get(); }
    // In upper case.
    const std::vector<std::string>& ValueTypeIds() const { return valueTypeIds_; }
    // Bits of TValueFlag, for a single type as well as for a composite one.
    std::uint8_t ValueFlags() const { return valueFlags_; }
    // A TValueKind code.
    std::uint8_t ValueKind() const { return valueKind_; }

    // The types it makes (MadeTypeIds).
    const std::vector<std::string>& TypeIds() const { return typeIds_; }

private:
    std::vector<std::string> typeIds_;
    void ReadTypeIds(const TMetaNode& header);
    void ReadPattern(const TMetaNode& pattern);

    TMetaCharPlanFieldList attributes_;
    std::unique_ptr<TMetaCharPlanTableList> tabularParts_;
    std::vector<std::string> valueTypeIds_;
    std::uint8_t valueFlags_ = 0;
    std::uint8_t valueKind_ = vkUnknown;
};

class TMetaCharPlanList : public TOwningList<TMetaCharPlan> {
public:
    static constexpr std::string_view SectionId = "82A1B659-B220-4D94-A9BD-14D757B95A48";
    // `node` is the configuration description node; its sections are searched in
    // parent(node)[2][0][0].
    TMetaCharPlanList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
