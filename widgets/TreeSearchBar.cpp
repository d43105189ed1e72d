/*
 * Finds rows of a tree by typed text and leads the view through them. Each change of the text runs
 * Search, which fills one of two lists: nodes_ through the core's index when a display model is
 * set, otherwise rows_ by walking the view's own model. GoTo selects a match, FindNext moves
 * current_ around the list and ShowCount shows the position. A reset of the model drops the index
 * and both lists, since nodes_ holds bare pointers into the old tree.
 */
#include "widgets/TreeSearchBar.h"

#include "widgets/DisplayTreeModel.h"
#include "widgets/ErrorBox.h"
#include "widgets/QtText.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace mirovar {

// Give the view its model before making the bar: the reset that clears old matches is connected
// only here, to the model the view has at this moment.
TTreeSearchBar::TTreeSearchBar(QTreeView* view, QWidget* window) : view_(view) {
    setObjectName(QStringLiteral("SearchBar"));
    Edit = new QLineEdit;
    Edit->setObjectName(QStringLiteral("EditSearch"));
    Edit->setPlaceholderText(QString::fromUtf8("Поиск по имени 1С или имени в базе данных"));
    Edit->setClearButtonEnabled(true);
    Count = new QLabel;
    Count->setObjectName(QStringLiteral("LSearchCount"));
    auto* previous = new QToolButton;
    previous->setArrowType(Qt::UpArrow);
    previous->setToolTip(QString::fromUtf8("Предыдущее (Shift+F3)"));
    auto* next = new QToolButton;
    next->setArrowType(Qt::DownArrow);
    next->setToolTip(QString::fromUtf8("Следующее (F3, Enter)"));
    auto* close = new QToolButton;
    close->setText(QString::fromUtf8("✕"));
    close->setToolTip(QString::fromUtf8("Закрыть (Esc)"));
    close->setAutoRaise(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(Edit, 1);
    layout->addWidget(Count);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(close);
    hide();

    // Search runs the core and the caller's guidOf_; what they throw must not pass into Qt's event
    // handling.
    connect(Edit, &QLineEdit::textChanged, this, [this] { RunGuarded([this] { Search(); }); });
    connect(Edit, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    connect(next, &QToolButton::clicked, this, [this] { FindNext(); });
    connect(previous, &QToolButton::clicked, this, [this] { FindNext(true); });
    connect(close, &QToolButton::clicked, this, &TTreeSearchBar::Close);
    // Without an owner the shortcut belongs to the window and works with the focus on any of its
    // children. With one it works only while that widget itself has the focus, so Escape elsewhere
    // keeps its usual meaning.
    const auto shortcut = [window](const QKeySequence& keys, QWidget* owner) {
        auto* s = new QShortcut(keys, owner ? owner : window);
        s->setContext(owner ? Qt::WidgetShortcut : Qt::WidgetWithChildrenShortcut);
        return s;
    };
    connect(shortcut(QKeySequence::Find, nullptr), &QShortcut::activated, this,
            &TTreeSearchBar::Open);
    connect(shortcut(QKeySequence(Qt::Key_F3), nullptr), &QShortcut::activated, this,
            [this] { FindNext(); });
    connect(shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), nullptr), &QShortcut::activated, this,
            [this] { FindNext(true); });
    connect(shortcut(QKeySequence(Qt::Key_Escape), Edit), &QShortcut::activated, this,
            &TTreeSearchBar::Close);
    // Matches of a tree that is replaced are gone with it.
    if (view_->model())
        connect(view_->model(), &QAbstractItemModel::modelReset, this, [this] {
            index_.reset();
            nodes_.clear();
            rows_.clear();
            current_ = -1;
            ShowCount();
        });
}

TTreeSearchBar::~TTreeSearchBar() = default;

void TTreeSearchBar::SetDisplayModel(TDisplayTreeModel* model, TGuidOf guidOf) {
    displayModel_ = model;
    guidOf_ = std::move(guidOf);
    // The old index was built over another tree; the next Search builds one from the new model's
    // root.
    index_.reset();
}

// The layout makes both widgets children of the box, which thereby owns them; the pointer left in
// *bar is good only as long as the box lives.
QWidget* TTreeSearchBar::Wrap(QTreeView* view, QWidget* window, TTreeSearchBar** bar) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    *bar = new TTreeSearchBar(view, window);
    layout->addWidget(*bar);
    layout->addWidget(view, 1);
    return box;
}

