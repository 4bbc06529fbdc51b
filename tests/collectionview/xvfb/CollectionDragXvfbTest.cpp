/*
 * Drives a real pointer with xdotool against a shown collection view of three 30-title sections,
 * so that rubber-band selection, autoscroll and drops from another window run through the window
 * system. The fixture waits until the view is exposed and active before it attaches the table and
 * reloads, so that the scripted events reach the view. Each test scripts a press, a move in eight
 * steps and a release, then waits on the view's or the table's state.
 */
#include "collectionfixture/TableCollection.h"
#include "collectionview/QWSectionContentLayoutManager.h"

#include "testsupport/XInput.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

QStringList moveTo(QPoint at)
{
    // Each move is followed by a 50 ms pause, so the window system delivers separate motion events
    // instead of one jump.
    return {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("sleep"),
        QStringLiteral("0.05")};
}

// Press at `from`, travel to `to` in steps, stay there for `hold` seconds
// and release.
QStringList dragSteps(QPoint from, QPoint to, double hold = 0.1)
{
    QStringList steps = moveTo(from);
    steps << QStringLiteral("mousedown") << QStringLiteral("1");
    for (int step = 1; step <= 8; ++step)
        steps << moveTo(from + (to - from) * step / 8);
    steps << QStringLiteral("sleep") << QString::number(hold) << QStringLiteral("mouseup") << QStringLiteral("1");
    return steps;
}

// 100-point squares under 26-point headers, four columns.
class SquareLayout : public QWSectionContentLayoutManager {
public:
    QSizeF itemViewSize() const override { return {100, 100}; }
    double sectionHeaderViewHeight() const override { return 26; }
};

// Starts a drag of one file when pressed.
class FileSource : public QWidget {
protected:
    void mousePressEvent(QMouseEvent *) override
    {
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/dropped.pdf"))});
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        // exec runs its own event loop until the drop ends or is cancelled, so the press handler
        // returns only after the drag is over.
        drag->exec(Qt::CopyAction);
    }
};

class CollectionUnderPointer : public testing::Test {
protected:
    void SetUp() override
    {
        table = std::make_unique<TableCollection>(TableCollection::makeSections(3, 30), &layout);
        view.setFrameShape(QFrame::NoFrame);
        // Adds the scroll bar's hinted width so that the viewport keeps 500 points once the bar
        // takes its share.
        view.setGeometry(100, 100, 500 + view.verticalScrollBar()->sizeHint().width(), 400);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.setDataSource(table.get());
        view.setDelegate(table.get());
        view.reloadData();
    }
    void TearDown() override
    {
        // Detaches the table before the members are destroyed.
        view.setDataSource(nullptr);
        view.setDelegate(nullptr);
    }
    // xdotool takes screen coordinates, so test points are given in viewport coordinates and
    // mapped here.
    QPoint global(QPoint local) const { return view.viewport()->mapToGlobal(local); }

    SquareLayout layout;
    std::unique_ptr<TableCollection> table;
    QWCollectionView view;
};

} // namespace

TEST_F(CollectionUnderPointer, RubberBandSelectsWhatThePointerSpans)
{
    ASSERT_TRUE(xinput::xdotool(dragSteps(global({5, 20}), global({200, 60}))));
    // The band ends asynchronously after the release, so the test polls instead of reading the
    // selection at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isRegionSelecting(); }, 5000));
    QList<QWSectionIndexSet> selection = view.selectedIndexs();
    std::sort(selection.begin(), selection.end());
    EXPECT_EQ(selection, (QList<QWSectionIndexSet> {{0, 0}, {0, 1}}));
    EXPECT_GT(table->selectionNotices, 0);
    EXPECT_EQ(view.bandView(), nullptr);
}

TEST_F(CollectionUnderPointer, BandScrollsWhileThePointerIsBelowTheView)
{
    // The drag ends 60 points below the 400-point viewport and is held there for a full second,
    // giving the autoscroll time to move.
    ASSERT_TRUE(xinput::xdotool(dragSteps(global({5, 20}), global({300, 460}), 1.0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isRegionSelecting(); }, 5000));
    EXPECT_GT(view.verticalScrollBar()->value(), 0) << "autoscrolled";
    // The band reaches from the first row to below the first screen.
    EXPECT_TRUE(view.selectedIndexs().contains(QWSectionIndexSet(0, 0)));
    EXPECT_GT(view.selectedIndexs().size(), 12);
}

TEST_F(CollectionUnderPointer, FilesDroppedFromAnotherWindowReachTheDelegate)
{
    FileSource source;
    source.setGeometry(700, 100, 200, 200);
    source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
    // However the drag goes, it ends.
    QTimer::singleShot(20000, [] { QDrag::cancel(); });
    const QPoint from = source.mapToGlobal(QPoint(100, 100));
    ASSERT_TRUE(xinput::xdotool(dragSteps(from, global({250, 200}), 0.3)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->concludes > 0; }, 5000));
    EXPECT_GE(table->enters, 1);
    // A single drop must reach the delegate, even when enter fires more than once.
    EXPECT_EQ(table->drops, 1);
}
