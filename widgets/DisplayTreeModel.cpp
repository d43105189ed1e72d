/*
 * Presents a tree of TDisplayNode to Qt views as a read-only model with one column. Each index
 * carries its node's pointer, so moving between parent and child goes through the nodes
 * themselves, and the root stands for the invalid index and is not shown. The model keeps bare
 * pointers: the nodes must stay alive and in place until SetRoot replaces them.
 */
#include "widgets/DisplayTreeModel.h"

#include "widgets/QtText.h"

#include "base/Encoding.h"

#include <QString>

#include <limits>

namespace mirovar {

namespace {

constexpr std::size_t kMaxRows = static_cast<std::size_t>(std::numeric_limits<int>::max());

// Qt counts rows in int, so a larger size is cut to the greatest int instead of wrapping to a
// negative number.
int ToRow(std::size_t n) {
    return static_cast<int>(n < kMaxRows ? n : kMaxRows);
}

} // namespace

TDisplayTreeModel::TDisplayTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

void TDisplayTreeModel::SetRoot(const TDisplayNode* root) {
    // The reset brackets the change so that views drop indexes still pointing into the old tree.
    beginResetModel();
    root_ = root;
    endResetModel();
}

const TDisplayNode* TDisplayTreeModel::NodeOf(const QModelIndex& index) const {
    // Another model's index may carry a pointer to something else, so it is refused before the
    // cast.
    if (!index.isValid() || index.model() != this) return nullptr;
    return static_cast<const TDisplayNode*>(index.constInternalPointer());
}

QModelIndex TDisplayTreeModel::IndexOf(const TDisplayNode* node) const {
    if (!node || !root_ || node == root_) return {};
    return createIndex(ToRow(node->Row()), 0, node);
}

QModelIndex TDisplayTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // hasIndex checks the row against rowCount, so Child is asked only for a row that was counted.
    if (!root_ || !hasIndex(row, column, parent)) return {};
    const TDisplayNode* owner = parent.isValid() ? NodeOf(parent) : root_;
    return createIndex(row, column, &owner->Child(static_cast<std::size_t>(row)));
}

QModelIndex TDisplayTreeModel::parent(const QModelIndex& index) const {
    // Without DoNotUseParent, checkIndex would call parent() again and recurse without end.
    if (!checkIndex(index, CheckIndexOption::DoNotUseParent)) return {};
    const TDisplayNode* node = NodeOf(index);
    if (!node) return {};
    const TDisplayNode* owner = node->Parent();
    // Top-level nodes belong to the hidden root, so their parent is the invalid index.
    if (!owner || owner == root_) return {};
    return createIndex(ToRow(owner->Row()), 0, owner);
}

int TDisplayTreeModel::rowCount(const QModelIndex& parent) const {
    // Only column 0 carries children, as Qt's tree views expect.
    if (!root_ || parent.column() > 0) return 0;
    if (!parent.isValid()) return ToRow(root_->ChildCount());
    if (!checkIndex(parent, CheckIndexOption::DoNotUseParent)) return 0;
    return ToRow(NodeOf(parent)->ChildCount());
}

int TDisplayTreeModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() && !checkIndex(parent, CheckIndexOption::DoNotUseParent)) return 0;
    return 1;
}

bool TDisplayTreeModel::hasChildren(const QModelIndex& parent) const {
    return rowCount(parent) > 0;
}

QVariant TDisplayTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::DoNotUseParent))
        return {};
    const TDisplayNode* node = NodeOf(index);
    switch (role) {
    case Qt::DisplayRole:
        return FromWin1251(node->Text());
    case Qt::ToolTipRole: {
        const QString text = FromWin1251(node->Text());
        // The hint function is optional; an empty hint leaves the text alone, with no trailing
        // line break.
        const QString more = hint_ ? hint_(*node) : QString();
        return more.isEmpty() ? text : text + QLatin1Char('\n') + more;
    }
    case GuidRole:
        if (const TNodeInfo* info = node->Info())
            return QString::fromLatin1(info->Guid.data(),
                                       static_cast<qsizetype>(info->Guid.size()));
        return {};
    case Qt::DecorationRole:
        if (decoration_) return decoration_(*node);
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags TDisplayTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid() ||
        !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::DoNotUseParent))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Tells views that a leaf needs no expander.
    if (NodeOf(index)->ChildCount() == 0) flags |= Qt::ItemNeverHasChildren;
    return flags;
}

} // namespace mirovar
