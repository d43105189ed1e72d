// The SQL processing window and its pickers: the layout, the connection string through the
// boxes, runs over dump files and over a real PostgreSQL server (tree, log, pictures, the
// stream dump, failures), a run given up against a server that never answers, and the two
// pickers with their errors.

#include "sqlbase/SQLBaseForm.h"
#include "FileInfobaseFiles.h"
#include "WindowTestSupport.h"
#include "app/MainForm.h"
#include "base/Encoding.h"
#include "base/Errors.h"
#include "container/Inflate.h"
#include "mapping/MappingFile.h"
#include "mapping/QueryTranslate.h"
#include "mapping/ViewScript.h"
#include "sqlbase/FileNameEdit.h"
#include "sqlbase/KtSearchBase.h"
#include "sqlbase/KtSearchServer.h"
#include "sqlbase/odbc/OdbcSession.h"
#include "sqlbase/stored/DumpFilesSource.h"
#include "sqlbase/stored/OdbcSource.h"
#include "sqlbase/stored/OpenStoredValues.h"
#include "tests/support/PgTestServer.h"
#include "tests/support/TdsResponder.h"
#include "tools/configbuilder/ConfigBuilder.h"
#include "tools/configbuilder/DBNamesWriter.h"
#include "tools/demo/TradeCompany.h"
#include "tree/DisplayTree.h"
#include "viewer/LogPictures.h"
#include "viewer/LogRtf.h"
#include "widgets/BackgroundTask.h"
#include "widgets/DisplayTreeModel.h"
#include "widgets/ErrorBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <memory>

using namespace mirovar;
using mirovar::test::TDialogDriver;
using mirovar::test::TInfobaseRows;
using mirovar::test::TPgTestServer;
using mirovar::test::TreeOf;
using mirovar::test::TTdsResponder;
using mirovar::test::TTdsResponderOptions;

namespace {

// Gives the Windows-1251 bytes of a text by way of UTF-8. The core keeps record fields and tree
// texts in that encoding, so a Cyrillic literal has to pass through here before it is handed to
// the core or compared with one of its strings.
std::string W(const QString& text) {
    return Utf8ToWin1251(text.toStdString());
}

// The way back from W, for log lines, node texts and scripts of the core. The connection strings
// made for the driver are UTF-8 already and are read with fromStdString instead; sent through
// here, their Cyrillic would come out garbled.
QString U(std::string_view win1251) {
    return QString::fromStdString(Win1251ToUtf8(win1251));
}

// An infobase reduced to the two values a run reads, in the form they are stored in: Config
// compressed, DBNames as plain text. The same pair feeds dump files, the PostgreSQL server and the
// scripted SQL Server, so one expected tree serves for every source.
struct TStoredValues {
    TBytes Config;
    TBytes DBNames;
};

// Builds both values from one builder, so the names in DBNames belong to the objects of the
// container. The container alone goes through DeflateRaw; the text of DBNames is stored byte for
// byte.
TStoredValues ValuesOf(const builder::TConfigBuilder& b) {
    const TBytes nested = b.Container();
    builder::TDBNamesWriter names;
    names.AddConfiguration(b);
    const std::string text = names.Text();
    return {DeflateRaw(nested.data(), nested.size()), TBytes(text.begin(), text.end())};
}

// Built at the first call and then shared by the tests of the program, since the demo
// configuration is large. The reference is const: a test that needs damaged values takes a copy
// first, as runFailures does.
const TStoredValues& DemoValues() {
    static const TStoredValues values = [] {
        builder::TConfigBuilder b;
        demo::DescribeTradeCompany(b);
        return ValuesOf(b);
    }();
    return values;
}

// A configuration of one catalog, as different from the demo as can be.
const TStoredValues& SmallValues() {
    static const TStoredValues values = [] {
        builder::TConfigBuilder b;
        b.Name("Малая");
        // Tests tell the two configurations apart by name: "Единственный" must show up once this
        // one has been read, and the demo's "Контрагенты" must be gone.
        b.Catalog("Единственный").Attribute("Код", builder::TType::String(5));
        return ValuesOf(b);
    }();
    return values;
}

// True only if the byte count written equals the size of the array, so a short write counts as a
// failure. An empty array still creates the file, which is what the empty config value in
// runFailures needs: a file that is there and holds nothing.
bool WriteFile(const QString& path, const TBytes& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// A file that cannot be opened reads as an empty array, the same as an empty file. Comparing the
// result with bytes that are not empty therefore also checks that the file was written.
TBytes ReadFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray data = file.readAll();
    return TBytes(data.begin(), data.end());
}

// The two dump files of `values` in a folder of their own.
class TDumpFolder {
public:
    // With withDBNames false the second file is missing, and a source over such a folder fails to
    // connect. That is how runFailures gets a refused connection without a server.
    explicit TDumpFolder(const TStoredValues& values, bool withDBNames = true) {
        WriteFile(dir_.filePath(kMetadataDumpName), values.Config);
        if (withDBNames) WriteFile(dir_.filePath(kDBNamesDumpName), values.DBNames);
    }
    // Each call gives a source of its own, so the core's run and the window's run start from the
    // same state. The source only knows the folder's path: this object has to outlive it, because
    // the temporary folder is deleted together with dir_.
    TDumpFilesSource Source() const {
        return TDumpFilesSource::InFolder(QFile::encodeName(dir_.path()).toStdString());
    }

private:
    QTemporaryDir dir_;
};

// A source that only counts what is asked of it, for runs that must read nothing.
class TCountingSource : public TInfobaseSource {
public:
    // Compared with 0 after a run over a file infobase, to show that the source passed in was not
    // touched.
    int Connects = 0;
    void Connect() override { ++Connects; }
    bool Connected() const override { return false; }
    void Disconnect() override {}
    TBytes ReadConfigValue() override { return {}; }
    TBytes ReadDBNamesValue() override { return {}; }
    std::vector<std::string> ListDatabases() override { return {}; }
};

// The database picker's source: a server that refuses, lists the given names, or fails the
// listing statement.
class TFakeServer : public TInfobaseSource {
public:
    // Refuses throws from Connect, FailsToList connects and throws from ListDatabases, and Lists
    // does neither. The first is met as a refused connection, the second as an error of the
    // listing itself, and the window reports the two in different ways.
    enum TMode { Refuses, Lists, FailsToList };
    TFakeServer(TMode mode, std::vector<std::string> names)
        : mode_(mode), names_(std::move(names)) {}
    // The exception type matters: the window's run turns EConnectFailed into a log line and goes
    // on to its closing lines, while the database picker turns it into a message and opens with an
    // empty list. The text is expected after the colon of the log line.
    void Connect() override {
        if (mode_ == Refuses) throw EConnectFailed("connection refused");
    }
    bool Connected() const override { return mode_ != Refuses; }
    void Disconnect() override {}
    TBytes ReadConfigValue() override { return {}; }
    TBytes ReadDBNamesValue() override { return {}; }
    std::vector<std::string> ListDatabases() override {
        // In the error box this text ends with a full stop that it does not have here; basePicker
        // expects "... does not exist." with the stop added.
        if (mode_ == FailsToList) Fail("relation \"sysdatabases\" does not exist");
        return names_;
    }

private:
    TMode mode_;
    std::vector<std::string> names_;
};

// What the core's run gives for a source, to compare the window with.
struct TCoreResult {
    // The lines as the run reports them, with no time stamps. The window puts a stamp in front of
    // each line, which LogTexts takes off again before the two lists are compared.
    QStringList Log;
    QString Tree;
};

// Runs the core directly, with no window, over the record and the source given. Only the log
// callback is set and the other two stay empty. With the default record the name, location and ID
// lines end right after their colons, just as in a window that was given no record.
TCoreResult CoreResultOf(TInfobaseSource& source, const TBaseInfo& base = {}) {
    TCoreResult result;
    TSQLBaseRun run({[&](const std::string& line) { result.Log << U(line); }, {}, {}});
    run.Process(base, source);
    // The window shows its tree through the same model class, so the two texts from TreeOf can
    // differ only where the trees do. The text is taken while `run` still owns the tree, as the
    // model merely points to it.
    TDisplayTreeModel model;
    model.SetRoot(&run.Tree());
    result.Tree = TreeOf(model);
    return result;
}

// The texts of the log without their time stamps; a line without its stamp fails the test.
QStringList LogTexts(const TfrmSQLBase& w) {
    static const QRegularExpression line(
        QStringLiteral("^([01]\\d|2[0-3])\\.[0-5]\\d\\.[0-5]\\d\\.\\d{3}\\t (.*)$"));
    QStringList texts;
    for (const QString& shown : w.LogLines()) {
        const QRegularExpressionMatch m = line.match(shown);
        // The marker in front makes the line unequal to what a test expects, and the comparison
        // that fails then prints the line as it was shown.
        texts << (m.hasMatch() ? m.captured(2) : QStringLiteral("<no stamp> ") + shown);
    }
    return texts;
}

// Everything but the elapsed time, which differs from run to run.
QStringList WithoutElapsed(QStringList log) {
    // Only the last line is looked at, because a finished run ends with it. A log cut short by an
    // exception ends with another line and is returned as it came, so runFailures can still check
    // where it stopped.
    if (!log.isEmpty() && log.back().startsWith(QStringLiteral("На обработку затрачено: ")))
        log.back() = QStringLiteral("На обработку затрачено: <time>");
    return log;
}

// The first four lines of a run for which no record was set, hence nothing after the colons. Tests
// compare them with log.mid(0, 4).
const QStringList kOpening{QStringLiteral("Начата обработка метаданных ИБ 1Cv8"),
                           QStringLiteral("Имя базы: "), QStringLiteral("Размещение базы: "),
                           QStringLiteral("ID базы: ")};

// The 13 lines that follow the opening, so positions 4 to 16 of the log. Their order is checked
// too: the connection is reported closed before the decoding of the metadata begins. What comes
// between these lines and the closing ones is compared only with the core's own log.
const QStringList kReading{QStringLiteral("Успешное подключение к серверу"),
                           QStringLiteral("Получаем метаданные"),
                           QStringLiteral("Получен поток метаданных"),
                           QStringLiteral("Получаем параметры"),
                           QStringLiteral("Получен поток параметров"),
                           QStringLiteral("Обрабатываем SQL идентификаторы"),
                           QStringLiteral("Завершен поиск классов и идентификаторов в метаданных"),
                           QStringLiteral("Отключение от сервера"),
                           QStringLiteral("Декодирование потока метаданных"),
                           QStringLiteral("Обнаружен корневой блок"),
                           QStringLiteral("Поиск описания метаданных"),
                           QStringLiteral("Обнаружено описание метаданных"),
                           QStringLiteral("Построение дерева")};

// The last two lines of a run that came to its end, a refused connection included. The second is
// written the way WithoutElapsed leaves it.
const QStringList kClosing{QStringLiteral("Завершена обработка метаданных ИБ"),
                           QStringLiteral("На обработку затрачено: <time>")};

QStringList Entries(const QListWidget& list) {
    QStringList entries;
    for (int i = 0; i < list.count(); ++i)
        entries << list.item(i)->text();
    return entries;
}

// "Обработка" clicked, and its run on its own thread waited for.
#define PROCESS_AND_WAIT(w)                                                                        \
    do {                                                                                           \
        (w).btnProcess->click();                                                                   \
        QTRY_VERIFY_WITH_TIMEOUT(!(w).Running(), 60000);                                           \
    } while (0)

// The server of the test command; a test without it is skipped, or fails when it is
// required.
#define REQUIRE_PG_SERVER(server)                                                                  \
    const TPgTestServer* server = TPgTestServer::Get();                                            \
    if (!server) {                                                                                 \
        if (TPgTestServer::Required()) QFAIL("the PostgreSQL server of the tests is missing");     \
        QSKIP("no PostgreSQL server (scripts/pg-test-server.sh)");                                 \
    }

// Declares `responder`, the scripted SQL Server started with `options`; a test where it
// cannot run is skipped, or fails when it is required.
#define START_RESPONDER(responder, options)                                                        \
    std::string responder##Why;                                                                    \
    std::unique_ptr<TTdsResponder> responder = TTdsResponder::Start(options, responder##Why);      \
    if (!responder) {                                                                              \
        const std::string& why = responder##Why;                                                   \
        if (TTdsResponder::Required()) QFAIL(why.c_str());                                         \
        QSKIP(why.c_str());                                                                        \
    }

// An infobase of the demo in the folder form the responder serves: the 8.0 rows.
class TDemoInfobaseFolder {
public:
    TDemoInfobaseFolder() {
        // QFile does not create folders, so both have to exist before the values are written into
        // them. The bytes are those of the dump files made from DemoValues, which is why a run
        // over the responder can be expected to give the tree of a run over dump files.
        QDir(dir_.path()).mkpath(QStringLiteral("config"));
        QDir(dir_.path()).mkpath(QStringLiteral("params"));
        WriteFile(dir_.filePath(QStringLiteral("config/metadata")), DemoValues().Config);
        WriteFile(dir_.filePath(QStringLiteral("params/DBnames")), DemoValues().DBNames);
    }
    std::string Path() const { return QFile::encodeName(dir_.path()).toStdString(); }

private:
    QTemporaryDir dir_;
};

// A server infobase's record as the list gives it.
TBaseInfo TradeRecord() {
    // Name and Location differ, so a label or log line that shows the wrong one of them is caught.
    // The ID stands for the record as a whole: it has to vanish from the log once the boxes point
    // at another database.
    TBaseInfo info;
    info.Name = W(QStringLiteral("Торговля"));
    info.IsServer = true;
    info.Server = "srv";
    info.Location = "trade";
    info.ID = "0f1e2d3c";
    return info;
}

} // namespace

// Every test gets a fresh window from init and loses it in cleanup. Qt Test pairs a function with
// the rows of the one named like it plus "_data", and runs init and cleanup around each row, so
// rows do not see each other's window or lists.
class SQLBaseFormTest : public QObject {
    Q_OBJECT

private slots:
    // Test mode moves the locations QStandardPaths gives to separate folders, so a run of the
    // tests does not write among the user's own settings and data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init();
    void cleanup();

