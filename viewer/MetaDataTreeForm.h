#pragma once
// The metadata window for configuration files: a shell over TMetaDataTreeFlow. The flow
// builds the tree and the log entries; the window shows the tree through a model, writes
// the log with its icons, stores the element listing and keeps the user informed while the
// flow holds the thread.

#include "viewer/LogPictures.h"
#include "viewer/LogRtf.h"
#include "viewer/MetaDataTreeFlow.h"
#include "widgets/CustomMDIChildForm.h"

#include <QImage>
#include <QString>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QFrame;
class QSplitter;
class QTextEdit;
class QTreeView;

namespace mirovar {

class TDisplayTreeModel;
class TTreeSearchBar;

class TfrmMetaDataTree : public TfrmCustomMDIChild {
    Q_OBJECT
public:
    explicit TfrmMetaDataTree(QWidget* parent = nullptr);
    ~TfrmMetaDataTree() override;

    // Runs the whole flow over the file. Errors (EMirovarError) pass on to the caller; the
    // tree and the log stay as far as they got.
    void OpenConfigFile(const QString& path);

    // Appends one entry to the log: its picture, then the time stamp and a tab when timed,
    // then the text; a space separates the picture from what follows. Lets pending events
    // run, so the window repaints while the flow holds the thread.
    void AddLog(const TLogEntry& entry);

    // Writes the log as an RTF document; fails with EMirovarError.
    void SaveLogAsRtf(const QString& path) const;
    const std::vector<TLogLine>& LogLines() const { return logLines_; }
    bool FlowRunning() const { return running_; }

    // Where the element listing of every opened file goes (the per-user data folder).
    static QString ListingPath();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void WriteListing(const std::string& listing);
    void ShowTree();
    void ShowAllSections(bool all);
    void AlignLogTop();
    void RichEditLogContextMenu(const QPoint& pos);

    std::unique_ptr<TMetaDataTreeFlow> flow_;
    TDisplayTreeModel* model_ = nullptr;
    std::vector<TLogLine> logLines_;
    bool running_ = false;
    bool closeRequested_ = false;
    bool shownOnce_ = false;

    QTreeView* TV = nullptr;
    TTreeSearchBar* SearchBar = nullptr;
    QSplitter* Splitter1 = nullptr;
    QFrame* Panel1 = nullptr;
    QTextEdit* RichEditLog = nullptr;
    QFrame* Panel2 = nullptr;
    QCheckBox* cbAllSections = nullptr;
};

} // namespace mirovar
