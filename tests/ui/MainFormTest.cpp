// The frame: its actions and the windows they open, the open dialog, files dropped on it,
// the status text and the error boundary.

#include "app/MainForm.h"
#include "FileInfobaseFiles.h"
#include "WindowTestSupport.h"
#include "app/AllegroMDI.h"
#include "base/Encoding.h"
#include "base/Errors.h"
#include "baselist/BaseTreeForm.h"
#include "sqlbase/FileNameEdit.h"
#include "sqlbase/SQLBaseForm.h"
#include "sqlbase/TranslateForm.h"
#include "tools/configbuilder/ConfigBuilder.h"
#include "viewer/MetaDataTreeForm.h"
#include "widgets/CustomMDIChildForm.h"
#include "widgets/DisplayTreeModel.h"

#include <QAbstractProxyModel>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace mirovar;

// Drives a real TfrmMain on screen and checks what it leaves behind: windows in the MDI area,
// error messages and the status text. init() builds a fresh frame and temporary folder for each
// test row and sends error messages to errors_, so that a test reads them without a modal box. The
// tests then trigger actions or send drag events, often with the open dialog replaced through
// SetOpenDialog(), and look at the result through Windows(). cleanup() destroys the frame before
// it takes the presenters away. SQL windows go on working after they open, so their test polls
// Running() before it checks anything.
class MainFormTest : public QObject {
    Q_OBJECT

private slots:
    // The windows write their listings under the user's data folder: keep tests out of it.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    void errorBoxText_data();
    void errorBoxText();
    void guardedHandlerShowsTheMessage_data();
    void guardedHandlerShowsTheMessage();

    void actionOpensNewWindowEachTime_data();
    void actionOpensNewWindowEachTime();
    void windowOuterSize_data();
    void windowOuterSize();
    void menusInOrder();

    void openActionOpensOneWindowPerConfirmedFile();
    void cancelledOpenDialogOpensNothing();
    void openDialogOffersEveryKindAndKeepsTheFolder();
    void unreadableFileKeepsItsWindowAndShowsTheError();
    void droppedFilesOpenWindows();
    void fileInfobaseOpensInTheSQLWindowAndRuns();
    void childWindowsSetTheStatusText();

private:
    // Writes a small valid configuration under dir_ and returns its full path. The folder part of
    // `name` must exist already; an empty string comes back when the file cannot be created.
    QString WriteConfig(const QString& name);
    // Creation order makes index 0 the window opened first, whichever window is active or on top
    // by now.
    QList<QMdiSubWindow*> Windows() const {
        return frame_->MdiArea()->subWindowList(QMdiArea::CreationOrder);
    }

    // Reset in cleanup(), so no frame outlives its test; dir_ stays until the next init() replaces
    // it.
    std::unique_ptr<TfrmMain> frame_;
    std::unique_ptr<QTemporaryDir> dir_;
    // Messages in the order they were presented since init(); tests compare the whole list, so an
    // unexpected extra message fails them too.
    QStringList errors_;
};

// QtTest calls this before each test function and each data row, so no window, file or message
// carries over from one row to the next.
void MainFormTest::init() {
    errors_.clear();
    // The lambda holds `this`, so cleanup() has to replace it before the test object goes.
    SetErrorPresenter([this](const QString& text) { errors_ << text; });
    // The infobase list may find no list here: its warning must not wait for a click.
    TfDBtree::SetWarningPresenter([](const QString&) {});
    // Assigning here deletes the folder of the previous test. Its frame went in cleanup(), so no
    // window still refers to the files in it.
    dir_ = std::make_unique<QTemporaryDir>();
    frame_ = std::make_unique<TfrmMain>();
    frame_->show();
    // A child's isVisible() is true only when its parents are shown too, so the frame has to be up
    // before tests check their windows.
    QVERIFY(QTest::qWaitForWindowExposed(frame_.get()));
}

// The frame goes first, while both presenters still stand: a message raised as its windows are
// destroyed still lands in errors_.
void MainFormTest::cleanup() {
    frame_.reset();
    SetErrorPresenter({});
    TfDBtree::SetWarningPresenter({});
}

