// The infobase list window: layout, the list read into the tree, the details of the
// selection, and the SQL window opened for an infobase on a double-click or Enter; a file
// infobase's window reads its file.

#include "baselist/BaseTreeForm.h"
#include "FileInfobaseFiles.h"
#include "WindowTestSupport.h"
#include "app/MainForm.h"
#include "base/Encoding.h"
#include "sqlbase/FileNameEdit.h"
#include "sqlbase/SQLBaseForm.h"
#include "sqlbase/stored/OpenStoredValues.h"
#include "widgets/DisplayTreeModel.h"
#include "widgets/ErrorBox.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace mirovar;

namespace {

// Runs the infobase list window inside a real main frame, from reading a list file to opening the
// SQL window of an entry. Before each test init() gathers warnings and errors in string lists,
// points HOME at a temporary folder and opens the window on a list written there; cleanup() takes
// this back and empties the folder. The presenters have to be set before a window opens, since
// opening can already warn. Tests pick entries by group and row or by text, act on the tree, and
// read the labels, the SQL windows and the messages gathered.
const char* const kList = "\xEF\xBB\xBF[Бухгалтерия]\r\n"
                          "Connect=Srvr=\"srv1\";Ref=\"acc\";\r\n"
                          "ID=11111111-0000-4000-8000-000000000001\r\n"
                          "OrderInTree=1\r\n"
                          "[Склад]\r\n"
                          "Connect=File=\"/srv/1c/Склад\";\r\n"
                          "OrderInTree=2\r\n"
                          "ID=22222222-0000-4000-8000-000000000002\r\n";

// Creates the folders on the way to the file and returns its full path, or an empty string if it
// cannot be opened. The bytes are written as they stand, so encoding, byte-order mark and line
// ends are those of the literal.
QString WriteList(const QTemporaryDir& dir, const QString& relative, const char* text) {
    const QString path = dir.filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(text);
    return path;
}

} // namespace

class BaseTreeFormTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutAndTree();
    void selectionShowsTheDetails();
    void openingTheSQLWindow();
    void enterOpensAsDoubleClickDoes();
    void fileInfobaseOpensAndRuns();
    void missingListWarns();
    void webInfobasesAndFoldersAreGroups();
    void contextMenuOpensFromTheKeyboard();
    void anotherListIsRead();
    void frameOpensTheUsersList();

private:
    // Null if the tree is empty, the group is absent or the row is out of range.
    QTreeWidgetItem* Item(const QString& group, int row) const;
    QList<TfrmSQLBase*> SQLWindows() const;

    std::unique_ptr<TfrmMain> frame_;
    // One folder for the whole run; cleanup() empties it between tests.
    QTemporaryDir home_;
    QString listPath_;
    // Belongs to the frame, so it is valid only until cleanup() destroys that.
    TfDBtree* form_ = nullptr;
    QStringList warnings_;
    QStringList errors_;
};

void BaseTreeFormTest::init() {
    warnings_.clear();
    errors_.clear();
    TfDBtree::SetWarningPresenter([this](const QString& text) { warnings_ << text; });
    SetErrorPresenter([this](const QString& text) { errors_ << text; });
    // The search for the user's own list then looks in the temporary folder and not in the home of
    // whoever runs the tests.
    qputenv("HOME", home_.path().toUtf8());
    qunsetenv("USERPROFILE");
    frame_ = std::make_unique<TfrmMain>();
    frame_->show();
    // The two entries give ID and OrderInTree in opposite orders, so reading may not rely on one
    // of them coming first.
    listPath_ = WriteList(home_, "lists/v8ib.lst", kList);
    form_ = frame_->OpenBaseList(listPath_);
}

void BaseTreeFormTest::cleanup() {
    // The frame goes while the presenters are still set, so a message from a closing window is
    // gathered and not shown.
    frame_.reset();
    // An empty function drops the lambda, which holds a pointer to this object.
    TfDBtree::SetWarningPresenter({});
    SetErrorPresenter({});
    // Removed and made again under the same path, so a list written by one test, such as the
    // user's own ibases.v8i, is not found by the next.
    QDir(home_.path()).removeRecursively();
    QDir().mkpath(home_.path());
}

// Looks for the group by its caption under the one top node, then takes its direct child at that
// row; a folder counts as a row too.
QTreeWidgetItem* BaseTreeFormTest::Item(const QString& group, int row) const {
    QTreeWidgetItem* top = form_->TreeView1->topLevelItem(0);
    for (int i = 0; top && i < top->childCount(); ++i)
        if (top->child(i)->text(0) == group) return top->child(i)->child(row);
    return nullptr;
}

