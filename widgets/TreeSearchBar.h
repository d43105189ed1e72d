#pragma once
// The search box of the tree windows: Ctrl+F opens it above the tree, typing finds the
// nodes whose text contains the typed text (ignoring case, Cyrillic included), Enter or F3
// goes to the next match (Shift+F3 to the one before), expanding its branch and selecting
// it, and the count of matches is shown; Escape closes it. Over a display tree the core's
// index does the search; over any other model the rows' texts are walked.

#include "tree/TreeSearch.h"

#include <QPersistentModelIndex>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QTreeView;

namespace mirovar {

class TDisplayTreeModel;

class TTreeSearchBar : public QWidget {
    Q_OBJECT
public:
    // The GUID (Windows-1251) of the object that a typed database name stands for; empty
    // when none.
    using TGuidOf = std::function<std::string(const std::string& text)>;

    // Hidden until Ctrl+F is pressed anywhere in `window`; F3 and Shift+F3 work there too.
    TTreeSearchBar(QTreeView* view, QWidget* window);
    ~TTreeSearchBar() override;

    // The view shows a display tree: search its nodes through the core's index.
    void SetDisplayModel(TDisplayTreeModel* model, TGuidOf guidOf = {});

    // `view` below a search bar, in one widget for the window's layout.
    static QWidget* Wrap(QTreeView* view, QWidget* window, TTreeSearchBar** bar);

    void Open();
    // Goes to the next match (or the one before), wrapping around.
    void FindNext(bool backwards = false);
    int MatchCount() const;
    // Position of the current match from 0; -1 before the first.
    int Current() const { return current_; }

    QLineEdit* Edit = nullptr;
    QLabel* Count = nullptr;

private:
    void Search();
    void GoTo(int match);
    void ShowCount();
    void Close();

    QTreeView* view_;
    TDisplayTreeModel* displayModel_ = nullptr;
    TGuidOf guidOf_;
    // Built at the first search after the tree was set.
    std::unique_ptr<TTreeSearch> index_;
    std::vector<const TDisplayNode*> nodes_;
    std::vector<QPersistentModelIndex> rows_;
    int current_ = -1;
};

} // namespace mirovar
