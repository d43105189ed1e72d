#pragma once
// Catalogs: the base description, the attributes and the tabular parts, each tabular part with
// attributes of its own.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaRefField : public TTypedMetaObject {
public:
    using TTypedMetaObject::TTypedMetaObject;
};

class TMetaRefFieldList : public TCollectionList<TMetaRefField> {
public:
    using TCollectionList::TCollectionList;
};

class TMetaRefTable : public TTabularPart<TMetaRefFieldList> {
public:
    using TTabularPart::TTabularPart;
};

class TMetaRefTableList : public TCollectionList<TMetaRefTable> {
public:
    using TCollectionList::TCollectionList;
};

class TMetaReference : public TBaseMetaObject {
public:
    // One digit away from the section identifier CF4ABEA6-...; the two are distinct.
    static constexpr std::string_view AttributesId = "CF4ABEA7-37B2-11D4-940F-008048DA11F9";
    static constexpr std::string_view TabularPartsId = "932159F9-95B2-4E76-A8DD-8849FE5C5DED";
    // From the object's element: the description among the children of Root[0][0], the
    // collections among the children of Root[0] (a later one of the same kind wins).
    explicit TMetaReference(const TMetaStringTree& element);

    const TMetaRefFieldList& Attributes() const { return attributes_; }
    const TMetaRefTableList& TabularParts() const { return tabularParts_; }

private:
    TMetaRefFieldList attributes_;
    TMetaRefTableList tabularParts_;
};

class TMetaReferenceList : public TOwningList<TMetaReference> {
public:
    static constexpr std::string_view SectionId = "CF4ABEA6-37B2-11D4-940F-008048DA11F9";
    // `node` is the configuration description node; its sections are searched in
    // parent(node)[2][0][0].
    TMetaReferenceList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