// The tree as indented text, two spaces a level.
QString TreeText(const QTreeWidgetItem* item, int depth = 0) {
    QString out = QString(depth * 2, ' ') + item->text(0) + '\n';
    for (int i = 0; i < item->childCount(); ++i)
        out += TreeText(item->child(i), depth + 1);
    return out;
}

// Matches the whole text at any depth, so "Бухгалтерия" does not find "Бухгалтерия 2019". Null if
// there is none.
QTreeWidgetItem* Find(QTreeWidget* tree, const QString& text) {
    const QList<QTreeWidgetItem*> found =
        tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.constFirst();
}

// The cast passes over the list window, which is a child of the same area.
QList<TfrmSQLBase*> BaseTreeFormTest::SQLWindows() const {
    QList<TfrmSQLBase*> windows;
    for (QMdiSubWindow* w : frame_->MdiArea()->subWindowList())
        if (auto* sql = qobject_cast<TfrmSQLBase*>(w->widget())) windows << sql;
    return windows;
}

void BaseTreeFormTest::layoutAndTree() {
    QCOMPARE(form_->windowTitle(), QString::fromUtf8("Список конфигураций"));
    // The outer size: the sub-window, its frame included.
    QCOMPARE(form_->parentWidget()->size(),
             QSize(TfDBtree::kWidth, TfrmCustomMDIChild::kDefaultHeight));
    QCOMPARE(form_->TreeView1->indentation(), 19);
    QCOMPARE(form_->Panel1->height(), 92);
    QVERIFY(form_->cbFillEdits->isChecked());
    QCOMPARE(form_->cbFillEdits->text(), QString::fromUtf8("Заполнить поля SQL сервера и базы"));
    QCOMPARE(form_->ListPath(), listPath_);
    QCOMPARE(form_->LListPath->text(), listPath_);

    QCOMPARE(form_->TreeView1->topLevelItemCount(), 1);
    QTreeWidgetItem* top = form_->TreeView1->topLevelItem(0);
    QCOMPARE(top->text(0), QString::fromUtf8("Список ИБ"));
    QVERIFY(top->isExpanded());
    // No web infobases in the list: no group for them.
    QCOMPARE(top->childCount(), 2);
    QCOMPARE(top->child(0)->text(0), QString::fromUtf8("Серверные ИБ"));
    QCOMPARE(top->child(1)->text(0), QString::fromUtf8("Файловые ИБ"));
    // The byte-order mark of the first line is not part of the name.
    QCOMPARE(Item(QString::fromUtf8("Серверные ИБ"), 0)->text(0), QString::fromUtf8("Бухгалтерия"));
    QCOMPARE(Item(QString::fromUtf8("Файловые ИБ"), 0)->text(0), QString::fromUtf8("Склад"));
    // A group is only a heading and carries no record, which is how it is told from an infobase.
    QVERIFY(!form_->RecordOf(top->child(0)));
    QVERIFY(warnings_.isEmpty());
}

void BaseTreeFormTest::selectionShowsTheDetails() {
    form_->TreeView1->setCurrentItem(Item(QString::fromUtf8("Серверные ИБ"), 0));
    // A server infobase shows server and database with captions; a file one, below, shows its path
    // alone.
    QCOMPARE(form_->LBaseInfo->text(), QString::fromUtf8("Сервер: srv1  База: acc"));
    QCOMPARE(form_->LBaseID->text(), QString("11111111-0000-4000-8000-000000000001"));
    // The ID line comes after the one that entered the record in the tree.
    form_->TreeView1->setCurrentItem(Item(QString::fromUtf8("Файловые ИБ"), 0));
    QCOMPARE(form_->LBaseInfo->text(), QString::fromUtf8("/srv/1c/Склад"));
    QCOMPARE(form_->LBaseID->text(), QString("22222222-0000-4000-8000-000000000002"));
    form_->TreeView1->setCurrentItem(form_->TreeView1->topLevelItem(0));
    // A node without a record clears both labels, so details of the entry selected before do not
    // linger.
    QCOMPARE(form_->LBaseInfo->text(), QString());
    QCOMPARE(form_->LBaseID->text(), QString());
}

