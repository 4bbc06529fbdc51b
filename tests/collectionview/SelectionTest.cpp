/*
 * Tests of how the collection view reacts to input: clicks with and without modifiers, right
 * clicks and menus, rubber-band drags, keys, hover, swipes and navigation buttons, drops, animated
 * removal and reordering. The Selection fixture builds three sections of six items and synthesises
 * events at viewport points, delivering them to whichever child widget lies there, as a real click
 * would. The TableCollection records selection notices, menu requests, keys, swipes and drop
 * calls, and the tests read these records. Cases in a table reload and preselect first, so each
 * one starts from its own selection with the notice count at zero.
 */
#include "collectionfixture/CollectionFixture.h"

#include "collectionview/QWCollectionDrawRectView.h"

#include <QMenu>
#include <QMimeData>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QTest>

namespace {

using Pairs = QList<QWSectionIndexSet>;

// Sections of six items in four columns of 100-point squares: each section
// is two rows under its header.
class Selection : public CollectionFixture {
protected:
    void SetUp() override
    {
        CollectionFixture::SetUp();
        build(TableCollection::makeSections(3, 6));
    }

    // Selects without the scrolling the public call does, and forgets the
    // notice it sent.
    void preselect(const Pairs &pairs)
    {
        // An empty list skips the call entirely, so the cases that start with no selection send no
        // notice of their own.
        if (!pairs.isEmpty())
            view->selectItemIndexWithSectionIndexSets(pairs);
        // Selecting may scroll, so the position is reset to 0 for the clicks that follow, and the
        // notice count is cleared so only the action under test is measured.
        view->verticalScrollBar()->setValue(0);
        table->selectionNotices = 0;
    }

    QPoint centreOf(const QWSectionIndexSet &pair) const
    {
        // Item rects run upwards in the view's coordinates, so they are converted to viewport
        // widget coordinates before the centre is taken.
        return view->viewRectToWidget(view->itemRectWithSectionIndexSet(pair)).center().toPoint();
    }

    void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The item view under the point receives the event itself, and the viewport receives it
        // only where no child lies.
        QWidget *target = view->viewport()->childAt(at);
        if (!target)
            target = view->viewport();
        // The local position is recomputed for the target widget, and the global position is
        // derived from that, so both describe the same screen point.
        const QPointF local = target->mapFrom(view->viewport(), QPointF(at));
        QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, modifiers);
        QApplication::sendEvent(target, &event);
    }

    void click(QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        send(QEvent::MouseButtonPress, at, button, button, modifiers);
        // The press carries the button in buttons, and the release carries none, matching what a
        // real mouse reports.
        send(QEvent::MouseButtonRelease, at, button, Qt::NoButton, modifiers);
    }

    void drag(QPoint from, QPoint to)
    {
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // Both moves are made with the left button held and no release follows, so a caller can
        // inspect the view mid-drag before sending the mouse-up itself.
        send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    }

    void gesture(Qt::NativeGestureType type, int fingers, double dx)
    {
        const QPointF at(50, 50);
        // Every gesture arrives at viewport point (50, 50), and dx is the horizontal delta it
        // reports.
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), fingers, at, at,
            view->viewport()->mapToGlobal(at), 0, QPointF(dx, 0));
        QApplication::sendEvent(view->viewport(), &event);
    }

    void swipe(int fingers, double dx)
    {
        // The swipe's movement is split into two equal steps between the begin and end events.
        gesture(Qt::BeginNativeGesture, fingers, 0);
        gesture(Qt::SwipeNativeGesture, fingers, dx / 2);
        gesture(Qt::SwipeNativeGesture, fingers, dx / 2);
        gesture(Qt::EndNativeGesture, fingers, 0);
    }

    static bool waitFor(const bool &flag)
    {
        // Each wait gives up after 5000 ms and returns false, so a fade that never finishes fails
        // the test instead of hanging it.
        return QTest::qWaitFor([&flag] { return flag; }, 5000);
    }
};

// Left of the first column, which begins at x 26, so a click at this point hits no item.
const QPoint kEmptySpace(5, 200);

