// The query translation window: its layout, captions and defaults, the connection group of
// the SQL window, and the translation of a trace table in place on a real PostgreSQL server.

#include "sqlbase/TranslateForm.h"
#include "app/MainForm.h"
#include "base/Encoding.h"
#include "sqlbase/ConnectionGroup.h"
#include "sqlbase/RunResultsForm.h"
#include "sqlbase/SQLBaseForm.h"
#include "sqlbase/odbc/OdbcSession.h"
#include "tests/support/PgTestServer.h"
#include "tools/fixtures/StoredValues.h"
#include "widgets/ErrorBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace mirovar;
using mirovar::test::DemoStoredValues;
using mirovar::test::TPgTestServer;

namespace {

// The macro declares the pointer in the scope of the test that uses it, and QFAIL and QSKIP return
// from the function they stand in. It therefore belongs at the top of the test function itself:
// inside a helper it would end the helper alone and let the test run on without a server.
#define REQUIRE_PG_SERVER(server)                                                                  \
    const TPgTestServer* server = TPgTestServer::Get();                                            \
    if (!server) {                                                                                 \
        if (TPgTestServer::Required()) QFAIL("the PostgreSQL server of the tests is missing");     \
        QSKIP("no PostgreSQL server (scripts/pg-test-server.sh)");                                 \
    }

// Both the number of rows TraceDatabase() inserts and the count the form has to report, so the two
// change together.
constexpr int kRows = 2500;

} // namespace

// The form under test and the texts it shows live here. The error, message and status handlers
// write into the three lists, so a test reads what the user would have seen without a dialog
// blocking the run.
class TranslateFormTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutAndDefaults();
    void connectionGroupAsInTheSQLWindow();
    void offersTheSQLWindowsConnection();
    void translatesATraceTableInPlace();
    void aMissingColumnWritesNothing();

private:
    // The demo infobase with a trace table of kRows statements; a connection to it.
    std::unique_ptr<odbc::TConnection> TraceDatabase(const TPgTestServer& server);
    QString Value(odbc::TConnection& db, const char* sql);

    std::unique_ptr<TfrmTranslate> form_;
    QStringList errors_;
    QStringList messages_;
    QStringList status_;
};

