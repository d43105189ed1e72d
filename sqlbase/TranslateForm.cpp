/*
 * Builds the window that translates a table of saved statements, and runs the translation from its
 * button. The constructor lays out the controls, connects their signals through one error-catching
 * wrapper and then fills the boxes, taking the connection of an open SQL window if there is one.
 * Changes in the boxes rebuild the connection string, which processing reads once at its start.
 * Processing runs inside the click handler in two stages: a metadata pass yields the name mapping,
 * then a second connection rewrites the table with it. A running flag keeps a second start and the
 * close button out until the first run has ended, whether normally or by an exception.
 */
#include "sqlbase/TranslateForm.h"

#include "base/Encoding.h"
#include "base/Errors.h"
#include "sqlbase/ConnectionGroup.h"
#include "sqlbase/RunResultsForm.h"
#include "sqlbase/SQLBaseForm.h"
#include "sqlbase/SQLBaseRun.h"
#include "sqlbase/stored/OdbcSource.h"
#include "widgets/AppIcons.h"
#include "widgets/ErrorBox.h"
#include "widgets/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace mirovar {

namespace {

// These heights share the window's 301 pixels: the bar's 19 and the panel's 41 leave 241 for the
// connection group. Nine rows of 20 with 8 gaps of 1 and a bottom margin of 2 take 190 of them, so
// a taller row or one more row has to be weighed against the rest.
constexpr int kProgressHeight = 19;
constexpr int kPanelHeight = 41;
constexpr int kRowHeight = 20;

} // namespace

TfrmTranslate::TfrmTranslate(QWidget* parent) : TfrmCustomMDIChild(parent) {
    setObjectName(QStringLiteral("frmTranslate"));
    setWindowTitle(QStringLiteral("Перевод запросов V8"));

    // Label6 is the text column's here: the kind of server takes another name.
    connection_ = new TConnectionGroup(this, "Label8");
    // Adds one caption and box to the group's grid, the caption over columns 0 to 2 and the box
    // over 3 and 4. The last two parameters are references to pointers, through which the window's
    // own members get set.
    const auto row = [this](int at, const char* labelName, const QString& caption,
                            const char* editName, QLabel*& label, QLineEdit*& edit) {
        edit = new QLineEdit(connection_);
        edit->setObjectName(QString::fromLatin1(editName));
        label = new QLabel(caption, connection_);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setBuddy(edit);
        connection_->Grid()->addWidget(label, at, 0, 1, 3);
        connection_->Grid()->addWidget(edit, at, 3, 1, 2);
    };
    const int first = TConnectionGroup::kFirstFreeRow;
    row(first, "Label5", QStringLiteral("Имя таблицы для перевода запросов:"), "EditTableName",
        Label5, EditTableName);
    row(first + 1, "Label6", QStringLiteral("Имя поля таблицы с текстом для перевода:"),
        "EditDBNameField", Label6, EditDBNameField);
    row(first + 2, "Label7", QStringLiteral("Имя поля таблицы для результата перевода:"),
        "Edit1CName", Label7, Edit1CName);
    // Nine rows in a window 301 pixels high: the boxes a little lower than the style's.
    connection_->Grid()->setVerticalSpacing(1);
    connection_->Grid()->setContentsMargins(8, 0, 8, 2);
    // This search has to come after the three rows are added, since it finds only the boxes that
    // exist by now, the group's own and the new ones alike.
    for (QLineEdit* edit : connection_->findChildren<QLineEdit*>())
        edit->setFixedHeight(kRowHeight);
    connection_->cmbServerKind->setFixedHeight(kRowHeight);
    for (QToolButton* button : connection_->findChildren<QToolButton*>())
        button->setFixedHeight(kRowHeight);

    StatusBar1 = new QProgressBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setRange(0, 100);
    StatusBar1->setValue(0);
    StatusBar1->setTextVisible(false);
    StatusBar1->setFixedHeight(kProgressHeight);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setFixedHeight(kPanelHeight);
    btnProcess = new QPushButton(QStringLiteral("Обработка"), Panel1);
    btnProcess->setObjectName(QStringLiteral("btnProcess"));
    btnProcess->setIcon(ProcessIcon());
    btnClose = new QPushButton(QStringLiteral("Закрыть"), Panel1);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // The connection of an open SQL window, so that its settings need not be typed again.
    btnTakeConnection = new QPushButton(QStringLiteral("Соединение окна SQL"), Panel1);
    btnTakeConnection->setObjectName(QStringLiteral("btnTakeConnection"));
    // The button does not take ownership of a menu given to it; having it as parent is what gets
    // the menu deleted.
    auto* windows = new QMenu(btnTakeConnection);
    btnTakeConnection->setMenu(windows);
    connect(windows, &QMenu::aboutToShow, this, [this, windows] {
        // The list is made anew at each opening, so it follows windows opened or closed since.
        // Clearing deletes the old actions, and their connections go with them.
        windows->clear();
        const std::vector<TfrmSQLBase*> open = ConnectedSQLWindows();
        if (open.empty())
            windows->addAction(QStringLiteral("Нет открытых окон SQL"))->setEnabled(false);
        for (TfrmSQLBase* window : open)
            connect(windows->addAction(ConnectionCaption(*window)), &QAction::triggered, this,
                    [this, window] {
                        // The window may have closed while the menu was open.
                        const std::vector<TfrmSQLBase*> now = ConnectedSQLWindows();
                        // The captured pointer is only compared here, and is dereferenced once it
                        // is found among the windows open now.
                        if (std::find(now.begin(), now.end(), window) != now.end())
                            TakeConnectionOf(*window);
                    });
    });
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(6, 0, 6, 0);
    buttons->addWidget(btnProcess);
    buttons->addWidget(btnTakeConnection);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the group has a stretch factor; the bar and the panel have fixed heights, so extra
    // height goes to the group.
    layout->addWidget(connection_, 1);
    layout->addWidget(StatusBar1);
    layout->addWidget(Panel1);
    resize(kDefaultWidth, kHeight);

    // Every handler carries its own error boundary: signals are outside the event one.
    const auto guarded = [this](void (TfrmTranslate::*handler)()) {
        // The inner lambda takes no parameters, which lets one wrapper serve signals with
        // different arguments, as Qt drops those a slot does not accept. It copies the member
        // pointer because it outlives this constructor's locals.
        return [this, handler] { RunGuarded([&] { (this->*handler)(); }); };
    };
    TConnectionGroup& c = *connection_;
    connect(c.EditServer, &QLineEdit::textChanged, this, guarded(&TfrmTranslate::EditServerChange));
    connect(c.EditBaseName, &QLineEdit::textChanged, this,
            guarded(&TfrmTranslate::EditBaseNameChange));
    connect(c.EditSQLuser, &QLineEdit::textChanged, this,
            guarded(&TfrmTranslate::EditSQLuserChange));
    connect(c.EditPassword, &QLineEdit::textChanged, this,
            guarded(&TfrmTranslate::EditPasswordChange));
    connect(c.cbUseTrustedConnection, &QCheckBox::toggled, this,
            guarded(&TfrmTranslate::cbUseTrustedConnectionClick));
    // The kind of server changes the string as a box does.
    connect(c.cmbServerKind, &QComboBox::currentIndexChanged, this,
            guarded(&TfrmTranslate::EditBaseNameChange));
    // The three names share the database name's handler.
    for (QLineEdit* edit : {EditTableName, EditDBNameField, Edit1CName})
        connect(edit, &QLineEdit::textChanged, this, guarded(&TfrmTranslate::EditBaseNameChange));
    connect(c.btnSelectServer, &QToolButton::clicked, this,
            guarded(&TfrmTranslate::btnSelectServerClick));
    connect(c.btnSelectBase, &QToolButton::clicked, this,
            guarded(&TfrmTranslate::btnSelectBaseClick));
    connect(btnProcess, &QPushButton::clicked, this, guarded(&TfrmTranslate::btnProcessClick));
    connect(btnClose, &QPushButton::clicked, this, guarded(&TfrmTranslate::btnCloseClick));

    // Filling the boxes comes last because it needs the controls to exist and the handlers to be
    // connected: setting a text emits textChanged, just as typing does.
    FormCreate();
}

