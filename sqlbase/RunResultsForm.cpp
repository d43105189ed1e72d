/*
 * Builds the pages shared by the SQL result windows and drives a processing run through them.
 * RunProcessing fills the window's own run_ on the calling thread, while StartRun gives a detached
 * thread a TSQLBaseRun of its own and takes its output back through channel_; both finish in
 * RunEnded, which refreshes the header, the query page and the page shown. Code that reads results
 * goes through Run(), so shown_ decides whether a background run or run_ answers. The model holds
 * pointers into the tree of that run and has to let go of them before the run is replaced. Texts
 * of the run are Windows-1251 and are converted where they meet Qt.
 */
#include "sqlbase/RunResultsForm.h"

#include "mapping/MappingFile.h"
#include "mapping/QueryTranslate.h"
#include "viewer/LogPictures.h"
#include "widgets/BackgroundTask.h"
#include "widgets/DisplayTreeModel.h"
#include "widgets/ErrorBox.h"
#include "widgets/FreedMemory.h"
#include "widgets/QtText.h"
#include "widgets/SaveToFile.h"
#include "widgets/TreeContextMenu.h"
#include "widgets/TreeSearchBar.h"

#include "base/Encoding.h"
#include "base/Errors.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTime>
#include <QTreeView>
#include <QVBoxLayout>

namespace mirovar {

namespace {

constexpr int kIndent = 19;
constexpr int kButtonPanelHeight = 73;
// Shared by the button rows of the script page and of the query page, so a change moves both.
constexpr int kScriptPanelHeight = 41;
constexpr int kProgressHeight = 19;

// A local static is built at the first call, so the presenter can be set before anything else here
// has run. An empty function means that the real message box is shown.
TMessagePresenter& MessagePresenter() {
    static TMessagePresenter presenter;
    return presenter;
}

// `parent` may be null for a box that is put into a splitter afterwards: the splitter then becomes
// its parent and owner.
QPlainTextEdit* TextBox(const char* name, QWidget* parent) {
    auto* box = new QPlainTextEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setLineWrapMode(QPlainTextEdit::NoWrap);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return box;
}

// The page starts without a parent; adding it to PageControl1 hands it over. The layout is a
// QVBoxLayout, and the constructor relies on that when it inserts the source label above the tree.
QWidget* Page(const char* name, QWidget* content) {
    auto* page = new QWidget;
    page->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    content->setParent(page);
    layout->addWidget(content);
    return page;
}

// A name alone, as a query or a trace shows it: bare, bracketed or double-quoted.
QString NameAlone(const QString& text) {
    // Compiled once, at the first call. A name has to begin with an underscore and its quotes have
    // to pair up: "[_Fld7]" matches through group 1, "\"_Fld7\"" through group 2, "_Fld7" through
    // group 3, while "_Fld7 x" and "[_Fld7" match nothing and give an empty answer.
    static const QRegularExpression name(QStringLiteral(
        "^\\s*(?:\\[(_[A-Za-z0-9_]+)\\]|\"(_[A-Za-z0-9_]+)\"|(_[A-Za-z0-9_]+))\\s*$"));
    const QRegularExpressionMatch m = name.match(text);
    if (!m.hasMatch()) return {};
    // One alternative takes part in a match and the other two groups come back empty, so the first
    // group with text is the name without its quotes.
    for (int i = 1; i <= 3; ++i)
        if (!m.captured(i).isEmpty()) return m.captured(i);
    return {};
}

// Searches depth first, a node before its children, and compares letters without regard to ASCII
// case. A node without Info is passed over but its children are still searched. The pointer
// returned belongs to the tree and lasts no longer than it.
const TDisplayNode* NodeOfGuid(const TDisplayNode& node, std::string_view guid) {
    if (node.Info() && SameAsciiNoCase(node.Info()->Guid, guid)) return &node;
    for (std::size_t i = 0; i < node.ChildCount(); ++i)
        if (const TDisplayNode* found = NodeOfGuid(node.Child(i), guid)) return found;
    return nullptr;
}

} // namespace

QString TRunSource::Line() const {
    QString line = Text + QStringLiteral(", прочитано ") +
                   When.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    // Each control character is replaced by one blank, so "a\r\nb" becomes "a", two blanks, "b".
    // ShowScript and btnExportClick put this text after a comment mark; a line break in it would
    // push the rest out of the comment and into the script or the data.
    for (QChar& c : line)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    return line;
}

// Passing an empty function brings the real message box back.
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
    // exec() turns an event loop of its own, so clicks and close requests can reach the window
    // while a run waits below on the stack. The running_ checks in RunProcessing and closeEvent
    // exist for this.
    box.exec();
}