// Qt Test calls this before each test function, so the lists start empty and the form is new. The
// handlers go in before the form is constructed, which lets them catch texts shown from its
// constructor too.
void TranslateFormTest::init() {
    errors_.clear();
    messages_.clear();
    status_.clear();
    SetErrorPresenter([this](const QString& text) { errors_ << text; });
    SetMessagePresenter([this](const QString& text) { messages_ << text; });
    TfrmCustomMDIChild::SetStatusTextHandler([this](const QString& text) { status_ << text; });
    form_ = std::make_unique<TfrmTranslate>();
    // form_ owns the window. If closing it also deleted it, form_.reset() in cleanup() would
    // delete it a second time.
    form_->setAttribute(Qt::WA_DeleteOnClose, false);
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

// The form goes first, while the handlers are still there for anything its destruction reports.
// The handlers capture this test object, so they are then replaced by empty ones and do not
// outlive it.
void TranslateFormTest::cleanup() {
    form_.reset();
    SetErrorPresenter({});
    SetMessagePresenter({});
    TfrmCustomMDIChild::SetStatusTextHandler({});
}

// The connection of an open SQL window is taken, not asked for again: the last one opened at
// once, any of them from the button's menu; a window of a file infobase has none to give.
void TranslateFormTest::offersTheSQLWindowsConnection() {
    // No SQL window exists yet, so the form built in init() had no connection to take and its
    // server box is still empty.
    QVERIFY(TfrmTranslate::ConnectedSQLWindows().empty());
    QVERIFY(form_->Connection()->EditServer->text().isEmpty());
    TfrmSQLBase first;
    TfrmSQLBase file;
    file.SetInfobaseFile(QStringLiteral("/nowhere/1Cv8.1CD"));
    // Held by pointer, unlike the other two windows, so that it can be destroyed in the middle of
    // the test.
    auto second = std::make_unique<TfrmSQLBase>();
    TConnectionSettings a;
    a.Server = "srv-a";
    a.Database = "base_a";
    a.User = "ua";
    // A semicolon separates the parts of a connection string, so this password shows whether a
    // value containing one comes through whole.
    a.Password = "pa;1";
    first.GroupBox1->SetConnectionSettings(a);
    TConnectionSettings b = a;
    b.Kind = TServerKind::PostgreSQL;
    b.Server = "srv-b";
    b.Database = "base_b";
    b.Password = "pb";
    second->GroupBox1->SetConnectionSettings(b);
    // The windows are listed in the order they were opened. The one with a file infobase was
    // created between these two and has to be absent.
    QCOMPARE(TfrmTranslate::ConnectedSQLWindows(),
             (std::vector<TfrmSQLBase*>{&first, second.get()}));
    QCOMPARE(TfrmTranslate::ConnectionCaption(*second),
             QStringLiteral("srv-b / base_b (PostgreSQL)"));

    // Compares the settings field by field, and also the text in the string box and the ODBC
    // string. The settings alone would not tell whether a text edited by hand was carried over.
    const auto same = [](const TConnectionGroup& x, const TConnectionGroup& y) {
        const TConnectionSettings s = x.ConnectionSettings();
        const TConnectionSettings t = y.ConnectionSettings();
        return s.Kind == t.Kind && s.Server == t.Server && s.Database == t.Database &&
               s.User == t.User && s.Password == t.Password &&
               x.EditConnectionStr->text() == y.EditConnectionStr->text() &&
               x.OdbcConnectionString() == y.OdbcConnectionString();
    };
    // Constructed while two connected windows are open, it has to come up with the connection of
    // the second one without any further call.
    TfrmTranslate opened;
    QVERIFY(same(*opened.Connection(), *second->GroupBox1));
    // A string edited by hand there comes as it stands, its password restored here too.
    first.GroupBox1->EditConnectionStr->setText(first.GroupBox1->EditConnectionStr->text() +
                                                QStringLiteral(";Application Name=x"));
    opened.TakeConnectionOf(first);
    QVERIFY(same(*opened.Connection(), *first.GroupBox1));
    // No Kind was set in the first settings, so the caption names the default server kind.
    QVERIFY(status_.last().endsWith(QStringLiteral("srv-a / base_a (Microsoft SQL Server)")));
    // The list has to drop a window that is destroyed, or the next caller would receive a dangling
    // pointer.
    second.reset();
    QCOMPARE(TfrmTranslate::ConnectedSQLWindows(), std::vector<TfrmSQLBase*>{&first});
}

void TranslateFormTest::layoutAndDefaults() {
    TfrmTranslate& w = *form_;
    QCOMPARE(w.windowTitle(), QString::fromUtf8("Перевод запросов V8"));
    QCOMPARE(w.Connection()->title(), QString::fromUtf8("Настройки соединения"));
    QCOMPARE(w.Connection()->objectName(), QStringLiteral("GroupBox1"));
    const std::pair<QLabel*, const char*> labels[] = {
        {w.Label5, "Имя таблицы для перевода запросов:"},
        {w.Label6, "Имя поля таблицы с текстом для перевода:"},
        {w.Label7, "Имя поля таблицы для результата перевода:"},
        {w.Connection()->Label1, "Имя сервера:"},
        {w.Connection()->Label2, "Имя SQL базы:"},
        {w.Connection()->Label3, "SQL User:"},
        {w.Connection()->Label4, "SQL пароль:"},
    };
    for (const auto& [label, caption] : labels)
        QCOMPARE(label->text(), QString::fromUtf8(caption));
    // findChildren() searches the whole form, the connection group included, so a second label of
    // this name in either place would be counted.
    QCOMPARE(w.findChildren<QLabel*>(QStringLiteral("Label6")).size(), 1);
    QCOMPARE(w.EditTableName->text(), QStringLiteral("TraceData"));
    QCOMPARE(w.EditDBNameField->text(), QStringLiteral("TextData"));
    QCOMPARE(w.Edit1CName->text(), QStringLiteral("TranslatedData"));
    QCOMPARE(w.btnProcess->text(), QString::fromUtf8("Обработка"));
    QVERIFY(!w.btnProcess->icon().isNull());
    QCOMPARE(w.btnClose->text(), QString::fromUtf8("Закрыть"));
    QCOMPARE(w.StatusBar1->height(), 19);
    QCOMPARE(w.Panel1->height(), 41);
    // The group above the progress bar, the bar above the button panel, all of the width.
    QVERIFY(w.Connection()->geometry().bottom() < w.StatusBar1->geometry().top());
    // QRect::bottom() is the last row inside the rectangle, so a strict comparison means that the
    // two share no row of pixels.
    QVERIFY(w.StatusBar1->geometry().bottom() < w.Panel1->geometry().top());
    // The last row of the form is height() - 1. In a form 301 high the 41 rows of the panel are
    // 260 to 300.
    QCOMPARE(w.Panel1->geometry().bottom(), w.height() - 1);

    // The frame opens it 301 high, as declared, every row fitting.
    TfrmMain frame;
    frame.show();
    TfrmTranslate* child = frame.OpenTranslate();
    // The frame is new, so the window just opened is the first in its list.
    QMdiSubWindow* window = frame.MdiArea()->subWindowList().at(0);
    QCOMPARE(window->size(), QSize(TfrmCustomMDIChild::kDefaultWidth, TfrmTranslate::kHeight));
    // geometry() is relative to the parent, so the bottom of the last name box is measured against
    // the height of the group that holds it.
    QVERIFY(child->Edit1CName->geometry().bottom() < child->Connection()->height());
    QVERIFY(child->height() >= child->minimumSizeHint().height());
}

void TranslateFormTest::connectionGroupAsInTheSQLWindow() {
    TfrmTranslate& w = *form_;
    TConnectionGroup& c = *w.Connection();
    c.EditServer->setText(QStringLiteral("srv"));
    c.EditBaseName->setText(QStringLiteral("base"));
    c.EditSQLuser->setText(QStringLiteral("sa"));
    c.EditPassword->setText(QStringLiteral("secret"));
    // The string is rebuilt as the boxes change. The password is shown as asterisks, while the
    // ODBC string is a separate text.
    QCOMPARE(c.EditConnectionStr->text(),
             QStringLiteral("Provider=SQLOLEDB.1;Password=******;Persist Security Info=True;User "
                            "ID=sa;Initial Catalog=\"base\";Data Source=srv"));
    c.cbUseTrustedConnection->setChecked(true);
    QVERIFY(!c.EditConnectionStr->text().contains(QStringLiteral("User ID")));
    c.cbUseTrustedConnection->setChecked(false);
    // A hand edit lasts until a box changes, the three names among them.
    c.EditConnectionStr->setText(QStringLiteral("typed by hand"));
    w.EditTableName->setText(QStringLiteral("OtherTrace"));
    QVERIFY(c.EditConnectionStr->text().startsWith(QStringLiteral("Provider=SQLOLEDB.1")));
    c.cmbServerKind->setCurrentIndex(1);
    QCOMPARE(w.Connection()->ConnectionSettings().Kind, TServerKind::PostgreSQL);
    // The database picker's checks, shared with the SQL window.
    c.EditPassword->clear();
    // Exactly one message is expected: the password check has to stop the click before a
    // connection attempt could add an error of its own.
    c.btnSelectBase->click();
    QCOMPARE(errors_, QStringList{QString::fromUtf8("Не задан пароль sql пользователя!")});
    errors_.clear();
}

// Creates the infobase with the two stored values the translation takes its names from, fills the
// trace table and points the form at the same database. The connection returned is the test's own.
// Disconnect it before dropping the database, because PostgreSQL refuses to drop one that has open
// sessions.
std::unique_ptr<odbc::TConnection> TranslateFormTest::TraceDatabase(const TPgTestServer& server) {
    const std::string database = "mirovar_ui_trace";
    server.CreateInfobase(database, {DemoStoredValues().Config, DemoStoredValues().DBNames});
    auto db = std::make_unique<odbc::TConnection>();
    db->Connect(server.OdbcConnectionString(database), 15, server.Password);
    // The quotes keep the capitals of the names; PostgreSQL folds unquoted names to lower case.
    // The serial column numbers the rows from 1.
    db->Execute("CREATE TABLE \"TraceData\" (\"RowNumber\" serial PRIMARY KEY, \"TextData\" "
                "text, \"TranslatedData\" text)");
    // Inside the SQL literal a doubled quote stands for one quote, so for g = 7 the stored text is
    // SELECT _Fld6 FROM _Reference5 WHERE _Code = '7'.
    db->Execute("INSERT INTO \"TraceData\" (\"TextData\") SELECT 'SELECT _Fld6 FROM _Reference5 "
                "WHERE _Code = ''' || g || '''' FROM generate_series(1, " +
                std::to_string(kRows) + ") g");
    form_->Connection()->SetConnectionSettings(server.Settings(database));
    return db;
}

// Returns the first column of the first row as text. An empty result and a NULL get words of their
// own, so that neither can pass for an empty string in a comparison.
QString TranslateFormTest::Value(odbc::TConnection& db, const char* sql) {
    odbc::TStatement s(db);
    s.Execute(sql);
    if (!s.Fetch()) return QStringLiteral("no row");
    const std::optional<std::string> value = s.GetText(0);
    return value ? QString::fromStdString(Win1251ToUtf8(*value)) : QStringLiteral("NULL");
}

void TranslateFormTest::translatesATraceTableInPlace() {
    REQUIRE_PG_SERVER(server);
    const std::unique_ptr<odbc::TConnection> db = TraceDatabase(*server);
    form_->btnProcess->click();
    // Checked first, and with the texts as the failure message, so that a failed run shows its
    // reason and not just a wrong row count.
    QVERIFY2(errors_.isEmpty(), qPrintable(errors_.join('\n')));
    QCOMPARE(form_->TranslatedRows(), kRows);
    QVERIFY(messages_.isEmpty());
    QCOMPARE(status_.back(), QStringLiteral("Переведено строк: %1").arg(kRows));
    QCOMPARE(form_->StatusBar1->value(), 100);
    // Row 7 holds the statement generated for g = 7: the table and both fields get their
    // configuration names, and the literal '7' stays as it was. The test reads through its own
    // connection, which sees only what the form has committed.
    QCOMPARE(Value(*db, "SELECT \"TranslatedData\" FROM \"TraceData\" WHERE \"RowNumber\" = 7"),
             QString::fromUtf8("SELECT \"Валюты.Код\" FROM \"Справочник.Валюты\" WHERE "
                               "\"Валюты.Код\" = '7'"));
    QCOMPARE(Value(*db, "SELECT COUNT(*) FROM \"TraceData\" WHERE \"TranslatedData\" IS NULL"),
             QStringLiteral("0"));
    db->Disconnect();
    server->DropDatabase("mirovar_ui_trace");
}

void TranslateFormTest::aMissingColumnWritesNothing() {
    REQUIRE_PG_SERVER(server);
    const std::unique_ptr<odbc::TConnection> db = TraceDatabase(*server);
    // The table has TextData and TranslatedData but no column of this name.
    form_->Edit1CName->setText(QStringLiteral("Translation"));
    form_->btnProcess->click();
    QCOMPARE(errors_, QStringList{QString::fromUtf8("В таблице TraceData нет поля Translation.")});
    // A run refused before it starts leaves -1, which a run that translated no rows could not be
    // confused with.
    QCOMPARE(form_->TranslatedRows(), -1);
    QVERIFY(messages_.isEmpty());
    // TranslatedData is still NULL throughout, so the form did not fall back to the existing
    // column.
    QCOMPARE(Value(*db, "SELECT COUNT(*) FROM \"TraceData\" WHERE \"TranslatedData\" IS NOT NULL"),
             QStringLiteral("0"));
    db->Disconnect();
    server->DropDatabase("mirovar_ui_trace");
}

QTEST_MAIN(TranslateFormTest)
#include "TranslateFormTest.moc"
