#include "sqlbase/SQLBaseForm.h"

#include "sqlbase/KtSearchBase.h"
#include "sqlbase/KtSearchServer.h"
#include "sqlbase/ODBC32.h"
#include "sqlbase/OdbcInfobase.h"
#include "widgets/DisplayTreeModel.h"
#include "widgets/ErrorBox.h"
#include "widgets/QtText.h"

#include "container/Errors.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTime>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace mirovar {

namespace {

constexpr int kEditWidth = 145;
constexpr int kSmallButtonWidth = 30;
constexpr int kIndent = 19;
constexpr int kPanel1Height = 73;
constexpr int kProgressHeight = 19;

TMessagePresenter& MessagePresenter() {
    static TMessagePresenter presenter;
    return presenter;
}

// The hourglass for as long as it lives, however the scope ends.
class TWaitCursor {
public:
    TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

bool CanFocus(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

QFrame* LoweredPanel(const char* name, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return panel;
}

} // namespace

void SetMessagePresenter(TMessagePresenter presenter) {
    MessagePresenter() = std::move(presenter);
}

void ShowMessageBox(QWidget* parent, const QString& text) {
    if (MessagePresenter()) {
        MessagePresenter()(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kApplicationTitle), text,
                    QMessageBox::Ok, parent);
    box.exec();
}

TfrmSQLBase::TfrmSQLBase(QWidget* parent)
    : TfrmCustomMDIChild(parent), drivers_(InstalledDriverChoice()),
      run_({[this](const std::string& line) { AddLog(FromWin1251(line)); },
            [this](const std::string& text) { ShowMessageBox(this, FromWin1251(text)); },
            [this](int percent) {
                StatusBar1->setValue(percent);
                StatusBar1->repaint();
            }}) {
    setObjectName(QStringLiteral("frmSQLBase"));
    setWindowTitle(QStringLiteral("Обработка метаданных SQL базы 1cv8"));
    resize(kWidth, kHeight);
    for (int i = 0; i < TreePictureCount; ++i)
        ImageList1[static_cast<std::size_t>(i)] = TreePicture(i);

    Panel3 = LoweredPanel("Panel3", this);
    Panel3->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    LBaseName = new QLabel(Panel3);
    LBaseName->setObjectName(QStringLiteral("LBaseName"));
    LBaseDestination = new QLabel(Panel3);
    LBaseDestination->setObjectName(QStringLiteral("LBaseDestination"));
    auto* top = new QVBoxLayout(Panel3);
    top->setContentsMargins(4, 2, 4, 4);
    top->setSpacing(2);
    top->addWidget(LBaseName);
    top->addWidget(LBaseDestination);
    top->addWidget(MakeGroupBox1());
    top->addWidget(MakePanel2());

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    model_ = new TDisplayTreeModel(this);
    model_->SetDecoration([this](const TDisplayNode& node) { return QVariant(NodePicture(node)); });
    TabTree = new QWidget;
    TabTree->setObjectName(QStringLiteral("TabTree"));
    tv = new QTreeView(TabTree);
    tv->setObjectName(QStringLiteral("tv"));
    tv->setHeaderHidden(true);
    tv->setIndentation(kIndent);
    tv->setIconSize(QSize(16, 16));
    // Lets the view lay out a level of many rows without measuring each.
    tv->setUniformRowHeights(true);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv->setModel(model_);
    auto* treePage = new QVBoxLayout(TabTree);
    treePage->setContentsMargins(0, 0, 0, 0);
    treePage->addWidget(tv);
    PageControl1->addTab(TabTree, QStringLiteral("Метаданные"));

    TabLog = new QWidget;
    TabLog->setObjectName(QStringLiteral("TabLog"));
    Memo1 = new QPlainTextEdit(TabLog);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The texts start just past the time stamp.
    Memo1->setTabStopDistance(
        QFontMetricsF(Memo1->font()).horizontalAdvance(QStringLiteral("00.00.00.000  ")));
    auto* logPage = new QVBoxLayout(TabLog);
    logPage->setContentsMargins(0, 0, 0, 0);
    logPage->addWidget(Memo1);
    PageControl1->addTab(TabLog, QStringLiteral("Протокол обработки"));

    TabAdded = new QWidget;
    TabAdded->setObjectName(QStringLiteral("TabAdded"));
    memDataAdded = new QStandardItemModel(0, 5, this);
    memDataAdded->setObjectName(QStringLiteral("memDataAdded"));
    memDataAdded->setHorizontalHeaderLabels({"Name", "ClassName", "ID", "DBName", "DistrDBName"});
    DBGridAdded = new QTableView(TabAdded);
    DBGridAdded->setObjectName(QStringLiteral("DBGridAdded"));
    DBGridAdded->setModel(memDataAdded);
    DBGridAdded->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    auto* addedPage = new QVBoxLayout(TabAdded);
    addedPage->setContentsMargins(0, 0, 0, 0);
    addedPage->addWidget(DBGridAdded);
    PageControl1->addTab(TabAdded, QStringLiteral("Измененные объекты"));

    TabScript = new QWidget;
    TabScript->setObjectName(QStringLiteral("TabScript"));
    reScript = new QPlainTextEdit(TabScript);
    reScript->setObjectName(QStringLiteral("reScript"));
    reScript->setLineWrapMode(QPlainTextEdit::NoWrap);
    reScript->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reScript->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    btnSave = new QPushButton(QStringLiteral("Сохранить"), TabScript);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    auto* saveRow = new QHBoxLayout;
    saveRow->addStretch(1);
    saveRow->addWidget(btnSave);
    auto* scriptPage = new QVBoxLayout(TabScript);
    scriptPage->setContentsMargins(0, 0, 0, 4);
    scriptPage->addWidget(reScript, 1);
    scriptPage->addLayout(saveRow);
    PageControl1->addTab(TabScript, QStringLiteral("Скрипт"));
    PageControl1->setCurrentWidget(TabTree);

    SaveDialog = new QFileDialog(this, QStringLiteral("Сохранение скрипта"));
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setDefaultSuffix(QStringLiteral("txt"));
    SaveDialog->selectFile(QStringLiteral("ViewScript.txt"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel3);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(MakePanel1());

    // Every handler carries its own error boundary: signals are outside the event one.
    const auto guarded = [this](void (TfrmSQLBase::*handler)()) {
        return [this, handler] { RunGuarded([&] { (this->*handler)(); }); };
    };
    connect(EditServer, &QLineEdit::textChanged, this, guarded(&TfrmSQLBase::EditServerChange));
    connect(EditBaseName, &QLineEdit::textChanged, this, guarded(&TfrmSQLBase::EditBaseNameChange));
    connect(EditSQLuser, &QLineEdit::textChanged, this, guarded(&TfrmSQLBase::EditSQLuserChange));
    connect(EditPassword, &QLineEdit::textChanged, this, guarded(&TfrmSQLBase::EditPasswordChange));
    connect(cbUseTrustedConnection, &QCheckBox::toggled, this,
            guarded(&TfrmSQLBase::cbUseTrustedConnectionClick));
    connect(cmbServerKind, &QComboBox::currentIndexChanged, this,
            guarded(&TfrmSQLBase::cmbServerKindChange));
    connect(btnSelectServer, &QToolButton::clicked, this,
            guarded(&TfrmSQLBase::btnSelectServerClick));
    connect(btnSelectBase, &QToolButton::clicked, this, guarded(&TfrmSQLBase::btnSelectBaseClick));
    connect(btnProcess, &QPushButton::clicked, this, guarded(&TfrmSQLBase::btnProcessClick));
    connect(btnExport, &QPushButton::clicked, this, guarded(&TfrmSQLBase::btnExportClick));
    connect(btnCreateView, &QPushButton::clicked, this, guarded(&TfrmSQLBase::btnCreateViewClick));
    connect(btnClose, &QPushButton::clicked, this, guarded(&TfrmSQLBase::btnCloseClick));
    connect(btnSave, &QPushButton::clicked, this, guarded(&TfrmSQLBase::btnSaveClick));

    FormCreate();
}

TfrmSQLBase::~TfrmSQLBase() {
    // The view lets go of the nodes before the run releases them.
    model_->SetRoot(nullptr);
}

QWidget* TfrmSQLBase::MakeGroupBox1() {
    GroupBox1 = new QGroupBox(QStringLiteral("Настройки соединения"), Panel3);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));