void BaseTreeFormTest::openingTheSQLWindow() {
    // A group node opens nothing.
    QTreeWidgetItem* group = form_->TreeView1->topLevelItem(0)->child(0);
    form_->TreeView1->setCurrentItem(group);
    // The signal is emitted directly, which spares working out where the item lies on the screen.
    emit form_->TreeView1->itemDoubleClicked(group, 0);
    QCOMPARE(SQLWindows().size(), 0);

    QTreeWidgetItem* server = Item(QString::fromUtf8("Серверные ИБ"), 0);
    form_->TreeView1->setCurrentItem(server);
    emit form_->TreeView1->itemDoubleClicked(server, 0);
    QCOMPARE(SQLWindows().size(), 1);
    TfrmSQLBase* sql = SQLWindows().constFirst();
    // Records hold their text in Windows-1251. "acc" has the same bytes in UTF-8; the Cyrillic
    // path further down has to be converted before it is compared.
    QCOMPARE(sql->BaseInfo().Location, std::string("acc"));
    QCOMPARE(sql->GroupBox1->EditServer->text(), QString("srv1"));
    QCOMPARE(sql->GroupBox1->EditBaseName->text(), QString("acc"));
    // Filling the boxes built the connection string.
    QVERIFY(sql->GroupBox1->EditConnectionStr->text().contains("Data Source=srv1"));
    // As with the list window, the height is that of the sub-window, frame included.
    QCOMPARE(sql->parentWidget()->height(), TfrmSQLBase::kHeight);

    // Clear: the boxes stay empty, the labels still tell the infobase; a file infobase.
    form_->cbFillEdits->setChecked(false);
    form_->TreeView1->setCurrentItem(Item(QString::fromUtf8("Файловые ИБ"), 0));
    // Opens a window for the current item, without a double-click.
    auto* file = qobject_cast<TfrmSQLBase*>(form_->OpenSQLWindow());
    QVERIFY(file);
    // The second infobase gets a window of its own beside the first.
    QCOMPARE(SQLWindows().size(), 2);
    QCOMPARE(file->GroupBox1->EditServer->text(), QString());
    QCOMPARE(file->GroupBox1->EditBaseName->text(), QString());
    QCOMPARE(file->BaseInfo().IsServer, false);
    QCOMPARE(file->BaseInfo().Location, Utf8ToWin1251("/srv/1c/Склад"));
    QVERIFY(errors_.isEmpty());
}

void BaseTreeFormTest::enterOpensAsDoubleClickDoes() {
    form_->TreeView1->setFocus();
    form_->TreeView1->setCurrentItem(Item(QString::fromUtf8("Серверные ИБ"), 0));
    // A real key press, unlike the emitted signal above, so the tree's own key handling is
    // covered; it needs the focus set first.
    QTest::keyClick(form_->TreeView1, Qt::Key_Return);
    QCOMPARE(SQLWindows().size(), 1);
    QCOMPARE(SQLWindows().constFirst()->BaseInfo().Name, Utf8ToWin1251("Бухгалтерия"));
}

void BaseTreeFormTest::fileInfobaseOpensAndRuns() {
    const QString folder = home_.filePath("bases/demo");
    QVERIFY(QDir().mkpath(folder));
    // The file gets its fixed name inside the folder, while the list names only the folder.
    QVERIFY(test::WriteBytes(QDir(folder).filePath(kFileInfobaseName), test::DemoInfobaseFile()));
    const QByteArray list = "\xEF\xBB\xBF[Demo]\r\nConnect=File=\"" + folder.toUtf8() +
                            "\";\r\nOrderInTree=1\r\nID=33333333-0000-4000-8000-000000000003\r\n";
    // Read into the window that is already open, in place of the list from init().
    form_->LoadBaseList(WriteList(home_, "demo.v8i", list.constData()));
    QTreeWidgetItem* item = Item(QString::fromUtf8("Файловые ИБ"), 0);
    QVERIFY(item);
    form_->TreeView1->setCurrentItem(item);
    emit form_->TreeView1->itemDoubleClicked(item, 0);
    QCOMPARE(SQLWindows().size(), 1);
    TfrmSQLBase* sql = SQLWindows().constFirst();
    QVERIFY(sql->GroupBox1->FileMode());
    // The window joins the folder from the list and the file's fixed name into a full path.
    QCOMPARE(sql->GroupBox1->EditFileName->text(), QDir(folder).filePath(kFileInfobaseName));

    sql->btnProcess->click();
    // The run goes on after the click returns, so the event loop is kept turning until it ends,
    // for 60 seconds at most.
    QTRY_VERIFY_WITH_TIMEOUT(!sql->Running(), 60000);
    // Checked before the tree, so that a failed run reports its messages and not just a missing
    // node.
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const QString tree = test::TreeOf(*sql->TreeModel());
    QVERIFY(tree.startsWith(QString::fromUtf8("Метаданные: Demo\n")));
    QVERIFY(tree.contains(QStringLiteral("_Reference")));
}

