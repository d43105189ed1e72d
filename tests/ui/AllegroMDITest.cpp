// The window bar: the layout of its buttons, their captions, the one button down, and the
// context menu.

#include "app/AllegroMDI.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace mirovar;

// Drives the window bar against a real MDI area and reads the outcome from the bar's buttons.
// Before each test init() builds a frame 900 pixels wide, with the area above and the bar below,
// and cleanup() destroys it with the children in it, so no window passes from one test to the
// next. Tests add children through AddChild() and then compare positions, captions and pressed
// states. Button width, menu state and caption fitting are also checked from tables, with no child
// windows at all.
class AllegroMDITest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void buttonWidth_data();
    void buttonWidth();
    void buttonsOnTheBar_data();
    void buttonsOnTheBar();
    void menuState_data();
    void menuState();
    void contextMenuOnAChild_data();
    void contextMenuOnAChild();
    void captionFitting_data();
    void captionFitting();

    void noChildrenNoButtons();
    void renamedChildUpdatesItsButton();
    void closedChildLosesItsButtonAndTheGapCloses();
    void onlyTheCurrentChildsButtonIsDown();
    void doubleClickRestoresAMinimisedChild();
    void withoutIconsTheCaptionHasTheWholeWidth();

private:
    QMdiSubWindow* AddChild(const QString& caption);
    QList<int> Lefts() const;

    // Owns the area and the bar through Qt's parent links, so the two plain pointers below hold
    // only from init() to cleanup().
    std::unique_ptr<QWidget> frame_;
    QMdiArea* area_ = nullptr;
    TAllegroMDIBar* bar_ = nullptr;
};

void AllegroMDITest::init() {
    frame_ = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(frame_.get());
    // Margins or spacing would take pixels from the bar, and the expected positions are worked out
    // for the full 900.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    area_ = new QMdiArea(frame_.get());
    layout->addWidget(area_);
    bar_ = new TAllegroMDIBar(area_, frame_.get(), frame_.get());
    bar_->SetFlat(true);
    layout->addWidget(bar_);
    frame_->resize(900, 600);
    frame_->show();
    // Until the window is exposed the layout may not have given the bar its real width.
    QVERIFY(QTest::qWaitForWindowExposed(frame_.get()));
    // The positions expected in the tests below rest on this width, so a different one fails here
    // first.
    QCOMPARE(bar_->width(), 900);
}

void AllegroMDITest::cleanup() {
    frame_.reset();
}

// The caption goes on the inner widget, not on the sub-window, so the tests also cover its way
// from there to the button. The area owns the sub-window returned.
QMdiSubWindow* AllegroMDITest::AddChild(const QString& caption) {
    auto* child = new QWidget;
    child->setWindowTitle(caption);
    child->resize(300, 200);
    QMdiSubWindow* window = area_->addSubWindow(child);
    window->show();
    return window;
}

// Left edges in the order of the bar's buttons, so a wrong order shows as well as a wrong gap.
QList<int> AllegroMDITest::Lefts() const {
    QList<int> lefts;
    for (const TBarButton* button : bar_->Buttons())
        lefts << button->x();
    return lefts;
}

void AllegroMDITest::buttonWidth_data() {
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    // Each button costs a gap of 2 as well: (900 - 6) / 3 is 298, which the limit cuts to 140.
    QTest::newRow("3 on 900: capped") << 900 << 3 << 140;
    // 888 / 6 is 148, still over the limit; six is the largest count that is capped on this width.
    QTest::newRow("6 on 900: (900 - 12) / 6") << 900 << 6 << 140;
    // 886 / 7 is 126.57, and the fraction is dropped.
    QTest::newRow("7 on 900: (900 - 14) / 7") << 900 << 7 << 126;
    QTest::newRow("10 on 900") << 900 << 10 << 88;
    QTest::newRow("3 on 100, rounded down") << 100 << 3 << 31;
    // The gaps alone need 20 of the 10 pixels; the width stops at 0 and does not go negative.
    QTest::newRow("too narrow for the gaps") << 10 << 10 << 0;
    // With no buttons the answer is 0, and there must be no division by the count.
    QTest::newRow("none") << 900 << 0 << 0;
}