    const auto label = [this](const char* name, const QString& caption, QWidget* buddy) {
        auto* l = new QLabel(caption, GroupBox1);
        l->setObjectName(QString::fromLatin1(name));
        l->setBuddy(buddy);
        return l;
    };
    const auto edit = [this](const char* name) {
        auto* e = new QLineEdit(GroupBox1);
        e->setObjectName(QString::fromLatin1(name));
        e->setFixedWidth(kEditWidth);
        return e;
    };
    const auto pickerButton = [this](const char* name, const QString& hint) {
        auto* b = new QToolButton(GroupBox1);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(BrowseIcon());
        b->setToolTip(hint);
        b->setFixedWidth(kSmallButtonWidth);
        return b;
    };

    EditServer = edit("EditServer");
    Label1 = label("Label1", QStringLiteral("Имя сервера:"), EditServer);
    btnSelectServer = pickerButton("btnSelectServer", QStringLiteral("Выбор SQL сервера"));
    EditBaseName = edit("EditBaseName");
    Label2 = label("Label2", QStringLiteral("Имя SQL базы:"), EditBaseName);
    btnSelectBase = pickerButton("btnSelectBase", QStringLiteral("Выбор SQL базы"));
    EditSQLuser = edit("EditSQLuser");
    Label3 = label("Label3", QStringLiteral("SQL User:"), EditSQLuser);
    EditPassword = edit("EditPassword");
    EditPassword->setEchoMode(QLineEdit::Password);
    // Every typed character shows as "*", whatever the style would draw.
    EditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    Label4 = label("Label4", QStringLiteral("SQL пароль:"), EditPassword);
    cbUseTrustedConnection =
        new QCheckBox(QStringLiteral("Использовать режим Windows авторизации"), GroupBox1);
    cbUseTrustedConnection->setObjectName(QStringLiteral("cbUseTrustedConnection"));
    EditConnectionStr = new QLineEdit(GroupBox1);
    EditConnectionStr->setObjectName(QStringLiteral("EditConnectionStr"));
    cbExtractStreams = new QCheckBox(QStringLiteral("Выгрузить потоки"), GroupBox1);
    cbExtractStreams->setObjectName(QStringLiteral("cbExtractStreams"));

