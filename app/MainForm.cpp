/*
 * Runs the main window: an MDI area with a bar of its windows below it, the menu, the status bar
 * and the ways of opening child windows. Files picked in the dialog or dropped on the frame go
 * through OpenFile, which chooses the kind of window by the suffix. Each child form, whoever asks
 * for it, passes through AddChild, which wraps it in a sub-window and places it, and is then
 * shown. The constructor hands TfrmCustomMDIChild three callbacks into this frame, and the
 * destructor takes them back. Exceptions are stopped in notify() for events and by RunGuarded for
 * menu actions.
 */
#include "MainForm.h"

#include "AllegroMDI.h"
#include "KtAboutForm.h"
#include "base/Encoding.h"
#include "base/Errors.h"
#include "baselist/BaseTreeForm.h"
#include "sqlbase/FileProcForm.h"
#include "sqlbase/SQLBaseForm.h"
#include "sqlbase/TranslateForm.h"
#include "viewer/MetaDataTreeForm.h"
#include "widgets/AppIcons.h"
#include "widgets/CustomMDIChildForm.h"
#include "widgets/FileDialogTexts.h"
#include "widgets/QtText.h"

#include <algorithm>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

namespace mirovar {

// The destructor clears this pointer if it refers to the frame being destroyed, so code that may
// run late has to test it for null.
TfrmMain* frmMain = nullptr;

// --- Error boundary -------------------------------------------------------------------------

TMirovarApplication::TMirovarApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// An exception must not unwind through Qt's event loop, so whatever a handler throws ends here. It
// is shown to the user, the event counts as not handled, and the loop goes on.
bool TMirovarApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

// --- Frame ---------------------------------------------------------------------------------

namespace {

// The client area; while it holds no window it says how to open one.
class TClientArea : public QMdiArea {
public:
    explicit TClientArea(QWidget* parent) : QMdiArea(parent) {
        // The signal also comes, with a null window, when the last window goes. Repainting the
        // whole viewport then brings the hint back, and clears it when a first window becomes
        // active.
        connect(this, &QMdiArea::subWindowActivated, viewport(), [this] { viewport()->update(); });
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QMdiArea::paintEvent(event);
        if (!subWindowList().isEmpty()) return;
        // A scroll area gets the paint events of its viewport, so the painter has to be opened on
        // the viewport and not on the area itself.
        QPainter painter(viewport());
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(
            viewport()->rect(), Qt::AlignCenter,
            QString::fromUtf8("Файл → Открыть (Ctrl+O) или перетащите файл *.cf сюда"));
    }
};

} // namespace

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent), openDialog_([this](QWidget*) { return RunOpenDialog(); }) {
    InstallRussianFileDialogs();
    setObjectName("frmMain");
    setWindowTitle(QString::fromUtf8("Работа с файлами конфигураций 1С v8"));
    setAcceptDrops(true);

    // The client area and, along its bottom, the bar of its windows.
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mdiArea_ = new TClientArea(client);
    mdiArea_->setObjectName("MdiArea");
    // The stretch of 1 gives the area all the height that the bar, fixed in height, leaves over.
    layout->addWidget(mdiArea_, 1);
    AllegroMDIBar1 = new TAllegroMDIBar(mdiArea_, client, this);
    AllegroMDIBar1->SetFlat(true);
    AllegroMDIBar1->SetShowIcons(true);
    layout->addWidget(AllegroMDIBar1);
    setCentralWidget(client);

    const QString file = QString::fromUtf8("Файл");
    const QString sql = QString::fromUtf8("Базы SQL");
    ActFileOpen = MakeAction("ActFileOpen", QString::fromUtf8("Открыть"),
                             QString::fromUtf8("Открыть файл конфигурации 1с v8"), file,
                             PicOpenFolder, &TfrmMain::ActFileOpenExecute);
    ActFileOpen->setShortcut(QKeySequence::Open);
    ActExit = MakeAction("ActExit", QString::fromUtf8("Выход"),
                         QString::fromUtf8("Завершить работу с программой"), file, PicOpenDoor,
                         &TfrmMain::ActExitExecute);
    ActExit->setShortcut(QKeySequence::Quit);
    ActBaseTree = MakeAction("ActBaseTree", QString::fromUtf8("Список баз"), {}, sql, PicClipboard,
                             &TfrmMain::ActBaseTreeExecute);
    ActAbout = MakeAction("ActAbout", QString::fromUtf8("О программе"), {}, {}, PicInformation,
                          &TfrmMain::ActAboutExecute);
    ActSQLprocessing = MakeAction("ActSQLprocessing", QString::fromUtf8("Обработка SQL базы"), {},
                                  sql, PicCartonUp, &TfrmMain::ActSQLprocessingExecute);
    ActTranslate = MakeAction("ActTranslate", QString::fromUtf8("Перевод запросов"), {}, sql,
                              PicArrowRight, &TfrmMain::ActTranslateExecute);
    ActLoadFromFiles = MakeAction("ActLoadFromFiles", QString::fromUtf8("Загрузить из файлов"), {},
                                  sql, PicFolder, &TfrmMain::ActLoadFromFilesExecute);

    // The menus take the actions made above, so these have to exist first.
    BuildMenu();
    BuildStatusBar();

    // These callbacks belong to the class, not to one form, and they capture this frame; they must
    // not outlive it.
    TfrmCustomMDIChild::SetStatusTextHandler([this](const QString& text) { SetStatusText(text); });
    TfrmCustomMDIChild::SetShowChildHandler(
        [this](TfrmCustomMDIChild* child) { AddChild(child)->show(); });
    TfrmCustomMDIChild::SetOpenInfobaseHandler(
        [this](const TBaseInfo& info, bool fillEdits) { return OpenInfobase(info, fillEdits); });

    resize(kWidth, kHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred in the part of the screen left free by task bars and the like. The rectangle
        // uses size(), so the resize has to come before it.
        QRect centred(QPoint(), size());
        centred.moveCenter(screen->availableGeometry().center());
        move(centred.topLeft());
    }
}

