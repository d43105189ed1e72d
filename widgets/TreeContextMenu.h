#pragma once
// The context menu of the windows' metadata trees: copy the node's text, copy the database
// name alone where the node has one, expand everything below the node, collapse all.

#include "tree/DisplayTree.h"

#include <QString>

#include <functional>

class QAbstractItemView;
class QMenu;
class QModelIndex;
class QTreeView;

namespace mirovar {

class TDisplayTreeModel;

// The database name of a node (a table or column), empty when it has none.
using TDBNameOf = std::function<QString(const TDisplayNode& node)>;

// Gives `view` (showing `model`) the menu; Ctrl+C copies the current node's text as the
// view itself does. The keys of InstallContextMenuKeys open it as well.
void InstallTreeContextMenu(QTreeView* view, TDisplayTreeModel* model, TDBNameOf dbName = {});

// The Menu key and Shift+F10 on `view` ask for its context menu (customContextMenuRequested)
// at its current row, in the viewport's coordinates as a click would. The context-menu
// events some platforms send for the Menu key themselves, at the mouse, are dropped, so that
// the menu opens once and where the keyboard is.
void InstallContextMenuKeys(QAbstractItemView* view);

// The menu for the node at `index` of the view, as it would pop up; for tests.
QMenu* TreeContextMenuFor(QTreeView* view, TDisplayTreeModel* model, const TDBNameOf& dbName,
                          const QModelIndex& index);

} // namespace mirovar