    // The kind of server, right of the server and database names: the group keeps its rows
    // and its width.
    cmbServerKind = new QComboBox(GroupBox1);
    cmbServerKind->setObjectName(QStringLiteral("cmbServerKind"));
    cmbServerKind->addItems({QStringLiteral("Microsoft SQL Server"), QStringLiteral("PostgreSQL")});
    Label6 = label("Label6", QStringLiteral("Тип сервера:"), cmbServerKind);

    auto* grid = new QGridLayout(GroupBox1);
    grid->setContentsMargins(8, 4, 8, 6);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(EditServer, 0, 1);
    grid->addWidget(btnSelectServer, 0, 2);
    grid->addWidget(Label6, 0, 4, Qt::AlignLeft | Qt::AlignBottom);
    grid->addWidget(cmbServerKind, 1, 4);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(EditBaseName, 1, 1);
    grid->addWidget(btnSelectBase, 1, 2);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(EditSQLuser, 2, 1);
    grid->addWidget(Label4, 3, 0);
    grid->addWidget(EditPassword, 3, 1);
    grid->addWidget(cbUseTrustedConnection, 4, 0, 1, 5);
    grid->addWidget(EditConnectionStr, 5, 0, 1, 5);
    grid->addWidget(cbExtractStreams, 6, 0, 1, 5);
    grid->setColumnStretch(3, 1);
    return GroupBox1;
}

QWidget* TfrmSQLBase::MakePanel2() {
    Panel2 = new QFrame(Panel3);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Label5 = new QLabel(QStringLiteral("Файл обновления:"), Panel2);
    Label5->setObjectName(QStringLiteral("Label5"));
    fneXML = new QLineEdit(Panel2);
    fneXML->setObjectName(QStringLiteral("fneXML"));
    QAction* browse = fneXML->addAction(BrowseIcon(), QLineEdit::TrailingPosition);
    connect(browse, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, {}, fneXML->text(),
                                                          QStringLiteral("XML-файл (*.xml)"));
        if (!path.isEmpty()) fneXML->setText(path);
    });
    cbAnalizeMetadata =
        new QCheckBox(QStringLiteral("Анализировать содержимое обновленных метаданных"), Panel2);
    cbAnalizeMetadata->setObjectName(QStringLiteral("cbAnalizeMetadata"));
    auto* grid = new QGridLayout(Panel2);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->addWidget(Label5, 0, 0);
    grid->addWidget(fneXML, 0, 1);
    grid->addWidget(cbAnalizeMetadata, 1, 0, 1, 2);
    return Panel2;
}