void BaseTreeFormTest::missingListWarns() {
    // The user's name is part of the Wine path looked for below, so it is fixed here.
    qputenv("USER", "tester");
    // Opened without a path, the window has to search. The list from init() is in a folder of its
    // own that the search does not cover, so nothing is found.
    TfDBtree* none = frame_->OpenBaseList();
    QCOMPARE(warnings_, QStringList{QString::fromUtf8("Не обнаружены ИБ 1С v8.0")});
    QCOMPARE(none->TreeView1->topLevelItemCount(), 0);
    QCOMPARE(none->ListPath(), QString());
    // After the warning the window says where it looked, in order, and offers a list.
    QVERIFY(none->NoListPanel->isVisible());
    QVERIFY(!none->TreeView1->isVisible());
    const QString text = none->LNoList->text();
    const qsizetype own = text.indexOf(home_.filePath(".1C/1cestart/ibases.v8i"));
    const qsizetype wine = text.indexOf(home_.path() + "/.wine/drive_c/users/tester/");
    // Above 0 means that the path is there and has some text before it; the second test checks the
    // order of the two places.
    QVERIFY2(own > 0 && wine > own, qPrintable(text));
    QCOMPARE(none->btnOpenList->text(), QString::fromUtf8("Открыть список..."));

    // Cancelled: still no list; chosen: the list shows in place of the text.
    none->SetOpenDialog([](QWidget*) { return QString(); });
    none->btnOpenList->click();
    QVERIFY(none->NoListPanel->isVisible());
    // The function stands in for the file dialog: an empty string is a cancel, a path is a choice.
    none->SetOpenDialog([&](QWidget*) { return listPath_; });
    none->btnOpenList->click();
    QCOMPARE(none->ListPath(), listPath_);
    QVERIFY(!none->NoListPanel->isVisible());
    QVERIFY(none->TreeView1->isVisible());
    QCOMPARE(none->TreeView1->topLevelItem(0)->child(0)->childCount(), 1);
    // Still the one warning from opening; neither the cancel nor the choice added another.
    QCOMPARE(warnings_.size(), 1);
}

// A list of 8.3: web infobases apart, the list's folders as groups (nested ones nested), and
// connection lines read as pairs.
void BaseTreeFormTest::webInfobasesAndFoldersAreGroups() {
    // The macro has to be a string literal, since it is joined to the file's name at compile time.
    form_->LoadBaseList(QString::fromUtf8(MIROVAR_BASELIST_FILES "/web-and-folders.v8i"));
    // The folder "Учет" shows under both the server and the file group, each time only with the
    // infobases of that kind; "Архив" is nested in it.
    QCOMPARE(TreeText(form_->TreeView1->topLevelItem(0)),
             QString::fromUtf8("Список ИБ\n"
                               "  Серверные ИБ\n    Учет\n      Бухгалтерия\n    Склад\n"
                               "  Файловые ИБ\n    Учет\n      Архив\n        Бухгалтерия 2019\n"
                               "    Демо\n"
                               "  ИБ на веб-серверах\n    Сеть\n      Торговля через веб\n"
                               "    Касса\n"));

    // A folder carries no record and opens nothing.
    QTreeWidgetItem* folder = Find(form_->TreeView1, QString::fromUtf8("Архив"));
    QVERIFY(folder && !form_->RecordOf(folder));
    form_->TreeView1->setCurrentItem(folder);
    QCOMPARE(form_->LBaseInfo->text(), QString());
    // Nothing to open is told by a null pointer and not by an error box.
    QVERIFY(!form_->OpenSQLWindow());

    // A web infobase: its address, and no SQL window, for it has neither server nor file.
    QTreeWidgetItem* web = Find(form_->TreeView1, QString::fromUtf8("Касса"));
    form_->TreeView1->setCurrentItem(web);
    QVERIFY(form_->IsWeb(web));
    QCOMPARE(form_->LBaseInfo->text(), QString::fromUtf8("Веб-сервер: http://localhost/cash/"));
    emit form_->TreeView1->itemDoubleClicked(web, 0);
    // The double-click is ignored for a web infobase, just as for a group.
    QCOMPARE(SQLWindows().size(), 0);

    // Pairs after the reference and doubled quotes do not reach the database's name.
    form_->TreeView1->setCurrentItem(Find(form_->TreeView1, QString::fromUtf8("Склад")));
    // A doubled quote inside the value stands for one quote, so the name reads stock "main". The
    // server keeps its port in this label.
    QCOMPARE(form_->LBaseInfo->text(),
             QString::fromUtf8("Сервер: srv1c:1541  База: stock \"main\""));
    form_->TreeView1->setCurrentItem(Find(form_->TreeView1, QString::fromUtf8("Бухгалтерия")));
    TfrmCustomMDIChild* opened = form_->OpenSQLWindow();
    QVERIFY(opened);
    TfrmSQLBase* sql = SQLWindows().value(0);
    QCOMPARE(sql->GroupBox1->EditServer->text(), QString("srv1c"));
    QCOMPARE(sql->GroupBox1->EditBaseName->text(), QString("acc"));
    QVERIFY(errors_.isEmpty());
}