void AllegroMDITest::buttonWidth() {
    QFETCH(int, barWidth);
    QFETCH(int, count);
    QFETCH(int, width);
    QCOMPARE(TBarLayout::ButtonWidth(barWidth, count), width);
}

void AllegroMDITest::buttonsOnTheBar_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("lefts");
    // Each step is the button's width and the gap: 140 + 2.
    QTest::newRow("3") << 3 << 140 << QList<int>{0, 142, 284};
    // Steps of 88 + 2; the last button ends at 810 + 88 = 898, inside the 900.
    QTest::newRow("10") << 10 << 88 << QList<int>{0, 90, 180, 270, 360, 450, 540, 630, 720, 810};
}

void AllegroMDITest::buttonsOnTheBar() {
    QFETCH(int, count);
    QFETCH(int, width);
    QFETCH(QList<int>, lefts);
    for (int i = 0; i < count; ++i)
        AddChild(QString("Window %1").arg(i + 1));
    QCOMPARE(bar_->Buttons().size(), count);
    QCOMPARE(Lefts(), lefts);
    for (int i = 0; i < count; ++i) {
        const TBarButton* button = bar_->Buttons()[i];
        QCOMPARE(button->width(), width);
        // bottom() is the last row inside the rectangle, so it has to be strictly less than the
        // bar's height.
        QVERIFY(button->geometry().bottom() < bar_->height());
        QCOMPARE(button->ChildCaption(), QString("Window %1").arg(i + 1));
    }
}

void AllegroMDITest::menuState_data() {
    QTest::addColumn<Qt::WindowStates>("state");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<bool>("minimize");
    QTest::addColumn<bool>("maximize");
    QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized) << true << false << true;
    QTest::newRow("maximised") << Qt::WindowStates(Qt::WindowMaximized) << true << true << false;
    QTest::newRow("normal") << Qt::WindowStates(Qt::WindowNoState) << false << true << true;
    // A minimised window can keep its maximised flag. Minimised wins: Maximize is offered, and
    // Minimize is not.
    QTest::newRow("minimised from maximised")
        << Qt::WindowStates(Qt::WindowMinimized | Qt::WindowMaximized) << true << false << true;
    // The active flag has no say; the result is the same as for a normal window.
    QTest::newRow("active normal") << Qt::WindowStates(Qt::WindowActive) << false << true << true;
}

void AllegroMDITest::menuState() {
    QFETCH(Qt::WindowStates, state);
    QFETCH(bool, restore);
    QFETCH(bool, minimize);
    QFETCH(bool, maximize);
    const TBarMenuState menu = TBarMenuState::For(state);
    QCOMPARE(menu.Restore, restore);
    QCOMPARE(menu.Minimize, minimize);
    QCOMPARE(menu.Maximize, maximize);
}

void AllegroMDITest::contextMenuOnAChild_data() {
    QTest::addColumn<int>("state"); // 0 normal, 1 minimised, 2 maximised
    // Only the enabled items, in menu order; the full list of items is the same for all rows.
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("minimised") << 1
                               << QStringList{QString::fromUtf8("Восстановить"),
                                              QString::fromUtf8("Развернуть"),
                                              QString::fromUtf8("Закрыть")};
    QTest::newRow("maximised") << 2
                               << QStringList{QString::fromUtf8("Восстановить"),
                                              QString::fromUtf8("Свернуть"),
                                              QString::fromUtf8("Закрыть")};
    QTest::newRow("normal") << 0
                            << QStringList{QString::fromUtf8("Свернуть"),
                                           QString::fromUtf8("Развернуть"),
                                           QString::fromUtf8("Закрыть")};
}

