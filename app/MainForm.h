#pragma once

#include "widgets/ErrorBox.h"
// The frame window: the MDI area with its window bar, the menu, the actions that open the
// working windows, and the status bar with the status text long operations write. Also the
// program's one error boundary.

#include <QApplication>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QFileDialog;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;
class QStatusBar;

namespace mirovar {

class TAllegroMDIBar;
class TfrmCustomMDIChild;
class TfrmMetaDataTree;
class TfrmFileProc;
class TfrmSQLBase;
struct TBaseInfo;
class TfrmTranslate;
class TfDBtree;

// --- Error boundary -------------------------------------------------------------------------

// The application object. Catches what an event handler throws, so that nothing reaches
// the event loop, and shows it like any other error.
class TMirovarApplication : public QApplication {
public:
    TMirovarApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// --- Frame ---------------------------------------------------------------------------------

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 909;
    static constexpr int kHeight = 622;
    static constexpr int kSQLBaseHeight = 550;

    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Puts the text into the second status panel and repaints the status bar at once, so it
    // shows while an operation holds the thread. Empty clears it.
    void SetStatusText(const QString& text);
    QString StatusText() const;

    // Asks for the configuration file to open; an empty result means the user cancelled.
    // Replaceable for tests; by default RunOpenDialog.
    using TOpenDialog = std::function<QString(QWidget* parent)>;
    void SetOpenDialog(TOpenDialog dialog);
    // The open dialog ActFileOpen shows: the form's filter first, then configurations of
    // later versions and extensions, external processors and reports, file infobases and all
    // files; in the folder of the file chosen in it last (the home folder at first).
    std::unique_ptr<QFileDialog> MakeOpenDialog();
    // Runs it; the full path of the file chosen, empty when cancelled.
    QString RunOpenDialog();

    // A new metadata window for the file. The window stays open when reading fails.
    TfrmMetaDataTree* OpenConfigFile(const QString& path);
    // One window per file, as OpenFile opens it; a file that fails to open does not stop the
    // others.
    void OpenConfigFiles(const QStringList& paths);
    // A file infobase (*.1CD) in the SQL window, run at once; any other file in a metadata
    // window.
    void OpenFile(const QString& path);
    // The SQL window of a file infobase, its "Обработка" started.
    TfrmSQLBase* OpenInfobaseFile(const QString& path);
    // A new SQL processing window, 550 high whatever its form declares, shown.
    TfrmSQLBase* OpenSQLBase();
    // The SQL window of a registered infobase, as the infobase list asks for it: its own
    // size, the record kept, the boxes filled from it when `fillEdits`.
    TfrmSQLBase* OpenInfobase(const TBaseInfo& info, bool fillEdits);
    // A new stream-file window, shown.
    TfrmFileProc* OpenFileProc();
    // A new query translation window, shown.
    TfrmTranslate* OpenTranslate();
    // The infobase list window over the list at `path`, or the first list found.
    TfDBtree* OpenBaseList(const QString& path = {});
    // Puts `child` into its own sub-window; the child's size is the sub-window's outer size.
    QMdiSubWindow* AddChild(TfrmCustomMDIChild* child);

    QMdiArea* MdiArea() const { return mdiArea_; }
    TAllegroMDIBar* MDIBar() const { return AllegroMDIBar1; }

    QAction* ActFileOpen;
    QAction* ActExit;
    QAction* ActBaseTree;
    QAction* ActAbout;
    QAction* ActSQLprocessing;
    QAction* ActTranslate;
    QAction* ActLoadFromFiles;

public slots:
    void ActFileOpenExecute();
    void ActExitExecute();
    void ActBaseTreeExecute();
    void ActAboutExecute();
    void ActSQLprocessingExecute();
    void ActTranslateExecute();
    void ActLoadFromFilesExecute();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* MakeAction(const char* name, const QString& caption, const QString& hint,
                        const QString& category, int picture, void (TfrmMain::*handler)());
    void BuildMenu();
    void BuildStatusBar();

    QMdiArea* mdiArea_;
    TAllegroMDIBar* AllegroMDIBar1;
    QStatusBar* StatusBar;
    QProgressBar* ProgressBar;
    QLabel* statusPanel_;
    TOpenDialog openDialog_;
    // Kept while the program runs, not between runs.
    QString lastOpenFolder_;
};

// The frame of the running program.
extern TfrmMain* frmMain;

} // namespace mirovar
