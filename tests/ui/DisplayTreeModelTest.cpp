// The item model over the display tree: Qt's model checks on real trees, the way back from a
// node to its index, the texts and identifiers it hands out, and a tree of 100 000 nodes.

#include "widgets/DisplayTreeModel.h"
#include "base/Encoding.h"
#include "tools/configbuilder/ConfigBuilder.h"
#include "tree/DisplayTree.h"
#include "viewer/MetaDataTreeFlow.h"
#include "widgets/TreeContextMenu.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <fstream>
#include <functional>

using namespace mirovar;

namespace {

// Builds display trees and checks how TDisplayTreeModel presents them to Qt: indexes, parents, row
// counts, texts, hints and resets. The trees come from two sources: one assembled by hand, whose
// shape several tests count on, and a real configuration written to disk and read through the
// window's flow. Node texts are kept in Windows-1251 while the model hands out Unicode, so
// Cyrillic literals pass through this helper on the way in. The model gives back pointers into the
// tree it was set on, so the trees are declared before the models and outlive them. The last tests
// put a QTreeView on top, for scrolling and the context menu.
std::string W(const char* utf8) {
    return Utf8ToWin1251(utf8);
}

// Three levels of mixed shape: empty groups, object nodes with records, plain rows.
void FillMixed(TDisplayNode& root) {
    // The order of children matters: tests reach nodes by row. Under the root stand "Метаданные"
    // (0) and "second top" (1); under the first, constants (0), enumerations (1) and documents
    // (2).
    TDisplayNode& top = root.AddChild(W("Метаданные"));
    TDisplayNode& consts = top.AddChild(W("Константы"));
    // The only node here given a second argument, which becomes its Info() with the Guid. The
    // tests of hints, identifiers and database names tell this node from the others by it.
    TDisplayNode& rate = consts.AddChild(W("Ставка"), {"0A1B2C3D-0000-4000-8000-000000000001"});
    rate.AddChild(W("Синоним: Ставка, %"));
    rate.AddChild(W("Тип: Число"));
    top.AddChild(W("Перечисления"));
    TDisplayNode& docs = top.AddChild(W("Документы"));
    // Document i gets i rows, so "Документ0" is a leaf and "Документ6" has six, 0 + 1 + ... + 6 =
    // 21 rows in all.
    for (int i = 0; i < 7; ++i) {
        TDisplayNode& doc = docs.AddChild(W("Документ") + std::to_string(i));
        for (int j = 0; j < i; ++j)
            doc.AddChild("r" + std::to_string(j));
    }
    root.AddChild("second top");
}

// The display tree of a configuration, as the window's flow builds it.
std::unique_ptr<TMetaDataTreeFlow> FlowOverConfiguration(const QTemporaryDir& dir) {
    builder::TConfigBuilder b;
    b.Name("Склад").Vendor("Фирма");
    b.Constant("Ставка", builder::TType::Number(5, 2));
    b.Enum("Цвета", {"Белый", "Черный"});
    auto& doc = b.Document("Заказ");
    doc.Attribute("Сумма", builder::TType::Number(15, 2));
    doc.TabularPart("Строки").Attribute("Кол", builder::TType::String(3));
    const TBytes cf = b.ConfigFile();
    const std::string path = dir.filePath("t.cf").toStdString();
    // The stream is a temporary, so it is flushed and closed at the end of this statement. Keeping
    // it in a variable would leave the file open, perhaps with bytes still buffered, when
    // OpenConfigFile reads it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(cf.data()), static_cast<std::streamsize>(cf.size()));
    auto flow = std::make_unique<TMetaDataTreeFlow>(TMetaDataTreeFlow::TEvents{});
    flow->OpenConfigFile(path);
    return flow;
}

// Calls f for a node before going down into its children. The starting node itself is not passed,
// so the number of calls is comparable with CountDescendants.
void ForEachNode(const TDisplayNode& node, const std::function<void(const TDisplayNode&)>& f) {
    for (std::size_t i = 0; i < node.ChildCount(); ++i) {
        f(node.Child(i));
        ForEachNode(node.Child(i), f);
    }
}

} // namespace

