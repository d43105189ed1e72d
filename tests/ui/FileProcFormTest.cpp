// The stream-file window: its layout, the browse dialogs, a run over the demo's two files
// (the same tree as the SQL window's), files that cannot be read, dropped files, the export
// of the mapping and the views script with its dialect.

#include "sqlbase/FileProcForm.h"
#include "WindowTestSupport.h"
#include "app/MainForm.h"
#include "base/Encoding.h"
#include "mapping/MappingFile.h"
#include "mapping/QueryTranslate.h"
#include "mapping/ViewScript.h"
#include "sqlbase/FileNameEdit.h"
#include "sqlbase/SQLBaseForm.h"
#include "sqlbase/stored/DumpFilesSource.h"
#include "tools/fixtures/StoredValues.h"
#include "viewer/LogRtf.h"
#include "widgets/DisplayTreeModel.h"
#include "widgets/ErrorBox.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <functional>
#include <memory>

using namespace mirovar;
using mirovar::test::DemoStoredValues;
using mirovar::test::TDialogDriver;
using mirovar::test::TreeOf;

namespace {

// Drives the stream-file window as a user would, through its boxes, buttons, dialogs and drops,
// and compares what it shows and writes. The two demo files are written once for the whole run,
// while each test and each data row gets a new window. Errors and messages go to a list instead of
// a message box, so a test can require that there were none or read the one that came. Expected
// trees, mappings, scripts, translations and logs are produced by calling the same library
// functions directly, with a few fixed strings checked beside them. Texts from that library arrive
// in Windows-1251, and this helper turns them into QString.
QString U(const std::string& win1251) {
    return QString::fromStdString(Win1251ToUtf8(win1251));
}

// The file is closed when `file` goes out of scope, so the bytes are on disk once the function
// returns.
void WriteFile(const QString& path, const TBytes& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
}

// A file that cannot be opened gives an empty array, so a missing export shows up as a failed
// comparison in the caller.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The texts of the log without their time stamps.
QStringList LogTexts(const TfrmRunResults& w) {
    // The text starts two characters after the tab: with the tab at position 8 it is taken from
    // position 10. The time before it changes from run to run and cannot be compared.
    QStringList texts;
    for (const QString& line : w.LogLines())
        texts << line.mid(line.indexOf(QLatin1Char('\t')) + 2);
    return texts;
}

} // namespace

// initTestCase runs once before all tests; init and cleanup run around each test and around each
// data row of a test.
class FileProcFormTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layoutAndCaptions();
    void browseDialogs_data();
    void browseDialogs();
    void frameOpensTheWindow();

    void runOverTheDemoFiles();
    void unreadableFiles_data();
    void unreadableFiles();
    void droppedFilesAreProcessed();

    void exportWritesTheMapping_data();
    void exportWritesTheMapping();
    void viewsFollowTheChosenServer();
    void queryAndLogPages();

private:
    // Leaves the window with a finished run over the demo files; the export, script and query
    // tests start from there.
    void RunDemo();

    // Replaced in init and destroyed in cleanup, so no state of the window passes from one test to
    // the next.
    std::unique_ptr<TfrmFileProc> form_;
    // Lives as long as the test object. The demo files and what the tests save share it, so the
    // saved files carry names of their own.
    QTemporaryDir dir_;
    QString metadata_;
    QString dbnames_;
    // Filled by the error and the message presenter alike; emptied before each test.
    QStringList errors_;
};

// Writes the input once; the tests only read it.
void FileProcFormTest::initTestCase() {
    // Points the standard locations at test directories, away from the user's own settings and
    // data.
    QStandardPaths::setTestModeEnabled(true);
    // The names matter: the window sorts two dropped files by them, and the filters of the browse
    // dialogs look for them.
    metadata_ = dir_.filePath("metadata");
    dbnames_ = dir_.filePath("DBNames");
    WriteFile(metadata_, DemoStoredValues().Config);
    WriteFile(dbnames_, DemoStoredValues().DBNames);
}