TfrmTranslate::~TfrmTranslate() = default;

void TfrmTranslate::FormCreate() {
    const TTraceTableNames defaults;
    EditTableName->setText(FromWin1251(defaults.Table));
    EditDBNameField->setText(FromWin1251(defaults.TextColumn));
    Edit1CName->setText(FromWin1251(defaults.ResultColumn));
    // The SQL window opened last is most likely the one the user works in.
    const std::vector<TfrmSQLBase*> open = ConnectedSQLWindows();
    if (!open.empty()) TakeConnectionOf(*open.back());
}

// Windows in file mode or with an empty server box are left out, as they have no server connection
// to offer. The order of OpenWindows is kept, and FormCreate relies on it when it takes the last
// one. The pointers are borrowed and hold only while those windows stay open, so call this again
// instead of keeping the result.
std::vector<TfrmSQLBase*> TfrmTranslate::ConnectedSQLWindows() {
    std::vector<TfrmSQLBase*> connected;
    for (TfrmSQLBase* window : TfrmSQLBase::OpenWindows())
        if (!window->GroupBox1->FileMode() && !window->GroupBox1->EditServer->text().isEmpty())
            connected.push_back(window);
    return connected;
}

// Made from the boxes alone, so a connection string edited by hand does not show in the caption.
QString TfrmTranslate::ConnectionCaption(const TfrmSQLBase& window) {
    const TConnectionGroup& g = *window.GroupBox1;
    return g.EditServer->text() + QStringLiteral(" / ") + g.EditBaseName->text() +
           QStringLiteral(" (") + g.cmbServerKind->currentText() + QLatin1Char(')');
}