void BaseTreeFormTest::contextMenuOpensFromTheKeyboard() {
    form_->TreeView1->setFocus();
    form_->TreeView1->setCurrentItem(Item(QString::fromUtf8("Файловые ИБ"), 0));
    // Keeps the position passed with each request, for the check at the end.
    QSignalSpy asked(form_->TreeView1, &QWidget::customContextMenuRequested);
    // The menu runs in a loop of its own: note it and close it from there.
    QStringList menus;
    QTimer poll;
    // The menu's loop holds keyClick() until the menu is closed, so only something run from that
    // loop, as this timer is, can read it and let the test go on.
    connect(&poll, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menus << menu->actions().value(0)->text();
            menu->close();
        }
    });
    // It has to be running before the first key is pressed, or nothing would close the menu.
    poll.start(5);
    QTest::keyClick(form_->TreeView1, Qt::Key_Menu);
    QTest::keyClick(form_->TreeView1, Qt::Key_F10, Qt::ShiftModifier);
    poll.stop();
    // One menu for each way of asking: the Menu key and Shift+F10.
    QCOMPARE(menus, QStringList(2, QString::fromUtf8("Открыть список...")));
    // Asked for at the current row, as a click on it would.
    QCOMPARE(asked.size(), 2);
    // The positions are relative to the tree's viewport, which is also what itemAt() expects.
    for (const QList<QVariant>& call : asked)
        QCOMPARE(form_->TreeView1->itemAt(call.at(0).toPoint()), form_->TreeView1->currentItem());
}

void BaseTreeFormTest::anotherListIsRead() {
    // Unlike the list from init(), this one has no byte-order mark, plain line feeds and no ID,
    // and it still has to be read.
    const QString other = WriteList(
        home_, "other.v8i", "[Зарплата]\nConnect=Srvr=\"s2\";Ref=\"pay\";\nOrderInTree=1\n");
    form_->SetOpenDialog([&](QWidget*) { return other; });
    form_->OpenOtherList();
    QCOMPARE(form_->ListPath(), other);
    QCOMPARE(Item(QString::fromUtf8("Серверные ИБ"), 0)->text(0), QString::fromUtf8("Зарплата"));
    // The file infobase of the earlier list is gone and its group with it, so Item() finds
    // nothing.
    QVERIFY(!Item(QString::fromUtf8("Файловые ИБ"), 0));
    // Cancelled: the list stays.
    form_->SetOpenDialog([](QWidget*) { return QString(); });
    form_->OpenOtherList();
    QCOMPARE(form_->ListPath(), other);
}

void BaseTreeFormTest::frameOpensTheUsersList() {
    // This is the first place the search looks in; the file has to be there before the action
    // runs.
    const QString users = WriteList(home_, ".1C/1cestart/ibases.v8i", kList);
    frame_->ActBaseTree->trigger();
    // The newest window is the last in the area's list; the one from init() comes before it.
    auto* opened =
        qobject_cast<TfDBtree*>(frame_->MdiArea()->subWindowList().constLast()->widget());
    QVERIFY(opened);
    // The action passes no path, so this one can only come from the search.
    QCOMPARE(opened->ListPath(), users);
    QCOMPARE(opened->TreeView1->topLevelItem(0)->child(0)->childCount(), 1);
    QVERIFY(warnings_.isEmpty());
}

QTEST_MAIN(BaseTreeFormTest)
#include "BaseTreeFormTest.moc"