    void layoutAndCaptions_data();
    void layoutAndCaptions();
    void formSettings();
    void frameOpensTheWindow();
    void connectionStringFollowsTheBoxes();
    void baseInfoShowsInTheLabels();

    void fileInfobaseIsRun();
    void runOverDumpFiles();
    void secondRunReplacesTheTree();
    void runFailures_data();
    void runFailures();
    void nodePictures();
    void closeDuringARunWaitsForItsEnd();
    void silentServerRunIsGivenUp_data();
    void silentServerRunIsGivenUp();
    void streamDump();
    void savesTheScript();
    void viewsAndExportWithoutAServer();
    void failedRunNamesTheTreeShown();
    void successfulRunReplacesEveryResult();
    void recordFollowsTheBoxes_data();
    void recordFollowsTheBoxes();
    void queryPageTranslatesAsTyped();
    void windowsAuthenticationOnlyForSqlServer();
    void postgreSQLPickerOffersServices();

    void serverPicker();
    void serverButtonFillsTheServer();
    void baseButtonChecksTheLogin_data();
    void baseButtonChecksTheLogin();
    void basePicker_data();
    void basePicker();

    void runOnPostgreSQL();
    void wrongPasswordOnPostgreSQL();
    void basePickerOnPostgreSQL();
    void viewsOnPostgreSQLNameTheRealColumns();

    void runOnSqlServer();
    void wrongPasswordOnSqlServer();
    void pickersOnSqlServer();
    void viewsOnSqlServerNameTheRealColumns();

private:
    // Owned here and not by Qt. A test may reset it to destroy the window in the middle of a run,
    // or put a new window in its place.
    std::unique_ptr<TfrmSQLBase> form_;
    // The texts of the error boxes since init, in the order they came. Most tests end by checking
    // that the list is empty, which also catches a box nobody expected.
    QStringList errors_;
    QStringList messages_;
    // The driver's connection strings handed to the database picker's source factory, one for each
    // source created. An empty list shows that no connection was tried.
    std::vector<std::string> connectedWith_;
};

// Both presenters are replaced before the window is built, so a box raised during its construction
// lands in the lists as well. A real box would be modal and would hold the test up until somebody
// closed it.
void SQLBaseFormTest::init() {
    errors_.clear();
    messages_.clear();
    connectedWith_.clear();
    SetErrorPresenter([this](const QString& text) { errors_ << text; });
    SetMessagePresenter([this](const QString& text) { messages_ << text; });
    form_ = std::make_unique<TfrmSQLBase>();
    // Owned by the test, not closed by it: deleting on close would free it twice.
    form_->setAttribute(Qt::WA_DeleteOnClose, false);
    form_->show();
    // isVisible is false for a child of a window not yet shown, so the visibility checks of the
    // tests rest on the wait made here.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

// The window goes first, while the presenters it may still call are in place. The source factory
// is static and outlives the test: basePicker's captures locals of that test by reference, and if
// it were left set, a later picker would call into variables that are gone.
void SQLBaseFormTest::cleanup() {
    form_.reset();
    SetErrorPresenter({});
    SetMessagePresenter({});
    TSearchSQLBaseForm::SetSourceFactory({});
}

// A row gives the state of one widget right after the window opens, found by its object name. The
// caption is compared for labels and buttons only; for a panel it plays no part.
void SQLBaseFormTest::layoutAndCaptions_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    // Visible and enabled unless a row says otherwise. Names are plain ASCII, while captions are
    // Cyrillic and have to be read as UTF-8.
    const auto row = [](const char* name, const char* caption, bool visible = true,
                        bool enabled = true) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(caption) << visible
                            << enabled;
    };
    // The two labels of the record stay hidden until SetBaseInfo gives the window a record.
    row("LBaseName", "", false);
    row("LBaseDestination", "", false);
    row("Label1", "Имя сервера:");
    row("Label2", "Имя SQL базы:");
    row("Label3", "SQL User:");
    row("Label4", "SQL пароль:");
    row("Label6", "Тип сервера:");
    row("cbUseTrustedConnection", "Использовать режим Windows авторизации");
    // Hidden from the user, yet it still works: streamDump checks it from code and the run then
    // writes its files.
    row("cbExtractStreams", "Выгрузить потоки", false);
    row("Panel2", "", false);
    row("btnProcess", "Обработка");
    // Takes part only while a run on the worker is under way, and is hidden again when the run
    // ends or is given up.
    row("btnCancel", "Отмена", false);
    // Export and views need the mapping of a run, so both buttons stay disabled until one has come
    // to its end.
    row("btnExport", "Экспорт", true, false);
    row("btnCreateView", "Представления", true, false);
    row("btnClose", "Закрыть");
}

void SQLBaseFormTest::layoutAndCaptions() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    // The lookup goes by objectName, not by the member's name, so the window has to give its
    // widgets these names for the row to find anything.
    auto* widget = form_->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->isVisible(), visible);
    QCOMPARE(widget->isEnabled(), enabled);
    if (auto* label = qobject_cast<QLabel*>(widget)) QCOMPARE(label->text(), caption);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        QCOMPARE(button->text(), caption);
        // No check box may start checked: the connection starts with a typed login, and the stream
        // dump starts switched off.
        if (auto* box = qobject_cast<QCheckBox*>(button)) QVERIFY(!box->isChecked());
    }
}

// Works on a window the frame creates, not on form_. It checks that the action opens exactly one
// sub-window of the right class and size, and that closing the content takes the sub-window with
// it.
void SQLBaseFormTest::frameOpensTheWindow() {
    TfrmMain frame;
    frame.show();
    frame.ActSQLprocessing->trigger();
    const auto windows = frame.MdiArea()->subWindowList();
    QCOMPARE(windows.size(), 1);
    QVERIFY(qobject_cast<TfrmSQLBase*>(windows[0]->widget()));
    QCOMPARE(windows[0]->size(), QSize(TfrmSQLBase::kWidth, TfrmMain::kSQLBaseHeight));
    QCOMPARE(windows[0]->windowTitle(), QStringLiteral("Обработка метаданных SQL базы 1cv8"));
    // The close button destroys the window, sub-window included.
    QPointer<QMdiSubWindow> window = windows[0];
    qobject_cast<TfrmSQLBase*>(windows[0]->widget())->btnClose->click();
    // QTRY_VERIFY keeps the event loop turning while it waits, so a deletion Qt puts off to the
    // loop is carried out. The QPointer turns null by itself once the sub-window is destroyed.
    QTRY_VERIFY(window.isNull());
    QVERIFY(errors_.isEmpty());
}

// Pins the sizes, captions and starting state that layoutAndCaptions does not cover. The numbers
// are the expected layout itself, so a deliberate change of the window has to be repeated here.
void SQLBaseFormTest::formSettings() {
    TfrmSQLBase& w = *form_;
    QCOMPARE(w.size(), QSize(550, 571));
    QCOMPARE(w.windowTitle(), QStringLiteral("Обработка метаданных SQL базы 1cv8"));
    QCOMPARE(w.GroupBox1->title(), QStringLiteral("Настройки соединения"));
    QCOMPARE(w.GroupBox1->EditServer->width(), 145);
    QCOMPARE(w.GroupBox1->btnSelectServer->width(), 30);
    QVERIFY(w.GroupBox1->btnSelectServer->text().isEmpty() &&
            !w.GroupBox1->btnSelectServer->icon().isNull());
    QVERIFY(!w.GroupBox1->btnSelectBase->icon().isNull() && !w.btnProcess->icon().isNull());
    QCOMPARE(w.GroupBox1->EditPassword->echoMode(), QLineEdit::Password);
    // The widget is passed along with the hint because the mask character may be set for this box
    // alone; asking the style without it would give the general answer.
    QCOMPARE(w.GroupBox1->EditPassword->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                                           nullptr, w.GroupBox1->EditPassword),
             int('*'));
    QVERIFY(w.GroupBox1->EditConnectionStr->text().isEmpty() &&
            !w.GroupBox1->EditConnectionStr->isReadOnly());
    // The box spans the group with at most 30 pixels left over at the sides together.
    QVERIFY(w.GroupBox1->EditConnectionStr->width() > w.GroupBox1->width() - 30);
    QCOMPARE(w.GroupBox1->cmbServerKind->count(), 2);
    QCOMPARE(w.GroupBox1->cmbServerKind->itemText(0), QStringLiteral("Microsoft SQL Server"));
    QCOMPARE(w.GroupBox1->cmbServerKind->itemText(1), QStringLiteral("PostgreSQL"));
    QCOMPARE(w.GroupBox1->cmbServerKind->currentIndex(), 0);

    QStringList pages;
    // A hidden page keeps its place in the tab widget, so it is listed with a mark instead of
    // being left out. That way one comparison checks the order, the captions and which pages can
    // be seen.
    for (int i = 0; i < w.PageControl1->count(); ++i)
        pages << w.PageControl1->tabText(i) + (w.PageControl1->isTabVisible(i) ? "" : " (hidden)");
    QCOMPARE(pages, (QStringList{QStringLiteral("Метаданные"), QStringLiteral("Протокол обработки"),
                                 QStringLiteral("Измененные объекты (hidden)"),
                                 QStringLiteral("Скрипт (hidden)"), QStringLiteral("Запрос")}));
    QCOMPARE(w.PageControl1->currentWidget(), w.TabTree);
    QCOMPARE(w.tv->indentation(), 19);
    QVERIFY(w.Memo1->isReadOnly());
    QCOMPARE(w.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(w.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(w.Panel1->height(), 73);
    QCOMPARE(w.StatusBar1->height(), 19);
    // A range of 0 to 100 is the bar at rest. During a run on the worker the maximum is set to 0,
    // which Qt draws as a bar with no known end.
    QCOMPARE(w.StatusBar1->minimum(), 0);
    QCOMPARE(w.StatusBar1->maximum(), 100);
    QCOMPARE(w.SaveDialog->windowTitle(), QStringLiteral("Сохранение скрипта"));
    QCOMPARE(w.SaveDialog->defaultSuffix(), QStringLiteral("txt"));
}

// Follows one window through the states of its boxes, each step building on the one before. The
// string shown is rebuilt whenever a box of the connection group changes, and the password appears
// in it only as asterisks.
void SQLBaseFormTest::connectionStringFollowsTheBoxes() {
    TfrmSQLBase& w = *form_;
    const auto shown = [&] { return w.GroupBox1->EditConnectionStr->text(); };
    const QString emptyLogin =
        QStringLiteral("Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=;Initial "
                       "Catalog=\"\";Data Source=");

    // Any change of an empty box gives the login form with every value empty.
    w.GroupBox1->EditServer->setText("x");
    // The text has to change for the string to be built: clear() on a box that is already empty
    // sends no signal, and the string would stay as empty as it was when the window opened. Hence
    // the "x" first.
    w.GroupBox1->EditServer->clear();
    QCOMPARE(shown(), emptyLogin);

    // Typed, the password shows as one "*" per character; the server is not quoted.
    w.GroupBox1->EditServer->setText("srv 1");
    w.GroupBox1->EditBaseName->setText(QStringLiteral("Торговля"));
    QTest::keyClicks(w.GroupBox1->EditSQLuser, "sa");
    // The nine characters include the ones that separate or quote values in a connection string:
    // semicolon, brace, both quotes and the equals sign. Nine asterisks are expected, one for
    // each, with no trace of where the special ones stood.
    QTest::keyClicks(w.GroupBox1->EditPassword, "p;w}d\"'=1");
    const QString login = QStringLiteral("Provider=SQLOLEDB.1;Password=*********;Persist Security "
                                         "Info=True;User ID=sa;Initial Catalog=\"Торговля\";Data "
                                         "Source=srv 1");
    QCOMPARE(shown(), login);
    // Only the string is masked; the box still holds what was typed, and the settings are read
    // from there.
    QCOMPARE(w.GroupBox1->EditPassword->text(), QStringLiteral("p;w}d\"'=1"));

    w.GroupBox1->cbUseTrustedConnection->click();
    QCOMPARE(shown(), QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist "
                                     "Security Info=False;;Initial Catalog=\"Торговля\";Data "
                                     "Source=srv 1"));
    w.GroupBox1->cbUseTrustedConnection->click();
    QCOMPARE(shown(), login);

    // A hand edit stands until the next change of a box.
    const QString hand = QStringLiteral("Provider=SQLOLEDB.1;Data Source=other;User ID=me");
    w.GroupBox1->EditConnectionStr->setText(hand);
    // This check box is not part of the connection group, so changing it must not rebuild the
    // string over the hand edit.
    w.cbExtractStreams->setChecked(true);
    QCOMPARE(shown(), hand);
    w.GroupBox1->EditSQLuser->setText("sb");
    // Nothing of the hand edit is kept: the whole string is built again from the boxes, and
    // differs from the earlier one in the user name alone.
    QCOMPARE(shown(), QString(login).replace("User ID=sa", "User ID=sb"));

    // PostgreSQL: the ODBC text of the core, masked too.
    w.GroupBox1->cmbServerKind->setCurrentIndex(1);
    TConnectionSettings settings = w.GroupBox1->ConnectionSettings();
    QCOMPARE(settings.Kind, TServerKind::PostgreSQL);
    // The settings carry the real password; masking is a matter of the text on show. Utf8 marks
    // the strings as UTF-8, unlike the Windows-1251 the core uses for records.
    QCOMPARE(settings.Password, std::string("p;w}d\"'=1"));
    QVERIFY(settings.Utf8);
    QCOMPARE(shown(),
             QString::fromStdString(BuildConnectionString(settings, w.GroupBox1->Drivers())));
    QVERIFY(shown().contains("*********"));
    // A name outside Windows-1251 is carried as typed, never as "?".
    const QString typed = w.GroupBox1->EditBaseName->text();
    w.GroupBox1->EditBaseName->setText(QString::fromUtf8("数据"));
    // The expected value is a plain UTF-8 literal. A detour through Windows-1251 would lose both
    // characters, as that code page has no place for them.
    QCOMPARE(w.GroupBox1->ConnectionSettings().Database, std::string("数据"));
    QVERIFY(shown().contains(QString::fromUtf8("Database=数据")));
    QVERIFY(QString::fromStdString(w.GroupBox1->OdbcConnectionString())
                .contains(QString::fromUtf8("数据")));
    w.GroupBox1->EditBaseName->setText(typed);

    // Nothing shows the password.
    for (const QString& text : {shown(), w.windowTitle(), w.Memo1->toPlainText()})
        QVERIFY2(!text.contains("p;w}d"), qPrintable(text));

    // Filling the settings at once goes through the same handlers.
    settings.Kind = TServerKind::MSSQL;
    // The copy was taken while PostgreSQL was chosen, so kind, server and login mode all change in
    // a single call, and the string has to match the final state rather than one in between.
    settings.Server = "(local)";
    settings.Trusted = true;
    w.GroupBox1->SetConnectionSettings(settings);
    QCOMPARE(w.GroupBox1->cmbServerKind->currentIndex(), 0);
    QVERIFY(shown().endsWith("Data Source=(local)"));
    QVERIFY(shown().contains("Integrated Security=SSPI"));
    QVERIFY(errors_.isEmpty());
}