QString MainFormTest::WriteConfig(const QString& name) {
    builder::TConfigBuilder b;
    b.Name("Тест").Version("1.0");
    b.Constant("Ставка", builder::TType::Number(10, 2));
    const TBytes bytes = b.ConfigFile();
    const QString path = dir_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    // No explicit close is needed: QFile's destructor closes and flushes the file on return,
    // before the caller hands the path to a window.
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return path;
}

// The rows pin down when a full stop is added: the last character decides by its code. Space, '!',
// '-' and '.' stay as they are, while '/', digits, '}' and letters get the stop.
void MainFormTest::errorBoxText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ends in a letter")
        << QString::fromUtf8("Ошибка чтения") << QString::fromUtf8("Ошибка чтения.");
    QTest::newRow("ends in !") << QString::fromUtf8("Неверный формат файла!")
                               << QString::fromUtf8("Неверный формат файла!");
    QTest::newRow("ends in .") << "Done."
                               << "Done.";
    QTest::newRow("ends in a space") << "Done "
                                     << "Done ";
    QTest::newRow("ends in -") << "Done -"
                               << "Done -";
    // The boundary row: '/' is 0x2F, one above '.' at 0x2E, so it is the first code to get a stop
    // and "c:/" becomes "c:/.".
    QTest::newRow("ends in /, after .") << "c:/"
                                        << "c:/.";
    QTest::newRow("ends in a digit") << "code 42"
                                     << "code 42.";
    QTest::newRow("ends in }") << "{1D2F-0000}"
                               << "{1D2F-0000}.";
    // An empty message has no last character to look at and must stay empty, not turn into a lone
    // stop.
    QTest::newRow("empty") << ""
                           << "";
}

void MainFormTest::errorBoxText() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(message), shown);
}

void MainFormTest::guardedHandlerShowsTheMessage_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    // The system's errors carry Windows-1251 text.
    QTest::newRow("system error") << 0 << QString::fromUtf8("Элемент «root» не найден.");
    QTest::newRow("other exception") << 1 << QString("bad things.");
}

// RunGuarded() must swallow both kinds of exception and pass the text to the presenter set in
// init(). The thrown texts have no full stop and the expected ones do, so the completion shown in
// errorBoxText() applies here as well.
void MainFormTest::guardedHandlerShowsTheMessage() {
    QFETCH(int, kind);
    QFETCH(QString, shown);
    bool after = false;
    RunGuarded([&] {
        // The literal is UTF-8 and is converted before the throw; it matches `shown` again only if
        // the handler decodes Windows-1251. The ASCII text of the other kind could not reveal a
        // wrong decoding.
        if (kind == 0) throw EMirovarError(Utf8ToWin1251("Элемент «root» не найден"));
        throw std::runtime_error("bad things");
        after = true;
    });
    QVERIFY(!after);
    // Comparing with a list of one checks the count and the text together, so a message presented
    // twice fails.
    QCOMPARE(errors_, QStringList{shown});
}

void MainFormTest::actionOpensNewWindowEachTime_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("caption");
    QTest::newRow("infobase list") << "ActBaseTree" << QString::fromUtf8("Список конфигураций");
    QTest::newRow("SQL infobase") << "ActSQLprocessing"
                                  << QString::fromUtf8("Обработка метаданных SQL базы 1cv8");
    QTest::newRow("query translation")
        << "ActTranslate" << QString::fromUtf8("Перевод запросов V8");
    QTest::newRow("stream files") << "ActLoadFromFiles"
                                  << QString::fromUtf8("Обработка файлов потоков удаленной базы");
}

// Triggers the same action twice and expects two separate windows: an open window of that kind is
// not reused or merely brought to the front.
void MainFormTest::actionOpensNewWindowEachTime() {
    QFETCH(QString, action);
    QFETCH(QString, caption);
    // The lookup goes by object name, so renaming an action breaks the row here, before the null
    // pointer is used.
    auto* act = frame_->findChild<QAction*>(action);
    QVERIFY(act);
    act->trigger();
    act->trigger();
    const auto windows = Windows();
    QCOMPARE(windows.size(), 2);
    QVERIFY(windows[0] != windows[1]);
    for (QMdiSubWindow* window : windows) {
        QVERIFY(window->isVisible());
        // widget() is the form inside the sub-window. The cast gives null for any form not derived
        // from TfrmCustomMDIChild.
        QVERIFY(qobject_cast<TfrmCustomMDIChild*>(window->widget()));
        QCOMPARE(window->windowTitle(), caption);
    }
    // The one opened last is the current one.
    QCOMPARE(frame_->MdiArea()->currentSubWindow(), windows[1]);
    QVERIFY(errors_.isEmpty());
}