// heard says whether the action is expected to send at least one selection notice, and a target
// without a value means the click lands on empty space.
struct ClickCase {
    const char *name;
    Pairs before;
    std::optional<QWSectionIndexSet> target;
    Qt::KeyboardModifiers modifiers;
    Pairs after;
    bool heard;
};

TEST_F(Selection, ClicksFollowTheirTable)
{
    // Plain clicks and Shift clicks that leave the selection as it was send no notice. Shift keeps
    // the anchor first, and the expected lists fix the order that selectedIndexs returns, not just
    // which pairs it holds.
    const ClickCase cases[] = {
        {"plain click", {}, QWSectionIndexSet(0, 1), Qt::NoModifier, {{0, 1}}, true},
        {"plain click replaces", {{0, 2}}, QWSectionIndexSet(0, 1), Qt::NoModifier, {{0, 1}}, true},
        {"plain click inside a multi-selection", {{0, 1}, {0, 2}}, QWSectionIndexSet(0, 2), Qt::NoModifier,
            {{0, 1}, {0, 2}}, false},
        {"plain click on empty space", {{0, 1}}, std::nullopt, Qt::NoModifier, {}, true},
        {"plain click on empty space, nothing selected", {}, std::nullopt, Qt::NoModifier, {}, false},
        {"command on empty space", {{0, 1}}, std::nullopt, Qt::ControlModifier, {{0, 1}}, false},
        {"command adds", {{0, 1}}, QWSectionIndexSet(0, 3), Qt::ControlModifier, {{0, 1}, {0, 3}}, true},
        {"command removes", {{0, 1}, {0, 3}}, QWSectionIndexSet(0, 1), Qt::ControlModifier, {{0, 3}}, true},
        {"shift without a selection", {}, QWSectionIndexSet(0, 2), Qt::ShiftModifier, {{0, 2}}, true},
        {"shift on the anchor", {{0, 2}}, QWSectionIndexSet(0, 2), Qt::ShiftModifier, {{0, 2}}, false},
        {"shift backwards in a section", {{0, 3}}, QWSectionIndexSet(0, 1), Qt::ShiftModifier, {{0, 3}, {0, 1}, {0, 2}},
            true},
        {"shift forwards in a section", {{0, 1}}, QWSectionIndexSet(0, 3), Qt::ShiftModifier, {{0, 1}, {0, 2}, {0, 3}},
            true},
        {"shift into an earlier section", {{2, 1}}, QWSectionIndexSet(0, 4), Qt::ShiftModifier,
            {{2, 1}, {2, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {0, 5}, {0, 4}}, true},
        {"shift into a later section", {{0, 4}}, QWSectionIndexSet(1, 1), Qt::ShiftModifier,
            {{0, 4}, {0, 5}, {1, 0}, {1, 1}}, true},
        {"shift keeps what lies outside the range", {{1, 5}, {0, 0}}, QWSectionIndexSet(0, 2), Qt::ShiftModifier,
            {{1, 5}, {0, 0}, {0, 1}, {0, 2}}, true},
    };
    for (const ClickCase &c : cases) {
        view->reloadData();
        preselect(c.before);
        click(c.target ? centreOf(*c.target) : kEmptySpace, c.modifiers);
        EXPECT_EQ(view->selectedIndexs(), c.after) << c.name;
        EXPECT_EQ(table->selectionNotices > 0, c.heard) << c.name;
        // Every visible item view's selected flag must agree with the expected selection.
        for (const QWSectionIndexSet &pair : view->visibleItemIndexSets())
            EXPECT_EQ(view->itemViewWithIndexSet(pair)->selected(), c.after.contains(pair)) << c.name;
    }
}

// Section 1 is folded between sections 0 and 2: no way of choosing takes
// its items, so that what is chosen is what is highlighted.
TEST_F(Selection, NothingChoosesTheItemsOfAFoldedSection)
{
    struct FoldCase {
        const char *name;
        Pairs before;
        std::function<void()> act;
        Pairs after;
    };
    const FoldCase cases[] = {
        {"shift-click down across", {{0, 4}},
            [&] {
                view->scrollItemWithSectionIndexSet({2, 1});
                click(centreOf({2, 1}), Qt::ShiftModifier);
            },
            {{0, 4}, {0, 5}, {2, 0}, {2, 1}}},
        {"shift-click up across", {{2, 1}},
            [&] {
                click(centreOf({0, 4}), Qt::ShiftModifier);
            },
            {{2, 1}, {2, 0}, {0, 5}, {0, 4}}},
        {"command-A", {}, [&] { QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier); },
            {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {2, 5}}},
        {"pairs given", {},
            [&] {
                view->selectItemIndexWithSectionIndexSets({{0, 1}, {1, 2}, {2, 3}});
            },
            {{0, 1}, {2, 3}}},
        {"only folded pairs given", {{0, 1}},
            [&] {
                view->selectItemIndexWithSectionIndexSet({1, 2});
            },
            {{0, 1}}},
        {"a reload", {},
            [&] {
                // The reload proposes a folded pair alongside {2, 0}, and only {2, 0} is kept.
                table->reloadSelection = {{1, 0}, {2, 0}};
                view->reloadData();
            },
            {{2, 0}}},
    };
    for (const FoldCase &c : cases) {
        // Each case starts unfolded and preselects there, then folds section 1 through
        // updateLayout before acting.
        table->collapsed = {};
        table->reloadSelection = {};
        view->reloadData();
        preselect(c.before);
        table->collapsed = {1};
        view->updateLayout();
        c.act();
        EXPECT_EQ(view->selectedIndexs(), c.after) << c.name;
        for (const QWSectionIndexSet &pair : view->visibleItemIndexSets()) {
            // Some visible pairs have no item view, so only those that do are checked.
            if (QWCollectionItemView *item = view->itemViewWithIndexSet(pair)) {
                EXPECT_EQ(item->selected(), c.after.contains(pair)) << c.name;
            }
        }
    }
}

