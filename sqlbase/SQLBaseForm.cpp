/*
 * Runs the metadata processing of one infobase from a window and keeps what the views script needs
 * afterwards. The record set from outside and the connection group's boxes together decide what a
 * run reads: RecordInEffect settles it for a server, FileBaseInfo for a file. btnProcessClick
 * gathers this on the window's thread, passes copies to a run on another thread and stores the
 * source in source_ when that ends; btnCreateViewClick then connects the same source again to read
 * its columns. Each window is also listed in a shared registry from construction to destruction.
 */
#include "sqlbase/SQLBaseForm.h"

#include "mapping/ViewScript.h"
#include "sqlbase/FileNameEdit.h"
#include "sqlbase/stored/OdbcSource.h"
#include "sqlbase/stored/OpenStoredValues.h"
#include "widgets/ErrorBox.h"
#include "widgets/QtText.h"

#include "base/Encoding.h"
#include "base/Errors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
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

#include <algorithm>

namespace mirovar {

namespace {

// The registry holds plain pointers and owns no window; the constructor adds and the destructor
// removes. It has no lock, so it has to be used from one thread.
std::vector<TfrmSQLBase*>& Windows() {
    static std::vector<TfrmSQLBase*> windows;
    return windows;
}

} // namespace

// The caller gets a copy of the list: a window opened or closed later does not change it, so the
// pointers should not be kept for long.
std::vector<TfrmSQLBase*> TfrmSQLBase::OpenWindows() {
    return Windows();
}

TfrmSQLBase::TfrmSQLBase(QWidget* parent) : TfrmRunResults(parent) {
    Windows().push_back(this);
    setObjectName(QStringLiteral("frmSQLBase"));
    setWindowTitle(QStringLiteral("Обработка метаданных SQL базы 1cv8"));
    resize(kWidth, kHeight);
    ShowTreePictures();

    // Panel3 comes first because MakeGroupBox1 and MakePanel2 use it as the parent of what they
    // build.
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
        // The handler pointer is captured by value since this lambda lives on in the connection
        // after `guarded` has returned; the inner one may capture by reference because it runs
        // before the slot ends.
        return [this, handler] { RunGuarded([&] { (this->*handler)(); }); };
    };
    const TConnectionGroup& c = *GroupBox1;
    connect(c.EditServer, &QLineEdit::textChanged, this, guarded(&TfrmSQLBase::EditServerChange));
    connect(c.EditBaseName, &QLineEdit::textChanged, this,
            guarded(&TfrmSQLBase::EditBaseNameChange));
    connect(c.EditSQLuser, &QLineEdit::textChanged, this, guarded(&TfrmSQLBase::EditSQLuserChange));
    connect(c.EditPassword, &QLineEdit::textChanged, this,
            guarded(&TfrmSQLBase::EditPasswordChange));
    connect(c.cbUseTrustedConnection, &QCheckBox::toggled, this,
            guarded(&TfrmSQLBase::cbUseTrustedConnectionClick));
    connect(c.cmbServerKind, &QComboBox::currentIndexChanged, this,
            guarded(&TfrmSQLBase::cmbServerKindChange));
    connect(c.btnSelectServer, &QToolButton::clicked, this,
            guarded(&TfrmSQLBase::btnSelectServerClick));
    connect(c.btnSelectBase, &QToolButton::clicked, this,
            guarded(&TfrmSQLBase::btnSelectBaseClick));

    // This has to stay last: it dereferences the labels, panels and check box made above.
    FormCreate();
}

TfrmSQLBase::~TfrmSQLBase() {
    auto& windows = Windows();
    // remove keeps the order of the remaining windows, so the list still runs from the first
    // opened to the last.
    windows.erase(std::remove(windows.begin(), windows.end(), this), windows.end());
}

QWidget* TfrmSQLBase::MakeGroupBox1() {
    GroupBox1 = new TConnectionGroup(Panel3, "Label6");
    cbExtractStreams = new QCheckBox(QStringLiteral("Выгрузить потоки"), GroupBox1);
    cbExtractStreams->setObjectName(QStringLiteral("cbExtractStreams"));
    // The row after the group's own controls, across five columns.
    GroupBox1->Grid()->addWidget(cbExtractStreams, TConnectionGroup::kFirstFreeRow, 0, 1, 5);
    return GroupBox1;
}