void MainFormTest::windowOuterSize_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QSize>("size");
    // The query translation row takes its width from the common base class and its height from the
    // form's own constant, so a change to either constant moves the expectation with it.
    const int w = TfrmCustomMDIChild::kDefaultWidth;
    // Declared 550 wide; the action makes it 550 high.
    QTest::newRow("SQL infobase, always 550 high") << "ActSQLprocessing" << QSize(550, 550);
    QTest::newRow("query translation, as declared")
        << "ActTranslate" << QSize(w, TfrmTranslate::kHeight);
}

void MainFormTest::windowOuterSize() {
    QFETCH(QString, action);
    QFETCH(QSize, size);
    frame_->findChild<QAction*>(action)->trigger();
    QCOMPARE(Windows().size(), 1);
    // The size is that of the QMdiSubWindow, with its title bar and borders, not of the form
    // inside it.
    QCOMPARE(Windows()[0]->size(), size);
}

// Turns the menu bar into one line per menu, such as "&?: ActAbout", so that a single comparison
// covers captions, items and their order. An item without an object name, a separator for
// instance, would add an empty entry and fail.
void MainFormTest::menusInOrder() {
    QStringList shown;
    for (QAction* menu : frame_->menuBar()->actions()) {
        QVERIFY(menu->isVisible());
        QStringList items;
        // Each entry on the bar must have a drop-down menu: menu() is null for a plain action.
        for (QAction* item : menu->menu()->actions())
            items << item->objectName();
        shown << menu->text() + ": " + items.join(", ");
    }
    // The captions with their keyboard mnemonics.
    QCOMPARE(shown, (QStringList{QString::fromUtf8("&Файл: ActFileOpen, ActExit"),
                                 QString::fromUtf8("&Обработка: ActBaseTree, ActSQLprocessing, "
                                                   "ActTranslate, ActLoadFromFiles"),
                                 "&?: ActAbout"}));
    // Compared with the platform's standard key for Open, so the test holds where that key
    // differs.
    QCOMPARE(frame_->ActFileOpen->shortcut(), QKeySequence(QKeySequence::Open));
}

void MainFormTest::openActionOpensOneWindowPerConfirmedFile() {
    const QStringList files{WriteConfig("first.cf"), WriteConfig("second.cf")};
    int asked = 0;
    // The counter doubles as the index: the first call returns files[0], the second files[1]. A
    // further call would get an empty string, because value() tolerates an index out of range, and
    // that counts as a cancelled dialog.
    frame_->SetOpenDialog([&](QWidget*) { return files.value(asked++); });
    frame_->ActFileOpen->trigger();
    frame_->ActFileOpen->trigger();
    QCOMPARE(asked, 2);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const auto windows = Windows();
    QCOMPARE(windows.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(qobject_cast<TfrmMetaDataTree*>(windows[i]->widget()));
        QCOMPARE(windows[i]->windowTitle(), files[i]);
    }
}

void MainFormTest::cancelledOpenDialogOpensNothing() {
    int asked = 0;
    frame_->SetOpenDialog([&](QWidget*) {
        ++asked;
        return QString();
    });
    frame_->ActFileOpen->trigger();
    // Proves that the dialog was asked for. Without it, an action that did nothing at all would
    // pass the checks for no windows and no errors.
    QCOMPARE(asked, 1);
    QVERIFY(Windows().isEmpty());
    QVERIFY(errors_.isEmpty());
}

