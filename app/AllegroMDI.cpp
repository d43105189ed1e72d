#include "AllegroMDI.h"

#include <QApplication>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>

namespace mirovar {

namespace {

constexpr int kMaxCaptionLength = 255;
constexpr int kPictureMargin = 2;
constexpr int kPictureSize = 16;
constexpr int kPictureSpacing = 4;

} // namespace

int TBarLayout::ButtonWidth(int barWidth, int count) {
    if (count <= 0) return 0;
    const int width = (barWidth - kGap * count) / count;
    return std::clamp(width, 0, kMaxButtonWidth);
}

TBarMenuState TBarMenuState::For(Qt::WindowStates state) {
    TBarMenuState menu;
    if (state & Qt::WindowMinimized) {
        menu.Restore = true;
        menu.Minimize = false;
        menu.Maximize = true;
    } else {
        menu.Restore = (state & Qt::WindowMaximized) != 0;
        menu.Minimize = true;
        menu.Maximize = !menu.Restore;
    }
    return menu;
}

QString FitBarCaption(const QString& caption, const QFontMetrics& metrics, int room) {
    const QString text = caption.left(kMaxCaptionLength);
    if (metrics.horizontalAdvance(text) <= room) return text;
    // The end of a caption tells the windows apart (a file's name, an infobase's): the
    // start gives way to the ellipsis.
    const QString dots = QString(QChar(0x2026));
    // The tails that begin a character (not inside a surrogate pair), longest first; the
    // longest that still fits with the ellipsis before it.
    QList<qsizetype> starts;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (!text.at(i).isLowSurrogate()) starts << i;
    starts << text.size();
    qsizetype low = 0;
    qsizetype high = starts.size() - 1;
    while (low < high) {
        const qsizetype mid = (low + high) / 2;
        if (metrics.horizontalAdvance(dots + text.mid(starts[mid])) <= room)
            high = mid;
        else
            low = mid + 1;
    }
    return dots + text.mid(starts[low]);
}

// --- TBarButton ----------------------------------------------------------------------------

TBarButton::TBarButton(QMdiSubWindow* child, TAllegroMDIBar* bar)
    : QToolButton(bar), child_(child), childObject_(child), bar_(bar) {
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(kPictureSize, kPictureSize));
    setAutoRaise(bar->Flat());
    setGeometry(0, 1, TBarLayout::kMaxButtonWidth, kDefaultHeight);
    child->installEventFilter(this);
    WatchWidget();
    connect(this, &QToolButton::clicked, bar, [this] { bar_->ActivateChild(child_); });
}

QString TBarButton::ChildCaption() const {
    return child_ ? child_->windowTitle() : QString();
}

void TBarButton::FitCaption() {
    const QString caption = ChildCaption();
    setToolTip(caption);
    const int room = bar_->ShowIcons() ? width() - kIconRoom : width();
    setText(FitBarCaption(caption, fontMetrics(), room));
}

void TBarButton::UpdatePicture() {
    if (!bar_->ShowIcons() || !child_) {
        setIcon(QIcon());
        return;
    }
    // The inner widget's icon falls back to the sub-window's and then to the program's.
    QIcon picture = watchedWidget_ ? watchedWidget_->windowIcon() : child_->windowIcon();
    if (picture.isNull()) picture = QApplication::windowIcon();
    setIcon(picture);
    update();
}

void TBarButton::WatchWidget() {
    QWidget* widget = child_ ? child_->widget() : nullptr;
    if (widget == watchedWidget_) return;
    if (watchedWidget_) watchedWidget_->removeEventFilter(this);
    watchedWidget_ = widget;
    if (widget) widget->installEventFilter(this);
}

bool TBarButton::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::WindowTitleChange:
        if (watched == childObject_) FitCaption();
        break;
    case QEvent::WindowIconChange:
        UpdatePicture();
        break;
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
        // A sub-window may get or lose its widget after the button was made. Looked at
        // once the event is over: a sub-window being destroyed reports the loss of its
        // widget while nothing may be called on it, and is gone by then.
        if (watched == childObject_)
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!child_) return;
                    WatchWidget();
                    UpdatePicture();
                },
                Qt::QueuedConnection);
        break;
    default:
        break;
    }
    return QToolButton::eventFilter(watched, event);
}