void AllegroMDITest::contextMenuOnAChild() {
    QFETCH(int, state);
    QFETCH(QStringList, enabled);
    QMdiSubWindow* first = AddChild("first");
    QMdiSubWindow* second = AddChild("second");
    // In the normal case this leaves the other child current, so the check for first further down
    // shows that preparing the menu made the switch.
    area_->setActiveSubWindow(second);
    if (state == 1) first->showMinimized();
    if (state == 2) first->showMaximized();

    // Called directly, the menu is filled in but not shown, so no menu loop holds up the test.
    bar_->PrepareContextMenu(bar_->ButtonOf(first));
    QStringList shown;
    QStringList items;
    for (QAction* item : bar_->ContextMenu()->actions()) {
        // A separator is noted as "-", so that its place among the items is compared too.
        items << (item->isSeparator() ? "-" : item->text());
        if (!item->isSeparator() && item->isEnabled()) shown << item->text();
    }
    QCOMPARE(items,
             (QStringList{QString::fromUtf8("Восстановить"), QString::fromUtf8("Свернуть"),
                          QString::fromUtf8("Развернуть"), "-", QString::fromUtf8("Закрыть")}));
    QCOMPARE(shown, enabled);
    // Opening the menu made its child the current one, so "Закрыть" closes that child.
    QCOMPARE(area_->currentSubWindow(), first);
    QVERIFY(bar_->ButtonOf(first)->isChecked());
    QVERIFY(!bar_->ButtonOf(second)->isChecked());

    bar_->ContextMenu()->actions().last()->trigger();
    // A closed sub-window is deleted by a deferred event. No event loop runs here to deliver it,
    // so it is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(area_->subWindowList(), QList<QMdiSubWindow*>{second});
}

void AllegroMDITest::captionFitting_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("room");
    QTest::addColumn<bool>("cut");
    QTest::newRow("fits") << "short" << 200 << false;
    QTest::newRow("too wide") << QString("/home/user/configurations/trade/1Cv8.cf") << 60 << true;
    // Even "abc" has to go: what is left is the ellipsis alone.
    QTest::newRow("no room at all") << "abc" << 0 << true;
    // An empty caption is 0 wide, which fits in a room of 0, so it gets no ellipsis.
    QTest::newRow("empty") << "" << 0 << false;
    // U+1F4BE takes two UTF-16 units, and a cut between them would leave half a character at the
    // front.
    QTest::newRow("a character beyond the basic plane at the cut")
        << QString::fromUtf8("база \U0001F4BE\U0001F4BE\U0001F4BE\U0001F4BE") << 30 << true;
}

void AllegroMDITest::captionFitting() {
    QFETCH(QString, caption);
    QFETCH(int, room);
    QFETCH(bool, cut);
    // Widths depend on the fonts installed, so the test checks properties of the result and does
    // not spell out the cut text.
    const QFontMetrics metrics(QApplication::font());
    const QString fitted = FitBarCaption(caption, metrics, room);
    if (!cut) {
        QCOMPARE(fitted, caption);
        return;
    }
    // Cut at the start: the end of the caption stays.
    const QString dots = QString(QChar(0x2026));
    QVERIFY(fitted.startsWith(dots));
    // The ellipsis is one character, so the rest of the result starts at 1.
    const QString tail = fitted.mid(1);
    QVERIFY(caption.endsWith(tail));
    QVERIFY(tail.size() < caption.size());
    QVERIFY(tail.isEmpty() || !tail.at(0).isLowSurrogate());
    // With nothing left but the ellipsis, that may itself be wider than the room, so the width is
    // checked only when some of the caption stays.
    if (!tail.isEmpty()) QVERIFY(metrics.horizontalAdvance(fitted) <= room);
    // One character more would not have fitted.
    qsizetype more = tail.size() + 1;
    // If the next unit is the second half of a pair, the whole pair is one character: with a tail
    // of 2 units, 4 are tried and not 3. The index is in range because the tail was found shorter
    // than the caption.
    if (caption.at(caption.size() - more).isLowSurrogate()) ++more;
    QVERIFY(metrics.horizontalAdvance(dots + caption.right(more)) > room);
}

void AllegroMDITest::noChildrenNoButtons() {
    QVERIFY(bar_->Buttons().isEmpty());
}