TWaitCursor::TWaitCursor() {
    // Qt keeps override cursors on a stack: each one set needs one restore, which the destructor
    // gives, so nested scopes work too.
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor() {
    QApplication::restoreOverrideCursor();
}

QFrame* LoweredPanel(const char* name, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return panel;
}

// The event functions given to run_ are stored, not called, here. They use StatusBar1 and Memo1
// when a run reports, and StatusBar1 stays null until MakeButtonPanel has made it, so a window
// must build its button panel before its first run.
TfrmRunResults::TfrmRunResults(QWidget* parent)
    : TfrmCustomMDIChild(parent),
      run_({[this](const std::string& line) { AddLog(FromWin1251(line)); },
            [this](const std::string& text) { ShowMessageBox(this, FromWin1251(text)); },
            [this](int percent) {
                StatusBar1->setValue(percent);
                // Painted at once, because RunProcessing holds the window's thread and no event
                // loop would deliver the paint request in the meantime.
                StatusBar1->repaint();
            },
            [this](const std::string& line) { AddLog(FromWin1251(line), true); }}) {
    for (int i = 0; i < TreePictureCount; ++i)
        ImageList1[static_cast<std::size_t>(i)] = TreePicture(i);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    model_ = new TDisplayTreeModel(this);
    // The value type of the mapping, which says what a reference points to ("Ссылка:
    // Справочник.Валюты"); the node's own text stays as it is.
    model_->SetHint([this](const TDisplayNode& node) {
        // Run() is asked at each call, so the hint follows whichever run is shown. A node without
        // Info, a run without a mapping and an object the mapping does not know all give an empty
        // hint.
        const TNodeInfo* info = node.Info();
        const TDBMapping* mapping = Run().Mapping();
        if (!info || !mapping) return QString();
        const TMappedObject* object = mapping->FindByGuid(info->Guid);
        return object ? FromWin1251(object->ValueType) : QString();
    });
    tv = new QTreeView;
    tv->setObjectName(QStringLiteral("tv"));
    tv->setHeaderHidden(true);
    tv->setIndentation(kIndent);
    tv->setIconSize(QSize(16, 16));
    // Lets the view lay out a level of many rows without measuring each.
    tv->setUniformRowHeights(true);
    tv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv->setModel(model_);
    InstallTreeContextMenu(tv, model_, [this](const TDisplayNode& node) { return DBNameOf(node); });
    QWidget* tree = TTreeSearchBar::Wrap(tv, this, &SearchBar);
    // Lets the search bar look up a database name: the answer is the Guid of the object that has
    // it, or an empty string when there is no mapping or no such name.
    SearchBar->SetDisplayModel(model_, [this](const std::string& text) {
        const TMappedObject* object =
            Run().Mapping() ? Run().Mapping()->FindByDBName(text) : nullptr;
        return object ? object->Guid : std::string();
    });
    TabTree = Page("TabTree", tree);
    lblTreeSource = new QLabel(TabTree);
    lblTreeSource->setObjectName(QStringLiteral("lblTreeSource"));
    lblTreeSource->setContentsMargins(4, 2, 4, 2);
    lblTreeSource->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblTreeSource->hide();
    // The cast holds because Page() gives its page a QVBoxLayout. Position 0 puts the label above
    // the tree, which Page() has already added.
    static_cast<QVBoxLayout*>(TabTree->layout())->insertWidget(0, lblTreeSource);
    PageControl1->addTab(TabTree, QStringLiteral("Метаданные"));

    // Rich text, for the error icon of a line; everything put into it is plain text.
    Memo1 = new QTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAcceptRichText(false);
    Memo1->setLineWrapMode(QTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setReadOnly(true);
    // The texts start just past the time stamp.
    Memo1->setTabStopDistance(
        QFontMetricsF(Memo1->font()).horizontalAdvance(QStringLiteral("00.00.00.000  ")));
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { RunGuarded([&] { Memo1ContextMenu(pos); }); });
    TabLog = Page("TabLog", Memo1);
    PageControl1->addTab(TabLog, QStringLiteral("Протокол обработки"));

    // No model is set here, so the grid stays empty until it is given one.
    DBGridAdded = new QTableView;
    DBGridAdded->setObjectName(QStringLiteral("DBGridAdded"));
    DBGridAdded->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    TabAdded = Page("TabAdded", DBGridAdded);
    PageControl1->addTab(TabAdded, QStringLiteral("Измененные объекты"));

    TabScript = MakeScriptPage();
    PageControl1->addTab(TabScript, QStringLiteral("Скрипт"));

    TabQuery = MakeQueryPage();
    PageControl1->addTab(TabQuery, QStringLiteral("Запрос"));

    SaveDialog = new QFileDialog(this, QStringLiteral("Сохранение скрипта"));
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog->setDefaultSuffix(QStringLiteral("txt"));
    SaveDialog->selectFile(QStringLiteral("ViewScript.txt"));

    ExportDialog = new QFileDialog(this, QStringLiteral("Экспорт соответствия имен"));
    ExportDialog->setObjectName(QStringLiteral("ExportDialog"));
    ExportDialog->setAcceptMode(QFileDialog::AcceptSave);
    ExportDialog->setNameFilters({QStringLiteral("CSV (*.csv)"), QStringLiteral("JSON (*.json)")});
    ExportDialog->setDefaultSuffix(QStringLiteral("csv"));
    ExportDialog->selectFile(QStringLiteral("Соответствие имен.csv"));
    // A name typed without an extension takes the one of the chosen format.
    connect(ExportDialog, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        // The suffix decides more than the file name: btnExportClick takes the format from the
        // ending. The test finds the lower-case "json" in the pattern "(*.json)" of the filter;
        // the other filter gives "csv".
        ExportDialog->setDefaultSuffix(filter.contains(QLatin1String("json"))
                                           ? QStringLiteral("json")
                                           : QStringLiteral("csv"));
    });
}

