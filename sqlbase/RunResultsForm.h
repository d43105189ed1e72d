#pragma once
// What the SQL window and the stream-file window share: a processing run (TSQLBaseRun) and
// the pages that show its results (the tree with database names, the log, the grid of
// changed objects, the views script), the buttons below them, the export of the mapping and
// the saving of the script. Each window adds its own inputs and its own "Обработка", which
// runs either on the window's thread or, for a run that waits on a server, on a thread of its
// own that "Отмена" gives up.

#include "mapping/SqlDialect.h"
#include "sqlbase/SQLBaseRun.h"
#include "viewer/LogRtf.h"
#include "widgets/AppIcons.h"
#include "widgets/CustomMDIChildForm.h"

#include <QDateTime>
#include <QIcon>
#include <QString>
#include <QStringList>

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QFileDialog;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPoint;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QTextEdit;
class QTreeView;

namespace mirovar {

class TDisplayTreeModel;
class TTaskChannel;
class TTreeSearchBar;

// The message box of the SQL windows for what needs the user's attention: the stop icon,
// an OK button, the application title and the text. Replaceable, so tests can see what
// would be shown.
using TMessagePresenter = std::function<void(const QString& text)>;
void SetMessagePresenter(TMessagePresenter presenter);
void ShowMessageBox(QWidget* parent, const QString& text);

// The hourglass for as long as it lives, however the scope ends.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor&) = delete;
    TWaitCursor& operator=(const TWaitCursor&) = delete;
};

// A panel with a lowered inner bevel.
QFrame* LoweredPanel(const char* name, QWidget* parent);

// Where the tree of a run came from, as the tree page's header, an export and a views script
// name it.
struct TRunSource {
    // "сервер srv, база trade", "файл ИБ /srv/1Cv8.1CD", "файлы /a/metadata и /a/DBNames".
    QString Text;
    // The dialect of the server it was read from (or chosen for it).
    TServerKind Kind = TServerKind::MSSQL;
    QDateTime When;
    // The text and the time on one line: "сервер srv, база trade, прочитано 19.12.2026
    // 12:30:05"; line breaks of a name become blanks.
    QString Line() const;
};

class TfrmRunResults : public TfrmCustomMDIChild {
    Q_OBJECT
public:
    ~TfrmRunResults() override;

    // "hh.mm.ss.zzz", a tab, a blank and the text, as the last line of the log.
    // `warning`: the line says the result is faulty, and shows the error icon.
    void AddLog(const QString& text, bool warning = false);
    // The lines as shown, without the pictures.
    QStringList LogLines() const;
    // The log's lines with their icons (IconError on a warning line), as its RTF has them.
    const std::vector<TLogLine>& LogRecords() const { return logRecords_; }
    // The log as an RTF document, pictures included, written whole or not at all.
    void SaveLogAsRtf(const QString& path) const;
    // The time of the call as a log line shows it, for a thread that sends a line to be
    // added later.
    static QString Stamp();
    // A log line whose time was taken when its run wrote it.
    void AppendLogLine(const QString& stamp, const QString& text, bool warning);

    // A run on the window's thread or on its own has started and not ended or been given up.
    bool Running() const { return running_; }
    // Whether the run in progress is on a thread of its own.
    bool RunningInBackground() const { return channel_ != nullptr; }
    // The run whose results the window shows: that of the last run on a thread of its own
    // that got as far as its tree, else the window's own (run_).
    const TSQLBaseRun& Run() const { return shown_ ? *shown_ : run_; }
    // The database name of a node of the tree (a table or a column); empty when it has none.
    QString DBNameOf(const TDisplayNode& node) const;
    TDisplayTreeModel* TreeModel() const { return model_; }
    // Where the tree shown came from; null before a run has built one.
    const TRunSource* TreeSource() const { return hasTreeSource_ ? &treeSource_ : nullptr; }
    // The last run built no tree of its own (it could not connect, found no description or
    // failed): the tree shown, if any, is that of an earlier run.
    bool LastRunFailed() const { return lastRunFailed_; }
    // Selects the node of the object `guid` in the tree, its branch opened, and shows the
    // page; false when the tree has no such node.
    bool SelectObjectInTree(std::string_view guid);