void TfrmTranslate::TakeConnectionOf(const TfrmSQLBase& window) {
    // The settings go first and the string after them: a change in the boxes fires the handlers
    // that rebuild the string, which would overwrite one copied earlier.
    connection_->SetConnectionSettings(window.GroupBox1->ConnectionSettings());
    // A connection string edited by hand there is taken as it stands; its masked password
    // is the one just taken.
    connection_->EditConnectionStr->setText(window.GroupBox1->EditConnectionStr->text());
    // Setting a text leaves the cursor at its end; moving it to 0 shows the beginning of a long
    // string.
    connection_->EditConnectionStr->setCursorPosition(0);
    SetStatusText(QStringLiteral("Соединение взято из окна SQL: ") + ConnectionCaption(window));
}

TTraceTableNames TfrmTranslate::TableNames() const {
    // Filled by position, in the order Table, TextColumn, ResultColumn. With the last two swapped,
    // the translation would be written over the source texts.
    return {ToWin1251(EditTableName->text()), ToWin1251(EditDBNameField->text()),
            ToWin1251(Edit1CName->text())};
}

void TfrmTranslate::EditServerChange() {
    connection_->BuildConnectionString();
}

void TfrmTranslate::EditBaseNameChange() {
    connection_->BuildConnectionString();
}

void TfrmTranslate::EditSQLuserChange() {
    connection_->BuildConnectionString();
}

void TfrmTranslate::EditPasswordChange() {
    connection_->BuildConnectionString();
}

void TfrmTranslate::cbUseTrustedConnectionClick() {
    connection_->BuildConnectionString();
}

void TfrmTranslate::btnSelectServerClick() {
    connection_->SelectServer(this);
}

void TfrmTranslate::btnSelectBaseClick() {
    connection_->SelectBase(this, btnProcess);
}

void TfrmTranslate::btnProcessClick() {
    // A second processing started from the first one's message box would share its rows.
    if (running_) Fail("Окно уже выполняет обработку");
    // Set after the check and before the guard exists, so a refused second call throws without
    // clearing the flag of the run in progress.
    running_ = true;
    struct TDone {
        bool& running;
        // Runs on exceptions too, so a failed run leaves the window ready for another. It writes
        // through a reference into the window, which must therefore outlive the processing.
        ~TDone() { running = false; }
    } done{running_};
    const TWaitCursor wait;
    StatusBar1->setValue(0);
    // Reset at the start, so that a run that fails leaves -1 and not the count of the run before
    // it.
    translatedRows_ = -1;
    const std::string odbc = connection_->OdbcConnectionString();
    const TTraceTableNames names = TableNames();

    // The infobase's own config and params, read as a processing run reads them.
    std::string lastLine;
    // The log callback keeps only the latest line, for the message shown when no mapping comes
    // out. It holds a reference, so lastLine is declared before run and outlives it.
    TSQLBaseRun run({[&lastLine](const std::string& line) { lastLine = line; },
                     [this](const std::string& text) { ShowMessageBox(this, FromWin1251(text)); },
                     {}});
    TOdbcSource source(odbc);
    SetStatusText(QStringLiteral("Чтение метаданных информационной базы"));
    run.RunProcessing(source);
    // A failed connection is tested for first, so that it is reported with its own error and not
    // as a missing mapping.
    if (run.ConnectFailed())
        FailW(Utf8ToWin1251("Не удалось соединиться с сервером: ") + run.ConnectError());
    if (!run.Mapping())
        FailW(Utf8ToWin1251("Нет соответствия имен: дерево метаданных не построено. ") + lastLine);

    odbc::TConnection db;
    db.Connect(odbc, odbc::kLoginTimeoutSeconds, connection_->ConnectionSettings().Password);
    // The kind comes from the driver named in the string actually used, not from the kind box,
    // because a string edited by hand may disagree with the box. A driver name containing
    // "postgres", in any letter case, gives PostgreSQL.
    const TServerKind kind = KindOfOdbcConnectionString(odbc, connection_->Drivers());
    SetStatusText(QStringLiteral("Перевод запросов таблицы ") + EditTableName->text());
    // If this throws, the lines after it are skipped and translatedRows_ stays -1, in step with
    // the table, where the rows written have been undone. The mapping is reached through run,
    // which has to stay in scope until the call returns.
    const std::size_t rows =
        TranslateTraceTable(db, kind, *run.Mapping(), names,
                            {[](const std::string& line) { SetStatusText(FromWin1251(line)); },
                             [this](int percent) {
                                 StatusBar1->setValue(percent);
                                 // Paints at once: a queued update would wait for the event loop,
                                 // which gets no turn while this handler is working.
                                 StatusBar1->repaint();
                             }});
    db.Disconnect();
    // The last line of the translation ("Переведено строк: N") stays in the frame's status.
    translatedRows_ = static_cast<long long>(rows);
}

void TfrmTranslate::btnCloseClick() {
    // Closing from inside the processing would pull the window from under it.
    if (running_) return;
    close();
}

} // namespace mirovar