void FileProcFormTest::init() {
    errors_.clear();
    // Without a presenter of its own a test would stop at a modal box. Both presenters feed one
    // list, so an unexpected message counts as much as an error.
    SetErrorPresenter([this](const QString& text) { errors_ << text; });
    SetMessagePresenter([this](const QString& text) { errors_ << text; });
    form_ = std::make_unique<TfrmFileProc>();
    // The unique_ptr owns the window. If closing also deleted it, cleanup would delete it a second
    // time.
    form_->setAttribute(Qt::WA_DeleteOnClose, false);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void FileProcFormTest::cleanup() {
    // The window goes first, while the presenters are still in place, so whatever it reports on
    // the way out still lands in errors_.
    form_.reset();
    SetErrorPresenter({});
    SetMessagePresenter({});
}

// Needs no waiting: the click returns when processing is over, and callers read the tree and the
// mapping straight after it.
void FileProcFormTest::RunDemo() {
    form_->SetFiles(metadata_, dbnames_);
    form_->btnProcess->click();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
}

// Looks at a window that has just been shown, before any run, so it also fixes the starting state:
// empty boxes, the tree page in front, the results' buttons disabled.
void FileProcFormTest::layoutAndCaptions() {
    TfrmFileProc& w = *form_;
    QCOMPARE(w.windowTitle(), QStringLiteral("Обработка файлов потоков удаленной базы"));
    QCOMPARE(w.size(),
             QSize(TfrmCustomMDIChild::kDefaultWidth, TfrmCustomMDIChild::kDefaultHeight));
    QCOMPARE(w.Panel1->height(), 105);
    QCOMPARE(w.Panel1->geometry().top(), 0);
    QCOMPARE(w.Label1->text(), QStringLiteral("Файл метаданных:"));
    QCOMPARE(w.Label2->text(), QStringLiteral("Файл идентификаторов БД"));
    QCOMPARE(w.fneMetadata->width(), 549);
    QCOMPARE(w.fneDBNames->width(), 547);
    QVERIFY(w.fneMetadata->text().isEmpty() && w.fneDBNames->text().isEmpty());

    QStringList pages;
    for (int i = 0; i < w.PageControl1->count(); ++i)
        pages << w.PageControl1->tabText(i) + (w.PageControl1->isTabVisible(i) ? "" : " (hidden)");
    // Nothing fills the page of changed objects; the window opens on its tree.
    QCOMPARE(pages, (QStringList{QStringLiteral("Метаданные"), QStringLiteral("Протокол обработки"),
                                 QStringLiteral("Измененные объекты (hidden)"),
                                 QStringLiteral("Скрипт"), QStringLiteral("Запрос")}));
    QCOMPARE(w.PageControl1->currentWidget(), w.TabTree);
    QCOMPARE(w.tv->indentation(), 19);
    QVERIFY(w.Memo1->isReadOnly());
    QCOMPARE(w.ScriptPanel->height(), 41);
    QCOMPARE(w.btnSave->text(), QStringLiteral("Сохранить"));
    QCOMPARE(w.cmbServerKind->itemText(0), QStringLiteral("Microsoft SQL Server"));
    QCOMPARE(w.cmbServerKind->itemText(1), QStringLiteral("PostgreSQL"));
    QCOMPARE(w.cmbServerKind->currentIndex(), 0);

    QCOMPARE(w.Panel2->height(), 73);
    // QRect::bottom() is top + height - 1, so equality with height - 1 means the panel ends on the
    // window's last row of pixels.
    QCOMPARE(w.Panel2->geometry().bottom(), w.height() - 1);
    QCOMPARE(w.StatusBar1->height(), 19);
    QCOMPARE(w.btnProcess->text(), QStringLiteral("Обработка"));
    QVERIFY(!w.btnProcess->icon().isNull() && w.btnProcess->isEnabled());
    QCOMPARE(w.btnCreateView->text(), QStringLiteral("Представления"));
    // Both buttons need the result of a run; runOverTheDemoFiles checks that they become enabled.
    QVERIFY(!w.btnCreateView->isEnabled() && !w.btnExport->isEnabled());
    QCOMPARE(w.btnClose->text(), QStringLiteral("Закрыть"));

    QCOMPARE(w.SaveDialog->windowTitle(), QStringLiteral("Сохранение скрипта"));
    QCOMPARE(w.SaveDialog->defaultSuffix(), QStringLiteral("txt"));
    // selectedFiles() gives full paths that depend on the current folder, so only the part after
    // the last slash is compared.
    QCOMPARE(w.SaveDialog->selectedFiles().value(0).section('/', -1),
             QStringLiteral("ViewScript.txt"));
}

// Each row names a box, the title and the filters its dialog must show, and the demo file to be
// chosen in it.
void FileProcFormTest::browseDialogs_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QString>("shown");
    // The captions alone show, as the filters name them; the patterns are this system's.
    QTest::newRow("metadata") << "fneMetadata" << QStringLiteral("Открыть файл метданных")
                              << QStringList{QStringLiteral("Метаданные (metadata)"),
                                             QStringLiteral("All files (*.*) (*)")}
                              << "metadata";
    QTest::newRow("DBNames") << "fneDBNames" << QStringLiteral("Открыть файл идентификаторов БД")
                             << QStringList{QStringLiteral("Идентификаторы БД (DBNames)"),
                                            QStringLiteral("All files (*.*) (*)")}
                             << "DBNames";
}