    // Handlers. They throw; their signal connections show what they throw in the error box.
    virtual void btnProcessClick() = 0;
    // The mapping of the last tree to the file chosen in ExportDialog: JSON for a name
    // ending in ".json", CSV otherwise.
    void btnExportClick();
    virtual void btnCreateViewClick() = 0;
    // Gives up the run on a thread of its own: the window is idle again at once and the log
    // says so; whatever the thread does afterwards is dropped.
    void btnCancelClick();
    void btnCloseClick();
    void btnSaveClick();
    // The page "Запрос": the text translated with the mapping of the tree shown, in the
    // quotes of the dialect; a name alone answered with its object and a link into the tree.
    void reQueryChange();
    void lblQueryObjectLinkActivated(const QString& link);
    void btnCopyQueryClick();
    void btnSaveQueryClick();
    void Memo1ContextMenu(const QPoint& pos);

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabTree = nullptr;
    QTreeView* tv = nullptr;
    TTreeSearchBar* SearchBar = nullptr;
    // Names the source of the tree shown and when it was read, over the tree.
    QLabel* lblTreeSource = nullptr;
    QWidget* TabLog = nullptr;
    QTextEdit* Memo1 = nullptr;
    QWidget* TabAdded = nullptr;
    QTableView* DBGridAdded = nullptr;
    QWidget* TabScript = nullptr;
    QPlainTextEdit* reScript = nullptr;
    QFrame* ScriptPanel = nullptr;
    QPushButton* btnSave = nullptr;
    QWidget* TabQuery = nullptr;
    QPlainTextEdit* reQuery = nullptr;
    QLabel* lblQueryObject = nullptr;
    QPlainTextEdit* reTranslated = nullptr;
    QFrame* QueryPanel = nullptr;
    QLabel* lblQueryDialect = nullptr;
    QPushButton* btnCopyQuery = nullptr;
    QPushButton* btnSaveQuery = nullptr;
    QFileDialog* QuerySaveDialog = nullptr;
    QPushButton* btnProcess = nullptr;
    // "Отмена": shown only while a run on a thread of its own is in progress.
    QPushButton* btnCancel = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnCreateView = nullptr;
    QPushButton* btnClose = nullptr;
    QProgressBar* StatusBar1 = nullptr;
    QFileDialog* SaveDialog = nullptr;
    QFileDialog* ExportDialog = nullptr;

protected:
    explicit TfrmRunResults(QWidget* parent);

    // The bottom panel: "Обработка", "Экспорт" (only `withExport`), "Представления" and
    // "Закрыть" in a row, the progress bar under them; the export and views buttons disabled
    // until a run has ended.
    QFrame* MakeButtonPanel(const char* name, bool withExport);
    // The tree shows the pictures of ImageList1 (the stream-file window's tree has none).
    void ShowTreePictures();
    // A run as "Обработка" makes it: the log emptied, the hourglass, the tree let go of while
    // `process` fills it and shown again however it ends; after a run that ended without an
    // error the page "Метаданные" is shown and the export and views buttons are enabled.
    void RunProcessing(const std::function<void()>& process);
    // The same run on a thread of its own, the window staying responsive: `process` gets a
    // run of its own and may use only what it owns (what it captured by value), never the
    // window. The log lines, notices and progress come back to the window in their order;
    // the progress bar is busy until the first progress, "Обработка" is disabled and
    // "Отмена" shown. When the run ends, on the window's thread: a run that got as far as
    // its tree becomes the one shown, one that ended before leaves the results shown as they
    // were; then `finished`, then as RunProcessing ends, an error in the error box.
    void StartRun(std::function<void(TSQLBaseRun&)> process, std::function<void()> finished = {});
    // The mapping of the last tree; an error when no run has built one.
    const TDBMapping& Mapping() const;
    // Puts the script (Windows-1251) on the page "Скрипт", after a comment line that names
    // the source of the tree, and shows the page.
    void ShowScript(const std::string& script);
    // What the window reads from now, asked when a run starts.
    virtual TRunSource SourceOfRun() const = 0;
    // The quotes the page "Запрос" writes: the dialect of the tree's source.
    virtual TServerKind QueryDialect() const;
    // The page "Скрипт" is hidden until it has a script, and again once a run replaces it.
    void HideScriptUntilShown() { hideScriptPage_ = true; }
    void closeEvent(QCloseEvent* event) override;

    TSQLBaseRun run_;

private:
    QWidget* MakeScriptPage();
    QWidget* MakeQueryPage();
    void ShowTree();
    // After a run, however it ended: `built` when it built a tree of its own, which then
    // replaces every result of the runs before; a run that did not shows the log.
    void RunEnded(bool built, bool error);
    void UpdateTreeHeader();
    void ClearLog();
    void FinishRun(const std::shared_ptr<TSQLBaseRun>& run, const std::exception_ptr& error,
                   const std::function<void()>& finished);
    // The window idle again after a run on a thread of its own, whatever became of it.
    void EndBackgroundRun();

    TDisplayTreeModel* model_ = nullptr;
    std::shared_ptr<const TSQLBaseRun> shown_;
    // The way back from the run on a thread of its own in progress; null when there is none.
    std::shared_ptr<TTaskChannel> channel_;
    std::array<QIcon, TreePictureCount> ImageList1;
    bool running_ = false;
    bool closeRequested_ = false;
    std::vector<TLogLine> logRecords_;
    TRunSource pendingSource_;
    TRunSource treeSource_;
    bool hasTreeSource_ = false;
    bool lastRunFailed_ = false;
    bool hideScriptPage_ = false;
};

} // namespace mirovar