// QTest runs the private slots as tests; a slot whose name ends in _data only supplies the rows
// for the test of the same name.
class TDisplayTreeModelTest : public QObject {
    Q_OBJECT
private slots:
    void passesModelTester_data();
    void passesModelTester();
    void mapsEveryNodeBothWays();
    void rejectsIndexesItDidNotMake();
    void showsSubtreeOfRootOnly();
    void hintAddsItsLineBelowTheText();
    void resetsWhenRootChanges();
    void carriesLargeTree();
    void contextMenuCopiesAndExpands();
    void contextMenuOpensFromTheKeyboard_data();
    void contextMenuOpensFromTheKeyboard();
};

void TDisplayTreeModelTest::passesModelTester_data() {
    QTest::addColumn<int>("shape");
    QTest::newRow("empty root") << 0;
    QTest::newRow("mixed levels") << 1;
    QTest::newRow("configuration") << 2;
}

// Qt's tester listens to the model's signals and checks its structure again as they arrive, so it
// is attached before the first SetRoot. Going to a null root and back covers both a filled model
// becoming empty and an empty one being filled.
void TDisplayTreeModelTest::passesModelTester() {
    QFETCH(int, shape);
    QTemporaryDir dir;
    // The tree and the flow come before the model and the tester: locals are destroyed in reverse
    // order, so the nodes are still there while those two go.
    TDisplayNode own;
    std::unique_ptr<TMetaDataTreeFlow> flow;
    const TDisplayNode* root = &own;
    if (shape == 1) FillMixed(own);
    if (shape == 2) {
        flow = FlowOverConfiguration(dir);
        root = &flow->Tree();
    }
    TDisplayTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetRoot(root);
    // The tester records its failures from inside signal handlers and cannot return from this
    // function. Without this check the second pair of resets would run on a model already known to
    // be broken.
    if (QTest::currentTestFailed()) return;
    model.SetRoot(nullptr);
    model.SetRoot(root);
}

void TDisplayTreeModelTest::mapsEveryNodeBothWays() {
    QTemporaryDir dir;
    const auto flow = FlowOverConfiguration(dir);
    TDisplayNode mixed;
    FillMixed(mixed);
    const TDisplayNode* roots[] = {&flow->Tree(), &mixed};
    for (const TDisplayNode* root : roots) {
        TDisplayTreeModel model;
        model.SetRoot(root);
        int count = 0;
        // A failed check inside the lambda leaves only the lambda, and the walk goes on to the
        // next node. The count is raised first, so the total stays right whichever check fails.
        ForEachNode(*root, [&](const TDisplayNode& node) {
            ++count;
            const QModelIndex index = model.IndexOf(&node);
            QVERIFY(index.isValid());
            QCOMPARE(model.NodeOf(index), &node);
            // Asking for the same row under the index's own parent must give an equal index,
            // otherwise a view would take one node for two.
            QCOMPARE(index, model.index(index.row(), 0, model.parent(index)));
            // For a top-level node the parent is the root, which has no index: parent() is then
            // invalid and NodeOf answers null. Deeper down it is the real parent node.
            QCOMPARE(model.NodeOf(model.parent(index)),
                     node.Parent() == root ? nullptr : node.Parent());
            QCOMPARE(model.rowCount(index), static_cast<int>(node.ChildCount()));
            QCOMPARE(index.data().toString(), QString::fromStdString(Win1251ToUtf8(node.Text())));
            const QVariant guid = index.data(TDisplayTreeModel::GuidRole);
            // The identifier role gives a string just for nodes with Info; for the others it must
            // be an invalid QVariant, not an empty string.
            if (node.Info())
                QCOMPARE(guid.toString(),
                         QString::fromLatin1(node.Info()->Guid.data(),
                                             static_cast<qsizetype>(node.Info()->Guid.size())));
            else
                QVERIFY(!guid.isValid());
        });
        QCOMPARE(count, static_cast<int>(CountDescendants(*root)));
    }
    // The texts arrive as Unicode, not as single bytes.
    TDisplayTreeModel model;
    // The loop above compares through Win1251ToUtf8. These literals check the texts without that
    // function.
    model.SetRoot(&mixed);
    QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Метаданные"));
    QCOMPARE(model.index(0, 0, model.index(0, 0)).data().toString(), QStringLiteral("Константы"));
}