// SetBaseInfo shows the record in the two labels and keeps it for the run; for a server infobase
// the second label shows Location, the name of the database. It does not fill the connection
// boxes.
void SQLBaseFormTest::baseInfoShowsInTheLabels() {
    TfrmSQLBase& w = *form_;
    const TBaseInfo info = TradeRecord();
    w.SetBaseInfo(info);
    QVERIFY(w.LBaseName->isVisible() && w.LBaseDestination->isVisible());
    QCOMPARE(w.LBaseName->text(), QStringLiteral("Торговля"));
    QCOMPARE(w.LBaseDestination->text(), QStringLiteral("trade"));
    QCOMPARE(w.BaseInfo().ID, info.ID);
    // The boxes are the caller's to fill; filling them builds the string at once.
    QVERIFY(w.GroupBox1->EditServer->text().isEmpty() &&
            w.GroupBox1->EditConnectionStr->text().isEmpty());
    // The record's fields are Windows-1251 and the boxes hold QString, so each value is converted
    // on its way in.
    w.GroupBox1->EditServer->setText(U(info.Server));
    w.GroupBox1->EditBaseName->setText(U(info.Location));
    QVERIFY(w.GroupBox1->EditConnectionStr->text().endsWith(
        "Initial Catalog=\"trade\";Data Source=srv"));
}

// A record that is not a server's puts the window into file mode. The folder gets three files: the
// demo under the standard infobase name, the small configuration under another name, and a
// repository, which has to be refused.
void SQLBaseFormTest::fileInfobaseIsRun() {
    TfrmSQLBase& w = *form_;
    QTemporaryDir dir;
    QVERIFY(test::WriteBytes(dir.filePath(kFileInfobaseName), test::DemoInfobaseFile()));
    const QString other = dir.filePath("small.1CD");
    QVERIFY(
        test::WriteBytes(other, test::InfobaseFile(SmallValues().Config, SmallValues().DBNames)));
    const QString repository = dir.filePath("1cv8ddb.1CD");
    QVERIFY(test::WriteBytes(repository, test::RepositoryFile()));

    TBaseInfo info;
    info.Name = "Files";
    // Location is the folder, not the file; the window adds the standard file name itself, as the
    // path in the box shows. File names cross into the core as the bytes of the file system's
    // encoding, not as Windows-1251.
    info.Location = QFile::encodeName(dir.path()).toStdString();
    w.SetBaseInfo(info);
    // The file's path and its picker stand where the server's boxes were.
    const TConnectionGroup& g = *w.GroupBox1;
    QVERIFY(g.FileMode());
    QVERIFY(!g.EditFileName->isHidden() && !g.LabelFile->isHidden());
    // isHidden is a widget's own flag and does not depend on its parents, so the loop tells that
    // these very boxes were hidden. The object name goes into the failure message, since the loop
    // would otherwise not say which one it was.
    for (const QWidget* server : std::initializer_list<const QWidget*>{
             g.EditServer, g.EditBaseName, g.EditSQLuser, g.EditPassword, g.cmbServerKind,
             g.cbUseTrustedConnection, g.EditConnectionStr, g.btnSelectServer})
        QVERIFY2(server->isHidden(), qPrintable(server->objectName()));
    QCOMPARE(g.EditFileName->text(), dir.filePath(kFileInfobaseName));
    QCOMPARE(g.EditFileName->Filters().size(), 1);
    QCOMPARE(g.EditFileName->Filters()[0].Patterns, QStringLiteral("*.1CD"));

    // Through the button, on the worker: the core's run of the record, the server untouched.
    TCountingSource server;
    // The core gets the same record and a source that only counts. The file named by the record is
    // read in its place, so the count stays at 0.
    const TCoreResult expected = CoreResultOf(server, info);
    QCOMPARE(server.Connects, 0);
    // Guards the comparison below: two empty trees would be equal as well, so the expected one has
    // to be of some size.
    QVERIFY(expected.Tree.count('\n') > 100);
    PROCESS_AND_WAIT(w);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(messages_.isEmpty());
    QCOMPARE(TreeOf(*w.TreeModel()), expected.Tree);
    const QStringList log = WithoutElapsed(LogTexts(w));
    QCOMPARE(log, WithoutElapsed(expected.Log));
    // Positions 4 and 5, right after the four opening lines. A file infobase has a line that names
    // the file where a server run reports its connection.
    QCOMPARE(log.mid(4, 2),
             (QStringList{"Начата обработка файла ИБ: " + dir.filePath(kFileInfobaseName),
                          "Получаем метаданные"}));
    QCOMPARE(log.mid(log.size() - 2), kClosing);
    QVERIFY(w.btnExport->isEnabled() && w.btnCreateView->isEnabled());

    // Another file chosen in the box is the one read.
    g.EditFileName->setText(other);
    // The record still names the folder with the demo in it, so a tree with "Единственный" can
    // only come from the path in the box.
    PROCESS_AND_WAIT(w);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(TreeOf(*w.TreeModel()).contains(QStringLiteral("Единственный")));

    // A repository is refused with the reader's line; no file named, nothing to run.
    g.EditFileName->setText(repository);
    PROCESS_AND_WAIT(w);
    // The list was empty before this run, so the single entry belongs to the refusal. It is
    // cleared below so that the next check sees its own error alone.
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].contains(QStringLiteral("хранилище")), qPrintable(errors_[0]));
    errors_.clear();
    g.EditFileName->clear();
    // A plain click, with no waiting: with no file named the run must not start at all, so the
    // error is there as soon as click() returns.
    w.btnProcess->click();
    QCOMPARE(errors_, QStringList{QStringLiteral("Не указан файл информационной базы.")});
    QVERIFY(!w.Running());
    // An error on the way into a run must not leave the wait cursor behind.
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

// RunWith returns when the run is over, so the results can be checked on the next line with no
// waiting. The expected tree and log come from the core over a second source on the same folder.
void SQLBaseFormTest::runOverDumpFiles() {
    TfrmSQLBase& w = *form_;
    TDumpFolder folder(DemoValues());
    TDumpFilesSource forCore = folder.Source();
    const TCoreResult expected = CoreResultOf(forCore);
    QVERIFY(expected.Tree.count('\n') > 100);

    // Starts from the log page, so that finding the tree page in front afterwards proves that the
    // run switched to it.
    w.PageControl1->setCurrentWidget(w.TabLog);
    // Set up before the run, as a spy records only the signals sent after it was made. It need
    // only show that the bar moved, not by how much.
    QSignalSpy progress(w.StatusBar1, &QProgressBar::valueChanged);
    TDumpFilesSource source = folder.Source();
    w.RunWith(source);

    QCOMPARE(TreeOf(*w.TreeModel()), expected.Tree);
    QVERIFY(w.TreeModel()->index(0, 0).data().toString().startsWith("Метаданные: "));
    QVERIFY(w.tv->isExpanded(w.TreeModel()->index(0, 0)));
    // A view left with its updates switched off would hold the right tree and never paint it.
    QVERIFY(w.tv->updatesEnabled());
    const QStringList log = WithoutElapsed(LogTexts(w));
    QCOMPARE(log, WithoutElapsed(expected.Log));
    QCOMPARE(log.mid(0, 4), kOpening);
    QCOMPARE(log.mid(4, kReading.size()), kReading);
    QCOMPARE(log.mid(log.size() - 2), kClosing);
    QCOMPARE(w.PageControl1->currentWidget(), w.TabTree);
    QVERIFY(w.btnExport->isEnabled() && w.btnCreateView->isEnabled());
    QVERIFY(!progress.isEmpty());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(messages_.isEmpty() && errors_.isEmpty());

    // The tree's menu copies a catalog's table, an attribute's column; a group has none.
    const TDisplayNode& top = w.Run().Tree().Child(0);
    // Looks for the group by its caption among the children of the top node and takes its first
    // catalog. If there is no such group the pointer stays null, and the check after the loop
    // stops the test before it is used.
    const TDisplayNode* catalog = nullptr;
    for (std::size_t i = 0; i < top.ChildCount() && !catalog; ++i)
        if (top.Child(i).Text() == W(QString::fromUtf8("Справочники")))
            catalog = &top.Child(i).Child(0);
    QVERIFY(catalog && catalog->Info());
    QVERIFY(w.DBNameOf(*catalog).startsWith(QStringLiteral("_Reference")));
    // The caption of a node ends with a space and the table's name, and DBNameOf has to give that
    // very name, not one near it.
    QVERIFY(U(catalog->Text()).endsWith(" " + w.DBNameOf(*catalog)));
    // The attribute is reached by position: the last group but one of the catalog, and its first
    // child. A change in the order of a catalog's groups has to be followed here.
    const TDisplayNode& attribute = catalog->Child(catalog->ChildCount() - 2).Child(0);
    QVERIFY2(w.DBNameOf(attribute).startsWith(QStringLiteral("_Fld")),
             qPrintable(U(attribute.Text())));
    QCOMPARE(w.DBNameOf(top), QString());
}

// Reads the demo and then the small configuration in one window. Tree and log have to equal those
// of a single run over the second source, with nothing of the first left in either.
void SQLBaseFormTest::secondRunReplacesTheTree() {
    TfrmSQLBase& w = *form_;
    TDumpFolder demo(DemoValues());
    TDumpFolder small(SmallValues());
    TDumpFilesSource first = demo.Source();
    w.RunWith(first);
    TDumpFilesSource forCore = small.Source();
    const TCoreResult expected = CoreResultOf(forCore);
    TDumpFilesSource second = small.Source();
    w.RunWith(second);
    QCOMPARE(TreeOf(*w.TreeModel()), expected.Tree);
    QVERIFY(!TreeOf(*w.TreeModel()).contains(QStringLiteral("Контрагенты")));
    // The log is compared whole, so it would fail if the second run added its lines below those of
    // the first.
    QCOMPARE(WithoutElapsed(LogTexts(w)), WithoutElapsed(expected.Log));
}

// `notice` and `error` are the texts of the two kinds of box, empty for no box at all; "*" stands
// for exactly one error of any wording. `finished` says whether the run reached its closing lines,
// and with them whether the buttons are enabled again.
void SQLBaseFormTest::runFailures_data() {
    QTest::addColumn<int>("values");
    QTest::addColumn<bool>("withDBNames");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("lastLogLine");
    QTest::addColumn<bool>("finished");
    // values: 0 an empty config value, 1 bytes that are no DEFLATE data, 2 the demo
    QTest::newRow("empty config value")
        << 0 << true
        << QStringLiteral("Возможно, в поставку конфигурации не включены исходные модули!")
        << QStringLiteral("Неверный формат файла!")
        << QStringLiteral("Декодирование потока метаданных") << false;
    QTest::newRow("not DEFLATE data") << 1 << true << QString() << QStringLiteral("*")
                                      << QStringLiteral("Получаем метаданные") << false;
    // The values are good here and only the DBNames file is missing. A failed connection raises no
    // box: it is a line in the log, after which the run ends in the ordinary way.
    QTest::newRow("connection fails") << 2 << false << QString() << QString()
                                      << QStringLiteral("На обработку затрачено: <time>") << true;
}