TEST_F(Selection, RightClicksReportTheSelectionTheirMenuActsOn)
{
    const ClickCase cases[] = {
        {"right click on another item", {{0, 0}}, QWSectionIndexSet(0, 1), Qt::NoModifier, {{0, 1}}, true},
        {"right click on the one selected item", {{0, 1}}, QWSectionIndexSet(0, 1), Qt::NoModifier, {{0, 1}}, false},
        {"right click inside a multi-selection", {{0, 1}, {0, 2}}, QWSectionIndexSet(0, 2), Qt::NoModifier,
            {{0, 1}, {0, 2}}, false},
        {"right click on empty space", {{0, 1}}, std::nullopt, Qt::NoModifier, {}, true},
        {"control-click is a right click", {{0, 0}}, QWSectionIndexSet(0, 3), Qt::MetaModifier, {{0, 3}}, true},
    };
    for (const ClickCase &c : cases) {
        view->reloadData();
        preselect(c.before);
        table->menuRequests.clear();
        // Under MetaModifier the left button is sent and must act as a right click; every other
        // case sends the right button.
        const Qt::MouseButton button = c.modifiers & Qt::MetaModifier ? Qt::LeftButton : Qt::RightButton;
        click(c.target ? centreOf(*c.target) : kEmptySpace, c.modifiers, button);
        EXPECT_EQ(view->selectedIndexs(), c.after) << c.name;
        EXPECT_EQ(table->selectionNotices > 0, c.heard) << c.name;
        // A menu is requested for the clicked item's pair, and a click on empty space requests a
        // menu for nothing.
        EXPECT_EQ(table->menuRequests, c.target ? Pairs {*c.target} : Pairs {}) << c.name;
    }
}

TEST_F(Selection, ContextMenuShowsInSmallTypeAndGoesWhenClosed)
{
    table->givesMenu = true;
    click(centreOf({0, 2}), Qt::NoModifier, Qt::RightButton);
    // QPointer lets the test see the menu disappear after it is closed and the deferred deletes
    // are flushed.
    QPointer<QMenu> menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->font().pointSize(), 11);
    EXPECT_EQ(view->selectedIndexs(), Pairs {QWSectionIndexSet(0, 2)});
    menu->close();
    flushDeletes();
    EXPECT_TRUE(menu.isNull());
}