// The child windows are destroyed after this body, by the base classes. With the callbacks emptied
// first, a form on its way out cannot reach a frame that is already half gone.
TfrmMain::~TfrmMain() {
    TfrmCustomMDIChild::SetStatusTextHandler({});
    TfrmCustomMDIChild::SetShowChildHandler({});
    TfrmCustomMDIChild::SetOpenInfobaseHandler({});
    if (frmMain == this) frmMain = nullptr;
}

// Makes an action owned by the frame and ties it to a member function. The object name is the one
// given by the caller; with an empty hint the status tip stays empty and the tool tip is the one
// Qt derives from the caption.
QAction* TfrmMain::MakeAction(const char* name, const QString& caption, const QString& hint,
                              const QString& category, int picture, void (TfrmMain::*handler)()) {
    auto* action = new QAction(FramePicture(picture), caption, this);
    action->setObjectName(name);
    action->setProperty("Category", category);
    if (!hint.isEmpty()) {
        action->setStatusTip(hint);
        action->setToolTip(hint);
    }
    // Signal connections are outside the event boundary's reach when an action is
    // triggered from code, so every handler carries its own.
    connect(action, &QAction::triggered, this,
            [this, handler] { RunGuarded([&] { (this->*handler)(); }); });
    return action;
}

void TfrmMain::BuildMenu() {
    // Alt + the underlined letter, and F10, reach the menus from the keyboard.
    QMenu* mniFile = menuBar()->addMenu(QString::fromUtf8("&Файл"));
    mniFile->setObjectName("mniFile");
    mniFile->menuAction()->setStatusTip(QString::fromUtf8("Открыть файл конфигурации 1с v8"));
    mniFile->addAction(ActFileOpen);
    mniFile->addAction(ActExit);

    QMenu* n2 = menuBar()->addMenu(QString::fromUtf8("&Обработка"));
    n2->setObjectName("N2");
    n2->addAction(ActBaseTree);
    n2->addAction(ActSQLprocessing);
    n2->addAction(ActTranslate);
    n2->addAction(ActLoadFromFiles);

    QMenu* n4 = menuBar()->addMenu(QStringLiteral("&?"));
    n4->setObjectName("N4");
    n4->addAction(ActAbout);

    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(f10, &QShortcut::activated, this, [this] {
        menuBar()->setFocus(Qt::MenuBarFocusReason);
        // Highlights the first menu so that the arrow keys work at once. constFirst() needs a list
        // that is not empty, which holds because the menus are added in this same method.
        menuBar()->setActiveAction(menuBar()->actions().constFirst());
    });
}

