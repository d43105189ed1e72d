#pragma once
// What the SQL window and the stream-file window share: a processing run (TSQLBaseRun) and
// the pages that show its results (the tree with database names, the log, the grid of
// changed objects, the views script), the buttons below them, the export of the mapping and
// the saving of the script. Each window adds its own inputs and its own "Обработка".

#include "sqlbase/SQLBaseRun.h"
#include "widgets/AppIcons.h"
#include "widgets/CustomMDIChildForm.h"

#include <QIcon>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <string>

class QFileDialog;
class QFrame;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableView;
class QTreeView;

namespace mirovar {

class TDisplayTreeModel;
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

class TfrmRunResults : public TfrmCustomMDIChild {
    Q_OBJECT
public:
    ~TfrmRunResults() override;

    // "hh.mm.ss.zzz", a tab, a blank and the text, as the last line of the log.
    // `warning`: the line says the result is faulty, and shows the error icon.
    void AddLog(const QString& text, bool warning = false);
    QStringList LogLines() const;

    bool Running() const { return running_; }
    const TSQLBaseRun& Run() const { return run_; }
    // The database name of a node of the tree (a table or a column); empty when it has none.
    QString DBNameOf(const TDisplayNode& node) const;
    TDisplayTreeModel* TreeModel() const { return model_; }

    // Handlers. They throw; their signal connections show what they throw in the error box.
    virtual void btnProcessClick() = 0;
    // The mapping of the last tree to the file chosen in ExportDialog: JSON for a name
    // ending in ".json", CSV otherwise.
    void btnExportClick();
    virtual void btnCreateViewClick() = 0;
    void btnCloseClick();
    void btnSaveClick();

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabTree = nullptr;
    QTreeView* tv = nullptr;
    TTreeSearchBar* SearchBar = nullptr;
    QWidget* TabLog = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QWidget* TabAdded = nullptr;
    QTableView* DBGridAdded = nullptr;
    QWidget* TabScript = nullptr;
    QPlainTextEdit* reScript = nullptr;
    QFrame* ScriptPanel = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnProcess = nullptr;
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
    // The mapping of the last tree; an error when no run has built one.
    const TDBMapping& Mapping() const;
    // Puts the script (Windows-1251) on the page "Скрипт" and shows the page.
    void ShowScript(const std::string& script);
    void closeEvent(QCloseEvent* event) override;

    TSQLBaseRun run_;

private:
    QWidget* MakeScriptPage();
    void ShowTree();

    TDisplayTreeModel* model_ = nullptr;
    std::array<QIcon, TreePictureCount> ImageList1;
    bool running_ = false;
    bool closeRequested_ = false;
};

} // namespace mirovar
