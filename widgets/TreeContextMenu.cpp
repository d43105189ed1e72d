#include "widgets/TreeContextMenu.h"

#include "widgets/DisplayTreeModel.h"
#include "widgets/ErrorBox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTreeView>

namespace mirovar {

namespace {

void CopyText(const QString& text) {
    QApplication::clipboard()->setText(text);
}

} // namespace

QMenu* TreeContextMenuFor(QTreeView* view, TDisplayTreeModel* model, const TDBNameOf& dbName,
                          const QModelIndex& index) {
    auto* menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const TDisplayNode* node = model->NodeOf(index);
    const QString text = index.data(Qt::DisplayRole).toString();

    QAction* copy = menu->addAction(QString::fromUtf8("Копировать"), [text] { CopyText(text); });
    copy->setObjectName(QStringLiteral("actCopyNode"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(node != nullptr);

    const QString name = node && dbName ? dbName(*node) : QString();
    QAction* copyName = menu->addAction(QString::fromUtf8("Копировать имя в базе данных"),
                                        [name] { CopyText(name); });
    copyName->setObjectName(QStringLiteral("actCopyDBName"));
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
    QObject::connect(view, &QWidget::customContextMenuRequested, view,
                     [view, model, dbName](const QPoint& pos) {
                         RunGuarded([&] {
                             const QModelIndex index = view->indexAt(pos);
                             if (index.isValid()) view->setCurrentIndex(index);
                             TreeContextMenuFor(view, model, dbName, index)
                                 ->popup(view->viewport()->mapToGlobal(pos));
                         });
                     });
}

} // namespace mirovar