// Going up from the bar, each widget that is a page of some tab widget above it is made the
// current page, so nested tabs open at every level. The inner loop is needed because QTabWidget
// keeps its pages in an inner stack and so is not their direct parent.
void TTreeSearchBar::Open() {
    // The tree may sit on a page that is not shown.
    for (QWidget* page = this; page; page = page->parentWidget())
        for (QWidget* w = page->parentWidget(); w; w = w->parentWidget())
            if (auto* tabs = qobject_cast<QTabWidget*>(w); tabs && tabs->indexOf(page) >= 0) {
                tabs->setCurrentWidget(page);
                break;
            }
    show();
    Edit->setFocus(Qt::ShortcutFocusReason);
    Edit->selectAll();
}

// Text and matches stay, so a later F3 opens the bar again and goes on from the current match.
void TTreeSearchBar::Close() {
    hide();
    view_->setFocus(Qt::OtherFocusReason);
}

int TTreeSearchBar::MatchCount() const {
    return static_cast<int>(displayModel_ ? nodes_.size() : rows_.size());
}

void TTreeSearchBar::Search() {
    // Cleared before anything that can throw, so a failed search leaves no matches rather than
    // those of the previous text.
    nodes_.clear();
    rows_.clear();
    current_ = -1;
    const QString text = Edit->text();
    if (displayModel_) {
        if (displayModel_->Root()) {
            if (!index_) index_ = std::make_unique<TTreeSearch>(*displayModel_->Root());
            const std::string typed = ToWin1251(text);
            // The lookup is skipped for empty text; an empty GUID means that no object was found
            // by database name.
            const std::string guid = guidOf_ && !typed.empty() ? guidOf_(typed) : std::string();
            nodes_ = index_->Find(typed, guid);
        }
    } else if (!text.isEmpty() && view_->model()) {
        // Rows of a small model (the infobase list): walked in tree order.
        const QAbstractItemModel* model = view_->model();
        std::vector<QModelIndex> stack{QModelIndex()};
        while (!stack.empty()) {
            const QModelIndex parent = stack.back();
            stack.pop_back();
            // Children are pushed last to first, so the first is popped first. For A with children
            // A1 and A2, followed by B, the rows come out as A, A1, A2, B.
            for (int row = model->rowCount(parent) - 1; row >= 0; --row)
                stack.push_back(model->index(row, 0, parent));
            if (parent.isValid() &&
                parent.data(Qt::DisplayRole).toString().contains(text, Qt::CaseInsensitive))
                rows_.emplace_back(parent);
        }
    }
    if (MatchCount() > 0) GoTo(0);
    ShowCount();
}

void TTreeSearchBar::FindNext(bool backwards) {
    if (isHidden()) Open();
    const int count = MatchCount();
    if (count == 0) return;
    // Adding count - 1 steps back without going below zero. With 5 matches, back from 0 gives (0 +
    // 4) % 5 = 4, and forward from 4 gives (4 + 1) % 5 = 0.
    GoTo(current_ < 0 ? 0 : (current_ + (backwards ? count - 1 : 1)) % count);
    ShowCount();
}

// `match` must be from 0 to MatchCount() - 1, which both callers make sure of.
void TTreeSearchBar::GoTo(int match) {
    current_ = match;
    const QModelIndex index = displayModel_
                                  ? displayModel_->IndexOf(nodes_[static_cast<std::size_t>(match)])
                                  : QModelIndex(rows_[static_cast<std::size_t>(match)]);
    // current_ has already moved, so a match whose row is gone is passed over by the next step
    // instead of holding the search there.
    if (!index.isValid()) return;
    // Opens the branches above the match but not the match itself; the walk ends at the invisible
    // root, whose index is invalid.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        view_->expand(p);
    view_->setCurrentIndex(index);
    view_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void TTreeSearchBar::ShowCount() {
    const int count = MatchCount();
    if (Edit->text().isEmpty())
        Count->clear();
    else if (count == 0)
        Count->setText(QString::fromUtf8("Не найдено"));
    else
        Count->setText(QString::fromUtf8("%1 из %2").arg(current_ + 1).arg(count));
}

} // namespace mirovar