QWidget* TfrmSQLBase::MakePanel1() {
    Panel1 = LoweredPanel("Panel1", this);
    Panel1->setFixedHeight(kPanel1Height);
    const auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, Panel1);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnProcess = button("btnProcess", QStringLiteral("Обработка"));
    btnProcess->setIcon(ProcessIcon());
    btnExport = button("btnExport", QStringLiteral("Экспорт"));
    btnCreateView = button("btnCreateView", QStringLiteral("Представления"));
    btnClose = button("btnClose", QStringLiteral("Закрыть"));
    StatusBar1 = new QProgressBar(Panel1);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setRange(0, 100);
    StatusBar1->setValue(0);
    StatusBar1->setTextVisible(false);
    StatusBar1->setFixedHeight(kProgressHeight);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 0, 6, 0);
    buttons->setSpacing(6);
    buttons->addWidget(btnProcess);
    buttons->addWidget(btnExport);
    buttons->addWidget(btnCreateView);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* column = new QVBoxLayout(Panel1);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addLayout(buttons, 1);
    column->addWidget(StatusBar1);
    return Panel1;
}

void TfrmSQLBase::FormCreate() {
    LBaseName->hide();
    LBaseDestination->hide();
    PageControl1->setTabVisible(PageControl1->indexOf(TabScript), false);
    Panel2->hide();
    PageControl1->setTabVisible(PageControl1->indexOf(TabAdded), false);
    cbExtractStreams->hide();
    btnExport->setEnabled(false);
    btnCreateView->setEnabled(false);
}

void TfrmSQLBase::SetBaseInfo(const TBaseInfo& info) {
    baseInfo_ = info;
    LBaseName->setText(FromWin1251(info.Name));
    LBaseName->show();
    LBaseDestination->setText(FromWin1251(info.Location));
    LBaseDestination->show();
}

void TfrmSQLBase::SetConnectionSettings(const TConnectionSettings& settings) {
    cmbServerKind->setCurrentIndex(settings.Kind == TServerKind::PostgreSQL ? 1 : 0);
    EditServer->setText(FromWin1251(settings.Server));
    EditBaseName->setText(FromWin1251(settings.Database));
    EditSQLuser->setText(FromWin1251(settings.User));
    EditPassword->setText(FromWin1251(settings.Password));
    cbUseTrustedConnection->setChecked(settings.Trusted);
}

TConnectionSettings TfrmSQLBase::ConnectionSettings() const {
    TConnectionSettings settings;
    settings.Kind =
        cmbServerKind->currentIndex() == 1 ? TServerKind::PostgreSQL : TServerKind::MSSQL;
    settings.Server = ToWin1251(EditServer->text());
    settings.Database = ToWin1251(EditBaseName->text());
    settings.User = ToWin1251(EditSQLuser->text());
    settings.Password = ToWin1251(EditPassword->text());
    settings.Trusted = cbUseTrustedConnection->isChecked();
    return settings;
}

void TfrmSQLBase::BuildConnectionString() {
    EditConnectionStr->setText(
        FromWin1251(mirovar::BuildConnectionString(ConnectionSettings(), drivers_)));
    // The beginning says what the text is; the view would otherwise show its end.
    EditConnectionStr->setCursorPosition(0);
}

void TfrmSQLBase::EditServerChange() {
    BuildConnectionString();
}

void TfrmSQLBase::EditBaseNameChange() {
    BuildConnectionString();
}

void TfrmSQLBase::EditSQLuserChange() {
    BuildConnectionString();
}

void TfrmSQLBase::EditPasswordChange() {
    BuildConnectionString();
}

void TfrmSQLBase::cbUseTrustedConnectionClick() {
    BuildConnectionString();
}

void TfrmSQLBase::cmbServerKindChange() {
    BuildConnectionString();
}

void TfrmSQLBase::AddLog(const QString& text) {
    Memo1->appendPlainText(QTime::currentTime().toString(QStringLiteral("hh.mm.ss.zzz")) +
                           QStringLiteral("\t ") + text);
}

QStringList TfrmSQLBase::LogLines() const {
    const QString text = Memo1->toPlainText();
    if (text.isEmpty()) return {};
    return text.split(QLatin1Char('\n'));
}