TEST_F(Selection, RubberBandSelectsWhatItCovers)
{
    struct Case {
        const char *name;
        QPoint from;
        QPoint to;
        Pairs after;
    } cases[] = {
        {"right and down", {5, 20}, {200, 60}, {{0, 0}, {0, 1}}},
        {"left and up from a gap", {134, 136}, {5, 20}, {{0, 0}}},
        {"two rows of one column", {130, 20}, {30, 150}, {{0, 0}, {0, 4}}},
        {"a flat band", {5, 20}, {300, 20}, {}},
    };
    for (const Case &c : cases) {
        view->reloadData();
        table->selectionNotices = 0;
        drag(c.from, c.to);
        // Region selecting is only guaranteed while the drag covers something, but a band view
        // exists throughout.
        EXPECT_TRUE(view->isRegionSelecting() || c.after.isEmpty()) << c.name;
        EXPECT_NE(view->bandView(), nullptr) << c.name;
        send(QEvent::MouseButtonRelease, c.to, Qt::LeftButton, Qt::NoButton);
        Pairs selection = view->selectedIndexs();
        // The selection is sorted before comparing, so the order in which the band adds items does
        // not matter.
        std::sort(selection.begin(), selection.end());
        EXPECT_EQ(selection, c.after) << c.name;
        // Even the flat band, which selects nothing, must send a notice.
        EXPECT_GT(table->selectionNotices, 0) << c.name;
        EXPECT_FALSE(view->isRegionSelecting());
        EXPECT_EQ(view->bandView(), nullptr) << "the band goes with the mouse-up";
    }
}

TEST_F(Selection, EscapeClearsAndPassesOnCommandASelectsAllAndStops)
{
    preselect({{0, 1}});
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(view->selectedIndexs().isEmpty());
    EXPECT_EQ(table->selectionNotices, 1);
    EXPECT_EQ(table->keys, QList<int> {Qt::Key_Escape});
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    // Three sections of six items make 18 items, with {2, 5} the last.
    EXPECT_EQ(view->selectedIndexs().size(), 18);
    EXPECT_EQ(view->selectedIndexs().last(), QWSectionIndexSet(2, 5));
    EXPECT_EQ(table->selectionNotices, 2);
    // Escape and Down reach the delegate's key list, while Control-A is handled by the view and
    // not passed on.
    EXPECT_FALSE(table->keys.contains(Qt::Key_A)) << "command-A is not passed on";
    QTest::keyClick(view.get(), Qt::Key_Down);
    EXPECT_EQ(table->keys.last(), Qt::Key_Down);
}