void SQLBaseFormTest::runFailures() {
    QFETCH(int, values);
    QFETCH(bool, withDBNames);
    QFETCH(QString, notice);
    QFETCH(QString, error);
    QFETCH(QString, lastLogLine);
    QFETCH(bool, finished);
    TfrmSQLBase& w = *form_;
    TDumpFolder demo(DemoValues());
    TDumpFilesSource first = demo.Source();
    // A good run comes first, so that there is a tree for the failing run to leave in place.
    w.RunWith(first);
    const QString firstTree = TreeOf(*w.TreeModel());
    // Switched off by hand because the good run enabled them. Whatever state they have afterwards
    // is then the work of the failing run.
    w.btnExport->setEnabled(false);
    w.btnCreateView->setEnabled(false);

    TStoredValues stored = DemoValues();
    if (values == 0) stored.Config.clear();
    // Read as DEFLATE, the lowest three bits of 0xFF announce a last block of type 3, which the
    // format reserves. An inflater therefore gives up at the first byte, before producing any
    // output.
    if (values == 1) stored.Config = TBytes(64, 0xFF);
    TDumpFolder failing(stored, withDBNames);
    TDumpFilesSource source = failing.Source();
    // An exception that leaves RunWith is caught by RunGuarded and goes to the error presenter,
    // and so into errors_. Called bare, it would leave the test function instead.
    RunGuarded([&] { w.RunWith(source); });

    QCOMPARE(messages_, notice.isEmpty() ? QStringList() : QStringList{notice});
    QCOMPARE(errors_.size(), error.isEmpty() ? 0 : 1);
    if (error != "*" && !error.isEmpty()) QCOMPARE(errors_[0], error);
    const QStringList log = WithoutElapsed(LogTexts(w));
    QCOMPARE(log.back(), lastLogLine);
    if (!withDBNames) {
        // Four opening lines, the failure line at position 4 and two closing lines make seven:
        // nothing was read and nothing decoded.
        QCOMPARE(log.size(), 7);
        QVERIFY(log[4].startsWith(QStringLiteral("Не удалось соединиться с сервером: ")));
        // The line has to be longer than its fixed beginning, meaning that a reason follows the
        // colon. The wording of the reason is left open.
        QVERIFY(log[4].size() > QStringLiteral("Не удалось соединиться с сервером: ").size());
    }
    QCOMPARE(w.btnExport->isEnabled(), finished);
    QCOMPARE(w.btnCreateView->isEnabled(), finished);
    // Whatever ended the run, the view shows the run's tree again and paints.
    QCOMPARE(w.TreeModel()->Root(), &w.Run().Tree());
    QVERIFY(w.tv->updatesEnabled());
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(!w.Running());
    QCOMPARE(TreeOf(*w.TreeModel()), firstTree);
}

void SQLBaseFormTest::nodePictures() {
    TfrmSQLBase& w = *form_;
    TDumpFolder demo(DemoValues());
    TDumpFilesSource source = demo.Source();
    w.RunWith(source);
    // Every node of a run shows picture 1.
    const TDisplayTreeModel& model = *w.TreeModel();
    // The list is used as a stack: an index is taken from its end and its children are put back
    // there, until no node is left. The whole tree is walked without recursion.
    QList<QModelIndex> pending{model.index(0, 0)};
    QSet<qint64> pictures;
    int nodes = 0;
    while (!pending.isEmpty()) {
        const QModelIndex index = pending.takeLast();
        const auto icon = index.data(Qt::DecorationRole).value<QIcon>();
        QVERIFY(!icon.isNull());
        // Copies of an icon share their cache key, while icons made from different pictures have
        // different ones. A set with a single key after the walk means a single picture for every
        // node.
        pictures << icon.cacheKey();
        ++nodes;
        for (int row = 0; row < model.rowCount(index); ++row)
            pending << model.index(row, 0, index);
    }
    QVERIFY(nodes > 100);
    QCOMPARE(pictures.size(), 1);

    // A record whose first flag is set shows picture 0; the second flag alone changes nothing.
    TDisplayNode root;
    // Three nodes side by side: one without a record, one with the first flag set and one with the
    // second. Their rows 0, 1 and 2 are the arguments of `key` below.
    root.AddChild("plain");
    root.AddChild("first", TNodeInfo{"A", 1, 0});
    root.AddChild("second", TNodeInfo{"B", 0, 1});
    w.TreeModel()->SetRoot(&root);
    const auto key = [&](int row) {
        return w.TreeModel()->index(row, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey();
    };
    QCOMPARE(key(0), *pictures.begin());
    QVERIFY(key(1) != key(0));
    QCOMPARE(key(2), key(0));
    // The model points to `root`, a local of this function. It has to let go of it before the
    // function returns, or the window would read a destroyed tree when it next paints.
    w.TreeModel()->SetRoot(nullptr);
}

// RunWith occupies the thread of the window, so a close can arrive only where the run lets events
// in. The empty config value is used because it raises a notice half way, and the presenter closes
// the window from there.
void SQLBaseFormTest::closeDuringARunWaitsForItsEnd() {
    TfrmSQLBase& w = *form_;
    // The notice's box lets events run in the middle of the run.
    bool openWhileRunning = false;
    SetMessagePresenter([&](const QString&) {
        w.close();
        // A close in the middle of a run has to be put off. The result is stored and checked
        // later, since a QVERIFY in here would return from the lambda and let the test go on.
        openWhileRunning = w.isVisible() && w.Running();
    });
    TStoredValues stored = DemoValues();
    stored.Config.clear();
    TDumpFolder folder(stored);
    TDumpFilesSource source = folder.Source();
    RunGuarded([&] { w.RunWith(source); });
    QVERIFY(openWhileRunning);
    // The run was not broken off by the close: it went on to its own error, the one an empty
    // config value ends with.
    QCOMPARE(errors_.size(), 1);
    // The close asked for earlier is carried out once the run has ended, perhaps by way of the
    // event loop, which is why this waits.
    QTRY_VERIFY(!w.isVisible());
}

void SQLBaseFormTest::silentServerRunIsGivenUp_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Отмена") << "cancel";
    QTest::newRow("window closed") << "close";
    QTest::newRow("window destroyed") << "destroy";
}

// The run goes through the button and waits on a worker thread for an answer that does not come.
// Each row leaves it in its own way, after which the responder is taken down and nothing of the
// run may reach the window.
void SQLBaseFormTest::silentServerRunIsGivenUp() {
    QFETCH(QString, how);
    // The folder stays empty: a responder that does not answer has no values to serve.
    QTemporaryDir infobase;
    std::unique_ptr<TTdsResponder> responder;
    std::string why = TTdsResponder::Unavailable();
    if (why.empty()) {
        try {
            TTdsResponderOptions options{QFile::encodeName(infobase.path()).toStdString(), "base"};
            options.Silent = true;
            responder = std::make_unique<TTdsResponder>(options);
        } catch (const EMirovarError& e) {
            why = Win1251ToUtf8(e.what());
        }
    }
    if (!responder) {
        // A machine that cannot run the responder skips the test, unless the environment demands
        // it; then the reason is reported as a failure, so a full test run cannot pass with this
        // case left out.
        if (TTdsResponder::Required()) QFAIL(why.c_str());
        QSKIP(why.c_str());
    }

    TfrmSQLBase& w = *form_;
    TDumpFolder demo(DemoValues());
    TDumpFilesSource first = demo.Source();
    // Gives the window a tree before the hopeless run, so that the test can see it survive both
    // the waiting and the giving up.
    w.RunWith(first);
    const QString tree = TreeOf(*w.TreeModel());
    w.GroupBox1->SetConnectionSettings(responder->Settings());
    w.btnProcess->click();
    QVERIFY(w.Running());
    QVERIFY(!w.btnProcess->isEnabled() && w.btnCancel->isVisible());
    // Minimum and maximum both 0 make the bar show activity without a percentage, as nothing is
    // known of the progress while the server is silent.
    QCOMPARE(w.StatusBar1->maximum(), 0);
    // The window's events go on while the run waits for the server; the earlier tree stays.
    bool fired = false;
    // A timer of zero length fires as soon as the event loop turns. Had the run blocked this
    // thread, the timer would not fire within the wait, or the test would not get this far.
    QTimer::singleShot(0, &w, [&] { fired = true; });
    QTRY_VERIFY_WITH_TIMEOUT(fired, 10000);
    QVERIFY(w.Running());
    QCOMPARE(TreeOf(*w.TreeModel()), tree);

    QStringList log;
    if (how == "cancel") {
        w.btnCancel->click();
        // Checked straight after the click, with no waiting: giving up lets the window go at once,
        // although the thread behind it is still stuck in the driver.
        QVERIFY(!w.Running());
        QVERIFY(w.btnProcess->isEnabled() && !w.btnCancel->isVisible());
        QCOMPARE(w.StatusBar1->maximum(), 100);
        QCOMPARE(LogTexts(w).back(), QStringLiteral("Обработка прервана пользователем"));
        QCOMPARE(TreeOf(*w.TreeModel()), tree);
        QVERIFY(w.btnExport->isEnabled() && w.btnCreateView->isEnabled());
        // A new run may start at once, the given-up one still waiting; it is given up too.
        w.btnProcess->click();
        QVERIFY(w.Running());
        w.btnCancel->click();
        QVERIFY(!w.Running());
        // Taken when the window has finished with the run. Comparing it again after the threads
        // have ended shows whether one of them still added a line.
        log = w.LogLines();
    } else if (how == "close") {
        w.close();
        QVERIFY(!w.isVisible() && !w.Running());
        log = w.LogLines();
    } else {
        // From here on `w` refers to a destroyed window, so the checks below go through form_,
        // which is null in this row.
        form_.reset();
    }
    // The server goes away, the driver gives up and the threads end: nothing reaches the
    // window any more.
    responder.reset();
    // Given-up threads cannot be stopped from outside; they end when the driver call returns.
    // Losing the responder makes that happen, and the long limit leaves the driver time to notice.
    QTRY_VERIFY_WITH_TIMEOUT(DetachedThreadsRunning() == 0, 60000);
    // Delivers whatever the threads posted before they ended. A late result that still found its
    // way to the window would change the log or the tree now, before they are compared.
    QCoreApplication::processEvents();
    if (form_) {
        QCOMPARE(form_->LogLines(), log);
        QCOMPARE(TreeOf(*form_->TreeModel()), tree);
    }
    QVERIFY2(errors_.isEmpty() && messages_.isEmpty(), qPrintable(errors_.join('\n')));
}

// Runs once with the check box off and once with it on. The files land in a fixed folder of the
// program and not in a temporary one, so they are removed both before and after.
void SQLBaseFormTest::streamDump() {
    TfrmSQLBase& w = *form_;
    const QString folder = TfrmSQLBase::DumpFolder();
    QVERIFY(!folder.isEmpty());
    const QString metadata = folder + "/" + kMetadataDumpName;
    const QString dbnames = folder + "/" + kDBNamesDumpName;
    // Files left by an earlier run of the tests would make the check that nothing is written with
    // the box off fail for no reason.
    QFile::remove(metadata);
    QFile::remove(dbnames);

    TDumpFolder demo(DemoValues());
    TDumpFilesSource off = demo.Source();
    w.RunWith(off);
    QVERIFY(!QFile::exists(metadata) && !QFile::exists(dbnames));

    w.cbExtractStreams->setChecked(true);
    TDumpFilesSource on = demo.Source();
    w.RunWith(on);
    // The dump holds the values as the source gave them, so the config value is still compressed.
    // Files of this kind are what TDumpFilesSource reads back.
    QCOMPARE(ReadFile(metadata), DemoValues().Config);
    QCOMPARE(ReadFile(dbnames), DemoValues().DBNames);
    // On Unix, Qt reports the current user's rights next to the owner's, so those two bits are
    // masked out first. What is left must be reading and writing by the owner alone, with nothing
    // for the group or for others.
    for (const QString& path : {metadata, dbnames})
        QCOMPARE(QFile::permissions(path) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    const QStringList log = w.LogLines();
    // Each path has to be named in the log exactly once, so the user learns where the files went.
    QVERIFY(log.filter(metadata).size() == 1 && log.filter(dbnames).size() == 1);
    QFile::remove(metadata);
    QFile::remove(dbnames);
}

void SQLBaseFormTest::savesTheScript() {
    TfrmSQLBase& w = *form_;
    QTemporaryDir dir;
    w.reScript->setPlainText(QStringLiteral("create view Товары as select 1"));
    // The driver works on Qt's own dialog. A native one belongs to the system, and selecting a
    // file and accepting from code would not complete it.
    w.SaveDialog->setOption(QFileDialog::DontUseNativeDialog);
    // `gone`: the folder of the file is removed once the file is chosen.
    const auto save = [&](const QString& path, bool gone) {
        // Made before the click, because the click does not return until the dialog is closed: the
        // driver has to be waiting already to act from within the dialog's own event loop.
        TDialogDriver driver([&](QDialog& dialog) {
            QCOMPARE(&dialog, w.SaveDialog);
            w.SaveDialog->selectFile(path);
            dialog.accept();
            // The order matters: the folder has to be there while the file is chosen, and has to
            // be gone by the time the window writes, after the dialog has closed.
            if (gone) QDir(QFileInfo(path).path()).removeRecursively();
        });
        w.btnSave->click();
        QVERIFY(driver.Shown());
    };
    const QString path = dir.filePath("script.txt");
    save(path, false);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const TBytes saved = ReadFile(path);
    // The script has a Cyrillic name in it, so reading the bytes as UTF-8 and getting the same
    // text back also settles the encoding of the file.
    QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(saved.data()),
                               static_cast<qsizetype>(saved.size())),
             QStringLiteral("create view Товары as select 1"));

    // A file that cannot be written is named in the error box.
    QVERIFY(QDir(dir.path()).mkdir("gone"));
    const QString lost = dir.filePath("gone/script.txt");
    save(lost, true);
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].startsWith("Не удалось записать файл " + lost + ": "),
             qPrintable(errors_[0]));
}