// Opens the browse dialog through the box's own action, notes down what it shows, picks a file and
// checks that its path lands in the box.
void FileProcFormTest::browseDialogs() {
    QFETCH(QString, box);
    QFETCH(QString, title);
    QFETCH(QStringList, filters);
    QFETCH(QString, shown);
    auto* edit = form_->findChild<TFileNameEdit*>(box);
    QVERIFY(edit);
    edit->setText(dir_.filePath(shown));
    QAction* browse = edit->findChild<QAction*>("browse");
    QVERIFY(browse);
    QStringList seen;
    // The driver has to exist before the action is triggered: by the time trigger() returns the
    // dialog has been opened, answered by this lambda and closed.
    TDialogDriver driver([&](QDialog& dialog) {
        auto& files = dynamic_cast<QFileDialog&>(dialog);
        seen << files.windowTitle() << files.nameFilters();
        // This combo box belongs to Qt's own dialog; a native one would have no such child, and
        // the comparison below would miss its entries.
        if (auto* types = files.findChild<QComboBox*>("fileTypeCombo"))
            for (int i = 0; i < types->count(); ++i)
                seen << types->itemText(i);
        seen << files.selectedNameFilter();
        QVERIFY(files.testOption(QFileDialog::HideNameFilterDetails));
        files.selectFile(dir_.filePath(shown));
        dialog.accept();
    });
    browse->trigger();
    QVERIFY(driver.Shown());
    // Cuts at the last " (", so "All files (*.*) (*)" keeps its first pair of brackets and becomes
    // "All files (*.*)".
    const auto caption = [](const QString& filter) {
        return filter.left(filter.lastIndexOf(" ("));
    };
    // The first two are the entries of the combo box, the third is the selected filter, which has
    // to be the first one.
    const QStringList captions{caption(filters[0]), caption(filters[1]), caption(filters[0])};
    QCOMPARE(seen, QStringList{title} + filters + captions);
    QCOMPARE(edit->text(), dir_.filePath(shown));
}

void FileProcFormTest::frameOpensTheWindow() {
    TfrmMain frame;
    frame.show();
    frame.ActLoadFromFiles->trigger();
    const auto windows = frame.MdiArea()->subWindowList();
    QCOMPARE(windows.size(), 1);
    auto* w = qobject_cast<TfrmFileProc*>(windows[0]->widget());
    QVERIFY(w);
    QCOMPARE(windows[0]->windowTitle(), QStringLiteral("Обработка файлов потоков удаленной базы"));
    // A further call opens a window beside the first instead of bringing the first to the front,
    // hence two subwindows below.
    QCOMPARE(frame.OpenFileProc()->windowTitle(), w->windowTitle());
    QCOMPARE(frame.MdiArea()->subWindowList().size(), 2);
}