// Checks a dialog that is made but not shown, then runs the action twice with real dialogs: the
// first is accepted on a file in "sub", the second is rejected. The order matters, since the
// second run tests the folder left by the first.
void MainFormTest::openDialogOffersEveryKindAndKeepsTheFolder() {
    const std::unique_ptr<QFileDialog> first = frame_->MakeOpenDialog();
    QCOMPARE(first->windowTitle(), QString::fromUtf8("Открытие конфигурации 1cv8"));
    QCOMPARE(first->nameFilters(),
             (QStringList{QString::fromUtf8("Конфигурации 1С 8.0 (*.cf)"),
                          QString::fromUtf8("Конфигурации и расширения 1С 8.1–8.3 (*.cf *.cfe)"),
                          QString::fromUtf8("Внешние обработки и отчеты (*.epf *.erf)"),
                          QString::fromUtf8("Файловые информационные базы (*.1CD)"),
                          QString::fromUtf8("Все файлы (*)")}));
    QCOMPARE(first->defaultSuffix(), QStringLiteral("cf"));
    // No file has been chosen in this test yet, so the dialog starts in the home folder.
    QCOMPARE(first->directory().absolutePath(), QDir::home().absolutePath());

    // WriteConfig() does not create folders, so "sub" has to exist before it is called.
    QVERIFY(QDir(dir_->path()).mkpath("sub"));
    const QString path = WriteConfig("sub/trade.cf");
    QString folderType;
    QString dateShown;
    QString typeTitle;
    {
        // The dialog as the action runs it: chosen in it, the file opens.
        test::TDialogDriver driver([&](QDialog& dialog) {
            // Casting to a reference throws std::bad_cast if the action shows some other kind of
            // dialog.
            auto& files = dynamic_cast<QFileDialog&>(dialog);
            // Qt's own list of files speaks Russian whatever the locale.
            if (const QAbstractProxyModel* model = files.proxyModel()) {
                const auto* source = qobject_cast<const QFileSystemModel*>(model->sourceModel());
                // Finds the row of the folder "sub" itself. In QFileSystemModel column 2 is the
                // type and column 3 the date modified, which the lines below read through the
                // proxy, as the dialog displays them.
                const QModelIndex sub = source->index(QFileInfo(path).absolutePath());
                folderType = model->mapFromSource(sub.siblingAtColumn(2)).data().toString();
                dateShown = model->mapFromSource(sub.siblingAtColumn(3)).data().toString();
                typeTitle = model->headerData(2, Qt::Horizontal).toString();
            }
            files.selectFile(path);
            // accept() is protected in QFileDialog, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(&files, "accept");
        });
        frame_->ActFileOpen->trigger();
        // If no dialog had appeared, the three strings would still be empty; failing here names
        // the real cause.
        QVERIFY(driver.Shown());
    }
    QCOMPARE(Windows().size(), 1);
    QCOMPARE(Windows()[0]->windowTitle(), path);
    QCOMPARE(folderType, QString::fromUtf8("Папка"));
    QCOMPARE(typeTitle, QString::fromUtf8("Тип"));
    QCOMPARE(dateShown, QLocale(QLocale::Russian, QLocale::Russia)
                            .toString(QFileInfo(QFileInfo(path).absolutePath()).lastModified(),
                                      QLocale::ShortFormat));

    // The next dialog opens where the last file was chosen; cancelling keeps that folder.
    QString shownIn;
    {
        test::TDialogDriver driver([&](QDialog& dialog) {
            shownIn = dynamic_cast<QFileDialog&>(dialog).directory().absolutePath();
            dialog.reject();
        });
        frame_->ActFileOpen->trigger();
    }
    QCOMPARE(shownIn, QFileInfo(path).absolutePath());
    // One more dialog, made but not shown, starts in the same folder: the rejected one did not
    // reset it.
    QCOMPARE(frame_->MakeOpenDialog()->directory().absolutePath(), QFileInfo(path).absolutePath());
    QCOMPARE(Windows().size(), 1);
    QVERIFY(errors_.isEmpty());
}