// Collects requests the model has to answer with an invalid index, a null node or empty data,
// because views and proxies may ask any of them.
void TDisplayTreeModelTest::rejectsIndexesItDidNotMake() {
    TDisplayNode root;
    FillMixed(root);
    TDisplayTreeModel model;
    model.SetRoot(&root);
    const QModelIndex top = model.index(0, 0);
    // A foreign index is valid in itself, with row 0 and column 0 like `top`; only the model it
    // belongs to tells them apart.
    QStandardItemModel other(1, 1);
    const QModelIndex foreign = other.index(0, 0);

    struct TCase {
        const char* name;
        QModelIndex index;
    };
    // The bounds come from FillMixed: two top rows, so row 2 is the first one out; three children
    // under `top`, so row 3 is; and row 1 at the top, "second top", is a leaf.
    const TCase outOfRange[] = {
        {"row below 0", model.index(-1, 0)},
        {"row past end", model.index(2, 0)},
        {"second column", model.index(0, 1)},
        {"child past end", model.index(3, 0, top)},
        {"child of a leaf", model.index(0, 0, model.index(1, 0))},
    };
    for (const TCase& k : outOfRange)
        QVERIFY2(!k.index.isValid(), k.name);

    QCOMPARE(model.NodeOf(foreign), nullptr);
    QCOMPARE(model.NodeOf(QModelIndex()), nullptr);
    // The root is the invisible parent of the top rows. It shares the invalid index with "no such
    // node".
    QCOMPARE(model.IndexOf(&root), QModelIndex());
    QCOMPARE(model.IndexOf(nullptr), QModelIndex());
    QVERIFY(!model.data(QModelIndex()).isValid());
    QVERIFY(!model.flags(QModelIndex()).testFlag(Qt::ItemIsEnabled));
    // The flag tells a view that it need not ask a leaf for children; on a node that has some it
    // would hide them.
    QVERIFY(model.flags(model.index(1, 0)).testFlag(Qt::ItemNeverHasChildren));
    QVERIFY(!model.flags(top).testFlag(Qt::ItemNeverHasChildren));
    QVERIFY(!model.flags(top).testFlag(Qt::ItemIsEditable));
}

// The hint is the node's text, with the line the window adds below it where it has one; the
// text shown stays the node's own.
void TDisplayTreeModelTest::hintAddsItsLineBelowTheText() {
    TDisplayNode root;
    FillMixed(root);
    TDisplayTreeModel model;
    model.SetRoot(&root);
    // Row 0 at each level: "Метаданные", then "Константы", then "Ставка".
    const QModelIndex consts = model.index(0, 0, model.index(0, 0));
    const QModelIndex rate = model.index(0, 0, consts);
    QCOMPARE(rate.data(Qt::ToolTipRole).toString(), QStringLiteral("Ставка"));
    // `rate` and `consts` were taken before this call and are used after it, so setting the hint
    // must not reset the model.
    model.SetHint([](const TDisplayNode& node) {
        return node.Info() ? QStringLiteral("Число(5,2)") : QString();
    });
    QCOMPARE(rate.data(Qt::ToolTipRole).toString(), QStringLiteral("Ставка\nЧисло(5,2)"));
    QCOMPARE(rate.data().toString(), QStringLiteral("Ставка"));
    // An empty answer from the hint function adds nothing, not even the line break.
    QCOMPARE(consts.data(Qt::ToolTipRole).toString(), QStringLiteral("Константы"));
}

// Sets the model on an inner node. Its seven documents become the top rows, and parent() has to
// stop there although the node itself has parents further up.
void TDisplayTreeModelTest::showsSubtreeOfRootOnly() {
    TDisplayNode root;
    FillMixed(root);
    const TDisplayNode& docs = root.Child(0).Child(2);
    TDisplayTreeModel model;
    model.SetRoot(&docs);
    QCOMPARE(model.rowCount(), 7);
    const QModelIndex last = model.index(6, 0);
    QCOMPARE(last.data().toString(), QStringLiteral("Документ6"));
    QCOMPARE(model.parent(last), QModelIndex());
    // "Документ6" has six rows, so row 5 is its last.
    QCOMPARE(model.parent(model.index(5, 0, last)), last);
    // A node outside the subtree has no index of its own there.
    QCOMPARE(model.IndexOf(&docs), QModelIndex());
}

