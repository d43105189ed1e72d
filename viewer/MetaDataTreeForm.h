#pragma once
// The metadata window for configuration files: a shell over TMetaDataTreeFlow. The flow
// builds the tree and the log entries; the window shows the tree through a model, writes
// the log with its icons, stores the element listing and keeps the user informed while the
// flow holds the thread.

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

// The pictures of the log, 16 x 16: 0 a yellow question mark, 1 a yellow clock, 2 a blue
// circle with a white exclamation mark, 3 a red circle with a white cross, 4 binoculars.
// A null image for any other index.
QImage MessageImage(int index);
inline constexpr int kMessageImageCount = 5;

// The device-independent form of `image` as an RTF picture group, "{\pict\dibitmap " + hex +
// " }": a 40-byte BITMAPINFOHEADER, then 24-bit rows bottom-up, each padded to 4 bytes, every
// byte as two upper-case hex digits. Transparent parts are laid on white, the log's ground.
std::string DibPictureGroup(const QImage& image);
// The picture as an RTF text of its own: "{\rtf1 " + DibPictureGroup(image) + "}".
std::string BitmapToRtf(const QImage& image);

// One line of the log: its icon (IconNone for none) and its text as shown after the icon,
// time stamp included. Windows-1251.
struct TLogLine {
    int Icon = IconNone;
    std::string Text;
};
// The log as an RTF document: per line its picture group, then the text, escaped.
std::string LogToRtf(const std::vector<TLogLine>& lines);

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
    QSplitter* Splitter1 = nullptr;
    QFrame* Panel1 = nullptr;
    QTextEdit* RichEditLog = nullptr;
    QFrame* Panel2 = nullptr;
    QCheckBox* cbAllSections = nullptr;
};

} // namespace mirovar
