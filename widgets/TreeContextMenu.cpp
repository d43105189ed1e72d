/*
 * Opens a tree's context menu by one path for mouse and keyboard. Both end in the view's
 * customContextMenuRequested signal: Qt emits it for a click, TContextMenuKeys for the menu keys.
 * The handler makes the row at that position current, builds the menu with TreeContextMenuFor and
 * pops it up.
 */
#include "widgets/TreeContextMenu.h"

#include "widgets/DisplayTreeModel.h"
#include "widgets/ErrorBox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeView>

#include <algorithm>

namespace mirovar {

namespace {

void CopyText(const QString& text) {
    QApplication::clipboard()->setText(text);
}

bool IsMenuKey(const QKeyEvent& key) {
    // The keypad flag tells only where the key sits, so it is masked out. Other modifiers must
    // match exactly: Ctrl+Shift+F10 is no menu key.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
           (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
}

// One filter watches both the view and its viewport. Context-menu events made by the keyboard are
// dropped on either; key presses count on the view alone. As a child of the view it is deleted
// with it.
class TContextMenuKeys : public QObject {
public:
    explicit TContextMenuKeys(QAbstractItemView* view) : QObject(view), view_(view) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ContextMenu &&
            static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
            return true;
        if (watched != view_ || event->type() != QEvent::KeyPress ||
            !IsMenuKey(*static_cast<QKeyEvent*>(event)))
            return false;
        // Below the current row's text, inside the visible part; the corner without one.
        const QRect viewport = view_->viewport()->rect();
        QRect row = view_->visualRect(view_->currentIndex());
        QPoint pos = viewport.topLeft();
        if (row.isValid() && viewport.intersects(row)) {
            row = row.intersected(viewport);
            // At most 24 pixels into the row: a visible part 300 wide starting at x 20 gives 44,
            // one 30 wide gives 35. The row was cut to the viewport first, so the point is on
            // screen and indexAt() in the menu's handler finds the same row.
            pos = QPoint(row.left() + std::min(row.width() / 2, 24), row.center().y());
        }
        emit view_->customContextMenuRequested(pos);
        return true;
    }

private:
    QAbstractItemView* view_;
};

} // namespace

void InstallContextMenuKeys(QAbstractItemView* view) {
    auto* keys = new TContextMenuKeys(view);
    view->installEventFilter(keys);
    view->viewport()->installEventFilter(keys);
}

QMenu* TreeContextMenuFor(QTreeView* view, TDisplayTreeModel* model, const TDBNameOf& dbName,
                          const QModelIndex& index) {
    // The view owns the menu. Once popped up it deletes itself on closing; one that is not shown
    // lives until the view goes.
    auto* menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const TDisplayNode* node = model->NodeOf(index);
    // The texts to copy are taken now and held by value in the actions, so copying does not go
    // back to the model.
    const QString text = index.data(Qt::DisplayRole).toString();

    QAction* copy = menu->addAction(QString::fromUtf8("Копировать"), [text] { CopyText(text); });
    copy->setObjectName(QStringLiteral("actCopyNode"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(node != nullptr);

    const QString name = node && dbName ? dbName(*node) : QString();
    QAction* copyName = menu->addAction(QString::fromUtf8("Копировать имя в базе данных"),
                                        [name] { CopyText(name); });
    copyName->setObjectName(QStringLiteral("actCopyDBName"));
    // A node without a database name leaves the item visible but disabled; without any lookup the
    // item is hidden as well.
    copyName->setEnabled(!name.isEmpty());
    if (!dbName) copyName->setVisible(false);

    menu->addSeparator();
    QAction* expand = menu->addAction(QString::fromUtf8("Развернуть все"), [view, index] {
        if (index.isValid()) view->expandRecursively(index);
    });
    expand->setObjectName(QStringLiteral("actExpandAll"));
    expand->setEnabled(node != nullptr && node->ChildCount() > 0);
    QAction* collapse =
        menu->addAction(QString::fromUtf8("Свернуть все"), [view] { view->collapseAll(); });
    collapse->setObjectName(QStringLiteral("actCollapseAll"));
    return menu;
}

void InstallTreeContextMenu(QTreeView* view, TDisplayTreeModel* model, TDBNameOf dbName) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    InstallContextMenuKeys(view);
    QObject::connect(view, &QWidget::customContextMenuRequested, view,
                     [view, model, dbName](const QPoint& pos) {
                         // popup() returns at once, so the guard covers building the menu, not the
                         // actions chosen from it later.
                         RunGuarded([&] {
                             const QModelIndex index = view->indexAt(pos);
                             // A click on empty space keeps the current row; the menu still opens,
                             // with the items that need a node disabled.
                             if (index.isValid()) view->setCurrentIndex(index);
                             TreeContextMenuFor(view, model, dbName, index)
                                 ->popup(view->viewport()->mapToGlobal(pos));
                         });
                     });
}

} // namespace mirovar
