/*
 * A window that feeds two files, instead of a server's values, to the processing it inherits from
 * TfrmRunResults. The paths come from typing, the browse buttons, SetFiles or a drop, and
 * btnProcessClick reads them from the boxes when it runs. A pair of linked combo boxes holds the
 * server kind, which ServerKind turns into the dialect for the views script, the query page and
 * the description of the run. A drop that leaves both boxes filled queues the processing by
 * itself.
 */
#include "sqlbase/FileProcForm.h"

#include "mapping/ViewScript.h"
#include "sqlbase/FileNameEdit.h"
#include "widgets/ErrorBox.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace mirovar {

namespace {

// Keeps the order of the drop and skips web addresses, folders and paths that do not exist, so a
// file dropped together with a folder counts as one file. Both drag handlers take an empty result
// as a drop to ignore.
QStringList DroppedFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime->hasUrls()) return files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) files << url.toLocalFile();
    return files;
}

// Compares the name without its folder, ignoring case: "/tmp/DBNames.bin" matches,
// "/dbnames/metadata" does not.
bool NamedLikeDBNames(const QString& path) {
    return QFileInfo(path).fileName().startsWith(QLatin1String("dbnames"), Qt::CaseInsensitive);
}

} // namespace

TfrmFileProc::TfrmFileProc(QWidget* parent) : TfrmRunResults(parent) {
    setObjectName(QStringLiteral("frmFileProc"));
    setWindowTitle(QStringLiteral("Обработка файлов потоков удаленной базы"));
    setAcceptDrops(true);

    Panel1 = LoweredPanel("Panel1", this);
    Panel1->setFixedHeight(kPanel1Height);
    Label1 = new QLabel(QStringLiteral("Файл метаданных:"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    fneMetadata = new TFileNameEdit(Panel1);
    fneMetadata->setObjectName(QStringLiteral("fneMetadata"));
    fneMetadata->setFixedWidth(kMetadataWidth);
    fneMetadata->SetFilters({{QStringLiteral("Метаданные"), QStringLiteral("metadata")},
                             {QStringLiteral("All files (*.*)"), QStringLiteral("*.*")}});
    fneMetadata->SetDialogTitle(QStringLiteral("Открыть файл метданных"));
    Label1->setBuddy(fneMetadata);
    Label2 = new QLabel(QStringLiteral("Файл идентификаторов БД"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    fneDBNames = new TFileNameEdit(Panel1);
    fneDBNames->setObjectName(QStringLiteral("fneDBNames"));
    fneDBNames->setFixedWidth(kDBNamesWidth);
    fneDBNames->SetFilters({{QStringLiteral("Идентификаторы БД"), QStringLiteral("DBNames")},
                            {QStringLiteral("All files (*.*)"), QStringLiteral("*.*")}});
    fneDBNames->SetDialogTitle(QStringLiteral("Открыть файл идентификаторов БД"));
    Label2->setBuddy(fneDBNames);
    // The window takes the drops: a box would insert the file's address as text.
    fneMetadata->setAcceptDrops(false);
    fneDBNames->setAcceptDrops(false);
    auto* boxes = new QVBoxLayout(Panel1);
    boxes->setContentsMargins(8, 4, 8, 6);
    boxes->setSpacing(2);
    boxes->addWidget(Label1);
    boxes->addWidget(fneMetadata);
    boxes->addSpacing(4);
    boxes->addWidget(Label2);
    boxes->addWidget(fneDBNames);
    boxes->addStretch(1);

    // No server to ask: the dialect of the views is chosen beside "Сохранить".
    cmbServerKind = new QComboBox(ScriptPanel);
    cmbServerKind->setObjectName(QStringLiteral("cmbServerKind"));
    cmbServerKind->addItems({QStringLiteral("Microsoft SQL Server"), QStringLiteral("PostgreSQL")});
    Label3 = new QLabel(QStringLiteral("Тип сервера:"), ScriptPanel);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setBuddy(cmbServerKind);
    // The inherited panel already has its row of widgets; positions 0 and 1 put the label and the
    // box ahead of them.
    if (auto* row = qobject_cast<QHBoxLayout*>(ScriptPanel->layout())) {
        row->insertWidget(0, Label3);
        row->insertWidget(1, cmbServerKind);
    }
    // Connected after addItems: filling an empty combo box moves its index from -1 to 0, which
    // would run the handler while the window is still being built.
    connect(cmbServerKind, &QComboBox::currentIndexChanged, this,
            [this] { RunGuarded([this] { cmbServerKindChange(); }); });
    // The page "Запрос" has the choice of the quotes as well; the two boxes go together.
    cmbQueryKind = new QComboBox(QueryPanel);
    cmbQueryKind->setObjectName(QStringLiteral("cmbQueryKind"));
    cmbQueryKind->addItems({QStringLiteral("Microsoft SQL Server"), QStringLiteral("PostgreSQL")});
    if (auto* row = qobject_cast<QHBoxLayout*>(QueryPanel->layout()))
        row->insertWidget(1, cmbQueryKind);
    // The two connections do not loop, because setting the index a box already has emits no
    // signal: choosing entry 1 here sets 1 there, whose signal sets 1 back and ends. Just the
    // index is passed, so both lists must keep the same entries in the same order.
    // cmbServerKindChange hangs on cmbServerKind alone and so runs once whichever box the user
    // changes.
    connect(cmbQueryKind, &QComboBox::currentIndexChanged, cmbServerKind,
            &QComboBox::setCurrentIndex);
    connect(cmbServerKind, &QComboBox::currentIndexChanged, cmbQueryKind,
            &QComboBox::setCurrentIndex);

    Panel2 = MakeButtonPanel("Panel2", true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(Panel2);

    FormCreate();
}

TfrmFileProc::~TfrmFileProc() {
    FormDestroy();
}

void TfrmFileProc::FormCreate() {
    // The tree is what the window is for; nothing fills the page of changed objects.
    PageControl1->setCurrentWidget(TabTree);
    // The tab is hidden rather than removed, so TabAdded stays a page of PageControl1.
    PageControl1->setTabVisible(PageControl1->indexOf(TabAdded), false);
}

void TfrmFileProc::FormDestroy() {
    // Everything the window holds goes with its members and children.
}

void TfrmFileProc::SetFiles(const QString& metadata, const QString& dbnames) {
    fneMetadata->setText(metadata);
    fneDBNames->setText(dbnames);
}

// Index 1 is the second entry given to addItems in the constructor; any other index, -1 included,
// means MSSQL. Reordering the entries requires changing this test too.
TServerKind TfrmFileProc::ServerKind() const {
    return cmbServerKind->currentIndex() == 1 ? TServerKind::PostgreSQL : TServerKind::MSSQL;
}

// Both paths are copied out of the boxes in Qt's encoding for file names before the run starts.
// The lambda captures these locals by reference, so RunProcessing has to be done with it before
// returning. Empty boxes are passed on as empty strings.
void TfrmFileProc::btnProcessClick() {
    const std::string metadata = QFile::encodeName(fneMetadata->text()).toStdString();
    const std::string dbnames = QFile::encodeName(fneDBNames->text()).toStdString();
    RunProcessing([&] { run_.ProcessFiles(metadata, dbnames); });
}

void TfrmFileProc::btnCreateViewClick() {
    ShowScript(BuildViewScript(Mapping(), ServerKind()).Text);
}

// An empty script page stays empty, and without a mapping from an earlier run there is nothing to
// rebuild the script from. reQueryChange is called in either case, since a query can be on its
// page when no script has been made.
void TfrmFileProc::cmbServerKindChange() {
    // A script on the page follows the choice, and so does a translated query.
    if (!reScript->document()->isEmpty() && run_.Mapping()) btnCreateViewClick();
    reQueryChange();
}

TRunSource TfrmFileProc::SourceOfRun() const {
    TRunSource source;
    source.Kind = ServerKind();
    source.Text =
        QStringLiteral("файлы ") + fneMetadata->text() + QStringLiteral(" и ") + fneDBNames->text();
    return source;
}

TServerKind TfrmFileProc::QueryDialect() const {
    return ServerKind();
}

// Qt delivers the drop itself only if the drag was accepted here, so a drag without a usable file
// is refused while still over the window.
void TfrmFileProc::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TfrmFileProc::dropEvent(QDropEvent* event) {
    const QStringList files = DroppedFiles(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    TFileNameEdit* box = nullptr;
    // childAt returns the deepest widget under the pointer, which may lie inside a box, so the
    // walk climbs the parents up to the window. A drop outside both boxes leaves `box` null.
    for (QWidget* w = childAt(event->position().toPoint()); w && w != this; w = w->parentWidget())
        if (w == fneMetadata || w == fneDBNames) box = static_cast<TFileNameEdit*>(w);
    if (files.size() == 1) {
        // The place of the drop outranks the name: a file called DBNames dropped on the metadata
        // box goes into the metadata box.
        if (!box) box = NamedLikeDBNames(files[0]) ? fneDBNames : fneMetadata;
        box->setText(files[0]);
    } else {
        // Two files: by their names where that tells them apart, else in the order given.
        const bool swap = NamedLikeDBNames(files[0]) && !NamedLikeDBNames(files[1]);
        // For "DBNames" followed by "metadata" swap is true, and the call becomes
        // SetFiles(metadata, DBNames). If both names or neither begin with "dbnames", the first
        // file goes to the metadata box. The place of the drop plays no part here, and files after
        // the second are not used.
        SetFiles(files[swap ? 1 : 0], files[swap ? 0 : 1]);
    }
    // A path already in the other box counts: dropping the metadata file and later the DBNames
    // file starts the processing at the second drop.
    if (fneMetadata->text().isEmpty() || fneDBNames->text().isEmpty()) return;
    // Reading takes a while; the program the files came from should not wait for it.
    QMetaObject::invokeMethod(
        this, [this] { RunGuarded([this] { btnProcessClick(); }); }, Qt::QueuedConnection);
}

} // namespace mirovar
