/*
 * Drives a split view of two empty panes in two layouts. As a side bar, pane 0 is collapsible; as
 * an inspector, pane 1 is both master and collapsible. The tests read the panes' widths from
 * sizes() after expand, collapse, window resizes, drags and double clicks, and check the divider's
 * thickness. The fixture counts the toggle notifications posted for this view through the default
 * notification centre.
 */
#include "ControlsFixture.h"

#include "controls/QWSplitView.h"
#include "platform/foundation/NotificationCenter.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QTest>

namespace {

// A split view of 1000 points with two plain panes, shown, as the main window
// uses it.
class QWSplitViewTest : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        view.addWidget(new QWidget);
        view.addWidget(new QWidget);
        view.resize(1000, 400);
        view.show();
        // Only notifications whose object is this view are counted, so other views posting the
        // same name add nothing.
        platform::NotificationCenter::defaultCenter().addObserver(
            this, QWSplitView::kToogledChangeNotification, [this](const platform::Notification &note) {
                if (note.object.value<QObject *>() == &view)
                    ++announcements;
            });
    }
    void TearDown() override
    {
        // The observer is removed first, since its closure holds this fixture.
        platform::NotificationCenter::defaultCenter().removeObserver(this);
        ControlsTest::TearDown();
    }
    // The side-bar layout: pane 0 collapsible, between the given limits.
    void sideBar(double minimum, double maximum)
    {
        view.setMinValue(minimum);
        view.setMaxValue(maximum);
        view.setCanCollapseIndex(0);
    }
    int width(int pane) const { return view.sizes().at(pane); }
    // Drags the divider by `dx` points with the left button, as a user would.
    void dragDivider(int dx)
    {
        QSplitterHandle *handle = view.handle(1);
        const QPointF start(handle->width() / 2.0, 10);
        const QPointF end = start + QPointF(dx, 0);
        QTest::mousePress(handle, Qt::LeftButton, {}, start.toPoint());
        // The event's button is NoButton and its buttons are LeftButton, which is how a move
        // during a drag is reported.
        QMouseEvent move(QEvent::MouseMove, end, handle->mapToGlobal(end), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, end.toPoint());
    }

    QWSplitView view;
    int announcements = 0;
};

struct OpenCase {
    const char *name;
    double value;
    int expectedWidth;
};

// Expanding with a stored width below the minimum opens at the minimum, so 80 and 0 give 120. 200
// and 400 lie within the limits and are kept.
TEST_F(QWSplitViewTest, ExpandWithValueNeverGoesBelowTheMinimum)
{
    sideBar(120, 400);
    const std::vector<OpenCase> cases {
        {"stored 200", 200, 200},
        {"stored 80", 80, 120},
        {"stored 0", 0, 120},
        {"stored 400", 400, 400},
    };
    for (const OpenCase &open : cases) {
        SCOPED_TRACE(open.name);
        view.expandWithValue(open.value);
        EXPECT_EQ(width(0), open.expectedWidth);
        EXPECT_TRUE(view.isExpand());
        // An open divider is one point thick; a collapsed one is zero.
        EXPECT_EQ(view.dividerThickness(), 1);
    }
}

TEST_F(QWSplitViewTest, CollapseRemembersTheWidthExpandComesBackTo)
{
    sideBar(120, 400);
    view.expandWithValue(250);
    view.collapse();
    EXPECT_EQ(width(0), 0);
    EXPECT_FALSE(view.isExpand());
    EXPECT_EQ(view.dividerThickness(), 0);
    // The width before collapsing is kept for the next plain expand.
    EXPECT_EQ(view.lastValue(), 250);
    view.expand();
    EXPECT_EQ(width(0), 250);
    EXPECT_TRUE(view.isExpand());
}

TEST_F(QWSplitViewTest, ASideBarNeverOpenedOpensAtTheMinimum)
{
    sideBar(120, 400);
    // A last value of 0, as for a side bar never opened, falls back to the minimum of 120.
    view.setLastValue(0);
    view.expand();
    EXPECT_EQ(width(0), 120);
}

TEST_F(QWSplitViewTest, TheMasterPaneKeepsItsWidthWhenTheWindowResizes)
{
    sideBar(120, 400);
    view.expandWithValue(200);
    view.resize(1400, 400);
    // Lets the queued layout work run before the widths are read.
    QTest::qWait(0);
    EXPECT_EQ(width(0), 200);
    // All 400 extra points go to the other pane: 1400 − 200 − the handle's width.
    EXPECT_EQ(width(1), 1400 - 200 - view.handleWidth());
}