// run_ and shown_ are destroyed right after this body, while model_ and tv live on as child
// objects until the QWidget destructor deletes them. Without the steps here the model would still
// point into a released tree.
TfrmRunResults::~TfrmRunResults() {
    // A run still on its thread delivers nothing more; it ends on its own.
    if (channel_) channel_->Close();
    // The view lets go of the nodes before the run releases them.
    model_->SetRoot(nullptr);
}

// reScript stays editable, and btnSaveClick writes what the box holds, changes by the user
// included.
QWidget* TfrmRunResults::MakeScriptPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabScript"));
    reScript = TextBox("reScript", page);
    ScriptPanel = LoweredPanel("ScriptPanel", page);
    ScriptPanel->setFixedHeight(kScriptPanelHeight);
    btnSave = new QPushButton(QStringLiteral("Сохранить"), ScriptPanel);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    auto* row = new QHBoxLayout(ScriptPanel);
    row->setContentsMargins(6, 2, 6, 2);
    row->addStretch(1);
    row->addWidget(btnSave);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(reScript, 1);
    layout->addWidget(ScriptPanel);
    connect(btnSave, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { btnSaveClick(); }); });
    return page;
}

// The connections come last, when the widgets that reQueryChange writes to exist. lblQueryDialect
// gets its caption from reQueryChange, not here.
QWidget* TfrmRunResults::MakeQueryPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("TabQuery"));
    reQuery = TextBox("reQuery", nullptr);
    reQuery->setPlaceholderText(
        QStringLiteral("Вставьте или наберите текст запроса SQL или имя таблицы или поля"));
    reTranslated = TextBox("reTranslated", nullptr);
    reTranslated->setReadOnly(true);
    reTranslated->setPlaceholderText(QStringLiteral("Перевод запроса"));
    lblQueryObject = new QLabel(page);
    lblQueryObject->setObjectName(QStringLiteral("lblQueryObject"));
    // The answer is HTML because of its link into the tree, so reQueryChange has to escape each
    // name it puts in.
    lblQueryObject->setTextFormat(Qt::RichText);
    lblQueryObject->setWordWrap(true);
    lblQueryObject->setContentsMargins(4, 2, 4, 2);
    // Makes the link clickable and the text selectable. The label does not open links itself
    // unless told to, so a click arrives as linkActivated.
    lblQueryObject->setTextInteractionFlags(Qt::TextBrowserInteraction);
    lblQueryObject->hide();
    auto* splitter = new QSplitter(Qt::Vertical, page);
    splitter->setObjectName(QStringLiteral("QuerySplitter"));
    splitter->addWidget(reQuery);
    splitter->addWidget(reTranslated);
    QueryPanel = LoweredPanel("QueryPanel", page);
    QueryPanel->setFixedHeight(kScriptPanelHeight);
    lblQueryDialect = new QLabel(QueryPanel);
    lblQueryDialect->setObjectName(QStringLiteral("lblQueryDialect"));
    btnCopyQuery = new QPushButton(QStringLiteral("Копировать"), QueryPanel);
    btnCopyQuery->setObjectName(QStringLiteral("btnCopyQuery"));
    btnSaveQuery = new QPushButton(QStringLiteral("Сохранить"), QueryPanel);
    btnSaveQuery->setObjectName(QStringLiteral("btnSaveQuery"));
    auto* row = new QHBoxLayout(QueryPanel);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(lblQueryDialect);
    row->addStretch(1);
    row->addWidget(btnCopyQuery);
    row->addWidget(btnSaveQuery);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(splitter, 1);
    layout->addWidget(lblQueryObject);
    layout->addWidget(QueryPanel);

    QuerySaveDialog = new QFileDialog(this, QStringLiteral("Сохранение запроса"));
    QuerySaveDialog->setObjectName(QStringLiteral("QuerySaveDialog"));
    QuerySaveDialog->setAcceptMode(QFileDialog::AcceptSave);
    QuerySaveDialog->setNameFilters(
        {QStringLiteral("Запросы SQL (*.sql)"), QStringLiteral("Все файлы (*)")});
    QuerySaveDialog->setDefaultSuffix(QStringLiteral("sql"));
    QuerySaveDialog->selectFile(QStringLiteral("Запрос.sql"));

    connect(reQuery, &QPlainTextEdit::textChanged, this,
            [this] { RunGuarded([this] { reQueryChange(); }); });
    connect(lblQueryObject, &QLabel::linkActivated, this, [this](const QString& link) {
        RunGuarded([&] { lblQueryObjectLinkActivated(link); });
    });
    connect(btnCopyQuery, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { btnCopyQueryClick(); }); });
    connect(btnSaveQuery, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { btnSaveQueryClick(); }); });
    return page;
}