// Each SetRoot must announce a full reset, to a null root too. Views drop what they hold on that
// signal, and so do not go on using indexes into the former tree.
void TDisplayTreeModelTest::resetsWhenRootChanges() {
    TDisplayNode root;
    FillMixed(root);
    TDisplayTreeModel model;
    QCOMPARE(model.rowCount(), 0);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.SetRoot(&root);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 2);
    // A persistent index is what selections and expanded rows rest on. After the reset it has to
    // become invalid instead of pointing at a node the model no longer shows.
    QPersistentModelIndex kept = model.index(0, 0, model.index(0, 0));
    model.SetRoot(nullptr);
    QCOMPARE(reset.count(), 2);
    QVERIFY(!kept.isValid());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.index(0, 0), QModelIndex());
}

void TDisplayTreeModelTest::carriesLargeTree() {
    // 100 groups of 999 rows under one top node, and one flat level of 100 000 rows.
    TDisplayNode root;
    // `groups` is used again at the end of the test, after "flat" has been added beside it, so
    // AddChild must leave references to earlier siblings valid.
    TDisplayNode& groups = root.AddChild("groups");
    for (int g = 0; g < 100; ++g) {
        TDisplayNode& group = groups.AddChild("g" + std::to_string(g));
        // The identifier is g * 1000 + r, different for each row: group 99, row 998 gives 99998,
        // which is looked up below.
        for (int r = 0; r < 999; ++r)
            group.AddChild("r" + std::to_string(r), {std::to_string(g * 1000 + r)});
    }
    TDisplayNode& flat = root.AddChild("flat");
    for (int r = 0; r < 100000; ++r)
        flat.AddChild(W("Строка ") + std::to_string(r));
    // Two top nodes, 100 groups, 100 * 999 = 99 900 group rows and 100 000 flat rows: 200 002
    // nodes.
    QCOMPARE(CountDescendants(root), std::size_t{2 + 100 + 99900 + 100000});

    TDisplayTreeModel model;
    model.SetRoot(&root);
    QTreeView view;
    // With uniform heights the view measures one row and multiplies, instead of asking the model
    // for the size of each of them.
    view.setUniformRowHeights(true);
    view.setHeaderHidden(true);
    view.setModel(&model);
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    const QModelIndex flatIndex = model.index(1, 0);
    QCOMPARE(model.rowCount(flatIndex), 100000);
    view.expand(flatIndex);
    const QModelIndex last = model.index(99999, 0, flatIndex);
    QCOMPARE(last.data().toString(), QStringLiteral("Строка 99999"));
    view.scrollTo(last);
    // Lets the view finish its pending layout and scrolling before the row's rectangle is read.
    QCoreApplication::processEvents();
    QVERIFY(view.viewport()->rect().contains(view.visualRect(last).center()));
    QCOMPARE(view.indexAt(view.visualRect(last).center()), last);

    // Opens the 100 groups with their rows above the flat level, so the view has to place the rows
    // it already showed anew.
    view.expandRecursively(model.index(0, 0));
    const QModelIndex deep = model.index(998, 0, model.index(99, 0, model.index(0, 0)));
    QCOMPARE(deep.data(TDisplayTreeModel::GuidRole).toString(), QStringLiteral("99998"));
    QCOMPARE(model.NodeOf(deep), &groups.Child(99).Child(998));
    view.scrollTo(deep);
    QCoreApplication::processEvents();
    QCOMPARE(view.indexAt(view.visualRect(deep).center()), deep);
    // More than the flat level's 100 000 rows alone account for, so the opened groups count in the
    // scroll range as well.
    QVERIFY(view.verticalScrollBar()->maximum() > 100000);
}