void SQLBaseFormTest::viewsAndExportWithoutAServer() {
    TfrmSQLBase& w = *form_;
    TDumpFolder folder(DemoValues());
    TDumpFilesSource source = folder.Source();
    // A run over dump files has no server to tell the dialect, so the kind chosen in the box
    // decides it. It is set before the run, and the script is then compared with the one built for
    // PostgreSQL.
    w.GroupBox1->cmbServerKind->setCurrentIndex(1);
    w.RunWith(source);
    w.btnCreateView->click();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    // No server behind the run: the standard layout, in the dialect of the kind chosen.
    const TDBMapping& mapping = *w.Run().Mapping();
    // Under the line that names the tree's source.
    QVERIFY(w.reScript->toPlainText().startsWith(QStringLiteral("-- Источник: ")));
    // section from index 1 drops the first line, the one that names the source and the time of
    // reading. That line changes from run to run, while everything below it must equal the core's
    // script.
    QCOMPARE(w.reScript->toPlainText().section(QLatin1Char('\n'), 1),
             U(BuildViewScript(mapping, TServerKind::PostgreSQL).Text));
    QVERIFY(w.PageControl1->isTabVisible(w.PageControl1->indexOf(w.TabScript)));
    QCOMPARE(w.PageControl1->currentWidget(), w.TabScript);

    QTemporaryDir dir;
    const QString path = dir.filePath("mapping.csv");
    w.ExportDialog->setOption(QFileDialog::DontUseNativeDialog);
    TDialogDriver driver([&](QDialog& dialog) {
        QCOMPARE(&dialog, w.ExportDialog);
        w.ExportDialog->selectFile(path);
        dialog.accept();
    });
    w.btnExport->click();
    QVERIFY(driver.Shown());
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const std::string csv = MappingCsv(mapping);
    // After a successful run the file is the core's CSV byte for byte. Only an export made from
    // the tree of an earlier run gets an extra line, as failedRunNamesTheTreeShown checks.
    QCOMPARE(ReadFile(path), TBytes(csv.begin(), csv.end()));
    const QString written = QStringLiteral("Соответствие имен записано в файл: ") + path;
    QCOMPARE(LogTexts(w).filter(written).size(), 1);

    // A file that cannot be written (its folder went away once it was chosen): the error box,
    // and the log says nothing was written.
    QVERIFY(QDir(dir.path()).mkdir("gone"));
    const QString lost = dir.filePath("gone/mapping.csv");
    TDialogDriver failing([&](QDialog& dialog) {
        w.ExportDialog->selectFile(lost);
        dialog.accept();
        QDir(dir.filePath("gone")).removeRecursively();
    });
    w.btnExport->click();
    QVERIFY(failing.Shown());
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].startsWith("Не удалось записать файл " + lost + ": "),
             qPrintable(errors_[0]));
    // Still one, the line of the first export. A second one would claim a file that was not
    // written.
    QVERIFY(LogTexts(w).filter(QStringLiteral("Соответствие имен записано")).size() == 1);
}

// A run that cannot connect leaves the earlier tree, and everything says whose it is.
void SQLBaseFormTest::failedRunNamesTheTreeShown() {
    TfrmSQLBase& w = *form_;
    QVERIFY(w.lblTreeSource->isHidden() && !w.TreeSource());
    // The run below reads dump files, but the window names the source of a tree by what the boxes
    // say at the time of the run. That makes it possible to play two servers without having any.
    w.GroupBox1->EditServer->setText("srv1");
    w.GroupBox1->EditBaseName->setText(QStringLiteral("первая"));
    TDumpFolder demo(DemoValues());
    TDumpFilesSource first = demo.Source();
    w.RunWith(first);
    QCOMPARE(w.PageControl1->currentWidget(), w.TabTree);
    QVERIFY(!w.LastRunFailed() && w.lblTreeSource->isVisible());
    // Stops before the time of reading, which differs from run to run; this is why the checks that
    // use it compare only beginnings.
    const QString source = QStringLiteral("сервер srv1, база первая, прочитано ");
    QVERIFY2(w.lblTreeSource->text().startsWith(QStringLiteral("Дерево: ") + source),
             qPrintable(w.lblTreeSource->text()));
    const QString tree = TreeOf(*w.TreeModel());

    w.GroupBox1->EditServer->setText("srv2");
    w.GroupBox1->EditBaseName->setText(QStringLiteral("вторая"));
    TFakeServer refusing(TFakeServer::Refuses, {});
    // The boxes now say srv2, but the refused run brings no tree of its own. The label, the script
    // and the export must therefore go on naming srv1 and its database.
    w.RunWith(refusing);
    QVERIFY(errors_.isEmpty());
    QCOMPARE(TreeOf(*w.TreeModel()), tree);
    QVERIFY(w.LastRunFailed());
    // A failed run brings the log to the front, where the reason stands, instead of the tree page
    // a successful one ends on.
    QCOMPARE(w.PageControl1->currentWidget(), w.TabLog);
    // The failure line, and that one only, carries the error icon.
    QStringList marked;
    for (const TLogLine& line : w.LogRecords())
        if (line.Icon == IconError) marked << U(line.Text);
    QCOMPARE(marked.size(), 1);
    QVERIFY2(marked[0].contains(QStringLiteral("\t Не удалось соединиться с сервером: connection "
                                               "refused")),
             qPrintable(marked[0]));
    // One record for each line shown, so the icons of the records can be matched with the lines by
    // position.
    QCOMPARE(w.LogRecords().size(), std::size_t(w.LogLines().size()));
    QVERIFY2(w.lblTreeSource->text().startsWith(
                 QStringLiteral("Последняя обработка не удалась; показано дерево: ") + source),
             qPrintable(w.lblTreeSource->text()));
    // The mapping of the earlier run is still there, so exporting it remains possible; the results
    // only have to say which run they come from.
    QVERIFY(w.btnExport->isEnabled() && w.btnCreateView->isEnabled());

    // The views script and the CSV export made from it name the same source first.
    w.btnCreateView->click();
    QVERIFY2(w.reScript->toPlainText().startsWith(QStringLiteral("-- Источник: ") + source),
             qPrintable(w.reScript->toPlainText().left(200)));
    QTemporaryDir dir;
    w.ExportDialog->setOption(QFileDialog::DontUseNativeDialog);
    // Exports through the button and the dialog and gives back the bytes of the file. If no file
    // came of it the result is empty, and the check for the byte order mark fails.
    const auto exported = [&](const QString& name) {
        const QString path = dir.filePath(name);
        TDialogDriver driver([&](QDialog& dialog) {
            w.ExportDialog->selectFile(path);
            dialog.accept();
        });
        w.btnExport->click();
        return ReadFile(path);
    };
    const TBytes csv = exported("stale.csv");
    const std::string plain = MappingCsv(*w.Run().Mapping());
    const std::string bom = "\xEF\xBB\xBF";
    const std::string text(csv.begin(), csv.end());
    QVERIFY(text.rfind(bom, 0) == 0);
    // The file starts with the three bytes of the mark, then the added line up to the first
    // "\r\n". substr(3, lineEnd - 3) is that line without the mark.
    const std::size_t lineEnd = text.find("\r\n");
    QVERIFY2(QString::fromStdString(text.substr(3, lineEnd - 3))
                 .startsWith(QStringLiteral("# Дерево прежней обработки: ") + source),
             text.substr(0, 200).c_str());
    // Past the added line and its two end bytes, the rest must be the ordinary CSV. The ordinary
    // one carries a mark of its own at the start, which has to be left out of the comparison.
    QCOMPARE(text.substr(lineEnd + 2), plain.substr(bom.size()));

    // The log saved as RTF keeps the icon of the failure line.
    const QString rtfPath = dir.filePath("log.rtf");
    w.SaveLogAsRtf(rtfPath);
    const TBytes rtf = ReadFile(rtfPath);
    const std::string expected = LogToRtf(w.LogRecords());
    QCOMPARE(std::string(rtf.begin(), rtf.end()), expected);
    // The file was compared with LogToRtf's own output, which would also match if both lacked the
    // picture. Finding the icon's picture group in it closes that gap.
    QVERIFY(expected.find(DibPictureGroup(MessageImage(IconError))) != std::string::npos);
    QCOMPARE(w.Memo1->contextMenuPolicy(), Qt::CustomContextMenu);

    // A run that succeeds again is the one named.
    TDumpFilesSource again = demo.Source();
    // The boxes have said srv2 since the refused run, so this tree is the first to be named after
    // that server.
    w.RunWith(again);
    QVERIFY(!w.LastRunFailed());
    QVERIFY(w.lblTreeSource->text().startsWith(
        QStringLiteral("Дерево: сервер srv2, база вторая, прочитано ")));
    QCOMPARE(w.PageControl1->currentWidget(), w.TabTree);
}

// Collects the results that hang on a tree, the views script and the translated query, and then
// lets a run over the small configuration replace it. Nothing derived from the demo may stay on
// show.
void SQLBaseFormTest::successfulRunReplacesEveryResult() {
    TfrmSQLBase& w = *form_;
    TDumpFolder demo(DemoValues());
    TDumpFolder small(SmallValues());
    TDumpFilesSource first = demo.Source();
    w.RunWith(first);
    w.btnCreateView->click();
    // Hiding a page does not move the others, so the index stays valid for the checks after the
    // second run.
    const int script = w.PageControl1->indexOf(w.TabScript);
    QVERIFY(w.PageControl1->isTabVisible(script));
    QVERIFY(w.reScript->toPlainText().contains(QStringLiteral("Контрагенты")));
    w.reQuery->setPlainText(QStringLiteral("_Reference1"));
    const QString firstAnswer = w.lblQueryObject->text();

    TDumpFilesSource second = small.Source();
    w.RunWith(second);
    QVERIFY(errors_.isEmpty());
    // The script of the earlier tree is gone, and its page with it; the query is translated
    // anew by the new tree.
    QVERIFY(w.reScript->toPlainText().isEmpty());
    QVERIFY(!w.PageControl1->isTabVisible(script));
    // Nothing was typed since the first run: the window has to translate the text again by itself,
    // using the new mapping.
    QCOMPARE(w.reTranslated->toPlainText(),
             QString::fromStdString(
                 TranslateQuery("_Reference1", *w.Run().Mapping(), TServerKind::MSSQL, true)));
    // Normally the answer has to change with the tree. If the first one was empty there is nothing
    // to tell apart, so that case passes.
    QVERIFY(w.lblQueryObject->text() != firstAnswer || firstAnswer.isEmpty());
    // The script page was emptied, not blocked: asked for again, the script is made from the new
    // mapping.
    w.btnCreateView->click();
    QVERIFY(!w.reScript->toPlainText().contains(QStringLiteral("Контрагенты")));
    QVERIFY(w.reScript->toPlainText().contains(QStringLiteral("Единственный")));
}

// The first two columns are what stands in the boxes, the other three what the window must then
// say of the infobase. The record set beforehand is the one of TradeRecord in each row.
void SQLBaseFormTest::recordFollowsTheBoxes_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("id");
    QTest::newRow("as the list filled them") << "srv"
                                             << "trade" << QStringLiteral("Торговля") << "trade"
                                             << "0f1e2d3c";
    // Empty boxes say nothing against the record, so its name, location and ID all hold.
    QTest::newRow("boxes left empty") << ""
                                      << "" << QStringLiteral("Торговля") << "trade"
                                      << "0f1e2d3c";
    // Another database is not the infobase of the record: its name takes the place of both name
    // and location, and the ID is dropped instead of being shown for the wrong infobase.
    QTest::newRow("another database") << "srv" << QStringLiteral("склад") << QStringLiteral("склад")
                                      << QStringLiteral("склад") << "";
    // The database is still called "trade", but on another server it is another one. So the
    // record's "Торговля" gives way to the plain database name, and the ID goes as well.
    QTest::newRow("another server") << "srv2"
                                    << "trade"
                                    << "trade"
                                    << "trade"
                                    << "";
}