// Reads the same two files through the SQL window and through this one, and requires equal trees.
// After that come the hints, the log and the state the window is left in.
void FileProcFormTest::runOverTheDemoFiles() {
    TfrmSQLBase sql;
    TDumpFilesSource source(QFile::encodeName(metadata_).toStdString(),
                            QFile::encodeName(dbnames_).toStdString());
    sql.RunWith(source);
    const QString expected = TreeOf(*sql.TreeModel());
    // Two empty trees would be equal as well; more than 100 lines show that there is something to
    // compare.
    QVERIFY(expected.count('\n') > 100);

    TfrmFileProc& w = *form_;
    RunDemo();
    QCOMPARE(TreeOf(*w.TreeModel()), expected);
    QVERIFY(w.tv->isExpanded(w.TreeModel()->index(0, 0)));
    // Not linked to the image list: no pictures.
    QVERIFY(w.TreeModel()->index(0, 0).data(Qt::DecorationRole).isNull());
    // A reference's hint names what it points to; its text stays the tree's.
    const std::function<QModelIndex(const QModelIndex&)> reference = [&](const QModelIndex& at) {
        // Searches depth first, a row before its children, and ends with an invalid index if
        // nothing fits. It is a std::function because a plain lambda has no name to call itself
        // by.
        for (int row = 0; row < w.TreeModel()->rowCount(at); ++row) {
            const QModelIndex child = w.TreeModel()->index(row, 0, at);
            if (child.data().toString().startsWith(QStringLiteral("ЕдиницаИзмерения _Fld")))
                return child;
            if (const QModelIndex found = reference(child); found.isValid()) return found;
        }
        return QModelIndex();
    };
    // Starts from the invalid index, the invisible root of the model.
    const QModelIndex unit = reference({});
    QVERIFY(unit.isValid());
    QCOMPARE(unit.data(Qt::ToolTipRole).toString(),
             unit.data().toString() + QStringLiteral("\nСсылка: Справочник.ЕдиницыИзмерения"));
    QCOMPARE(w.PageControl1->currentWidget(), w.TabTree);
    QVERIFY(w.btnExport->isEnabled() && w.btnCreateView->isEnabled());
    const QStringList log = LogTexts(w);
    // The order of the first lines is fixed: the start, the two paths, then the first step of the
    // work.
    QCOMPARE(log.mid(0, 4),
             (QStringList{QStringLiteral("Начата обработка файлов потоков удаленной базы"),
                          QStringLiteral("Файл метаданных: ") + metadata_,
                          QStringLiteral("Файл идентификаторов БД: ") + dbnames_,
                          QStringLiteral("Получаем метаданные")}));
    QVERIFY(log.contains(QStringLiteral("Построение дерева")));
    // The closing message stands last but one. The last line holds the time spent, so only its
    // beginning can be compared.
    QCOMPARE(log[log.size() - 2], QStringLiteral("Завершена обработка метаданных ИБ"));
    QVERIFY(log.last().startsWith(QStringLiteral("На обработку затрачено: ")));
    // The wait cursor has to be taken back as many times as it was set, or it would stay over the
    // whole application.
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void FileProcFormTest::unreadableFiles_data() {
    QTest::addColumn<QString>("metadata");
    QTest::addColumn<QString>("dbnames");
    QTest::addColumn<QString>("error");
    // An absolute path that the test passes on as it is; the error has to repeat it in full.
    const QString missing = QDir::tempPath() + QStringLiteral("/нет-такого-файла");
    QTest::newRow("no metadata file named") << ""
                                            << "DBNames"
                                            << "Не указан файл метаданных.";
    QTest::newRow("no DBnames file named") << "metadata"
                                           << ""
                                           << "Не указан файл идентификаторов БД.";
    QTest::newRow("missing metadata file") << missing << "DBNames"
                                           << "Не удается открыть файл " + missing;
    QTest::newRow("missing DBnames file")
        << "metadata" << missing << "Не удается открыть файл " + missing;
    // "." becomes the temporary folder itself. It exists, so the message speaks of reading, not of
    // opening, and only its beginning is given here.
    QTest::newRow("a folder") << "."
                              << "DBNames"
                              << "Не удается прочитать файл ";
}

void FileProcFormTest::unreadableFiles() {
    QFETCH(QString, metadata);
    QFETCH(QString, dbnames);
    QFETCH(QString, error);
    // Empty names and absolute paths stay as they are; a plain name such as "DBNames" is taken
    // from the folder of the demo files.
    const auto path = [this](const QString& name) {
        return name.isEmpty() || name.startsWith('/') ? name : dir_.filePath(name);
    };
    form_->SetFiles(path(metadata), path(dbnames));
    form_->btnProcess->click();
    // Exactly one message: processing ends at the first file it cannot use, without further errors
    // that follow from it.
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].startsWith(error), qPrintable(errors_[0]));
    // A failed run leaves nothing to export or to make views of, and no half-built tree.
    QVERIFY(!form_->btnExport->isEnabled() && !form_->btnCreateView->isEnabled());
    QCOMPARE(form_->TreeModel()->rowCount(), 0);
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void FileProcFormTest::droppedFilesAreProcessed() {
    TfrmFileProc& w = *form_;
    // Plays a drop from outside. The events go to the window itself, with the centre of the target
    // widget given in window coordinates, so the window has to work out which box was meant.
    const auto drop = [&](const QStringList& paths, QWidget* onto) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        const QPoint at = onto->mapTo(&w, onto->rect().center());
        // The enter event comes first, as in a real drag, and must be accepted: Qt delivers a drop
        // only after that.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &dropped);
    };
    // One file onto a box goes into that box, whatever its name; nothing runs yet.
    drop({dbnames_}, w.fneMetadata);
    // The identifiers file sits in the metadata box: with one file the place decides, not the
    // name.
    QCOMPARE(w.fneMetadata->text(), dbnames_);
    QCOMPARE(w.fneDBNames->text(), QString());
    // Both at once, in either order, go by their names, and the window processes them.
    drop({dbnames_, metadata_}, w.PageControl1);
    // The identifiers file came first in the list and still went to the second box.
    QCOMPARE(w.fneMetadata->text(), metadata_);
    QCOMPARE(w.fneDBNames->text(), dbnames_);
    // Runs the event loop until the tree is there, since the work need not be done yet when the
    // drop event returns.
    QTRY_VERIFY(w.TreeModel()->rowCount() == 1);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(w.btnCreateView->isEnabled());
}