TEST_F(QWSplitViewTest, AnInspectorOfFixedWidthCannotBeDraggedWider)
{
    view.setMinValue(280);
    view.setMaxValue(280);
    // Pane 1 becomes the master pane, so the limits now hold the inspector, at exactly 280.
    view.setMasterDividerIndex(1);
    view.setCanCollapseIndex(1);
    view.expandWithValue(280);
    EXPECT_EQ(width(1), 280);
    // Equal minimum and maximum divider coordinates leave the divider no room to move.
    EXPECT_EQ(view.constrainMinCoordinate(), view.constrainMaxCoordinate());
    // Drag the divider 220 points to the left: the pane's limits hold it.
    dragDivider(-220);
    EXPECT_EQ(width(1), 280);
    view.resize(1300, 400);
    QTest::qWait(0);
    EXPECT_EQ(width(1), 280);
    view.collapse();
    EXPECT_EQ(width(1), 0);
}

// Limits given before the inspector became the master pane once stayed on
// the document pane and held it at the inspector's width.
TEST_F(QWSplitViewTest, ACollapsedInspectorLeavesTheWholeWidthToTheOtherPane)
{
    view.setMinValue(280);
    view.setMaxValue(280);
    view.setMasterDividerIndex(1);
    view.setCanCollapseIndex(1);
    view.collapse();
    EXPECT_EQ(width(0), view.width() - view.handleWidth());
    // The other pane's maximum width is unbounded again, so no leftover limit holds it.
    EXPECT_EQ(view.widget(0)->maximumWidth(), QWIDGETSIZE_MAX);
}

TEST_F(QWSplitViewTest, AViewWithNothingCollapsibleNeverAnnounces)
{
    view.setMinValue(120);
    view.setMaxValue(400);
    // An index of -1 makes no pane collapsible.
    view.setCanCollapseIndex(-1);
    announcements = 0;
    view.expandWithValue(300);
    view.resize(1200, 400);
    QTest::qWait(0);
    EXPECT_EQ(announcements, 0);
}

TEST_F(QWSplitViewTest, EveryResizeOfACollapsibleViewIsAnnounced)
{
    sideBar(120, 400);
    announcements = 0;
    view.expandWithValue(300);
    // At least one, since a single expand may announce more than once.
    EXPECT_GE(announcements, 1);
    const int before = announcements;
    view.collapse();
    EXPECT_GT(announcements, before);
}

TEST_F(QWSplitViewTest, ADoubleClickOnTheDividerCollapsesTheSideBar)
{
    sideBar(120, 400);
    view.expandWithValue(200);
    QTest::mouseDClick(view.handle(1), Qt::LeftButton);
    EXPECT_FALSE(view.isExpand());
    EXPECT_EQ(view.dividerThickness(), 0);
    EXPECT_EQ(width(0), 0);
}

// A closed pane keeps its widgets but shows none: the keyboard leaves it as
// it closes and Tab never moves into it; open again, it takes the keyboard.
TEST_F(QWSplitViewTest, AClosedPaneTakesNoKeyboard)
{
    const struct {
        const char *name;
        int pane;
    } cases[] = {{"a side bar", 0}, {"an inspector", 1}};
    QLineEdit *fields[] = {new QLineEdit(view.widget(0)), new QLineEdit(view.widget(1))};
    for (QLineEdit *field : fields)
        field->show();
    // The window is made active first, since keyboard focus only settles in an active window.
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        view.setMinValue(200);
        view.setMaxValue(300);
        view.setMasterDividerIndex(c.pane);
        view.setCanCollapseIndex(c.pane);
        view.expandWithValue(250);
        QLineEdit *other = fields[1 - c.pane];
        QLineEdit *closing = fields[c.pane];
        other->setFocus();
        QTest::keyClick(other, Qt::Key_Tab);
        EXPECT_TRUE(closing->hasFocus()) << "an open pane takes the keyboard";
        view.collapse();
        EXPECT_FALSE(closing->hasFocus());
        other->setFocus();
        QTest::keyClick(other, Qt::Key_Tab);
        EXPECT_TRUE(other->hasFocus()) << "Tab went into the closed pane";
        // Expanded again, the next Tab from the other field lands in the reopened pane.
        view.expand();
        QTest::keyClick(other, Qt::Key_Tab);
        EXPECT_TRUE(closing->hasFocus()) << "the pane open again takes the keyboard";
    }
}

} // namespace
