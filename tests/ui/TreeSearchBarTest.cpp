// The search box of the tree windows: Ctrl+F, matches by text ignoring case and by database
// name, Enter / F3 / Shift+F3 through them with the branch expanded and the node selected,
// the count shown; in the metadata window, the SQL window's results (the stream-file window)
// and the infobase list.

#include "widgets/TreeSearchBar.h"
#include "WindowTestSupport.h"
#include "app/MainForm.h"
#include "base/Encoding.h"
#include "baselist/BaseTreeForm.h"
#include "sqlbase/FileProcForm.h"
#include "tools/fixtures/StoredValues.h"
#include "viewer/MetaDataTreeForm.h"
#include "widgets/DisplayTreeModel.h"
#include "widgets/ErrorBox.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <memory>

using namespace mirovar;
using mirovar::test::DemoStoredValues;

namespace {

// The sources are UTF-8 while the display nodes hold Windows-1251, so literals pass through here
// on their way into a tree.
std::string W(const char* utf8) {
    return Utf8ToWin1251(utf8);
}

// Opening with WriteOnly truncates, so a file of the same name is replaced. The path is returned
// in either case, and a file that could not be written shows up as an error of the window that
// opens it.
QString WriteFileIn(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
    return path;
}

// This QByteArray constructor copies the bytes, so the result may outlive its argument.
QByteArray ToQByteArray(const TBytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// Without a current node the index is invalid and the result is an empty string.
QString CurrentText(const QTreeView& view) {
    return view.currentIndex().data().toString();
}

// Types `text` into the open box of `bar` (key clicks carry Latin-1 only).
void Type(TTreeSearchBar& bar, const QString& text) {
    // Emptying the box first makes the same word count as a new text when it is typed again. The
    // insert then brings the whole word in as one change, with no half-typed searches between.
    bar.Edit->clear();
    bar.Edit->insert(text);
}

} // namespace

class TreeSearchBarTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void stepsThroughMatches();
    void metadataWindow();
    void streamFileWindowFindsByDatabaseName();
    void infobaseList();

private:
    QTemporaryDir dir_;
    QStringList errors_;
};

// Runs once, before the tests. Test mode moves the standard paths away from the user's own
// settings, and plain messages go into the same list as errors, so either kind fails a test in
// cleanup().
void TreeSearchBarTest::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir_.isValid());
    SetErrorPresenter([this](const QString& text) { errors_ << text; });
    SetMessagePresenter([this](const QString& text) { errors_ << text; });
}