void TfrmMain::BuildStatusBar() {
    StatusBar = statusBar();
    StatusBar->setObjectName("StatusBar");
    StatusBar->setFixedHeight(24);

    // The progress bar sits in a holder of fixed width, so hiding or showing it does not shift the
    // text panel beside it.
    auto* panel0 = new QWidget(StatusBar);
    panel0->setFixedWidth(150);
    ProgressBar = new QProgressBar(panel0);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setGeometry(1, 1, 147, 20);
    ProgressBar->hide();
    StatusBar->addWidget(panel0);

    // The last panel takes the rest of the bar; 50 is its least width.
    statusPanel_ = new QLabel(StatusBar);
    statusPanel_->setObjectName("StatusPanel1");
    statusPanel_->setMinimumWidth(50);
    StatusBar->addWidget(statusPanel_, 1);
}

void TfrmMain::SetStatusText(const QString& text) {
    statusPanel_->setText(text);
    // Painted at once rather than on the next turn of the event loop, so that a message set in the
    // middle of long work is seen while the work runs.
    StatusBar->repaint();
}

QString TfrmMain::StatusText() const {
    return statusPanel_->text();
}

// The caller owns the dialog through the returned pointer and must let it go before the frame,
// which is also its parent, is destroyed.
std::unique_ptr<QFileDialog> TfrmMain::MakeOpenDialog() {
    auto dialog =
        std::make_unique<QFileDialog>(this, QString::fromUtf8("Открытие конфигурации 1cv8"));
    dialog->setObjectName("OpenDialog");
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The form's own filter first; then what else opens here, each kind by its name.
    dialog->setNameFilters({QString::fromUtf8("Конфигурации 1С 8.0 (*.cf)"),
                            QString::fromUtf8("Конфигурации и расширения 1С 8.1–8.3 (*.cf *.cfe)"),
                            QString::fromUtf8("Внешние обработки и отчеты (*.epf *.erf)"),
                            QString::fromUtf8("Файловые информационные базы (*.1CD)"),
                            QString::fromUtf8("Все файлы (*)")});
    dialog->setDefaultSuffix("cf");
    // The home folder serves until a first file has been chosen; after that, the folder of the
    // last choice.
    dialog->setDirectory(lastOpenFolder_.isEmpty() ? QDir::homePath() : lastOpenFolder_);
    return dialog;
}

// An empty result means that the user cancelled, and the remembered folder then stays as it was.
QString TfrmMain::RunOpenDialog() {
    const std::unique_ptr<QFileDialog> dialog = MakeOpenDialog();
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return {};
    const QFileInfo chosen(dialog->selectedFiles().constFirst());
    lastOpenFolder_ = chosen.absolutePath();
    return chosen.absoluteFilePath();
}

// Replaces the way a path is asked for. With an empty function ActFileOpenExecute gets an empty
// path and does nothing.
void TfrmMain::SetOpenDialog(TOpenDialog dialog) {
    openDialog_ = std::move(dialog);
}

// Returns the window still hidden, so that a caller can adjust it before show(), as OpenSQLBase
// does with the height.
QMdiSubWindow* TfrmMain::AddChild(TfrmCustomMDIChild* child) {
    // A child's size is its window's outer size, the frame of the sub-window included.
    const QSize outer = child->size();
    // Counted before the new window is added, so the first one has index 0 and stands in the
    // corner.
    const int index = static_cast<int>(mdiArea_->subWindowList().size());
    QMdiSubWindow* window = mdiArea_->addSubWindow(child);
    // Closing destroys the sub-window together with the form inside it, so pointers to either are
    // good only until then.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->resize(outer);
    // Cascaded, each window a caption lower than the one before, from the top again when the
    // next would leave the area.
    const int step =
        window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) +
        window->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, window);
    const QSize room = mdiArea_->viewport()->size();
    // The number of steps that fit before the cascade starts again. With a viewport 600 high, a
    // window of 400 and a step of 30, it is 200 / 30 + 1 = 7: windows 0 to 6 stand at offsets 0 to
    // 180, and window 7 is back at 0. A window taller than the viewport gives a count below one,
    // raised to 1, so each such window goes to the corner. The inner max keeps a style with zero
    // metrics from causing a division by zero.
    const int fitting = std::max(1, (room.height() - outer.height()) / std::max(1, step) + 1);
    const int offset = (index % fitting) * step;
    window->move(offset, offset);
    return window;
}

TfrmMetaDataTree* TfrmMain::OpenConfigFile(const QString& path) {
    auto* child = new TfrmMetaDataTree;
    // The window is on screen before the reading starts.
    AddChild(child)->show();
    child->OpenConfigFile(path);
    return child;
}