void TBarButton::paintEvent(QPaintEvent*) {
    // The style draws the frame only; the picture stands at the left edge and the caption
    // follows it, as the caption was fitted to the room behind the picture.
    QStylePainter p(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    p.drawComplexControl(QStyle::CC_ToolButton, option);

    const QRect area = rect();
    int textLeft = kPictureMargin;
    if (!icon().isNull()) {
        const QRect picture(kPictureMargin, (area.height() - kPictureSize) / 2, kPictureSize,
                            kPictureSize);
        icon().paint(&p, picture, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        textLeft = picture.right() + 1 + kPictureSpacing;
    }
    const QRect textRect(textLeft, 0, std::max(0, area.width() - textLeft), area.height());
    const int align = icon().isNull() ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter);
    p.drawItemText(textRect, align | Qt::TextSingleLine, palette(), isEnabled(), text(),
                   QPalette::ButtonText);
}

void TBarButton::mouseDoubleClickEvent(QMouseEvent* event) {
    QToolButton::mouseDoubleClickEvent(event);
    if (!child_) return;
    if (child_->isMinimized()) {
        child_->showNormal();
        bar_->UpdateDownButton();
    } else {
        bar_->ActivateChild(child_);
    }
}

void TBarButton::contextMenuEvent(QContextMenuEvent* event) {
    bar_->PrepareContextMenu(this);
    bar_->ContextMenu()->exec(event->globalPos());
}

// --- TAllegroMDIBar ------------------------------------------------------------------------

TAllegroMDIBar::TAllegroMDIBar(QMdiArea* area, QWidget* parent, QWidget* menuOwner)
    : QFrame(parent), area_(area) {
    setObjectName("AllegroMDIBar1");
    setFrameShape(QFrame::NoFrame);
    setFixedHeight(kDefaultHeight);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    menu_ = new QMenu(menuOwner ? menuOwner : this);
    QStyle* s = style();
    actRestore_ = menu_->addAction(s->standardIcon(QStyle::SP_TitleBarNormalButton),
                                   QString::fromUtf8("Восстановить"));
    actMinimize_ = menu_->addAction(s->standardIcon(QStyle::SP_TitleBarMinButton),
                                    QString::fromUtf8("Свернуть"));
    actMaximize_ = menu_->addAction(s->standardIcon(QStyle::SP_TitleBarMaxButton),
                                    QString::fromUtf8("Развернуть"));
    menu_->addSeparator();
    actClose_ = menu_->addAction(QString::fromUtf8("Закрыть"));
    connect(actRestore_, &QAction::triggered, this, [this] {
        if (menuChild_) menuChild_->showNormal();
    });
    connect(actMinimize_, &QAction::triggered, this, [this] {
        if (menuChild_) menuChild_->showMinimized();
    });
    connect(actMaximize_, &QAction::triggered, this, [this] {
        if (menuChild_) menuChild_->showMaximized();
    });
    // Opening the menu made its child the current one, so this is the child it was opened on.
    connect(actClose_, &QAction::triggered, this, [this] {
        if (menuChild_)
            menuChild_->close();
        else
            area_->closeActiveSubWindow();
    });

    if (area_) {
        viewport_ = area_->viewport();
        viewport_->installEventFilter(this);
        connect(area_, &QMdiArea::subWindowActivated, this, [this] {
            SyncChildren();
            UpdateDownButton();
        });
        SyncChildren();
    }
}

void TAllegroMDIBar::SetFlat(bool flat) {
    flat_ = flat;
    LayoutButtons();
}

void TAllegroMDIBar::SetShowIcons(bool show) {
    showIcons_ = show;
    LayoutButtons();
}

TBarButton* TAllegroMDIBar::ButtonOf(const QMdiSubWindow* child) const {
    for (TBarButton* button : buttons_)
        if (button->Child() == child) return button;
    return nullptr;
}

void TAllegroMDIBar::LayoutButtons() {
    update();
    const int count = static_cast<int>(buttons_.size());
    const int width = TBarLayout::ButtonWidth(this->width(), count);
    for (int i = 0; i < count; ++i) {
        TBarButton* button = buttons_[i];
        button->setAutoRaise(flat_);
        // Kept inside the bar, so that the frame of a button that is down shows whole.
        button->setGeometry(TBarLayout::ButtonLeft(i, width), 1, width,
                            std::min(TBarButton::kDefaultHeight, height() - 2));
        button->FitCaption();
        button->UpdatePicture();
    }
}

void TAllegroMDIBar::UpdateDownButton() {
    // The current child stays current while another program has the focus, so the button
    // stays down then too.
    const QMdiSubWindow* current = area_ ? area_->currentSubWindow() : nullptr;
    for (TBarButton* button : buttons_)
        button->setChecked(button->Child() == current);
}

void TAllegroMDIBar::PrepareContextMenu(TBarButton* button) {
    menuChild_ = button->Child();
    const TBarMenuState state =
        TBarMenuState::For(menuChild_ ? menuChild_->windowState() : Qt::WindowNoState);
    actRestore_->setEnabled(state.Restore);
    actMinimize_->setEnabled(state.Minimize);
    actMaximize_->setEnabled(state.Maximize);
    ActivateChild(menuChild_);
}

bool TAllegroMDIBar::eventFilter(QObject* watched, QEvent* event) {
    if (viewport_ && watched == viewport_.data()) {
        switch (event->type()) {
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            // A sub-window announces itself while it is being built; look at it once the
            // area has taken it in.
            if (!syncQueued_) {
                syncQueued_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        syncQueued_ = false;
                        SyncChildren();
                    },
                    Qt::QueuedConnection);
            }
            break;
        case QEvent::ChildPolished:
            SyncChildren();
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void TAllegroMDIBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    LayoutButtons();
}

void TAllegroMDIBar::SyncChildren() {
    if (!area_) return;
    const QList<QMdiSubWindow*> children = area_->subWindowList(QMdiArea::CreationOrder);
    bool changed = false;
    for (TBarButton* button : QList<TBarButton*>(buttons_)) {
        if (!children.contains(button->Child())) RemoveButton(button);
    }
    for (QMdiSubWindow* child : children) {
        if (!ButtonOf(child)) {
            AddButton(child);
            changed = true;
        }
    }
    if (changed) {
        LayoutButtons();
        UpdateDownButton();
    }
}

void TAllegroMDIBar::AddButton(QMdiSubWindow* child) {
    auto* button = new TBarButton(child, this);
    buttons_.append(button);
    connect(child, &QObject::destroyed, button, [this, button] { RemoveButton(button); });
    button->show();
}

void TAllegroMDIBar::RemoveButton(TBarButton* button) {
    if (!buttons_.removeOne(button)) return;
    button->hide();
    // The button may be the one whose menu or click closed the child.
    button->deleteLater();
    LayoutButtons();
}

void TAllegroMDIBar::ActivateChild(QMdiSubWindow* child) {
    if (child && area_) area_->setActiveSubWindow(child);
    UpdateDownButton();
}

} // namespace mirovar
