#pragma once
// A task bar inside the frame: one button per child window of an MDI area, showing the
// child's icon and caption, down while its child is the current one.

#include <QFontMetrics>
#include <QFrame>
#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>
#include <QToolButton>

class QAction;
class QMdiArea;
class QMenu;

namespace mirovar {

class TAllegroMDIBar;

// Buttons of `count` children on a bar `barWidth` wide: (barWidth - 2 count) / count each,
// at most 140, two pixels apart.
struct TBarLayout {
    static constexpr int kMaxButtonWidth = 140;
    static constexpr int kGap = 2;
    static int ButtonWidth(int barWidth, int count);
    static int ButtonLeft(int index, int buttonWidth) { return index * (buttonWidth + kGap); }
};

// What the button's context menu offers for a child in `state`.
struct TBarMenuState {
    bool Restore = false;
    bool Minimize = false;
    bool Maximize = false;
    static TBarMenuState For(Qt::WindowStates state);
    friend bool operator==(const TBarMenuState&, const TBarMenuState&) = default;
};

// `caption` (its first 255 characters) as it fits into `room` pixels: cut at the start and
// led by "…" when it is too wide, so that a path shows its file ("…/demo.cf"). The hint
// keeps the whole caption.
QString FitBarCaption(const QString& caption, const QFontMetrics& metrics, int room);

class TBarButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kIconRoom = 28;
    static constexpr int kDefaultHeight = 25;

    TBarButton(QMdiSubWindow* child, TAllegroMDIBar* bar);

    QMdiSubWindow* Child() const { return child_; }
    // The child's whole caption; text() holds it as it fits the button.
    QString ChildCaption() const;
    void FitCaption();
    void UpdatePicture();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void WatchWidget();

    QPointer<QMdiSubWindow> child_;
    // For telling events apart only: events arrive also while the sub-window is half
    // destroyed, when nothing may be called on it.
    const QObject* childObject_ = nullptr;
    QPointer<QWidget> watchedWidget_;
    TAllegroMDIBar* bar_;
};

class TAllegroMDIBar : public QFrame {
    Q_OBJECT
    Q_PROPERTY(bool Flat READ Flat WRITE SetFlat)
    Q_PROPERTY(bool ShowIcons READ ShowIcons WRITE SetShowIcons)
public:
    static constexpr int kDefaultHeight = 23;

    // Watches `area` for its children; `menuOwner` owns the shared context menu (the frame).
    TAllegroMDIBar(QMdiArea* area, QWidget* parent = nullptr, QWidget* menuOwner = nullptr);

    bool Flat() const { return flat_; }
    void SetFlat(bool flat);
    bool ShowIcons() const { return showIcons_; }
    void SetShowIcons(bool show);

    // Buttons in the order their children were created.
    const QList<TBarButton*>& Buttons() const { return buttons_; }
    TBarButton* ButtonOf(const QMdiSubWindow* child) const;
    QMdiArea* Area() const { return area_; }

    QMenu* ContextMenu() const { return menu_; }
    // Sets the menu's items for `button`'s child and makes that child the current one, as
    // opening the menu on the button does.
    void PrepareContextMenu(TBarButton* button);

    void LayoutButtons();
    // Puts down the button of the area's current child and releases the others.
    void UpdateDownButton();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TBarButton;
    void SyncChildren();
    void AddButton(QMdiSubWindow* child);
    void RemoveButton(TBarButton* button);
    void ActivateChild(QMdiSubWindow* child);

    // Guarded: the area may go first, and its viewport reports the loss of its children
    // while the area is already half destroyed.
    QPointer<QMdiArea> area_;
    QPointer<QWidget> viewport_;
    QMenu* menu_;
    QAction* actRestore_;
    QAction* actMinimize_;
    QAction* actMaximize_;
    QAction* actClose_;
    QPointer<QMdiSubWindow> menuChild_;
    QList<TBarButton*> buttons_;
    bool flat_ = false;
    bool showIcons_ = true;
    bool syncQueued_ = false;
};

} // namespace mirovar
