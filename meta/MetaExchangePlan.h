#pragma once
// Exchange plans (8.1 and later): the base description, the attributes and the tabular parts,
// each tabular part with attributes of its own, and what the standard columns of the plan's
// table depend on.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaExchangePlanField : public TTypedMetaObject {
public:
    using TTypedMetaObject::TTypedMetaObject;
};

class TMetaExchangePlanFieldList : public TCollectionList<TMetaExchangePlanField> {
public:
    using TCollectionList::TCollectionList;
};

class TMetaExchangePlanTable : public TTabularPart<TMetaExchangePlanFieldList> {
public:
    using TTabularPart::TTabularPart;
};

class TMetaExchangePlanTableList : public TCollectionList<TMetaExchangePlanTable> {
public:
    using TCollectionList::TCollectionList;
};

class TMetaExchangePlan : public TBaseMetaObject {
public:
    static constexpr std::string_view AttributesId = "1A1B4FEA-E093-470D-94FF-1D2F16CDA2AB";
    static constexpr std::string_view TabularPartsId = "52293F4B-F98C-43EA-A80F-41047AE7AB58";
    // From the object's element: the description and header in Root[0][0], the collections
    // among the children of Root[0] (a later one of the same kind wins).
    explicit TMetaExchangePlan(const TMetaStringTree& element);

    const TMetaExchangePlanFieldList& Attributes() const { return attributes_; }
    const TMetaExchangePlanTableList& TabularParts() const { return tabularParts_; }

    // As for a catalog: false when the header has another shape.
    bool LayoutKnown() const { return layoutKnown_; }
    std::int32_t CodeLength() const { return codeLength_; }
    std::int32_t DescriptionLength() const { return descriptionLength_; }

    // The types it makes (MadeTypeIds).
    const std::vector<std::string>& TypeIds() const { return typeIds_; }

private:
    std::vector<std::string> typeIds_;
    TMetaExchangePlanFieldList attributes_;
    TMetaExchangePlanTableList tabularParts_;
    bool layoutKnown_ = false;
    std::int32_t codeLength_ = 9;
    std::int32_t descriptionLength_ = 25;
};

class TMetaExchangePlanList : public TOwningList<TMetaExchangePlan> {
public:
    static constexpr std::string_view SectionId = "857C4A91-E5F4-4FAC-86EC-787626F1C108";
    // Empty before 8.1: `node` is the configuration description node; its sections are
    // searched in node[0], then in parent(node)[2][0][0].
    TMetaExchangePlanList() = default;
    TMetaExchangePlanList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
