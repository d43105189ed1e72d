#pragma once
// The tree a configuration shows by default: the task with its properties, the constants, the
// enumerations and the documents. The window builds it into display nodes; the command line
// prints it straight as lines, without a display tree in between. Both run this one builder,
// so that what they show cannot differ.
//
// A node type takes rows as TDisplayNode does: AddChild(text), AddJoinedChild(pieces) and
// AddSharedChild(pieces) each add a row and give the node to add below it (a reference or a
// value). Rows are added in the order they are shown, each object's below it before the next.

#include "meta/MetaConfig.h"
#include "tree/TreeTexts.h"

#include <string>

namespace mirovar {

// The rows of a constant or an attribute: its own synonym and comment, then its type.
template <class TNode> void AddTypedRows(TNode& node, const TTypedMetaObject& object) {
    const TTreeTexts& t = TreeTexts();
    node.AddSharedChild({t.Synonym, object.Synonym()});
    node.AddSharedChild({t.ShortComment, object.Comment()});
    if (object.ValueKind() != vkUnknown)
        node.AddSharedChild({t.Type, ValueKindText(object.ValueKind())});
    if (object.ValueKind() == vkString || object.ValueKind() == vkNumber) {
        node.AddSharedChild({t.Length, std::to_string(object.Length())});
        node.AddSharedChild({t.Precision, std::to_string(object.Precision())});
    }
}

template <class TNode, class TList> void AddTypedList(TNode& parent, const TList& list) {
    for (const auto& object : list) {
        auto&& node = parent.AddChild(object.Name());
        AddTypedRows(node, object);
    }
}

// The kinds whose objects the default tree shows: a model for it alone keeps no others.
inline TKeptKinds DefaultTreeKinds() {
    return TKeptKinds::Only({TMetaKind::Constant, TMetaKind::Enum, TMetaKind::Document});
}

// Adds the default tree of `c` below `top`. each(group, list, add) calls add(parent, object)
// for every object of `list`, `parent` being `group` or a node that prints or joins as it
// would: the caller may build a long list in ranges side by side.
template <class TNode, class TEach>
void AddDefaultTree(const TMetaConfig& c, TNode& top, TEach&& each) {
    const TTreeTexts& t = TreeTexts();
    {
        auto&& task = top.AddJoinedChild({t.Task, c.Name()});
        c.AddPropertiesToTree(task);
    }
    {
        auto&& group = top.AddChild(t.Constants);
        each(group, c.ConstList(), [](auto& parent, const TMetaConst& k) {
            auto&& node = parent.AddChild(k.Name());
            AddTypedRows(node, k);
        });
    }
    {
        auto&& group = top.AddChild(t.Enums);
        each(group, c.EnumList(), [](auto& parent, const TMetaEnum& e) {
            auto&& node = parent.AddChild(e.Name());
            for (const std::string& value : e.Values())
                node.AddChild(value);
        });
    }
    {
        auto&& group = top.AddChild(t.Documents);
        each(group, c.DocList(), [&t](auto& parent, const TMetaDoc& doc) {
            auto&& node = parent.AddChild(doc.Name());
            AddTypedList(node, doc.Attributes());
            auto&& parts = node.AddChild(t.TabularParts);
            for (const TMetaDocTable& part : doc.TabularParts()) {
                auto&& partNode = parts.AddChild(part.Name());
                partNode.AddSharedChild({t.Synonym, part.Synonym()});
                partNode.AddSharedChild({t.ShortComment, part.Comment()});
                auto&& attributes = partNode.AddChild(t.Attributes);
                AddTypedList(attributes, part.Attributes());
            }
        });
    }
}

} // namespace mirovar