TEST_F(Selection, InputSwitchedOffFreezesClicksKeysAndScrolling)
{
    view->setInputEnabled(false);
    click(centreOf({0, 1}), Qt::NoModifier, Qt::RightButton);
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    view->selectAll();
    EXPECT_TRUE(view->selectedIndexs().isEmpty());
    EXPECT_TRUE(table->keys.isEmpty());
    // The wheel event would scroll down, but the position must stay at 0 because input is switched
    // off.
    QWheelEvent wheel(QPointF(50, 50), view->viewport()->mapToGlobal(QPointF(50, 50)), {}, QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

TEST_F(Selection, HoverEntersAndLeavesItems)
{
    auto *item = static_cast<TitleItemView *>(view->itemViewWithIndexSet({0, 1}));
    send(QEvent::MouseMove, centreOf({0, 1}), Qt::NoButton, Qt::NoButton);
    // Two moves inside the same item count as one entry.
    send(QEvent::MouseMove, centreOf({0, 1}) + QPoint(3, 3), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(item->entered, 1);
    send(QEvent::MouseMove, kEmptySpace, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(item->exited, 1);
}

TEST_F(Selection, SwipesAndNavigationButtonsReportTheirDirection)
{
    swipe(2, 200);
    swipe(2, -200);
    swipe(1, 900);
    swipe(2, 100);
    gesture(Qt::EndNativeGesture, 2, 0);
    click(kEmptySpace, Qt::NoModifier, Qt::BackButton);
    click(kEmptySpace, Qt::NoModifier, Qt::ForwardButton);
    // Seven inputs are sent in all, counting the swipes, the lone End event and the two navigation
    // buttons, and exactly these four reports are expected in this order.
    EXPECT_EQ(table->swipes, (QList<int> {2, 1, 2, 1}));
}

TEST_F(Selection, DropsOfUrlsAreHandedToTheDelegate)
{
    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))});
    QMimeData text;
    text.setText(QStringLiteral("plain"));
    // A drag of plain text is refused and never reaches the delegate; one carrying URLs is
    // accepted and counted.
    QDragEnterEvent textEnter(QPoint(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &textEnter);
    EXPECT_EQ(table->enters, 0);
    EXPECT_FALSE(textEnter.isAccepted());
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    EXPECT_EQ(table->enters, 1);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &urls, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    EXPECT_EQ(table->drops, 1);
    // A drop calls the delegate's drop handler and then its conclude handler once each.
    EXPECT_EQ(table->concludes, 1);
}

TEST_F(Selection, RemovalFadesThenRebuildsAtTheSameScrollPosition)
{
    bool ran = false;
    // An empty list of pairs never runs the completion.
    view->removeItemWithIndexSets({}, [&] { ran = true; });
    EXPECT_FALSE(ran) << "nothing to remove, nothing runs";

    view->verticalScrollBar()->setValue(120);
    const double y = view->visibleRect().y();
    // Item {2, 5} is off screen at this scroll position, so the completion runs before the call
    // returns and the visible rect keeps its y.
    view->removeItemWithIndexSets({{2, 5}}, [&] {
        ran = true;
        table->sections[2].removeLast();
    });
    EXPECT_TRUE(ran) << "an item off screen needs no fade";
    EXPECT_EQ(view->visibleRect().y(), y);

    ran = false;
    preselect({{0, 1}});
    view->removeItemWithIndexSets({{0, 1}}, [&] {
        ran = true;
        table->sections[0].removeAt(1);
    });
    // An item on screen fades first, so the completion has not run yet when the call returns.
    EXPECT_FALSE(ran);
    ASSERT_TRUE(waitFor(ran));
    EXPECT_TRUE(view->selectedIndexs().isEmpty());
    EXPECT_GE(table->selectionNotices, 1);
    const auto *second = static_cast<TitleItemView *>(view->itemViewWithIndexSet({0, 1}));
    ASSERT_NE(second, nullptr);
    // After rebuilding, the view at {0, 1} shows what had been the third item, at full opacity.
    EXPECT_EQ(second->title(), QStringLiteral("Item 0-2"));
    EXPECT_EQ(second->alphaValue(), 1);
}

TEST_F(Selection, ReorderingMovesViewsToTheirNewPlaces)
{
    bool done = false;
    // Nothing to move completes at once, even with no reorder function.
    view->refreshSectionItemPositionWithIndexSets({}, nullptr, [&] { done = true; });
    EXPECT_TRUE(done) << "nothing to move completes at once";

    done = false;
    const QWCollectionItemView *first = view->itemViewWithIndexSet({0, 0});
    view->refreshSectionItemPositionWithIndexSets(
        {{0, 0}},
        [&](qint64 section) { std::reverse(table->sections[section].begin(), table->sections[section].end()); },
        [&] { done = true; });
    ASSERT_TRUE(waitFor(done));
    // The view that showed item 0 now sits at index 5, so the view moved with its item instead of
    // being refilled in place.
    EXPECT_EQ(view->itemViewWithIndexSet({0, 5}), first) << "the view travelled with its item";
    for (const QWSectionIndexSet &pair : view->visibleItemIndexSets()) {
        const auto *item = static_cast<const TitleItemView *>(view->itemViewWithIndexSet(pair));
        EXPECT_EQ(item->title(), table->sections[pair.sectionIndex()][pair.itemIndex()]);
    }
    expectViewsWhereTheirItemsAre();
}

} // namespace