void AllegroMDITest::renamedChildUpdatesItsButton() {
    QMdiSubWindow* window = AddChild(QString::fromUtf8("Метаданные"));
    // The pointer is kept over the renaming below, so the same button has to be updated and not
    // replaced by a new one.
    TBarButton* button = bar_->ButtonOf(window);
    QVERIFY(button);
    QCOMPARE(button->text(), QString::fromUtf8("Метаданные"));

    const QString path = "/home/user/configurations/trade company/2024/1Cv8.cf";
    window->widget()->setWindowTitle(path);
    // The tooltip has the whole path, while the button's text is cut to fit.
    QCOMPARE(button->toolTip(), path);
    // The file's name shows, not the start every path shares.
    QVERIFY(button->text().startsWith(QChar(0x2026)));
    QVERIFY(button->text().endsWith("/1Cv8.cf"));
    QVERIFY(path.endsWith(button->text().mid(1)));
    QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) <=
            button->width() - TBarButton::kIconRoom);

    // At most the first 255 characters are taken, even with room for more.
    const QString longest(300, QLatin1Char('x'));
    // With about a million pixels of room only the count limits the text: 300 characters become
    // 255. This limit keeps the start, where the cut for width keeps the end.
    QCOMPARE(FitBarCaption(longest, button->fontMetrics(), 1 << 20), longest.left(255));
}

void AllegroMDITest::closedChildLosesItsButtonAndTheGapCloses() {
    QMdiSubWindow* first = AddChild("first");
    QMdiSubWindow* second = AddChild("second");
    QMdiSubWindow* third = AddChild("third");
    QCOMPARE(Lefts(), (QList<int>{0, 142, 284}));
    second->close();
    // The closed window goes only when its deferred delete is delivered, so the buttons are
    // counted after that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(bar_->Buttons().size(), 2);
    QCOMPARE(bar_->Buttons()[0]->Child(), first);
    QCOMPARE(bar_->Buttons()[1]->Child(), third);
    // The third button moves from 284 to 142, the place of the one removed.
    QCOMPARE(Lefts(), (QList<int>{0, 142}));
}

void AllegroMDITest::onlyTheCurrentChildsButtonIsDown() {
    // Items in braces are evaluated from left to right, so "three" is shown last and becomes the
    // current one.
    QList<QMdiSubWindow*> windows{AddChild("one"), AddChild("two"), AddChild("three")};
    // Gathers the index of each pressed button, so a second one left down would show as an extra
    // number.
    auto down = [&] {
        QList<int> pressed;
        for (int i = 0; i < windows.size(); ++i)
            if (bar_->ButtonOf(windows[i])->isChecked()) pressed << i;
        return pressed;
    };
    QCOMPARE(down(), QList<int>{2});
    area_->setActiveSubWindow(windows[1]);
    QCOMPARE(down(), QList<int>{1});
    QTest::mouseClick(bar_->ButtonOf(windows[0]), Qt::LeftButton);
    QCOMPARE(area_->currentSubWindow(), windows[0]);
    QCOMPARE(down(), QList<int>{0});
    // Clicking the button that is down leaves it down.
    QTest::mouseClick(bar_->ButtonOf(windows[0]), Qt::LeftButton);
    // A plain toggle would give an empty list here.
    QCOMPARE(down(), QList<int>{0});
}

void AllegroMDITest::doubleClickRestoresAMinimisedChild() {
    QMdiSubWindow* window = AddChild("one");
    // Takes over as the current window, so the double-click has to bring the first one back as
    // well as restore it.
    AddChild("two");
    window->showMinimized();
    QVERIFY(window->isMinimized());
    QTest::mouseDClick(bar_->ButtonOf(window), Qt::LeftButton);
    QVERIFY(!window->isMinimized());
    QCOMPARE(area_->currentSubWindow(), window);
}

void AllegroMDITest::withoutIconsTheCaptionHasTheWholeWidth() {
    // Far wider than a button, so the caption is cut and its length tells how much room it was
    // given.
    QMdiSubWindow* window = AddChild(QString(60, QLatin1Char('w')));
    // The icon has to be a real one, or the later check that it is gone would prove nothing.
    window->widget()->setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    TBarButton* button = bar_->ButtonOf(window);
    QVERIFY(!button->icon().isNull());
    const qsizetype withIcon = button->text().size();
    // No resize or renaming follows, so the switch itself has to fit the existing captions anew.
    bar_->SetShowIcons(false);
    QVERIFY(button->icon().isNull());
    QVERIFY(button->text().size() > withIcon);
    // The whole width counts now; kIconRoom is no longer taken off.
    QVERIFY(button->fontMetrics().horizontalAdvance(button->text()) <= button->width());
}

QTEST_MAIN(AllegroMDITest)
#include "AllegroMDITest.moc"