void SQLBaseFormTest::recordFollowsTheBoxes() {
    QFETCH(QString, server);
    QFETCH(QString, database);
    QFETCH(QString, name);
    QFETCH(QString, location);
    QFETCH(QString, id);
    TfrmSQLBase& w = *form_;
    const TBaseInfo info = TradeRecord();
    w.SetBaseInfo(info);
    w.GroupBox1->EditServer->setText(server);
    w.GroupBox1->EditBaseName->setText(database);
    // The labels follow the boxes as they change, before any run. The log and the caption of the
    // top node then have to agree with them.
    QCOMPARE(w.LBaseName->text(), name);
    QCOMPARE(w.LBaseDestination->text(), location);
    TDumpFolder demo(DemoValues());
    TDumpFilesSource source = demo.Source();
    w.RunWith(source);
    // Positions 1 to 3 of the log, right after the line that announces the start.
    QCOMPARE(LogTexts(w).mid(1, 3),
             (QStringList{"Имя базы: " + name, "Размещение базы: " + location, "ID базы: " + id}));
    QCOMPARE(w.TreeModel()->index(0, 0).data().toString(), "Метаданные: " + name);
}

void SQLBaseFormTest::queryPageTranslatesAsTyped() {
    TfrmSQLBase& w = *form_;
    // Before a run the text stands as typed, and the page says why.
    w.reQuery->setPlainText(QStringLiteral("select 1"));
    QCOMPARE(w.reTranslated->toPlainText(), QStringLiteral("select 1"));
    QCOMPARE(w.lblQueryObject->text(),
             QStringLiteral("Нет дерева метаданных: выполните обработку"));

    TDumpFolder demo(DemoValues());
    TDumpFilesSource source = demo.Source();
    w.RunWith(source);
    // A reference into the run the window holds now. The next run replaces that run's mapping, so
    // neither this nor `attribute` may be used after it.
    const TDBMapping& mapping = *w.Run().Mapping();
    const TMappedObject* attribute = nullptr;
    // Takes the first catalog attribute that is linked to the configuration, as the test needs a
    // table and a field whose readable names are known. The names are thus found and not written
    // into the test.
    for (const TMappedObject& object : mapping.Objects())
        if (object.Linked && object.Kind == TMapKind::CatalogAttribute && !attribute)
            attribute = &object;
    QVERIFY(attribute);
    const QString table = U(attribute->Table);
    const QString field = U(attribute->Field);
    // The field stands in the query as a column, with an alias in front, and once more in the
    // comment at the end; another name of the same form stands inside a string literal. So one
    // text covers both what is a name and what only looks like one.
    const QString query = "SELECT T1." + field + " FROM dbo." + table + " T1 WHERE T1." + field +
                          " = N'_Fld1' -- " + field;
    // Typed one character at a time, translated at every one.
    w.reQuery->clear();
    QTest::keyClicks(w.reQuery, query);
    // The expected text comes from the core's translation of the whole query. The page must arrive
    // at the same result after the last key, however it treated the unfinished texts in between.
    const auto translated = [&](TServerKind kind) {
        return QString::fromStdString(TranslateQuery(query.toStdString(), mapping, kind, true));
    };
    QCOMPARE(w.reTranslated->toPlainText(), translated(TServerKind::MSSQL));
    // Square brackets are the way SQL Server quotes names, and a readable name needs quoting.
    // Checked by itself, since the comparison above would also pass if the core stopped
    // translating.
    QVERIFY(w.reTranslated->toPlainText().contains(
        "[" + U(mapping.FindByDBName(attribute->Table)->FullName) + "]"));
    // The answer about a single object belongs to a text that is one name and nothing else, so it
    // is hidden for a whole query.
    QVERIFY(w.lblQueryObject->isHidden());
    w.btnCopyQuery->click();
    QCOMPARE(QApplication::clipboard()->text(), w.reTranslated->toPlainText());

    // A name alone: its object, and a link that selects it in the tree.
    const struct {
        QString typed;
        QString name; // what it names; empty for a name the tree does not know
    } names[] = {{field, field},
                 {"[" + field + "]", field},
                 {"\"" + table.toLower() + "\"", table},
                 {" " + table + "\n", table},
                 {"_Fld999999", ""}};
    // The same name bare, in brackets, in double quotes and lower case, and with blanks around it:
    // each form must lead to the same object. The last entry looks like a field's name but is
    // unknown to the tree, and the page has to say so.
    for (const auto& name : names) {
        w.reQuery->setPlainText(name.typed);
        QVERIFY2(!w.lblQueryObject->isHidden(), qPrintable(name.typed));
        const QString answer = w.lblQueryObject->text();
        if (name.name.isEmpty()) {
            QVERIFY2(answer.contains(QStringLiteral("нет такого имени")), qPrintable(answer));
            continue;
        }
        QVERIFY2(answer.contains(QStringLiteral("показать в дереве")), qPrintable(answer));
        // The link's target is read from the label's HTML and passed back through the label's own
        // signal, as a click on it would do. The test thus does not depend on how the target is
        // written.
        const QRegularExpressionMatch link =
            QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).match(answer);
        QVERIFY(link.hasMatch());
        // Brings the query page to the front first, so that the tree page found afterwards is the
        // effect of the link.
        w.PageControl1->setCurrentWidget(w.TabQuery);
        w.lblQueryObject->linkActivated(link.captured(1));
        QCOMPARE(w.PageControl1->currentWidget(), w.TabTree);
        // The model keeps the address of the tree node in each index, so the selected row leads
        // straight to the node and its record.
        const auto* node = static_cast<const TDisplayNode*>(w.tv->currentIndex().internalPointer());
        QVERIFY(node && node->Info());
        const TMappedObject* found = mapping.FindByDBName(W(name.name));
        QVERIFY(found);
        // The node and the mapped object are matched by identifier, without regard to the case of
        // its letters. The caption would not do, as different objects may bear the same one.
        QVERIFY(SameAsciiNoCase(node->Info()->Guid, found->Guid));
        // The label shows HTML, so the full name has to appear in its escaped form.
        QVERIFY2(answer.contains(U(found->FullName).toHtmlEscaped()), qPrintable(answer));
    }
    QVERIFY(errors_.isEmpty());

    // Saved as translated.
    w.reQuery->setPlainText(query);
    QTemporaryDir dir;
    const QString path = dir.filePath("query.sql");
    w.QuerySaveDialog->setOption(QFileDialog::DontUseNativeDialog);
    TDialogDriver driver([&](QDialog& dialog) {
        w.QuerySaveDialog->selectFile(path);
        dialog.accept();
    });
    w.btnSaveQuery->click();
    QVERIFY(driver.Shown());
    const TBytes saved = ReadFile(path);
    QCOMPARE(QString::fromUtf8(reinterpret_cast<const char*>(saved.data()),
                               static_cast<qsizetype>(saved.size())),
             translated(TServerKind::MSSQL));

    // A tree read from PostgreSQL quotes its way (the run replaces the mapping above).
    w.GroupBox1->cmbServerKind->setCurrentIndex(1);
    TDumpFilesSource again = demo.Source();
    w.RunWith(again);
    // The query was not typed again: the run makes the page translate it anew, and the kind chosen
    // at the time decides the quoting. `mapping` is not used here, as it belonged to the run just
    // replaced.
    QCOMPARE(w.reTranslated->toPlainText(),
             QString::fromStdString(TranslateQuery(query.toStdString(), *w.Run().Mapping(),
                                                   TServerKind::PostgreSQL, true)));
    QVERIFY(w.reTranslated->toPlainText().contains('"'));
    QVERIFY(w.lblQueryDialect->text().contains(QStringLiteral("PostgreSQL")));
}

void SQLBaseFormTest::windowsAuthenticationOnlyForSqlServer() {
    TConnectionGroup& g = *form_->GroupBox1;
    // Checked while SQL Server is still chosen, so the switch to PostgreSQL has something to undo.
    g.cbUseTrustedConnection->setChecked(true);
    g.EditSQLuser->setText("u");
    g.cmbServerKind->setCurrentIndex(1);
    // Disabling the box is not enough: left checked, it would still be read as a wish for Windows
    // authentication, and the user name would be missing from the string.
    QVERIFY(!g.cbUseTrustedConnection->isEnabled() && !g.cbUseTrustedConnection->isChecked());
    QVERIFY(!g.ConnectionSettings().Trusted);
    QVERIFY2(g.EditConnectionStr->text().contains("UID=u"),
             qPrintable(g.EditConnectionStr->text()));
    // Settings that ask for it on PostgreSQL do not get it.
    TConnectionSettings settings = g.ConnectionSettings();
    settings.Trusted = true;
    g.SetConnectionSettings(settings);
    QVERIFY(!g.cbUseTrustedConnection->isChecked() && !g.ConnectionSettings().Trusted);
    g.cmbServerKind->setCurrentIndex(0);
    QVERIFY(g.cbUseTrustedConnection->isEnabled());
    // Going back to SQL Server enables the box but does not bring its check back, so this click
    // switches it on, as the string then shows.
    g.cbUseTrustedConnection->click();
    QVERIFY(g.EditConnectionStr->text().contains("Integrated Security=SSPI"));
}

// For PostgreSQL the picker offers libpq's services, and one fills what it names; nothing of
// freetds.conf.
void SQLBaseFormTest::postgreSQLPickerOffersServices() {
    QTemporaryDir dir;
    const QString file = dir.filePath("services.conf");
    QFile conf(file);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // One service with host, port, database and user, and one with no keys at all, which must be
    // listed just the same.
    conf.write("[trade]\nhost=db1\nport=5433\ndbname=trade_db\nuser=ivan\n[bare]\n");
    conf.close();
    struct TRestore {
        // Runs on every way out of the function, including the return inside a failed QVERIFY, so
        // the variables do not reach the tests that follow.
        ~TRestore() {
            qunsetenv("PGSERVICEFILE");
            qunsetenv("PGSYSCONFDIR");
        }
    } restore;
    // libpq takes the user's service file from the first variable and the folder of the
    // system-wide one from the second. Pointing the second at a folder that does not exist keeps
    // the services of the machine out of the list.
    qputenv("PGSERVICEFILE", QFile::encodeName(file));
    qputenv("PGSYSCONFDIR", QFile::encodeName(dir.filePath("none")));
    TfrmSQLBase& w = *form_;
    w.GroupBox1->cmbServerKind->setCurrentIndex(1);
    QStringList listed;
    TDialogDriver driver([&](QDialog& dialog) {
        auto& picker = dynamic_cast<TSearchSQLServerForm&>(dialog);
        listed = Entries(*picker.lbServers);
        // An entry carries a remark in brackets after the service's name, hence the match by its
        // beginning.
        const auto found =
            picker.lbServers->findItems(QStringLiteral("trade"), Qt::MatchStartsWith);
        if (!found.isEmpty()) picker.lbServers->setCurrentItem(found[0]);
        picker.btnOk->click();
    });
    w.GroupBox1->btnSelectServer->click();
    QVERIFY(driver.Shown());
    const QStringList services{QStringLiteral("trade (служба pg_service.conf)"),
                               QStringLiteral("bare (служба pg_service.conf)")};
    // Only the last two entries are compared, in the order of the file, as the picker may list
    // other servers ahead of the services.
    QCOMPARE(listed.mid(listed.size() - 2), services);
    // Names that begin with egServer are the samples in the freetds.conf that FreeTDS installs.
    // Finding one here would mean that servers meant for SQL Server got into the list for
    // PostgreSQL.
    for (const QString& entry : listed)
        QVERIFY2(!entry.startsWith("egServer"), qPrintable(entry));
    // Host and port of the service are joined with a colon, so db1 and 5433 become "db1:5433" in
    // the one box there is for both.
    QCOMPARE(w.GroupBox1->EditServer->text(), QStringLiteral("db1:5433"));
    QCOMPARE(w.GroupBox1->EditBaseName->text(), QStringLiteral("trade_db"));
    QCOMPARE(w.GroupBox1->EditSQLuser->text(), QStringLiteral("ivan"));
    QVERIFY(errors_.isEmpty());
}

void SQLBaseFormTest::serverPicker() {
    // Server names come to the picker as Windows-1251 and are shown decoded; the Cyrillic one with
    // an instance name checks this.
    TSearchSQLServerForm picker({"alpha", W(QStringLiteral("бета\\SQL"))}, form_.get());
    QCOMPARE(picker.windowTitle(), QStringLiteral("Выбор SQL сервера"));
    QCOMPARE(picker.size(), QSize(276, 183));
    QCOMPARE(picker.Panel1->height(), 41);
    QCOMPARE(picker.btnOk->text(), QStringLiteral("Применить"));
    QCOMPARE(picker.btnCancel->text(), QStringLiteral("Отмена"));
    QVERIFY(!picker.btnOk->icon().isNull() && !picker.btnCancel->icon().isNull());
    QCOMPARE(Entries(*picker.lbServers), (QStringList{"alpha", QStringLiteral("бета\\SQL")}));
    // The first entry is selected from the start, so accepting the picker without touching the
    // list already gives a server.
    QCOMPARE(picker.SelectedServer(), QStringLiteral("alpha"));

    // A double-click chooses the entry, like "Применить".
    TDialogDriver driver([&](QDialog&) {
        QListWidgetItem* item = picker.lbServers->item(1);
        picker.lbServers->setCurrentItem(item);
        // The signal is sent by hand in place of a mouse. It has to happen from within exec(),
        // which returns only when the dialog is accepted.
        emit picker.lbServers->itemDoubleClicked(item);
    });
    QCOMPARE(picker.exec(), int(QDialog::Accepted));
    QCOMPARE(picker.SelectedServer(), QStringLiteral("бета\\SQL"));

    TSearchSQLServerForm empty(std::vector<std::string>{}, form_.get());
    // With no entries there is no current item, and the answer has to be an empty string.
    QCOMPARE(empty.SelectedServer(), QString());
}