void TDisplayTreeModelTest::contextMenuCopiesAndExpands() {
    TDisplayNode root;
    FillMixed(root);
    TDisplayTreeModel model;
    model.SetRoot(&root);
    QTreeView view;
    view.setModel(&model);
    // The database name of an object node; other nodes have none.
    const TDBNameOf dbName = [](const TDisplayNode& node) {
        return node.Info() ? QStringLiteral("_Fld1") : QString();
    };
    // The actions are found by object name, so the checks do not depend on their captions.
    const auto action = [](QMenu* menu, const char* name) {
        return menu->findChild<QAction*>(QString::fromLatin1(name));
    };

    const TDisplayNode& rate = root.Child(0).Child(0).Child(0);
    const QModelIndex rateIndex = model.IndexOf(&rate);
    // The menu is built for a given index and never shown here; triggering its actions is enough
    // to see what they do.
    QMenu* menu = TreeContextMenuFor(&view, &model, dbName, rateIndex);
    QVERIFY(action(menu, "actCopyDBName")->isEnabled());
    action(menu, "actCopyDBName")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("_Fld1"));
    // Replaces the database name put on the clipboard just before, so the next comparison cannot
    // pass on the old content.
    action(menu, "actCopyNode")->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8("Ставка"));

    // A group: no database name; expanding reaches every level below it.
    const QModelIndex top = model.IndexOf(&root.Child(0));
    menu = TreeContextMenuFor(&view, &model, dbName, top);
    QVERIFY(!action(menu, "actCopyDBName")->isEnabled());
    action(menu, "actExpandAll")->trigger();
    // The constants lie one level below `top` and the rate two levels, so expanding only the
    // direct children would fail here.
    QVERIFY(view.isExpanded(rateIndex.parent()) && view.isExpanded(rateIndex));
    action(menu, "actCollapseAll")->trigger();
    QVERIFY(!view.isExpanded(top));

    // Without a source of database names the entry is not offered; a leaf has nothing to expand.
    menu = TreeContextMenuFor(&view, &model, {}, model.IndexOf(&rate.Child(0)));
    QVERIFY(!action(menu, "actCopyDBName")->isVisible());
    QVERIFY(!action(menu, "actExpandAll")->isEnabled());
}

// The last two rows show that the modifiers have to match exactly: F10 needs Shift, and Ctrl on
// top of it opens nothing.
void TDisplayTreeModelTest::contextMenuOpensFromTheKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("the Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
    QTest::newRow("F10 alone") << int(Qt::Key_F10) << int(Qt::NoModifier) << false;
    QTest::newRow("Ctrl+Shift+F10")
        << int(Qt::Key_F10) << int(Qt::ShiftModifier | Qt::ControlModifier) << false;
}

void TDisplayTreeModelTest::contextMenuOpensFromTheKeyboard() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);
    TDisplayNode root;
    FillMixed(root);
    TDisplayTreeModel model;
    model.SetRoot(&root);
    QTreeView view;
    view.setModel(&model);
    InstallTreeContextMenu(&view, &model);
    // The current row has to be laid out, since the menu is placed by its rectangle.
    view.expandAll();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const TDisplayNode& rate = root.Child(0).Child(0).Child(0);
    view.setCurrentIndex(model.IndexOf(&rate));
    view.setFocus();

    // A platform's own event for the Menu key, at the mouse, is not a second menu.
    QContextMenuEvent platform(QContextMenuEvent::Keyboard, QPoint(1, 1),
                               view.viewport()->mapToGlobal(QPoint(1, 1)));
    // sendEvent returns after the event has been handled, so a menu opened by it would already be
    // the active popup.
    QCoreApplication::sendEvent(view.viewport(), &platform);
    QVERIFY(!QApplication::activePopupWidget());

    // The menu must open without an event loop of its own: keyClick has to return while the menu
    // is still up, for the lines below to look at it.
    QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QCOMPARE(menu != nullptr, opens);
    if (!menu) return;
    // The menu of the current row, beside it.
    QVERIFY(view.viewport()->mapToGlobal(view.visualRect(view.currentIndex()).bottomRight()).y() >=
            menu->pos().y());
    menu->findChild<QAction*>(QStringLiteral("actCopyNode"))->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8("Ставка"));
    // Triggering an action from code does not close the menu. Left open, it would still be the
    // active popup when the next data row starts.
    menu->close();
}

// Supplies main(), which creates the application object and runs the slots. The .moc file is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TDisplayTreeModelTest)
#include "DisplayTreeModelTest.moc"
