#pragma once
// Business processes and tasks (8.1 and later): the base description, the attributes and the
// tabular parts, each tabular part with attributes of its own; a task has its addressing
// attributes besides. Their sections stand in a part of the configuration of their own.

#include "MetaBaseObj.h"

namespace mirovar {

class TMetaRoutedField : public TTypedMetaObject {
public:
    using TTypedMetaObject::TTypedMetaObject;
};

class TMetaRoutedFieldList : public TCollectionList<TMetaRoutedField> {
public:
    using TCollectionList::TCollectionList;
};

class TMetaRoutedTable : public TTabularPart<TMetaRoutedFieldList> {
public:
    using TTabularPart::TTabularPart;
};

class TMetaRoutedTableList : public TCollectionList<TMetaRoutedTable> {
public:
    using TCollectionList::TCollectionList;
};

// What a business process and a task have alike; the collections are told by their
// identifiers, which differ between the two kinds.
class TMetaRoutedObject : public TBaseMetaObject {
public:
    const TMetaRoutedFieldList& Attributes() const { return attributes_; }
    const TMetaRoutedTableList& TabularParts() const { return tabularParts_; }
    // The types it makes (MadeTypeIds).
    const std::vector<std::string>& TypeIds() const { return typeIds_; }

protected:
    // From the object's element: the description and header in Root[0][0], the collections
    // among the children of Root[0] (a later one of the same kind wins). `addressingId` is
    // empty for a kind without addressing attributes.
    TMetaRoutedObject(const TMetaStringTree& element, std::string_view attributesId,
                      std::string_view tabularPartsId, std::string_view addressingId);

    TMetaRoutedFieldList addressing_;

private:
    std::vector<std::string> typeIds_;
    TMetaRoutedFieldList attributes_;
    TMetaRoutedTableList tabularParts_;
};

class TMetaBusinessProcess : public TMetaRoutedObject {
public:
    static constexpr std::string_view AttributesId = "87C988DE-ECBF-413B-87B0-B9516DF05E28";
    static constexpr std::string_view TabularPartsId = "A3FE6537-D787-40F7-8A06-419D2F0C1CFD";
    explicit TMetaBusinessProcess(const TMetaStringTree& element)
        : TMetaRoutedObject(element, AttributesId, TabularPartsId, {}) {}
};

class TMetaTask : public TMetaRoutedObject {
public:
    static constexpr std::string_view AttributesId = "8DDFB495-C5FC-46B9-BDC5-BCF58341BFF0";
    static constexpr std::string_view TabularPartsId = "EE865D4B-A458-48A0-B38F-5A26898FEEB0";
    static constexpr std::string_view AddressingId = "E97C0570-251C-4566-B0F1-10686820F143";
    explicit TMetaTask(const TMetaStringTree& element)
        : TMetaRoutedObject(element, AttributesId, TabularPartsId, AddressingId) {}

    // Columns of the task's own table, as the attributes are.
    const TMetaRoutedFieldList& AddressingAttributes() const { return addressing_; }
};

// The part of the configuration that holds both sections.
inline constexpr std::string_view kRoutingPartId = "51F2D5D8-EA4D-4064-8892-82951750031E";

class TMetaBusinessProcessList : public TOwningList<TMetaBusinessProcess> {
public:
    static constexpr std::string_view SectionId = "FCD3404E-1523-48CE-9BC0-ECDB822684A1";
    // Empty before 8.1. `part` is the node of kRoutingPartId, nullptr without one; `node` is
    // the configuration description node, whose own sections are read as well.
    TMetaBusinessProcessList() = default;
    TMetaBusinessProcessList(const TMetaNode& node, const TMetaNode* part, TMetaSource& source);
};

class TMetaTaskList : public TOwningList<TMetaTask> {
public:
    static constexpr std::string_view SectionId = "3E63355C-1378-4953-BE9B-1DEB5FB6BEC5";
    TMetaTaskList() = default;
    TMetaTaskList(const TMetaNode& node, const TMetaNode* part, TMetaSource& source);
};

} // namespace mirovar
