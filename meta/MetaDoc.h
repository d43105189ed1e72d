#pragma once
// Documents: the base description, the attributes and the tabular parts, each tabular part with
// attributes of its own.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaDocField : public TTypedMetaObject {
public:
    using TTypedMetaObject::TTypedMetaObject;
};

class TMetaDocFieldList : public TCollectionList<TMetaDocField> {
public:
    using TCollectionList::TCollectionList;
};

class TMetaDocTable : public TTabularPart<TMetaDocFieldList> {
public:
    using TTabularPart::TTabularPart;
};

class TMetaDocTableList : public TCollectionList<TMetaDocTable> {
public:
    using TCollectionList::TCollectionList;
};

class TMetaDoc : public TBaseMetaObject {
public:
    static constexpr std::string_view AttributesId = "45E46CBC-3E24-4165-8B7B-CC98A6F80211";
    static constexpr std::string_view TabularPartsId = "21C53E09-8950-4B5E-A6A0-1054F1BBC274";
    // From the object's element: the description among the children of Root[0][0], the
    // collections among the children of Root[0] (a later one of the same kind wins).
    explicit TMetaDoc(const TMetaStringTree& element);

    const TMetaDocFieldList& Attributes() const { return attributes_; }
    const TMetaDocTableList& TabularParts() const { return tabularParts_; }

    // What the standard columns of its table depend on, from 8.1 on (see TMetaReference).
    bool LayoutKnown() const { return layoutKnown_; }
    std::int32_t NumberLength() const { return numberLength_; }
    // Numbers repeat within a period: the table keeps a prefix of the period beside them.
    bool NumberPeriodic() const { return numberPeriodic_; }

    // The types it makes (MadeTypeIds).
    const std::vector<std::string>& TypeIds() const { return typeIds_; }

private:
    std::vector<std::string> typeIds_;
    TMetaDocFieldList attributes_;
    TMetaDocTableList tabularParts_;
    bool layoutKnown_ = false;
    bool numberPeriodic_ = false;
    std::int32_t numberLength_ = 9;
};

class TMetaDocList : public TOwningList<TMetaDoc> {
public:
    static constexpr std::string_view SectionId = "061D872A-5787-460E-95AC-ED74EA3A3E84";
    // `node` is the configuration description node; its sections are searched in
    // parent(node)[2][0][0].
    TMetaDocList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