void FileProcFormTest::exportWritesTheMapping_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("json");
    QTest::newRow("CSV") << "map.csv" << false;
    QTest::newRow("JSON") << "map.json" << true;
}

// The window learns nothing but the chosen file name, so the suffix alone, .csv or .json, has to
// select the format.
void FileProcFormTest::exportWritesTheMapping() {
    QFETCH(QString, name);
    QFETCH(bool, json);
    TfrmFileProc& w = *form_;
    RunDemo();
    const QString path = dir_.filePath(name);
    // The driver selects the file and accepts from code, so Qt's own dialog is used instead of the
    // platform's.
    w.ExportDialog->setOption(QFileDialog::DontUseNativeDialog);
    TDialogDriver driver([&](QDialog& dialog) {
        QCOMPARE(&dialog, w.ExportDialog);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Экспорт соответствия имен"));
        w.ExportDialog->selectFile(path);
        dialog.accept();
    });
    w.btnExport->click();
    QVERIFY(driver.Shown());
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    // MappingText over the mapping of this very run gives the expected bytes, and the file has to
    // match them exactly.
    const std::string expected =
        MappingText(*w.Run().Mapping(), json ? TMappingFormat::Json : TMappingFormat::Csv);
    QCOMPARE(ReadFile(path), QByteArray::fromStdString(expected));
    // Checked apart from MappingText, which could otherwise be wrong on both sides of the
    // comparison.
    QVERIFY(ReadFile(path).contains("Справочник.Номенклатура.Реквизит.Артикул"));
    QVERIFY(LogTexts(w).last().startsWith(QStringLiteral("Соответствие имен записано в файл: ")));
}

