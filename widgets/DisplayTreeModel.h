#pragma once
// A Qt item model over a display tree: one column, the node texts. It adds no state of its
// own, so a tree of any size costs only what the view asks for; the node is the index's
// internal pointer, and each node knows its parent and row.

#include "tree/DisplayTree.h"

#include <QAbstractItemModel>

#include <functional>

namespace mirovar {

class TDisplayTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum TRole {
        // The GUID of the metadata object behind the node (QString); none for other rows.
        GuidRole = Qt::UserRole + 1,
    };

    explicit TDisplayTreeModel(QObject* parent = nullptr);

    // The model shows the descendants of `root`, which itself stays invisible; nullptr shows
    // nothing. The model does not watch the tree: a tree that changes is detached
    // (SetRoot(nullptr)) before nodes are removed, and set again afterwards.
    void SetRoot(const TDisplayNode* root);
    const TDisplayNode* Root() const { return root_; }

    // What the view shows beside a node (Qt::DecorationRole), such as its picture; unset,
    // nodes show none. Set it before the root: views see the change only at the next reset.
    using TDecoration = std::function<QVariant(const TDisplayNode& node)>;
    void SetDecoration(TDecoration decoration) { decoration_ = std::move(decoration); }
    // A line the hint (Qt::ToolTipRole) adds below the node's text, such as what its value
    // refers to; empty adds none. Unset, the hint is the text alone.
    using THint = std::function<QString(const TDisplayNode& node)>;
    void SetHint(THint hint) { hint_ = std::move(hint); }

    // The node of `index`; nullptr for an invalid index.
    const TDisplayNode* NodeOf(const QModelIndex& index) const;
    // The index of `node`, which lies below the root; invalid for the root itself.
    QModelIndex IndexOf(const TDisplayNode* node) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const TDisplayNode* root_ = nullptr;
    TDecoration decoration_;
    THint hint_;
};

} // namespace mirovar
