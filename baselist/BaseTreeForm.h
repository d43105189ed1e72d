#pragma once
// The infobase list window: the registered infobases, server, file and web ones apart and
// each group in the list's folders, the details of the selected one, and an SQL window opened
// for it on Enter or a double-click; with no list found, where it was looked for and a button
// to open one.
// A shell over the list reader of BaseList.h.

#include "baselist/BaseList.h"
#include "widgets/CustomMDIChildForm.h"

#include <QString>

#include <functional>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirovar {

class TTreeSearchBar;

class TfDBtree : public TfrmCustomMDIChild {
    Q_OBJECT
public:
    static constexpr int kWidth = 405;

    // Reads the list named, or, when `path` is empty, the first list found where lists are
    // looked for (BaseListCandidates).
    explicit TfDBtree(const QString& path = {}, QWidget* parent = nullptr);

    // Reads the list at `path` (or the first found) into the tree; the warning when there
    // is none. Errors reading it pass on; the tree keeps what was added.
    void LoadBaseList(const QString& path = {});
    // The list on screen; empty when none was found.
    const QString& ListPath() const { return listPath_; }

    // The record of `item`; nullptr for the group and folder nodes.
    const TBaseInfo* RecordOf(const QTreeWidgetItem* item) const;
    // Whether `item` is a web infobase, which no window here reads.
    bool IsWeb(const QTreeWidgetItem* item) const;
    // Asks the frame for the SQL window of the selected infobase, filled in when cbFillEdits
    // is ticked; nothing when the selection is no infobase or a web one. Returns the window
    // opened.
    TfrmCustomMDIChild* OpenSQLWindow();

    // Asks for another list file and reads it; replaceable for tests.
    using TOpenDialog = std::function<QString(QWidget* parent)>;
    void SetOpenDialog(TOpenDialog dialog) { openDialog_ = std::move(dialog); }
    void OpenOtherList();

    // The warning box of a missing list; replaceable for tests.
    using TWarningPresenter = std::function<void(const QString& text)>;
    static void SetWarningPresenter(TWarningPresenter presenter);

    QTreeWidget* TreeView1 = nullptr;
    TTreeSearchBar* SearchBar = nullptr;
    QFrame* Panel1 = nullptr;
    QCheckBox* cbFillEdits = nullptr;
    QLabel* LBaseID = nullptr;
    QLabel* LBaseInfo = nullptr;
    QLabel* LListPath = nullptr;
    // In place of the tree while no list is found.
    QWidget* NoListPanel = nullptr;
    QLabel* LNoList = nullptr;
    QPushButton* btnOpenList = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TreeView1Change();
    void TreeView1DblClick(QTreeWidgetItem* item);
    void TreeView1ContextMenu(const QPoint& pos);
    void ShowWhereLooked();

    TBaseList list_;
    QString listPath_;
    TOpenDialog openDialog_;
};

} // namespace mirovar