QWidget* TfrmSQLBase::MakePanel2() {
    Panel2 = new QFrame(Panel3);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Label5 = new QLabel(QStringLiteral("Файл обновления:"), Panel2);
    Label5->setObjectName(QStringLiteral("Label5"));
    auto* xml = new TFileNameEdit(Panel2);
    // SetFilters needs the TFileNameEdit type, while the fneXML member is a plain QLineEdit
    // pointer; hence the local variable.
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

// Sets the state before any run. Hiding cbExtractStreams does not change its value:
// StreamDumpFolder goes by isChecked, which works for a hidden box and is false until something
// ticks it.
void TfrmSQLBase::FormCreate() {
    LBaseName->hide();
    LBaseDestination->hide();
    PageControl1->setTabVisible(PageControl1->indexOf(TabScript), false);
    Panel2->hide();
    PageControl1->setTabVisible(PageControl1->indexOf(TabAdded), false);
    cbExtractStreams->hide();
    HideScriptUntilShown();
    btnExport->setEnabled(false);
    btnCreateView->setEnabled(false);
}

void TfrmSQLBase::SetBaseInfo(const TBaseInfo& info) {
    baseInfo_ = info;
    // Set before UpdateBaseLabels, which returns at once while there is no record.
    hasRecord_ = true;
    UpdateBaseLabels();
    LBaseName->show();
    LBaseDestination->show();
    const bool file = TSQLBaseRun::IsFileInfobase(info);
    GroupBox1->SetFileMode(file);
    if (!file) return;
    // The list names the folder; the box shows the file in it, which the picker replaces.
    const QString location = FromWin1251(info.Location);
    // A location that is a folder gets kFileInfobaseName joined to it; anything else, a path that
    // does not exist included, is taken as the file itself. The result is kept so that
    // FileBaseInfo can tell an untouched box from an edited one.
    recordFile_ =
        QFileInfo(location).isDir() ? QDir(location).filePath(kFileInfobaseName) : location;
    GroupBox1->EditFileName->setText(recordFile_);
}

void TfrmSQLBase::SetInfobaseFile(const QString& path) {
    TBaseInfo info;
    // Only the last suffix is dropped: "Trade.old.1CD" gives the name "Trade.old".
    info.Name = ToWin1251(QFileInfo(path).completeBaseName());
    info.Location = ToWin1251(QDir::toNativeSeparators(path));
    SetBaseInfo(info);
}

// The boxes count only when a server record was set and the group is not in file mode; otherwise
// baseInfo_ comes back as it is, empty if no record was ever set.
TBaseInfo TfrmSQLBase::RecordInEffect() const {
    if (!hasRecord_ || GroupBox1->FileMode() || !baseInfo_.IsServer) return baseInfo_;
    const QString server = GroupBox1->EditServer->text();
    const QString database = GroupBox1->EditBaseName->text();
    // The comparison is exact, case included, and one empty box is already a difference. With a
    // record of server "srv1" and database "trade", boxes reading "srv1" and "trade_copy" give a
    // new record named "trade_copy" with no ID.
    if ((server.isEmpty() && database.isEmpty()) ||
        (server == FromWin1251(baseInfo_.Server) && database == FromWin1251(baseInfo_.Location)))
        return baseInfo_;
    // Another infobase than the list's: named by the boxes; the list's identifier is not its.
    TBaseInfo typed;
    typed.IsServer = true;
    typed.Name = ToWin1251(database);
    typed.Server = ToWin1251(server);
    typed.Location = ToWin1251(database);
    return typed;
}

void TfrmSQLBase::UpdateBaseLabels() {
    if (!hasRecord_) return;
    const TBaseInfo record = RecordInEffect();
    LBaseName->setText(FromWin1251(record.Name));
    LBaseDestination->setText(FromWin1251(record.Location));
}

// In file mode Kind keeps its default, as no server is involved. An empty path is accepted here;
// FileBaseInfo is what refuses it.
TRunSource TfrmSQLBase::SourceOfRun() const {
    TRunSource source;
    if (GroupBox1->FileMode()) {
        source.Text = QStringLiteral("файл ИБ ") + GroupBox1->EditFileName->text().trimmed();
        return source;
    }
    const TConnectionSettings settings = GroupBox1->ConnectionSettings();
    source.Kind = settings.Kind;
    source.Text = QStringLiteral("сервер ") + GroupBox1->EditServer->text() +
                  QStringLiteral(", база ") + GroupBox1->EditBaseName->text();
    return source;
}

// An edited path replaces the location but keeps the record's name and ID. Clearing IsServer
// matters: together with a non-empty location it makes TSQLBaseRun::Process read the file rather
// than the source passed to it.
TBaseInfo TfrmSQLBase::FileBaseInfo() const {
    const QString path = GroupBox1->EditFileName->text().trimmed();
    if (path.isEmpty()) Fail("Не указан файл информационной базы");
    // The record's own file keeps the record's location in the log.
    if (path == recordFile_) return baseInfo_;
    TBaseInfo info = baseInfo_;
    info.IsServer = false;
    info.Location = ToWin1251(path);
    return info;
}

void TfrmSQLBase::EditServerChange() {
    GroupBox1->BuildConnectionString();
    // The server and database boxes also decide RecordInEffect, so the labels follow them; the
    // user, password, trusted connection and kind do not, and their handlers rebuild just the
    // string.
    UpdateBaseLabels();
}

void TfrmSQLBase::EditBaseNameChange() {
    GroupBox1->BuildConnectionString();
    UpdateBaseLabels();
}

void TfrmSQLBase::EditSQLuserChange() {
    GroupBox1->BuildConnectionString();
}

void TfrmSQLBase::EditPasswordChange() {
    GroupBox1->BuildConnectionString();
}

void TfrmSQLBase::cbUseTrustedConnectionClick() {
    GroupBox1->BuildConnectionString();
}

void TfrmSQLBase::cmbServerKindChange() {
    GroupBox1->BuildConnectionString();
}

QString TfrmSQLBase::DumpFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

std::string TfrmSQLBase::StreamDumpFolder() const {
    // The run creates the folder, owner-only, when it writes the first file.
    if (!cbExtractStreams->isChecked()) return {};
    const QString folder = DumpFolder();
    // An empty folder tells the run to dump nothing, so returning it here would silently drop the
    // option the user ticked.
    if (folder.isEmpty()) Fail("Не найдена папка данных пользователя для выгрузки потоков");
    return QFile::encodeName(folder).toStdString();
}

// Settings are read inside the callback, so what they throw passes through RunProcessing like an
// error of the run. For a file record Process opens the file by its location and leaves `source`
// unused.
void TfrmSQLBase::RunWith(TInfobaseSource& source) {
    RunProcessing([&] {
        run_.SetDumpFolder(StreamDumpFolder());
        run_.Process(GroupBox1->FileMode() ? FileBaseInfo() : RecordInEffect(), source);
    });
}

void TfrmSQLBase::btnProcessClick() {
    if (Running()) Fail("Окно уже выполняет обработку");
    // A silent server would hold the window for as long as the driver waits, a large file
    // as long as it is read: the run goes on a thread of its own with its own copies of what
    // it needs. A file's own source stays for the script's columns.
    const bool file = GroupBox1->FileMode();
    // Everything taken from widgets is read here, before the thread starts; an empty path or a
    // file that cannot be opened throws before there is a run to undo.
    const TBaseInfo base = file ? FileBaseInfo() : RecordInEffect();
    std::shared_ptr<TInfobaseSource> source;
    if (file)
        source = OpenStoredValues(Win1251ToUtf8(base.Location));
    else
        source = std::make_shared<TOdbcSource>(GroupBox1->OdbcConnectionString());
    // The dump folder is worked out while the lambda is being made, still on the window's thread.
    // The work lambda must not capture `this` or touch a control. Both lambdas share ownership of
    // the source, so it outlives the run even if source_ is replaced.
    StartRun(
        [source, base, dumpFolder = StreamDumpFolder()](TSQLBaseRun& run) {
            run.SetDumpFolder(dumpFolder);
            run.Process(base, *source);
        },
        [this, source] {
            // Releasing the source of the run before closes its connection.
            source_ = source;
        });
}

void TfrmSQLBase::btnSelectServerClick() {
    GroupBox1->SelectServer(this);
}

void TfrmSQLBase::btnSelectBaseClick() {
    GroupBox1->SelectBase(this, btnProcess);
}

void TfrmSQLBase::btnCreateViewClick() {
    const TDBMapping& mapping = Mapping();
    const TWaitCursor wait;
    std::optional<TColumnCatalog> catalog;
    // Without a source the catalog stays empty, and the script is built from the mapping alone
    // with the kind chosen in the group.
    if (source_) {
        // Disconnected again however the reading ends.
        struct TConnected {
            // Declared before Connect is called, so Disconnect also runs when connecting or
            // reading throws.
            TInfobaseSource& source;
            ~TConnected() { source.Disconnect(); }
        } connected{*source_};
        try {
            source_->Connect();
        } catch (const EConnectFailed& e) {
            // Only the prefix is converted: the text of the exception is already single-byte, and
            // converting it again would garble it. Other errors pass on unchanged.
            FailW(Utf8ToWin1251("Не удалось соединиться с сервером: ") + e.what());
        }
        catalog = source_->ReadColumnCatalog();
    }
    // The kind the catalog reports wins over the box, which may have been changed since the run.
    // The connection is closed by now; the catalog is a copy that does not need it.
    const TServerKind kind = catalog ? catalog->Kind : GroupBox1->ConnectionSettings().Kind;
    ShowScript(BuildViewScript(mapping, kind, catalog ? &*catalog : nullptr).Text);
}

} // namespace mirovar