// Runs after each test: none of them expects a message, so any text collected is a failure and is
// printed.
void TreeSearchBarTest::cleanup() {
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

void TreeSearchBarTest::stepsThroughMatches() {
    // The model is given a pointer to this node, so root is declared before the model and is
    // destroyed after it.
    TDisplayNode root;
    TDisplayNode& top = root.AddChild(W("Метаданные"));
    TDisplayNode& goods = top.AddChild(W("Справочники")).AddChild(W("Номенклатура"));
    // The second argument is the key by which the database name search below finds this node; it
    // does not appear in the node's text.
    goods.AddChild(W("Реквизиты")).AddChild(W("Артикул"), {"AAAA-1"});
    top.AddChild(W("Документы")).AddChild(W("Реализация номенклатуры"));

    QWidget window;
    TDisplayTreeModel model;
    model.SetRoot(&root);
    auto* view = new QTreeView;
    view->setModel(&model);
    TTreeSearchBar* bar = nullptr;
    QWidget* box = TTreeSearchBar::Wrap(view, &window, &bar);
    box->setParent(&window);
    // Turns a typed database name into a node key, or into an empty string when it knows none. The
    // key comes back in lower case while the node has it in capitals, so the comparison has to
    // ignore case.
    bar->SetDisplayModel(&model, [](const std::string& text) {
        return text == "_Fld6" ? std::string("aaaa-1") : std::string();
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(bar->isHidden());

    view->setFocus();
    // The key goes to the tree and not to the window, as it would when the user is working in the
    // tree.
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar->Edit);

    // The first match is selected at once, its branch opened.
    Type(*bar, QString::fromUtf8("НОМЕНКЛ"));
    // The capitals match the catalog "Номенклатура" and, inside its text, the document "Реализация
    // номенклатуры".
    QCOMPARE(bar->MatchCount(), 2);
    QCOMPARE(CurrentText(*view), QString::fromUtf8("Номенклатура"));
    QVERIFY(view->isExpanded(view->currentIndex().parent()));
    QCOMPARE(bar->Count->text(), QString::fromUtf8("1 из 2"));
    QTest::keyClick(bar->Edit, Qt::Key_Return);
    QCOMPARE(CurrentText(*view), QString::fromUtf8("Реализация номенклатуры"));
    QCOMPARE(bar->Count->text(), QString::fromUtf8("2 из 2"));
    // The second match of two is current, so F3 wraps round to the first; Shift+F3 then wraps back
    // from the first to the last.
    QTest::keyClick(bar->Edit, Qt::Key_F3);
    QCOMPARE(CurrentText(*view), QString::fromUtf8("Номенклатура"));
    QTest::keyClick(bar->Edit, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(CurrentText(*view), QString::fromUtf8("Реализация номенклатуры"));

    // A database name finds the node of its object, deep in a closed branch.
    Type(*bar, QStringLiteral("_Fld6"));
    QCOMPARE(bar->MatchCount(), 1);
    QCOMPARE(CurrentText(*view), QString::fromUtf8("Артикул"));
    QVERIFY(view->isExpanded(view->currentIndex().parent()));

    Type(*bar, QString::fromUtf8("нет такого"));
    QCOMPARE(bar->MatchCount(), 0);
    QCOMPARE(bar->Count->text(), QString::fromUtf8("Не найдено"));

    // A tree that is replaced takes its matches with it.
    Type(*bar, QString::fromUtf8("номенкл"));
    model.SetRoot(nullptr);
    QCOMPARE(bar->MatchCount(), 0);
    // With no matches left the key must do nothing. A bar that kept its old indexes would step
    // into a tree the model no longer has.
    QTest::keyClick(bar->Edit, Qt::Key_F3);
    model.SetRoot(&root);
    Type(*bar, QString::fromUtf8("номенкл"));
    QCOMPARE(bar->MatchCount(), 2);

    QTest::keyClick(bar->Edit, Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    // Closing the bar gives the focus back to the tree, so the arrow keys work there again at
    // once.
    QCOMPARE(QApplication::focusWidget(), view);
}

void TreeSearchBarTest::metadataWindow() {
    builder::TConfigBuilder b;
    b.Document("ПриходнаяНакладная");
    const QString path = WriteFileIn(dir_, "search.cf", ToQByteArray(b.ConfigFile()));
    TfrmMetaDataTree w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.OpenConfigFile(path);
    // The bar and the tree are looked up by object name, so renaming either in the window breaks
    // this test.
    auto* bar = w.findChild<TTreeSearchBar*>(QStringLiteral("SearchBar"));
    QVERIFY(bar);
    QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    Type(*bar, QString::fromUtf8("накладная"));
    // The lower-case word matches the second half of "ПриходнаяНакладная". On a mismatch the whole
    // tree is printed, to show what was there to be found.
    QVERIFY2(bar->MatchCount() == 1, qPrintable(mirovar::test::TreeOf(
                                         *w.findChild<QTreeView*>(QStringLiteral("TV"))->model())));
    const auto* tv = w.findChild<QTreeView*>(QStringLiteral("TV"));
    QCOMPARE(CurrentText(*tv), QString::fromUtf8("ПриходнаяНакладная"));
}

void TreeSearchBarTest::streamFileWindowFindsByDatabaseName() {
    const QString metadata = WriteFileIn(dir_, "metadata", ToQByteArray(DemoStoredValues().Config));
    const QString dbnames = WriteFileIn(dir_, "DBNames", ToQByteArray(DemoStoredValues().DBNames));
    TfrmFileProc w;
    // The window lives on the stack, so a close must not delete it.
    w.setAttribute(Qt::WA_DeleteOnClose, false);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.SetFiles(metadata, dbnames);
    w.btnProcess->click();
    // Ctrl+F from the log page brings the tree's page forward.
    w.PageControl1->setCurrentWidget(w.TabLog);
    // The focus is put on a page where the tree is hidden, so the shortcut has to work outside the
    // tree as well.
    w.Memo1->setFocus();
    QTest::keyClick(w.Memo1, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(w.PageControl1->currentWidget(), w.TabTree);
    QCOMPARE(QApplication::focusWidget(), w.SearchBar->Edit);
    // No node shows "_Fld63_RRRef" whole: the mapping names the constant it belongs to.
    Type(*w.SearchBar, QStringLiteral("_Fld63_RRRef"));
    QCOMPARE(w.SearchBar->MatchCount(), 1);
    QVERIFY(CurrentText(*w.tv).startsWith(QString::fromUtf8("ЗначениеПоУмолчанию")));
    Type(*w.SearchBar, QStringLiteral("_fld78"));
    // This name was typed in lower case and is part of the node's own text.
    QVERIFY(CurrentText(*w.tv).contains(QStringLiteral("_Fld78")));
    // A new run drops the matches of the old tree.
    w.btnProcess->click();
    // The word is still in the box, but its matches pointed into the tree that the second run
    // replaced.
    QCOMPARE(w.SearchBar->MatchCount(), 0);
}

void TreeSearchBarTest::infobaseList() {
    // One infobase on a server and one in a file. The word searched for stands in both the name
    // and the path of the second, which still counts as one match.
    const QString list =
        WriteFileIn(dir_, "v8ib.lst",
                    QByteArray("\xEF\xBB\xBF[Бухгалтерия]\r\nConnect=Srvr=\"srv1\";Ref=\"acc\";\r\n"
                               "ID=11111111-0000-4000-8000-000000000001\r\nOrderInTree=1\r\n"
                               "[Склад]\r\nConnect=File=\"/srv/1c/Склад\";\r\n"
                               "ID=22222222-0000-4000-8000-000000000002\r\nOrderInTree=2\r\n"));
    // Set before the frame is created, so that whatever it looks for under the home directory is
    // found in the temporary folder and not in the user's own.
    qputenv("HOME", dir_.path().toUtf8());
    TfrmMain frame;
    frame.show();
    // Waits for an active window, not just a visible one, because setFocus() takes effect only in
    // the active window.
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    TfDBtree* form = frame.OpenBaseList(list);
    QVERIFY(form);
    form->TreeView1->setFocus();
    QTest::keyClick(form->TreeView1, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(form->SearchBar->isVisible());
    Type(*form->SearchBar, QString::fromUtf8("склад"));
    QCOMPARE(form->SearchBar->MatchCount(), 1);
    QCOMPARE(form->TreeView1->currentItem()->text(0), QString::fromUtf8("Склад"));
}

QTEST_MAIN(TreeSearchBarTest)
#include "TreeSearchBarTest.moc"