QString TfrmSQLBase::DumpFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QIcon TfrmSQLBase::NodePicture(const TDisplayNode& node) const {
    const TNodeInfo* info = node.Info();
    return ImageList1[info && info->Flag1 != 0 ? PicTreeMarked : PicTreeTable];
}

void TfrmSQLBase::ShowTree() {
    model_->SetRoot(&run_.Tree());
    tv->expand(model_->index(0, 0));
    tv->setUpdatesEnabled(true);
}

void TfrmSQLBase::RunWith(TInfobaseSource& source) {
    // A second run started from the first one's message box would pull its tree away.
    if (running_) Fail("Окно уже выполняет обработку");
    Memo1->clear();
    const TWaitCursor wait;
    // The run creates the folder, owner-only, when it writes the first file.
    std::string dumpFolder;
    if (cbExtractStreams->isChecked()) {
        const QString folder = DumpFolder();
        if (folder.isEmpty()) Fail("Не найдена папка данных пользователя для выгрузки потоков");
        dumpFolder = QFile::encodeName(folder).toStdString();
    }
    run_.SetDumpFolder(dumpFolder);

    // The run replaces the tree: the view lets go of it first and sees it again at the end,
    // however the run ends; nothing of it is painted meanwhile.
    running_ = true;
    model_->SetRoot(nullptr);
    tv->setUpdatesEnabled(false);
    const auto finish = [this] {
        running_ = false;
        ShowTree();
        if (closeRequested_) {
            closeRequested_ = false;
            QMetaObject::invokeMethod(this, &TfrmSQLBase::btnCloseClick, Qt::QueuedConnection);
        }
    };
    try {
        run_.Process(baseInfo_, source);
    } catch (...) {
        finish();
        throw;
    }
    finish();
    PageControl1->setCurrentWidget(TabTree);
    btnExport->setEnabled(true);
    btnCreateView->setEnabled(true);
}

void TfrmSQLBase::btnProcessClick() {
    if (running_) Fail("Окно уже выполняет обработку");
    Memo1->clear();
    const TWaitCursor wait;
    // Releasing the source of the run before closes its connection.
    source_.reset();
    source_ = std::make_unique<TOdbcInfobase>(ToOdbcConnectionString(
        ToWin1251(EditConnectionStr->text()), ConnectionSettings(), drivers_));
    RunWith(*source_);
}

void TfrmSQLBase::btnSelectServerClick() {
    TSearchSQLServerForm picker(this);
    if (picker.exec() != QDialog::Accepted) return;
    EditServer->setText(picker.SelectedServer());
    if (CanFocus(EditSQLuser)) EditSQLuser->setFocus();
}

void TfrmSQLBase::btnSelectBaseClick() {
    if (!cbUseTrustedConnection->isChecked()) {
        if (EditSQLuser->text().isEmpty()) Fail("Не задано имя sql пользователя!");
        if (EditPassword->text().isEmpty()) Fail("Не задан пароль sql пользователя!");
    }
    const TConnectionSettings settings = ConnectionSettings();
    TSearchSQLBaseForm picker(this, drivers_);
    picker.SetServer(settings.Server);
    picker.SetUser(settings.User);
    picker.SetPassword(settings.Password);
    picker.SetTrusted(settings.Trusted);
    picker.SetServerKind(settings.Kind);
    picker.FillBaseList();
    if (picker.exec() != QDialog::Accepted) return;
    // With the marker the name would not connect.
    EditBaseName->setText(TSearchSQLBaseForm::BaseNameOf(picker.SelectedBase()));
    if (CanFocus(btnProcess)) btnProcess->setFocus();
}

void TfrmSQLBase::btnExportClick() {}

void TfrmSQLBase::btnCreateViewClick() {}

void TfrmSQLBase::btnCloseClick() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

void TfrmSQLBase::btnSaveClick() {
    if (SaveDialog->exec() != QDialog::Accepted || SaveDialog->selectedFiles().isEmpty()) return;
    const QString path = SaveDialog->selectedFiles().constFirst();
    const QByteArray text = reScript->toPlainText().toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        FailW(ToWin1251(QStringLiteral("Не удалось записать файл %1: %2")
                            .arg(QDir::toNativeSeparators(path), file.errorString())));
}

void TfrmSQLBase::closeEvent(QCloseEvent* event) {
    // The run is below this call on the stack: the window must outlive it.
    if (running_) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    TfrmCustomMDIChild::closeEvent(event);
}

} // namespace mirovar