void FileProcFormTest::viewsFollowTheChosenServer() {
    TfrmFileProc& w = *form_;
    // Before a run there is nothing to make views of.
    w.btnCreateView->setEnabled(true);
    // A disabled button ignores click(), so it was enabled by hand to reach the window's own
    // answer. That message is cleared afterwards, because RunDemo requires an empty list.
    w.btnCreateView->click();
    QCOMPARE(errors_, QStringList{QStringLiteral("Нет дерева метаданных: выполните обработку.")});
    errors_.clear();

    RunDemo();
    w.btnCreateView->click();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const TDBMapping& mapping = *w.Run().Mapping();
    QCOMPARE(w.PageControl1->currentWidget(), w.TabScript);
    // The first line names the files the tree was read from.
    const QString source = QStringLiteral("-- Источник: файлы ") + metadata_ +
                           QStringLiteral(" и ") + dbnames_ + QStringLiteral(", прочитано ");
    // Drops the first line, which ends in the time of reading and so cannot be compared; the rest
    // must equal the generated script.
    const auto body = [&] { return w.reScript->toPlainText().section(QLatin1Char('\n'), 1); };
    QVERIFY2(w.reScript->toPlainText().startsWith(source), qPrintable(w.reScript->toPlainText()));
    QCOMPARE(body(), U(BuildViewScript(mapping, TServerKind::MSSQL).Text));
    QVERIFY(body().startsWith(QStringLiteral("-- Построено по модели")));
    // Choosing the other server rebuilds the script at once, without another click on the button.
    w.cmbServerKind->setCurrentIndex(1);
    QCOMPARE(body(), U(BuildViewScript(mapping, TServerKind::PostgreSQL).Text));

    w.SaveDialog->setOption(QFileDialog::DontUseNativeDialog);
    const QString path = dir_.filePath("views.txt");
    TDialogDriver driver([&](QDialog& dialog) {
        w.SaveDialog->selectFile(path);
        dialog.accept();
    });
    w.btnSave->click();
    QVERIFY(driver.Shown());
    // The saved file is UTF-8 and holds the whole text, the source line included.
    QCOMPARE(QString::fromUtf8(ReadFile(path)), w.reScript->toPlainText());
}

// The page "Запрос" quotes as the kind chosen on either page says; the log saves as RTF.
void FileProcFormTest::queryAndLogPages() {
    TfrmFileProc& w = *form_;
    RunDemo();
    const TDBMapping& mapping = *w.Run().Mapping();
    const QString query = QStringLiteral("select _IDRRef from _Reference5");
    // Setting the text is enough: the translation appears without a button.
    w.reQuery->setPlainText(query);
    const auto translated = [&](TServerKind kind) {
        return QString::fromStdString(TranslateQuery(query.toStdString(), mapping, kind, true));
    };
    QCOMPARE(w.reTranslated->toPlainText(), translated(TServerKind::MSSQL));
    // The two boxes for the server kind follow each other. This changes the one on the query page,
    // and the block after it goes the other way, from the script page.
    w.cmbQueryKind->setCurrentIndex(1);
    QCOMPARE(w.cmbServerKind->currentIndex(), 1);
    QCOMPARE(w.reTranslated->toPlainText(), translated(TServerKind::PostgreSQL));
    w.cmbServerKind->setCurrentIndex(0);
    QCOMPARE(w.cmbQueryKind->currentIndex(), 0);
    QCOMPARE(w.reTranslated->toPlainText(), translated(TServerKind::MSSQL));
    // If TranslateQuery returned its input unchanged, the comparisons above would still hold; this
    // one would not.
    QVERIFY(w.reTranslated->toPlainText() != query);

    const QString path = dir_.filePath("log.rtf");
    w.SaveLogAsRtf(path);
    QCOMPARE(ReadFile(path).toStdString(), LogToRtf(w.LogRecords()));
    // One record stands behind each line shown in the log.
    QCOMPARE(w.LogRecords().size(), std::size_t(w.LogLines().size()));
    // RTF keeps Cyrillic as one escape per Windows-1251 byte: "Н" is CD, "а" is E0, "ч" is F7 and
    // "т" is F2.
    QVERIFY(ReadFile(path).contains("\\'cd\\'e0\\'f7\\'e0\\'f2\\'e0")); // "Начата"
    QVERIFY(errors_.isEmpty());
}

QTEST_MAIN(FileProcFormTest)
#include "FileProcFormTest.moc"