void TfrmMain::OpenConfigFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        const QString full = QFileInfo(path).absoluteFilePath();
        // Each file gets a guard of its own, so that an error in one does not keep the rest from
        // opening.
        RunGuarded([&] { OpenFile(full); });
    }
}

// Only the text after the last dot counts, in either case: "base.1cd" opens as an infobase, while
// "demo.cf", "report.epf" and a name without a suffix go to the configuration window.
void TfrmMain::OpenFile(const QString& path) {
    if (QFileInfo(path).suffix().compare(QStringLiteral("1CD"), Qt::CaseInsensitive) == 0)
        OpenInfobaseFile(path);
    else
        OpenConfigFile(path);
}

// Does what a user would do by hand: opens the window, enters the file, then presses its process
// button. The file has to be set before the press.
TfrmSQLBase* TfrmMain::OpenInfobaseFile(const QString& path) {
    TfrmSQLBase* window = OpenSQLBase();
    window->SetInfobaseFile(path);
    window->btnProcessClick();
    return window;
}

void TfrmMain::ActFileOpenExecute() {
    // The path may be empty because the dialog was cancelled or because no dialog function is set;
    // both leave everything as it was.
    const QString path = openDialog_ ? openDialog_(this) : QString();
    if (path.isEmpty()) return;
    OpenFile(path);
}

void TfrmMain::ActExitExecute() {
    // Goes through the window's normal closing, so a close event handler may still refuse it.
    close();
}

void TfrmMain::ActBaseTreeExecute() {
    OpenBaseList();
}

TfDBtree* TfrmMain::OpenBaseList(const QString& path) {
    auto* child = new TfDBtree(path);
    AddChild(child)->show();
    return child;
}

void TfrmMain::ActAboutExecute() {
    TAboutForm about(this);
    about.exec();
}

TfrmSQLBase* TfrmMain::OpenSQLBase() {
    auto* child = new TfrmSQLBase;
    child->setWindowIcon(FramePicture(PicCartonUp));
    QMdiSubWindow* window = AddChild(child);
    // AddChild has already sized the window to the form; only the height is replaced here, and the
    // cascade position still follows from the form's own height.
    window->resize(window->width(), kSQLBaseHeight);
    window->show();
    return child;
}

// Fills the form before it is added and shown, so it appears with its base already set. Unlike
// OpenInfobaseFile, this does not start the processing.
TfrmSQLBase* TfrmMain::OpenInfobase(const TBaseInfo& info, bool fillEdits) {
    auto* window = new TfrmSQLBase;
    window->setWindowIcon(FramePicture(PicCartonUp));
    window->SetBaseInfo(info);
    // A file infobase has no server boxes to fill.
    if (fillEdits && !TSQLBaseRun::IsFileInfobase(info)) {
        // Setting the texts builds the connection string, as typing would.
        window->GroupBox1->EditServer->setText(FromWin1251(info.Server));
        window->GroupBox1->EditBaseName->setText(FromWin1251(info.Location));
    }
    AddChild(window)->show();
    return window;
}

void TfrmMain::ActSQLprocessingExecute() {
    OpenSQLBase();
}

TfrmTranslate* TfrmMain::OpenTranslate() {
    auto* child = new TfrmTranslate;
    // The bar's button takes its picture from the form's icon; without one it would fall back to
    // the program's.
    child->setWindowIcon(FramePicture(PicArrowRight));
    AddChild(child)->show();
    return child;
}

void TfrmMain::ActTranslateExecute() {
    OpenTranslate();
}

TfrmFileProc* TfrmMain::OpenFileProc() {
    auto* child = new TfrmFileProc;
    child->setWindowIcon(FramePicture(PicFolder));
    AddChild(child)->show();
    return child;
}

void TfrmMain::ActLoadFromFilesExecute() {
    OpenFileProc();
}

// One ordinary local file among the dragged items is enough to accept the drag; folders and web
// links do not count. A drag that is not accepted here never leads to dropEvent.
void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (!mime->hasUrls()) return;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

// Filters the items again, since the drag may carry others beside the file that got it accepted.
// The paths are copied into the queued call because the event and its data are gone by the time it
// runs.
void TfrmMain::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile()) paths << url.toLocalFile();
    event->acceptProposedAction();
    // Reading takes a while; the program that dragged the files should not wait for it.
    QMetaObject::invokeMethod(
        this, [this, paths] { OpenConfigFiles(paths); }, Qt::QueuedConnection);
}

} // namespace mirovar
