#include "sqlbase/SQLBaseForm.h"

#include "sqlbase/FileNameEdit.h"
#include "sqlbase/KtSearchBase.h"
#include "sqlbase/KtSearchServer.h"
#include "sqlbase/ODBC32.h"
#include "sqlbase/OdbcInfobase.h"
#include "sqlbase/ViewScript.h"
#include "widgets/ErrorBox.h"
#include "widgets/QtText.h"

#include "container/Encoding.h"
#include "container/Errors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace mirovar {

namespace {

constexpr int kEditWidth = 145;
constexpr int kSmallButtonWidth = 30;

bool CanFocus(const QWidget* widget) {
    return widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

} // namespace

TfrmSQLBase::TfrmSQLBase(QWidget* parent)
    : TfrmRunResults(parent), drivers_(InstalledDriverChoice()) {
    setObjectName(QStringLiteral("frmSQLBase"));
    setWindowTitle(QStringLiteral("Обработка метаданных SQL базы 1cv8"));
    resize(kWidth, kHeight);
    ShowTreePictures();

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

    memDataAdded = new QStandardItemModel(0, 5, this);
    memDataAdded->setObjectName(QStringLiteral("memDataAdded"));
    memDataAdded->setHorizontalHeaderLabels({"Name", "ClassName", "ID", "DBName", "DistrDBName"});
    DBGridAdded->setModel(memDataAdded);
    PageControl1->setCurrentWidget(TabTree);

    Panel1 = MakeButtonPanel("Panel1", true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel3);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(Panel1);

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

    FormCreate();
}

TfrmSQLBase::~TfrmSQLBase() = default;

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
    auto* xml = new TFileNameEdit(Panel2);
    xml->setObjectName(QStringLiteral("fneXML"));
    xml->SetFilters({{QStringLiteral("XML-файл"), QStringLiteral("*.xml")}});
    fneXML = xml;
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

QString TfrmSQLBase::DumpFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void TfrmSQLBase::RunWith(TInfobaseSource& source) {
    RunProcessing([&] {
        // The run creates the folder, owner-only, when it writes the first file.
        std::string dumpFolder;
        if (cbExtractStreams->isChecked()) {
            const QString folder = DumpFolder();
            if (folder.isEmpty()) Fail("Не найдена папка данных пользователя для выгрузки потоков");
            dumpFolder = QFile::encodeName(folder).toStdString();
        }
        run_.SetDumpFolder(dumpFolder);
        run_.Process(baseInfo_, source);
    });
}

void TfrmSQLBase::btnProcessClick() {
    if (Running()) Fail("Окно уже выполняет обработку");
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

void TfrmSQLBase::btnCreateViewClick() {
    const TDBMapping& mapping = Mapping();
    const TWaitCursor wait;
    std::optional<TColumnCatalog> catalog;
    if (source_) {
        // Disconnected again however the reading ends.
        struct TConnected {
            TInfobaseSource& source;
            ~TConnected() { source.Disconnect(); }
        } connected{*source_};
        try {
            source_->Connect();
        } catch (const EConnectFailed& e) {
            FailW(Utf8ToWin1251("Не удалось соединиться с сервером: ") + e.what());
        }
        catalog = source_->ReadColumnCatalog();
    }
    const TServerKind kind = catalog ? catalog->Kind : ConnectionSettings().Kind;
    ShowScript(BuildViewScript(mapping, kind, catalog ? &*catalog : nullptr).Text);
}

} // namespace mirovar