void SQLBaseFormTest::serverButtonFillsTheServer() {
    TfrmSQLBase& w = *form_;
    w.GroupBox1->EditServer->setText("before");
    const QString before = w.GroupBox1->EditConnectionStr->text();
    // Opens the picker with the button, chooses the entry added here and leaves by the button
    // asked for.
    const auto choose = [&](bool ok) {
        TDialogDriver driver([&](QDialog& dialog) {
            auto& picker = dynamic_cast<TSearchSQLServerForm&>(dialog);
            QCOMPARE(picker.windowTitle(), QStringLiteral("Выбор SQL сервера"));
            // Which servers a machine lists is not known to the test, so it adds one of its own at
            // the end and selects that.
            picker.lbServers->addItem("chosen,1433");
            picker.lbServers->setCurrentRow(picker.lbServers->count() - 1);
            (ok ? picker.btnOk : picker.btnCancel)->click();
        });
        w.GroupBox1->btnSelectServer->click();
        QVERIFY(driver.Shown());
    };
    // Cancelled first, with an entry selected all the same: neither the server box nor the string
    // may change. Only then is the same choice accepted.
    choose(false);
    QCOMPARE(w.GroupBox1->EditServer->text(), QStringLiteral("before"));
    QCOMPARE(w.GroupBox1->EditConnectionStr->text(), before);
    choose(true);
    QCOMPARE(w.GroupBox1->EditServer->text(), QStringLiteral("chosen,1433"));
    QVERIFY(w.GroupBox1->EditConnectionStr->text().endsWith("Data Source=chosen,1433"));
    QVERIFY(errors_.isEmpty());
}

void SQLBaseFormTest::baseButtonChecksTheLogin_data() {
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");
    QTest::newRow("no user") << false << ""
                             << "pw" << QStringLiteral("Не задано имя sql пользователя!");
    // With both missing a single error is expected, the one about the user: the user name is
    // looked at first and the check stops there.
    QTest::newRow("no user, no password")
        << false << ""
        << "" << QStringLiteral("Не задано имя sql пользователя!");
    QTest::newRow("no password") << false << "sa"
                                 << "" << QStringLiteral("Не задан пароль sql пользователя!");
    QTest::newRow("login") << false << "sa"
                           << "pw" << QString();
    // Windows authentication needs neither a name nor a password, so the empty boxes are no error
    // and the picker goes on to connect.
    QTest::newRow("Windows authentication, nothing typed") << true << ""
                                                           << "" << QString();
}

void SQLBaseFormTest::baseButtonChecksTheLogin() {
    QFETCH(bool, trusted);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, error);
    TfrmSQLBase& w = *form_;
    // Stands in for the real source, so no server is needed. It keeps the string it was called
    // with and gives back a server that refuses.
    TSearchSQLBaseForm::SetSourceFactory([this](const std::string& odbc) {
        connectedWith_.push_back(odbc);
        return std::make_unique<TFakeServer>(TFakeServer::Refuses, std::vector<std::string>{});
    });
    w.GroupBox1->EditServer->setText("srv");
    w.GroupBox1->EditSQLuser->setText(user);
    w.GroupBox1->EditPassword->setText(password);
    w.GroupBox1->cbUseTrustedConnection->setChecked(trusted);
    // Closes the picker if it opens. If the login check stops the button earlier, the driver is
    // never called and Shown() stays false, which the test uses to tell the two apart.
    TDialogDriver driver([](QDialog& dialog) { dialog.reject(); });
    w.GroupBox1->btnSelectBase->click();
    QCOMPARE(errors_, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(driver.Shown(), error.isEmpty());
    // One source for a complete login and none for an incomplete one: the check has to come before
    // any attempt to connect.
    QCOMPARE(connectedWith_.size(), std::size_t(error.isEmpty() ? 1 : 0));
    // A server that refuses: the message, then the picker with an empty list.
    QCOMPARE(messages_, error.isEmpty()
                            ? QStringList{QStringLiteral(
                                  "Не удалось соединиться с сервером. Проверьте параметры")}
                            : QStringList());
}

// `choice` is the row to select, with -1 for the cancel button. `catalog` is the database the
// listing connects to, and `chosen` is what the name box holds afterwards, "before" being its old
// text.
void SQLBaseFormTest::basePicker_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QString>("chosen");
    const int lists = TFakeServer::Lists;
    // Row 1 of the list is "Зарплата (монопольно)". The marker tells that the database is in
    // single-user mode and is no part of its name, so the box gets "Зарплата".
    QTest::newRow("single-user entry loses its marker")
        << 0 << lists << 1 << "master" << QStringLiteral("Зарплата");
    QTest::newRow("plain entry") << 0 << lists << 0 << "master" << QStringLiteral("Торговля");
    // The apostrophe belongs to the name and must arrive in the box and in the string as it is.
    QTest::newRow("PostgreSQL catalog") << 1 << lists << 2 << "postgres"
                                        << "o'brien";
    QTest::newRow("cancelled") << 0 << lists << -1 << "master"
                               << "before";
    // The choice is not used in this row, as the dialog does not open.
    QTest::newRow("listing fails") << 0 << int(TFakeServer::FailsToList) << 0 << "master"
                                   << "before";
}

void SQLBaseFormTest::basePicker() {
    QFETCH(int, kind);
    QFETCH(int, mode);
    QFETCH(int, choice);
    QFETCH(QString, catalog);
    QFETCH(QString, chosen);
    TfrmSQLBase& w = *form_;
    const std::vector<std::string> names{W(QStringLiteral("Торговля")),
                                         W(QStringLiteral("Зарплата (монопольно)")), "o'brien"};
    // Captures the row's values by reference, which holds as long as this function runs; cleanup
    // takes the factory away afterwards.
    TSearchSQLBaseForm::SetSourceFactory([&](const std::string& odbc) {
        connectedWith_.push_back(odbc);
        return std::make_unique<TFakeServer>(TFakeServer::TMode(mode), names);
    });
    w.GroupBox1->cmbServerKind->setCurrentIndex(kind);
    w.GroupBox1->EditServer->setText("srv");
    w.GroupBox1->EditBaseName->setText("before");
    w.GroupBox1->EditSQLuser->setText(QStringLiteral("пользователь"));
    w.GroupBox1->EditPassword->setText("pw");
    QStringList listed;
    TDialogDriver driver([&](QDialog& dialog) {
        auto& picker = dynamic_cast<TSearchSQLBaseForm&>(dialog);
        listed = Entries(*picker.lbServers);
        QCOMPARE(picker.windowTitle(), QStringLiteral("Выбор SQL базы"));
        QCOMPARE(picker.size(), QSize(276, 237));
        // Like the server picker, this one starts with its first entry selected.
        QCOMPARE(picker.SelectedBase(), listed.value(0));
        if (choice < 0) {
            picker.btnCancel->click();
            return;
        }
        picker.lbServers->setCurrentRow(choice);
        picker.btnOk->click();
    });
    w.GroupBox1->btnSelectBase->click();

    QCOMPARE(connectedWith_.size(), std::size_t(1));
    const QString odbc = QString::fromStdString(connectedWith_[0]); // a driver's string: UTF-8
    // The list has to be read through a database that is sure to exist, not through the one in the
    // box, which may be misspelled or not chosen yet. So "before" must not occur in the string.
    QVERIFY2(odbc.contains(catalog) && !odbc.contains("before"), qPrintable(odbc));
    QVERIFY2(odbc.contains(QStringLiteral("пользователь")), qPrintable(odbc));
    QCOMPARE(w.GroupBox1->EditBaseName->text(), chosen);
    // The failure is that of the listing statement after a good connection: it goes to the error
    // box, the picker does not open, and the name box keeps its text.
    if (mode == TFakeServer::FailsToList) {
        QVERIFY(!driver.Shown());
        QCOMPARE(errors_, QStringList{QStringLiteral("relation \"sysdatabases\" does not exist.")});
        return;
    }
    QVERIFY(driver.Shown());
    QCOMPARE(listed, (QStringList{QStringLiteral("Торговля"),
                                  QStringLiteral("Зарплата (монопольно)"), "o'brien"}));
    QVERIFY(errors_.isEmpty() && messages_.isEmpty());
    // Setting the box has to rebuild the string, so the chosen name appears there too.
    if (choice >= 0) QVERIFY(w.GroupBox1->EditConnectionStr->text().contains(chosen));
}

void SQLBaseFormTest::runOnPostgreSQL() {
    REQUIRE_PG_SERVER(server);
    const std::string database = "mirovar_ui_demo";
    // Puts into a real database the very values the dump folder below holds. Log and tree can
    // therefore be expected to equal those of the core's run over the files.
    server->CreateInfobase(database, TInfobaseRows{DemoValues().Config, DemoValues().DBNames});
    TDumpFolder demo(DemoValues());
    TDumpFilesSource forCore = demo.Source();
    const TCoreResult expected = CoreResultOf(forCore);

    TfrmSQLBase& w = *form_;
    w.GroupBox1->SetConnectionSettings(server->Settings(database));
    PROCESS_AND_WAIT(w);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(messages_.isEmpty());
    const QStringList log = WithoutElapsed(LogTexts(w));
    // The log does not say what kind of source it was read from, so it matches the run over the
    // dump files line for line, elapsed time apart.
    QCOMPARE(log, WithoutElapsed(expected.Log));
    QCOMPARE(log.mid(4, kReading.size()), kReading);
    QCOMPARE(TreeOf(*w.TreeModel()), expected.Tree);
    QVERIFY(w.btnExport->isEnabled() && w.btnCreateView->isEnabled());
    // Idle again: "Обработка" back, "Отмена" gone, the bar no longer busy.
    QVERIFY(w.btnProcess->isEnabled() && !w.btnCancel->isVisible());
    QCOMPARE(w.StatusBar1->maximum(), 100);

    // A second run against the same server replaces the tree with the same one.
    PROCESS_AND_WAIT(w);
    QCOMPARE(TreeOf(*w.TreeModel()), expected.Tree);
    const QString password = U(server->Password);
    // The places where a password could come into view: the log, the connection string and the
    // title.
    for (const QString& text :
         {w.Memo1->toPlainText(), w.GroupBox1->EditConnectionStr->text(), w.windowTitle()})
        QVERIFY2(!text.contains(password), qPrintable(text));
    server->DropDatabase(database);
}

void SQLBaseFormTest::wrongPasswordOnPostgreSQL() {
    REQUIRE_PG_SERVER(server);
    const std::string database = "mirovar_ui_wrong";
    // The database holds the small configuration and the window shows the demo. Had the connection
    // come about after all, the tree would have changed.
    server->CreateInfobase(database, TInfobaseRows{SmallValues().Config, SmallValues().DBNames});
    TfrmSQLBase& w = *form_;
    TDumpFolder demo(DemoValues());
    TDumpFilesSource first = demo.Source();
    w.RunWith(first);
    const QString tree = TreeOf(*w.TreeModel());
    // The good run enabled both buttons. Cleared here, they show whether the failed run went
    // through its closing step, which enables them again.
    w.btnExport->setEnabled(false);
    w.btnCreateView->setEnabled(false);

    TConnectionSettings settings = server->Settings(database);
    // The semicolon would end the value early in a string put together without quoting, so the
    // refusal also has to survive such a password.
    settings.Password = "wrong;" + settings.Password;
    w.GroupBox1->SetConnectionSettings(settings);
    PROCESS_AND_WAIT(w);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const QStringList log = WithoutElapsed(LogTexts(w));
    const QString failed = QStringLiteral("Не удалось соединиться с сервером: ");
    // Seven lines again: four of opening, the refusal at position 4 and two of closing.
    QCOMPARE(log.size(), 7);
    QCOMPARE(log.mid(0, 4), kOpening);
    QVERIFY2(log[4].startsWith(failed) && log[4].size() > failed.size(), qPrintable(log[4]));
    QCOMPARE(log.mid(5), kClosing);
    QVERIFY(w.btnExport->isEnabled() && w.btnCreateView->isEnabled());
    QCOMPARE(TreeOf(*w.TreeModel()), tree);
    QVERIFY(!w.Memo1->toPlainText().contains(U(settings.Password)));
    server->DropDatabase(database);
}