// Without `withExport`, btnExport stays null, which is why the code that enables it or lays it out
// tests it first. The caller has to place the returned panel in the window's layout.
QFrame* TfrmRunResults::MakeButtonPanel(const char* name, bool withExport) {
    QFrame* panel = LoweredPanel(name, this);
    panel->setFixedHeight(kButtonPanelHeight);
    // Every handler carries its own error boundary: signals are outside the event one.
    const auto button = [this, panel](const char* objectName, const QString& caption,
                                      void (TfrmRunResults::*handler)()) {
        auto* b = new QPushButton(caption, panel);
        b->setObjectName(QString::fromLatin1(objectName));
        // The call goes through a pointer to member, so for the virtual btnProcessClick and
        // btnCreateViewClick it reaches the override of the actual window.
        connect(b, &QPushButton::clicked, this,
                [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
        return b;
    };
    btnProcess =
        button("btnProcess", QStringLiteral("Обработка"), &TfrmRunResults::btnProcessClick);
    btnProcess->setIcon(ProcessIcon());
    btnCancel = button("btnCancel", QStringLiteral("Отмена"), &TfrmRunResults::btnCancelClick);
    btnCancel->hide();
    if (withExport) {
        btnExport = button("btnExport", QStringLiteral("Экспорт"), &TfrmRunResults::btnExportClick);
        btnExport->setEnabled(false);
    }
    btnCreateView = button("btnCreateView", QStringLiteral("Представления"),
                           &TfrmRunResults::btnCreateViewClick);
    btnCreateView->setEnabled(false);
    btnClose = button("btnClose", QStringLiteral("Закрыть"), &TfrmRunResults::btnCloseClick);
    StatusBar1 = new QProgressBar(panel);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setRange(0, 100);
    StatusBar1->setValue(0);
    StatusBar1->setTextVisible(false);
    StatusBar1->setFixedHeight(kProgressHeight);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 0, 6, 0);
    buttons->setSpacing(6);
    buttons->addWidget(btnProcess);
    // While hidden, btnCancel takes no room in the row; when StartRun shows it, it appears right
    // beside btnProcess.
    buttons->addWidget(btnCancel);
    if (btnExport) buttons->addWidget(btnExport);
    buttons->addWidget(btnCreateView);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);
    column->addLayout(buttons, 1);
    column->addWidget(StatusBar1);
    return panel;
}

void TfrmRunResults::ShowTreePictures() {
    // A node whose Info has a nonzero Flag1 gets the marked picture; any other node, one without
    // Info included, gets the table picture.
    model_->SetDecoration([this](const TDisplayNode& node) {
        const TNodeInfo* info = node.Info();
        return QVariant(ImageList1[info && info->Flag1 != 0 ? PicTreeMarked : PicTreeTable]);
    });
}

// The constructor measures Memo1's tab stop from text of this shape, so a longer format here needs
// a wider tab stop there.
QString TfrmRunResults::Stamp() {
    return QTime::currentTime().toString(QStringLiteral("hh.mm.ss.zzz"));
}

void TfrmRunResults::AddLog(const QString& text, bool warning) {
    AppendLogLine(Stamp(), text, warning);
}