// Plain text stands in for a container. The window has been created by the time reading fails, and
// it must stay, with one message presented and the status text cleared.
void MainFormTest::unreadableFileKeepsItsWindowAndShowsTheError() {
    const QString path = dir_->filePath("broken.cf");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a container at all");
    // Closing writes out the buffered text before the window reads the file by its path.
    file.close();
    frame_->SetOpenDialog([&](QWidget*) { return path; });
    frame_->ActFileOpen->trigger();
    QCOMPARE(errors_.size(), 1);
    QVERIFY(!errors_[0].isEmpty());
    // The same bound as in errorBoxText(): a last character above '.' would mean that the stop was
    // not added. The check for an empty text comes first, as back() needs a character.
    QVERIFY(errors_[0].back() <= QLatin1Char('.'));
    QCOMPARE(Windows().size(), 1);
    QVERIFY(Windows()[0]->isVisible());
    QCOMPARE(frame_->StatusText(), QString());
}

void MainFormTest::droppedFilesOpenWindows() {
    const QStringList files{WriteConfig("a.cf"), WriteConfig("b.cf")};
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(files[0]), QUrl::fromLocalFile(files[1])});
    const QPointF at(frame_->width() / 2.0, frame_->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // The events are sent straight to the frame, with no real drag. Accepting the enter event is
    // what tells Qt that a drop may follow, so that is checked before the drop is sent.
    QApplication::sendEvent(frame_.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame_.get(), &drop);
    // Delivers what the drop may have queued, so the checks hold whether the files open at once or
    // through a posted event.
    QCoreApplication::sendPostedEvents();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const auto windows = Windows();
    QCOMPARE(windows.size(), 2);
    QCOMPARE(windows[0]->windowTitle(), files[0]);
    QCOMPARE(windows[1]->windowTitle(), files[1]);
}

// "Файл → Открыть" and a drop take a .1CD to the SQL window, which runs it at once; a
// repository is refused there with the reader's line.
void MainFormTest::fileInfobaseOpensInTheSQLWindowAndRuns() {
    const QString demo = dir_->filePath("demo.1CD");
    QVERIFY(test::WriteBytes(demo, test::DemoInfobaseFile()));
    const QString repository = dir_->filePath("1cv8ddb.1CD");
    QVERIFY(test::WriteBytes(repository, test::RepositoryFile()));

    frame_->SetOpenDialog([&](QWidget*) { return demo; });
    frame_->ActFileOpen->trigger();
    QCOMPARE(Windows().size(), 1);
    auto* opened = qobject_cast<TfrmSQLBase*>(Windows()[0]->widget());
    QVERIFY(opened);
    // The window works after trigger() returns. The macro keeps events running and polls for up to
    // 60 seconds, ending as soon as Running() is false.
    QTRY_VERIFY_WITH_TIMEOUT(!opened->Running(), 60000);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(opened->GroupBox1->FileMode());
    QCOMPARE(opened->GroupBox1->EditFileName->text(), demo);
    // The base is named after the file without its extension: "demo.1CD" gives "demo", which also
    // heads the tree.
    QCOMPARE(opened->BaseInfo().Name, std::string("demo"));
    const QString tree = test::TreeOf(*opened->TreeModel());
    QVERIFY(tree.startsWith(QString::fromUtf8("Метаданные: demo\n")));
    QVERIFY(tree.contains(QStringLiteral("_Reference")));

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(repository)});
    const QPointF at(frame_->width() / 2.0, frame_->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame_.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame_.get(), &drop);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(Windows().size(), 2);
    auto* refused = qobject_cast<TfrmSQLBase*>(Windows()[1]->widget());
    QVERIFY(refused);
    QTRY_VERIFY_WITH_TIMEOUT(!refused->Running(), 60000);
    // The first file left errors_ empty, so this one message belongs to the repository.
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains(QStringLiteral("хранилище")), qPrintable(errors_[0]));
    // The refused file leaves not even the top row that the demo tree has.
    QCOMPARE(refused->TreeModel()->rowCount(), 0);
}

// The setter is called on the class with no child window open, so the text reaches the frame
// without any window to carry it. Setting an empty string clears it again.
void MainFormTest::childWindowsSetTheStatusText() {
    TfrmCustomMDIChild::SetStatusText(QString::fromUtf8("Выполняется чтение"));
    QCOMPARE(frame_->StatusText(), QString::fromUtf8("Выполняется чтение"));
    TfrmCustomMDIChild::SetStatusText({});
    QCOMPARE(frame_->StatusText(), QString());
}

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