void SQLBaseFormTest::basePickerOnPostgreSQL() {
    REQUIRE_PG_SERVER(server);
    // A Latin name and a Cyrillic one. The second has to come back from the server, through the
    // list and into the box unharmed, so it is the one chosen.
    const std::vector<std::string> databases{"mirovar_ui_pick_a", W(QStringLiteral("мировар_б"))};
    for (const std::string& database : databases)
        server->CreateInfobase(database, TInfobaseRows{});
    TfrmSQLBase& w = *form_;
    // The database is left empty, as for a user who does not know the names yet; the picker
    // chooses for itself what to connect to.
    w.GroupBox1->SetConnectionSettings(server->Settings(""));
    QStringList listed;
    TDialogDriver driver([&](QDialog& dialog) {
        auto& picker = dynamic_cast<TSearchSQLBaseForm&>(dialog);
        listed = Entries(*picker.lbServers);
        const auto found = picker.lbServers->findItems(U(databases[1]), Qt::MatchExactly);
        if (!found.isEmpty()) picker.lbServers->setCurrentItem(found[0]);
        picker.btnOk->click();
    });
    w.GroupBox1->btnSelectBase->click();
    QVERIFY2(errors_.isEmpty() && messages_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(driver.Shown());
    // The server may hold other databases too, so the test asks only that its own are listed, and
    // below that the server's own ones are not.
    for (const std::string& database : databases)
        QVERIFY2(listed.contains(U(database)), qPrintable(listed.join(", ")));
    for (const char* system : {"postgres", "template0", "template1"})
        QVERIFY(!listed.contains(system));
    // The single-user marker belongs to SQL Server; no entry may carry it here.
    QVERIFY(listed.filter(QStringLiteral("монопольно")).isEmpty());
    QCOMPARE(w.GroupBox1->EditBaseName->text(), U(databases[1]));
    for (const std::string& database : databases)
        server->DropDatabase(database);
}

void SQLBaseFormTest::viewsOnPostgreSQLNameTheRealColumns() {
    REQUIRE_PG_SERVER(server);
    const std::string database = "mirovar_ui_views";
    server->CreateInfobase(database, TInfobaseRows{DemoValues().Config, DemoValues().DBNames});
    // A run with no callbacks over the stored values, made for its mapping alone: CreateDataTables
    // needs to know which tables and columns to create. After that the database has real tables
    // for the views to be built on.
    TSQLBaseRun reference({});
    reference.ProcessStoredValues(DemoValues().Config, DemoValues().DBNames);
    server->CreateDataTables(database, *reference.Mapping());
    {
        // This connection lives in a block of its own, so it is closed before the window connects.
        // It adds a column that the metadata knows nothing of, with the name sent in Windows-1251.
        odbc::TConnection db;
        db.Connect(server->OdbcConnectionString(database), 15, server->Password);
        db.Execute("alter table _Consts add column " + W(QStringLiteral("ручная")) + " text");
    }

    TfrmSQLBase& w = *form_;
    w.GroupBox1->SetConnectionSettings(server->Settings(database));
    PROCESS_AND_WAIT(w);
    w.btnCreateView->click();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    // Reads the columns again over a connection of the test's own and builds the script from them.
    // The window must have done the same, so the two texts have to be equal.
    TOdbcSource source(server->OdbcConnectionString(database));
    source.Connect();
    const std::optional<TColumnCatalog> catalog = source.ReadColumnCatalog();
    source.Disconnect();
    QVERIFY(catalog);
    const TViewScript script =
        BuildViewScript(*w.Run().Mapping(), TServerKind::PostgreSQL, &*catalog);
    const QString shown = w.reScript->toPlainText();
    QVERIFY2(shown.startsWith(QStringLiteral("-- Источник: сервер ") +
                              w.GroupBox1->EditServer->text() + QStringLiteral(", база ") +
                              w.GroupBox1->EditBaseName->text() + QStringLiteral(", прочитано ")),
             qPrintable(shown.section(QLatin1Char('\n'), 0, 0)));
    // The first line names the source and the time and was checked above; the rest is compared
    // with the core's script.
    const QString text = shown.section(QLatin1Char('\n'), 1);
    QCOMPARE(text, U(script.Text));
    QVERIFY(text.startsWith(QStringLiteral("-- Построено по колонкам таблиц базы\n")));
    // A column the mapping does not know keeps its own name.
    QVERIFY(text.contains(QStringLiteral("    \"ручная\" AS \"ручная\"\nFROM \"_consts\";")));
    odbc::TConnection db;
    db.Connect(server->OdbcConnectionString(database), 15, server->Password);
    // The equality above only shows that window and core agree. Running each statement shows that
    // the server accepts it against the tables that are really there.
    for (const std::string& statement : script.Statements)
        db.Execute(statement);
    server->DropDatabase(database);
}

void SQLBaseFormTest::runOnSqlServer() {
    // Declared ahead of the responder, so it is destroyed after it: the responder serves its
    // values out of this folder.
    const TDemoInfobaseFolder infobase;
    // The parentheses around the options keep the comma inside the braces from splitting them into
    // two macro arguments.
    START_RESPONDER(responder, (TTdsResponderOptions{infobase.Path(), W(QStringLiteral("Склад"))}));
    TDumpFolder demo(DemoValues());
    TDumpFilesSource forCore = demo.Source();
    const TCoreResult expected = CoreResultOf(forCore);

    TfrmSQLBase& w = *form_;
    w.GroupBox1->SetConnectionSettings(responder->Settings());
    PROCESS_AND_WAIT(w);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(messages_.isEmpty());
    const QStringList log = WithoutElapsed(LogTexts(w));
    QCOMPARE(log, WithoutElapsed(expected.Log));
    QCOMPARE(log.mid(4, kReading.size()), kReading);
    QCOMPARE(TreeOf(*w.TreeModel()), expected.Tree);
    QVERIFY(w.btnExport->isEnabled() && w.btnCreateView->isEnabled());
    // The responder's password is checked against the same three places as in the PostgreSQL test.
    const QString password = U(responder->Options().Password);
    for (const QString& text :
         {w.Memo1->toPlainText(), w.GroupBox1->EditConnectionStr->text(), w.windowTitle()})
        QVERIFY2(!text.contains(password), qPrintable(text));
}

void SQLBaseFormTest::wrongPasswordOnSqlServer() {
    const TDemoInfobaseFolder infobase;
    START_RESPONDER(responder, (TTdsResponderOptions{infobase.Path(), "base"}));
    TfrmSQLBase& w = *form_;
    TConnectionSettings settings = responder->Settings();
    // Holds a semicolon and a closing brace, the two characters with a meaning of their own in an
    // ODBC string. The responder must get it as one value and refuse it as a wrong password.
    settings.Password = "wrong;pw}";
    w.GroupBox1->SetConnectionSettings(settings);
    PROCESS_AND_WAIT(w);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    const QStringList log = WithoutElapsed(LogTexts(w));
    QCOMPARE(log.size(), 7);
    QCOMPARE(log.mid(0, 4), kOpening);
    QVERIFY2(log[4].startsWith(QStringLiteral("Не удалось соединиться с сервером: ")),
             qPrintable(log[4]));
    // The reason is expected in full: the server's own text, then the SQLSTATE and the server's
    // error number in brackets.
    QVERIFY2(log[4].contains(QStringLiteral("Login failed for user 'sa'. [SQLSTATE 42000, 18456]")),
             qPrintable(log[4]));
    QVERIFY2(!log[4].contains(QStringLiteral("wrong;pw}")), qPrintable(log[4]));
    QCOMPARE(log.mid(5), kClosing);
}

// The server picker lists the servers FreeTDS is configured with (it browses none), and the
// one chosen is reached by its name; the database picker lists the server's databases.
void SQLBaseFormTest::pickersOnSqlServer() {
    const TDemoInfobaseFolder infobase;
    const std::string database = W(QStringLiteral("Склад"));
    START_RESPONDER(responder, (TTdsResponderOptions{infobase.Path(), database}));
    QTemporaryDir home;
    // The file is written for this run because the responder's port is only known once it has
    // started.
    QFile conf(home.filePath(QStringLiteral(".freetds.conf")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write(QStringLiteral("[global]\n\ttds version = 7.4\n[responder]\n\thost = 127.0.0.1\n"
                              "\tport = %1\n\ttds version = 7.4\n")
                   .arg(responder->Port())
                   .toUtf8());
    conf.close();
    // The program lists the servers of ~/.freetds.conf; FreeTDS finds the home folder by the
    // user's entry in the password database, so the file is named to it as well.
    struct TRestore {
        // Remembers both the value of HOME and whether there was one, since an empty variable and
        // a missing one are not the same. The destructor puts it back on every way out, a failed
        // check included.
        bool had = qEnvironmentVariableIsSet("HOME");
        QByteArray home = qgetenv("HOME");
        ~TRestore() {
            if (had)
                qputenv("HOME", home);
            else
                qunsetenv("HOME");
            qunsetenv("FREETDSCONF");
        }
    } restore;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("FREETDSCONF", QFile::encodeName(conf.fileName()));
    // The window learns the configured servers when it opens.
    form_ = std::make_unique<TfrmSQLBase>();
    // As in init: form_ owns the window, and deleting on close would free it a second time.
    form_->setAttribute(Qt::WA_DeleteOnClose, false);

    TfrmSQLBase& w = *form_;
    TConnectionSettings settings = responder->Settings("");
    // A text that must be gone afterwards, which proves that the name in the box came from the
    // picker.
    settings.Server = "before";
    w.GroupBox1->SetConnectionSettings(settings);
    QStringList servers;
    TDialogDriver serverDriver([&](QDialog& dialog) {
        auto& picker = dynamic_cast<TSearchSQLServerForm&>(dialog);
        servers = Entries(*picker.lbServers);
        const auto found = picker.lbServers->findItems("responder", Qt::MatchExactly);
        if (!found.isEmpty()) picker.lbServers->setCurrentItem(found[0]);
        picker.btnOk->click();
    });
    w.GroupBox1->btnSelectServer->click();
    QVERIFY(serverDriver.Shown());
    // [global] is the section of general settings in freetds.conf and not a server, so it must not
    // be offered.
    QVERIFY2(servers.contains("responder") && !servers.contains("global"),
             qPrintable(servers.join(", ")));
    QCOMPARE(w.GroupBox1->EditServer->text(), QStringLiteral("responder"));

    QStringList bases;
    TDialogDriver baseDriver([&](QDialog& dialog) {
        auto& picker = dynamic_cast<TSearchSQLBaseForm&>(dialog);
        bases = Entries(*picker.lbServers);
        const auto found = picker.lbServers->findItems(U(database), Qt::MatchExactly);
        if (!found.isEmpty()) picker.lbServers->setCurrentItem(found[0]);
        picker.btnOk->click();
    });
    w.GroupBox1->btnSelectBase->click();
    QVERIFY2(errors_.isEmpty() && messages_.isEmpty(),
             qPrintable((errors_ + messages_).join('\n')));
    QVERIFY(baseDriver.Shown());
    // Counted, not just looked for: the database must not be listed twice.
    QCOMPARE(bases.count(U(database)), 1);
    for (const char* system : {"master", "model", "tempdb"})
        QVERIFY2(!bases.contains(system), qPrintable(bases.join(", ")));
    QCOMPARE(w.GroupBox1->EditBaseName->text(), U(database));

    // The run goes where the two pickers point.
    PROCESS_AND_WAIT(w);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(LogTexts(w).contains(QStringLiteral("Успешное подключение к серверу")));
    TDumpFolder demo(DemoValues());
    TDumpFilesSource forCore = demo.Source();
    // The server was named only by its entry in the configuration file and the database only by
    // the picker. A tree equal to that of the dump files shows that both led to the right place.
    QCOMPARE(TreeOf(*w.TreeModel()), CoreResultOf(forCore).Tree);
}

// A real infobase with the columns of its data tables: the views are made against the
// columns the server's catalog gives.
void SQLBaseFormTest::viewsOnSqlServerNameTheRealColumns() {
    // The variable names a folder of data kept apart from the tests. Without the variable, or
    // without the infobase in it, the test is skipped and not failed.
    const QString realdata = qEnvironmentVariable("MIROVAR_REALDATA");
    const QString folder = realdata + QStringLiteral("/83-fitness-infobase");
    if (realdata.isEmpty() || !QFileInfo(folder).isDir()) QSKIP("MIROVAR_REALDATA");
    START_RESPONDER(responder,
                    (TTdsResponderOptions{QFile::encodeName(folder).toStdString(), "fitness"}));
    TfrmSQLBase& w = *form_;
    w.GroupBox1->SetConnectionSettings(responder->Settings());
    PROCESS_AND_WAIT(w);
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QVERIFY(w.Run().Mapping());
    w.btnCreateView->click();
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    TOdbcSource source(responder->OdbcConnectionString());
    source.Connect();
    const std::optional<TColumnCatalog> catalog = source.ReadColumnCatalog();
    source.Disconnect();
    // The catalog has to list some tables, or the script would fall back on nothing real and the
    // comparison below would say little.
    QVERIFY(catalog && !catalog->Tables.empty());
    const TViewScript script = BuildViewScript(*w.Run().Mapping(), TServerKind::MSSQL, &*catalog);
    const QString shown = w.reScript->toPlainText();
    QVERIFY2(shown.startsWith(QStringLiteral("-- Источник: сервер ") +
                              w.GroupBox1->EditServer->text() + QStringLiteral(", база ") +
                              w.GroupBox1->EditBaseName->text() + QStringLiteral(", прочитано ")),
             qPrintable(shown.section(QLatin1Char('\n'), 0, 0)));
    const QString text = shown.section(QLatin1Char('\n'), 1);
    // Equal to the script built from the catalog read over the test's own connection. The line
    // that opens it says it was made from the database's columns.
    QCOMPARE(text, U(script.Text));
    QVERIFY(text.startsWith(QStringLiteral("-- Построено по колонкам таблиц базы\n")));
}

// Makes a main() that creates the application object and runs the slots of the class. The class is
// declared in a source file, so its generated .moc has to be included below, or its meta-object
// code would be missing at link time.
QTEST_MAIN(SQLBaseFormTest)
#include "SQLBaseFormTest.moc"