// Writes each line twice: into logRecords_ as Windows-1251 for the RTF, and into Memo1's document
// for the screen. Both must get the same lines in the same order, or the saved log differs from
// the one shown.
void TfrmRunResults::AppendLogLine(const QString& stamp, const QString& text, bool warning) {
    logRecords_.push_back(
        {warning ? IconError : IconNone, ToWin1251(stamp + QStringLiteral("\t ") + text)});
    // A separate cursor on the document leaves the user's selection alone, and it can write
    // although Memo1 is read-only, which only holds back the user.
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::End);
    // The block is started before a line rather than after it, so the log has no blank line at its
    // beginning or end.
    if (!Memo1->document()->isEmpty()) cursor.insertBlock();
    cursor.insertText(stamp + QStringLiteral("\t "));
    // A failed run or a result without database names: the error icon before the line, the
    // picture its RTF has.
    if (warning) {
        // Scaled to the height of the font so that a warning line keeps about the height of the
        // others.
        const int size = Memo1->fontMetrics().height();
        cursor.insertImage(MessageImage(IconError).scaled(size, size, Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
        cursor.insertText(QStringLiteral(" "));
    }
    cursor.insertText(text);
}

// The two copies of the log are emptied together, as AppendLogLine fills them together.
void TfrmRunResults::ClearLog() {
    Memo1->clear();
    logRecords_.clear();
}

void TfrmRunResults::SaveLogAsRtf(const QString& path) const {
    WriteChosenFile(path, LogToRtf(logRecords_));
}

void TfrmRunResults::Memo1ContextMenu(const QPoint& pos) {
    const std::unique_ptr<QMenu> menu(Memo1->createStandardContextMenu());
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("Сохранить как RTF..."));
    save->setEnabled(!logRecords_.empty());
    // exec() returns null when the menu is dismissed, and a standard action such as copying has
    // already done its work by itself; both leave here without a file dialog.
    if (menu->exec(Memo1->viewport()->mapToGlobal(pos)) != save) return;
    QFileDialog dialog(this, QStringLiteral("Сохранение журнала"), QString(),
                       QStringLiteral("Документы RTF (*.rtf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("rtf"));
    SaveToChosenFile(dialog, [this](const QString&) { return LogToRtf(logRecords_); });
}

QStringList TfrmRunResults::LogLines() const {
    QString text = Memo1->toPlainText();
    // Splitting an empty text would give a list of one empty string; an empty log has to give no
    // lines.
    if (text.isEmpty()) return {};
    // The error icon is a picture in the text, not a part of the line.
    text.replace(QStringLiteral("\t ") + QChar(QChar::ObjectReplacementCharacter) +
                     QLatin1Char(' '),
                 QStringLiteral("\t "));
    return text.split(QLatin1Char('\n'));
}

// Run() must already name the run to be shown. Turning updates on undoes what RunProcessing
// switched off; after a background run they were never off, and the call changes nothing.
void TfrmRunResults::ShowTree() {
    model_->SetRoot(&Run().Tree());
    tv->expand(model_->index(0, 0));
    tv->setUpdatesEnabled(true);
}

// An exception from `process` is passed on to the caller after the window has been put in order.
// It leaves this function first, so the wait cursor is gone before the caller shows the error.
void TfrmRunResults::RunProcessing(const std::function<void()>& process) {
    // A second run started from the first one's message box would pull its tree away.
    if (running_) Fail("Окно уже выполняет обработку");
    ClearLog();
    // Taken at the start, as the inputs may have changed by the end. RunEnded makes it the source
    // of the tree only if the run built one.
    pendingSource_ = SourceOfRun();
    pendingSource_.When = QDateTime::currentDateTime();
    // run_ is used again and again, so a filled tree proves nothing about this run. The count
    // does: 2 before and 3 after means a tree was built, 2 and 2 means it was not.
    const std::size_t builds = run_.TreeBuilds();
    const TWaitCursor wait;
    // The run replaces the tree: the view lets go of it first and sees it again at the end,
    // however the run ends; nothing of it is painted meanwhile.
    running_ = true;
    model_->SetRoot(nullptr);
    // From here Run() answers with run_, the run that `process` fills. Dropping shown_ may destroy
    // a background run and its tree, so it comes after the model has let go of the nodes.
    shown_.reset();
    tv->setUpdatesEnabled(false);
    const auto finish = [this] {
        running_ = false;
        ShowTree();
        // What the run and the tree before it freed.
        ReturnFreedMemory();
        // closeEvent refused to close while the run was on the stack. The call is queued so that
        // the window closes from the event loop, after this function and its callers have
        // returned.
        if (closeRequested_) {
            closeRequested_ = false;
            QMetaObject::invokeMethod(this, &TfrmRunResults::btnCloseClick, Qt::QueuedConnection);
        }
    };
    try {
        process();
    } catch (...) {
        finish();
        RunEnded(run_.TreeBuilds() != builds, true);
        throw;
    }
    finish();
    RunEnded(run_.TreeBuilds() != builds, false);
    if (btnExport) btnExport->setEnabled(true);
    btnCreateView->setEnabled(true);
}

// `built` and `error` are independent: a run can fail after its tree was built. Then the new tree
// and source count and lastRunFailed_ is false, yet the log page is shown because of the error.
void TfrmRunResults::RunEnded(bool built, bool error) {
    lastRunFailed_ = !built;
    if (built) {
        treeSource_ = pendingSource_;
        hasTreeSource_ = true;
        // Nothing of the runs before stays: the script was made from their tree.
        reScript->clear();
        if (hideScriptPage_) PageControl1->setTabVisible(PageControl1->indexOf(TabScript), false);
    }
    UpdateTreeHeader();
    // A new tree can change both the mapping and the dialect, so the query is translated again.
    // This has to follow the change of treeSource_, which QueryDialect reads.
    reQueryChange();
    PageControl1->setCurrentWidget(built && !error ? TabTree : TabLog);
}

// Has to run after lastRunFailed_, treeSource_ and hasTreeSource_ are settled. A failed run with
// no earlier tree keeps the header hidden, as there is nothing it could name.
void TfrmRunResults::UpdateTreeHeader() {
    if (!hasTreeSource_) {
        lblTreeSource->hide();
        return;
    }
    lblTreeSource->setText(
        (lastRunFailed_ ? QStringLiteral("Последняя обработка не удалась; показано дерево: ")
                        : QStringLiteral("Дерево: ")) +
        treeSource_.Line());
    // The stale tree stands out in the error colour.
    lblTreeSource->setStyleSheet(lastRunFailed_ ? QStringLiteral("color: #b00000;") : QString());
    lblTreeSource->show();
}

// Returns as soon as the thread is started. The thread works on `run` and `process` alone; `this`
// travels through it only inside the functions it sends, which use the window when they are
// delivered to the window's thread.
void TfrmRunResults::StartRun(std::function<void(TSQLBaseRun&)> process,
                              std::function<void()> finished) {
    if (running_) Fail("Окно уже выполняет обработку");
    ClearLog();
    pendingSource_ = SourceOfRun();
    pendingSource_.When = QDateTime::currentDateTime();
    // The tree shown stays until the run has one of its own: the run builds it apart.
    auto channel = TTaskChannel::Open(this);
    // Each line is stamped when the run writes it, not when it arrives.
    auto run = std::make_shared<TSQLBaseRun>(TSQLBaseRun::TEvents{
        [this, channel](const std::string& line) {
            // `line` is a reference to a string of the run, so the text is converted and stored in
            // the function sent, which is carried out later, when that string may be gone.
            channel->Send([this, stamp = Stamp(), line = FromWin1251(line)] {
                AppendLogLine(stamp, line, false);
            });
        },
        [this, channel](const std::string& text) {
            channel->Send([this, text = FromWin1251(text)] { ShowMessageBox(this, text); });
        },
        [this, channel](int percent) {
            channel->Send([this, percent] {
                // Ends the busy state that StartRun leaves the bar in; a range of 0 to 0 could not
                // show a percentage.
                StatusBar1->setRange(0, 100);
                StatusBar1->setValue(percent);
            });
        },
        [this, channel](const std::string& line) {
            channel->Send([this, stamp = Stamp(), line = FromWin1251(line)] {
                AppendLogLine(stamp, line, true);
            });
        }});
    StartDetached([this, channel, run, process = std::move(process),
                   finished = std::move(finished)]() mutable {
        // An exception must not leave the thread's function, as that would end the program. It is
        // kept here and thrown again on the window's thread by FinishRun.
        std::exception_ptr error;
        try {
            process(*run);
        } catch (...) {
            error = std::current_exception();
        }
        // What the thread held goes with it, on it, unless the window takes the run over.
        process = nullptr;
        // The run travels with the message as a shared pointer. If it is delivered, FinishRun may
        // keep the run as shown_; if it is dropped, the last holder releases the run.
        channel->Send([this, run, error, finished = std::move(finished)] {
            FinishRun(run, error, finished);
        });
    });
    // Set after StartDetached, so an exception from it would leave the window idle. The functions
    // above hold their own copies of the channel, so this one can be moved.
    channel_ = std::move(channel);
    running_ = true;
    btnProcess->setEnabled(false);
    btnCancel->show();
    // Busy until the model reports how far it is.
    StatusBar1->setRange(0, 0);
}

// Closing the channel is what stops the deliveries: the thread shares it, so resetting channel_
// alone would only drop the window's hold on it. The range is restored here too, for a run that
// ended before it reported any progress.
void TfrmRunResults::EndBackgroundRun() {
    if (channel_) channel_->Close();
    channel_.reset();
    running_ = false;
    btnCancel->hide();
    btnProcess->setEnabled(true);
    StatusBar1->setRange(0, 100);
}

// Runs on the window's thread. Ending the background state comes first, so the window is already
// idle when `finished` or an error box runs.
void TfrmRunResults::FinishRun(const std::shared_ptr<TSQLBaseRun>& run,
                               const std::exception_ptr& error,
                               const std::function<void()>& finished) {
    EndBackgroundRun();
    // Each background run starts with a fresh TSQLBaseRun, so any child under the root was put
    // there by this run; no count of builds is needed as in RunProcessing.
    const bool built = run->Tree().ChildCount() > 0;
    if (built) {
        // The order matters: assigning shown_ can destroy the run shown before, so the model lets
        // go of its nodes first and gets the new root only afterwards.
        model_->SetRoot(nullptr);
        shown_ = run;
        ShowTree();
    }
    // What the run and the tree before it freed.
    ReturnFreedMemory();
    // At this point Run() already gives the new results if a tree was built, but treeSource_ and
    // lastRunFailed_ still describe the run before, because RunEnded comes next.
    if (finished) finished();
    RunEnded(built, error != nullptr);
    if (error) {
        // Thrown again inside RunGuarded so that the error box shows it; no caller here could
        // catch it, unlike in RunProcessing. The pages are already in their final state behind the
        // box.
        RunGuarded([&] { std::rethrow_exception(error); });
        return;
    }
    if (btnExport) btnExport->setEnabled(true);
    btnCreateView->setEnabled(true);
}

// Does nothing for a run on the window's thread or when none is in progress. RunEnded is not
// called, so the tree shown, its source and its header stay as they were; only the log was emptied
// at the start.
void TfrmRunResults::btnCancelClick() {
    if (!RunningInBackground()) return;
    EndBackgroundRun();
    StatusBar1->setValue(0);
    AddLog(QStringLiteral("Обработка прервана пользователем"));
}

QString TfrmRunResults::DBNameOf(const TDisplayNode& node) const {
    const TDBMapping* mapping = Run().Mapping();
    const TMappedObject* object =
        node.Info() && mapping ? mapping->FindByGuid(node.Info()->Guid) : nullptr;
    // An object that is known but not linked has no name to give. Otherwise, with Table
    // "_Reference5" and no Columns the answer is "_Reference5"; with Columns starting with "_Fld7"
    // it is "_Fld7".
    if (!object || !object->Linked) return {};
    // A table for an object that has one, else the first column of its value.
    return FromWin1251(object->Columns.empty() ? object->Table : object->Columns.front());
}

// The reference belongs to the run that Run() names now; it must not be kept past the point where
// another run replaces that one.
const TDBMapping& TfrmRunResults::Mapping() const {
    if (!Run().Mapping()) Fail("Нет дерева метаданных: выполните обработку");
    return *Run().Mapping();
}

void TfrmRunResults::ShowScript(const std::string& script) {
    // The "-- " makes the source a comment in SQL, and Line() keeps it to one line. Without a
    // known source the script is shown alone.
    const QString source =
        hasTreeSource_ ? QStringLiteral("-- Источник: ") + treeSource_.Line() + QLatin1Char('\n')
                       : QString();
    reScript->setPlainText(source + FromWin1251(script));
    // HideScriptUntilShown may have led to a hidden page, so it is made visible before it is
    // chosen.
    PageControl1->setTabVisible(PageControl1->indexOf(TabScript), true);
    PageControl1->setCurrentWidget(TabScript);
}

void TfrmRunResults::btnExportClick() {
    // Asked before the file dialog, so a missing tree is reported without making the user pick a
    // name first.
    const TDBMapping& mapping = Mapping();
    const QString path = SaveToChosenFile(*ExportDialog, [&](const QString& chosen) {
        const TMappingFormat format = MappingFormatOf(QFile::encodeName(chosen).toStdString());
        std::string text = MappingText(mapping, format);
        // The tree of an earlier run than the one that failed: the file says whose it is in a
        // first line, after the byte-order mark. JSON has no place for one.
        if (lastRunFailed_ && hasTreeSource_ && format == TMappingFormat::Csv) {
            const std::string bom = "\xEF\xBB\xBF";
            // rfind with position 0 tests only the start of the text. With the three-byte mark
            // `at` is 3 and the line goes in behind it, so the mark stays at the very beginning;
            // without it `at` is 0.
            const std::size_t at = text.rfind(bom, 0) == 0 ? bom.size() : 0;
            text.insert(at, (QStringLiteral("# Дерево прежней обработки: ") + treeSource_.Line())
                                    .toStdString() +
                                "\r\n");
        }
        return text;
    });
    // An empty path means that no file was written, so the log gets no line about one.
    if (!path.isEmpty())
        AddLog(QStringLiteral("Соответствие имен записано в файл: ") +
               QDir::toNativeSeparators(path));
}

TServerKind TfrmRunResults::QueryDialect() const {
    return hasTreeSource_ ? treeSource_.Kind : TServerKind::MSSQL;
}

// Called at each edit of the query and at the end of a run. The text goes through TranslateQuery
// as UTF-8, while names for the mapping lookups are converted to Windows-1251 first; mixing the
// two would miss names with letters outside ASCII.
void TfrmRunResults::reQueryChange() {
    const TServerKind dialect = QueryDialect();
    lblQueryDialect->setText(dialect == TServerKind::PostgreSQL
                                 ? QStringLiteral("Имена в кавычках PostgreSQL: \"...\"")
                                 : QStringLiteral("Имена в кавычках Microsoft SQL Server: [...]"));
    const QString text = reQuery->toPlainText();
    const TDBMapping* mapping = Run().Mapping();
    if (!mapping) {
        // Without a mapping the query is passed through unchanged, and the notice below it appears
        // only when something other than blanks has been entered.
        reTranslated->setPlainText(text);
        lblQueryObject->setText(QStringLiteral("Нет дерева метаданных: выполните обработку"));
        lblQueryObject->setVisible(!text.trimmed().isEmpty());
        return;
    }
    reTranslated->setPlainText(
        QString::fromStdString(TranslateQuery(text.toStdString(), *mapping, dialect, true)));
    const QString name = NameAlone(text);
    if (name.isEmpty()) {
        lblQueryObject->clear();
        lblQueryObject->hide();
        return;
    }
    const std::string dbName = ToWin1251(name);
    QString answer = QStringLiteral("<b>") + name.toHtmlEscaped() + QStringLiteral("</b>: ");
    // Objects are tried before tables, so a name found as an object gets its full name and a link.
    // A table with no such object is answered with its view name and no link, as there is no Guid
    // to point to.
    if (const TMappedObject* object = mapping->FindByDBName(dbName)) {
        answer += FromWin1251(MapKindCaption(object->Kind)).toHtmlEscaped() + QLatin1Char(' ') +
                  FromWin1251(object->FullName).toHtmlEscaped();
        if (!object->ValueType.empty())
            answer += QStringLiteral(", ") + FromWin1251(object->ValueType).toHtmlEscaped();
        answer += QStringLiteral(" — <a href=\"object:") +
                  QString::fromLatin1(QByteArray::fromStdString(object->Guid).toPercentEncoding()) +
                  QStringLiteral("\">показать в дереве</a>");
    } else if (const TMappedTable* table = mapping->FindTable(dbName)) {
        answer += QStringLiteral("таблица ") + FromWin1251(table->ViewName).toHtmlEscaped();
    } else {
        answer += QStringLiteral("нет такого имени в базе этого дерева");
    }
    lblQueryObject->setText(answer);
    lblQueryObject->show();
}

void TfrmRunResults::lblQueryObjectLinkActivated(const QString& link) {
    if (!link.startsWith(QLatin1String("object:"))) return;
    // "object:" is 7 characters long, so mid(7) is the percent-encoded Guid that reQueryChange
    // wrote: "object:%7Bab%7D" gives "{ab}". A link of any other kind has been left alone above.
    const QByteArray guid = QByteArray::fromPercentEncoding(link.mid(7).toLatin1());
    if (!SelectObjectInTree(guid.toStdString())) Fail("Объект не найден в дереве");
}

// The model has no root while RunProcessing works or before a tree is set, and then nothing can be
// selected. On each failure the method returns before it touches the view, so the page and the
// selection stay as they were.
bool TfrmRunResults::SelectObjectInTree(std::string_view guid) {
    if (!model_->Root()) return false;
    const TDisplayNode* node = NodeOfGuid(*model_->Root(), guid);
    if (!node) return false;
    const QModelIndex index = model_->IndexOf(node);
    if (!index.isValid()) return false;
    // Starts at the parent, not the node itself: the branches above are opened up to the root
    // while the node's own children stay as the user left them.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent())
        tv->expand(up);
    PageControl1->setCurrentWidget(TabTree);
    tv->setCurrentIndex(index);
    tv->scrollTo(index, QAbstractItemView::PositionAtCenter);
    tv->setFocus();
    return true;
}

void TfrmRunResults::btnCopyQueryClick() {
    // Takes the whole translation, whatever part of it is selected.
    QApplication::clipboard()->setText(reTranslated->toPlainText());
}

void TfrmRunResults::btnSaveQueryClick() {
    SaveToChosenFile(*QuerySaveDialog,
                     [this](const QString&) { return reTranslated->toPlainText().toStdString(); });
}

// Inside an MDI area the parent is the subwindow frame, and closing it takes the frame away
// together with the form; closing the form alone is for a window without such a frame.
void TfrmRunResults::btnCloseClick() {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
        sub->close();
    else
        close();
}

void TfrmRunResults::btnSaveClick() {
    SaveToChosenFile(*SaveDialog,
                     [this](const QString&) { return reScript->toPlainText().toStdString(); });
}

// A background run is given up, which clears running_, so the window goes on to close. If running_
// is still set, this event came through an event loop nested in RunProcessing; the close is
// refused, remembered in closeRequested_ and repeated by RunProcessing when it finishes.
void TfrmRunResults::closeEvent(QCloseEvent* event) {
    // A run on its own thread is given up; it ends in the background.
    if (RunningInBackground()) EndBackgroundRun();
    // The run is below this call on the stack: the window must outlive it.
    if (running_) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    TfrmCustomMDIChild::closeEvent(event);
}

} // namespace mirovar
