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

    // What the standard columns of its table depend on, from 8.1 on; before, or in a header
    // of another shape, LayoutKnown is false and the others keep the usual catalog's values.
    bool LayoutKnown() const { return layoutKnown_; }
    std::int32_t CodeLength() const { return codeLength_; }
    std::int32_t DescriptionLength() const { return descriptionLength_; }
    bool Hierarchical() const { return hierarchical_; }
    // A hierarchy of groups and items (a "folder" column), not of items alone.
    bool Folders() const { return folders_; }
    // A predefined item is marked by its identifier (_PredefinedID), as the header of 51
    // items written by 8.3 has it, not by a flag (_IsMetadata) as the 45 of 8.2.
    bool PredefinedById() const { return predefinedById_; }

    // The types it makes (MadeTypeIds).
    const std::vector<std::string>& TypeIds() const { return typeIds_; }

private:
    std::vector<std::string> typeIds_;
    TMetaRefFieldList attributes_;
    TMetaRefTableList tabularParts_;
    bool layoutKnown_ = false;
    bool hierarchical_ = false;
    bool folders_ = false;
    bool predefinedById_ = false;
    std::int32_t codeLength_ = 9;
    std::int32_t descriptionLength_ = 25;
};

class TMetaReferenceList : public TOwningList<TMetaReference> {
public:
    static constexpr std::string_view SectionId = "CF4ABEA6-37B2-11D4-940F-008048DA11F9";
    // `node` is the configuration description node; its sections are searched in
    // parent(node)[2][0][0].
    TMetaReferenceList(const TMetaNode& node, TMetaSource& source);
};

} // namespace mirovar
