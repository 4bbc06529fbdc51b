/*
 * Tests the Quick Look preview panel and the handler that feeds it from the library window. The
 * panel tests give the panel a fake data source and delegate holding one item, a thumbnail frame
 * the test chooses and a count of keys passed on. They check the zoom animation between that frame
 * and the panel's resting frame as it opens and closes. The window tests fill a library with forty
 * picture documents, select the first, and check that the handler gives the panel the thumbnail's
 * frame on screen only while the thumbnail is wholly in sight.
 */
#include "LibraryWindowFixture.h"

#include "app/QWPreviewPanel.h"
#include "app/QuickLookHandler.h"
#include "browser/QWSectionItemView.h"
#include "database/DBHelper.h"

#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTest>
#include <QThread>

namespace {

// One item whose thumbnail lies wherever the test says, and a count of the
// keys handed on.
class FakeItems : public QWPreviewPanelDataSource, public QWPreviewPanelDelegate {
public:
    // Always one item, and the same one at every index.
    qint64 numberOfPreviewItemsInPreviewPanel(QWPreviewPanel *) override { return 1; }
    QWItemDataPtr previewPanelPreviewItemAtIndex(QWPreviewPanel *, qint64) override { return item; }
    // Counts each key the panel hands on and claims it.
    bool previewPanelHandleEvent(QWPreviewPanel *, QKeyEvent *) override
    {
        ++keys;
        return true;
    }
    // The frame a zoom starts from and ends at; an empty rect stands for an item out of sight.
    QRect previewPanelSourceFrameOnScreenForPreviewItem(QWPreviewPanel *, const QWItemDataPtr &) override
    {
        return source;
    }

    QWItemDataPtr item;
    QRect source;
    int keys = 0;
};

class QuickLookPanelTest : public RoadTest {
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        record = document(QStringLiteral("Letter"));
        items.item = itemForRecord(record.get());
        // Previews are made as null images, so no document is rendered.
        panel.setPreviewMaker([](const QString &, const QSize &) { return QImage(); });
        panel.setDataSource(&items);
        panel.setDelegate(&items);
        panel.setGeometry(kResting);
    }
    // The zoom is over once zoom() returns null; this waits up to two seconds for that.
    bool zoomEnded()
    {
        return QTest::qWaitFor([&] { return !panel.zoom(); }, 2000);
    }

    // Where the panel stands when it is not zooming; each zoom test expects it back here.
    static constexpr QRect kResting {300, 200, 552, 582};
    std::shared_ptr<DBFileInfo> record;
    FakeItems items;
    QWPreviewPanel panel;
};

TEST_F(QuickLookPanelTest, ThePanelZoomsOutOfTheThumbnailAndBackIntoIt)
{
    items.source = QRect(40, 60, 64, 80);
    // A busy interface thread misses the frames of the zoom back: its last
    // frame then jumps from the resting frame to the thumbnail.
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "busy" : "idle");
        panel.makeKeyAndOrderFront();
        ASSERT_NE(panel.zoom(), nullptr) << "the panel zooms when it opens";
        EXPECT_EQ(panel.zoom()->startValue().toRect(), items.source);
        EXPECT_EQ(panel.zoom()->endValue().toRect(), kResting);
        ASSERT_TRUE(zoomEnded());
        EXPECT_EQ(panel.geometry(), kResting);

        panel.close();
        // Closing starts the zoom back, and the panel stays shown until that zoom ends.
        EXPECT_TRUE(panel.isVisible()) << "it closes once it is back in the thumbnail";
        ASSERT_NE(panel.zoom(), nullptr);
        EXPECT_EQ(panel.zoom()->endValue().toRect(), items.source);
        if (busy)
            QThread::msleep(panel.zoom()->duration() + 100);
        ASSERT_TRUE(zoomEnded());
        EXPECT_FALSE(panel.isVisible());
        // After the zoom back, the geometry is reset to the resting frame rather than left at the
        // thumbnail.
        EXPECT_EQ(panel.geometry(), kResting) << "it opens again where it stood";
        // The window system's word on the zoom comes after it has ended.
        QCoreApplication::processEvents();
        EXPECT_EQ(panel.geometry(), kResting);
    }
}

TEST_F(QuickLookPanelTest, AnItemOutOfSightOpensAndClosesWithoutAZoom)
{
    panel.makeKeyAndOrderFront();
    // With the default empty source there is no zoom either way, and close hides the panel at
    // once.
    EXPECT_EQ(panel.zoom(), nullptr);
    EXPECT_EQ(panel.geometry(), kResting);
    panel.close();
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(QuickLookPanelTest, EscapeAndSpaceCloseThePanelAndEveryOtherKeyIsHandedOn)
{
    for (const Qt::Key close : {Qt::Key_Escape, Qt::Key_Space}) {
        panel.makeKeyAndOrderFront();
        QTest::keyClick(&panel, Qt::Key_A);
        QTest::keyClick(&panel, Qt::Key_Down);
        QTest::keyClick(&panel, close);
        EXPECT_FALSE(panel.isVisible());
    }
    // A and Down are handed on in each of the two rounds. Escape and Space close the panel without
    // being counted, which gives four.
    EXPECT_EQ(items.keys, 4);
}

// The window's side: the thumbnail's frame on the screen, the thumbnail as
// the picture of the zoom, and every key taken. Each document is a small
// picture in the library, so that its thumbnail is drawn.
class QuickLookWindowTest : public LibraryWindowTest {
protected:
    void SetUp() override
    {
        LibraryWindowTest::SetUp();
        QImage picture(60, 80, QImage::Format_RGB32);
        picture.fill(QColor(70, 130, 180));
        // Titles are padded to two digits, from Document 01 to Document 40.
        for (int number = 1; number <= 40; ++number) {
            const QString title = QStringLiteral("Document %1").arg(number, 2, 10, QLatin1Char('0'));
            const QString path = title + QStringLiteral(".png");
            ASSERT_TRUE(picture.save(DBHelper::CombinFileAbsoluteByString(path)));
            document(title, path);
        }
        ASSERT_TRUE(context().save());
        open();
        sideBar().selectNode(sideBar().documentsNode());
        // Waits until all forty documents show as items in the view.
        ASSERT_TRUE(QTest::qWaitFor([&] { return itemsInView() == 40; }, 10000));
        handler = controller->findChild<QuickLookHandler *>();
        ASSERT_NE(handler, nullptr);
    }
    QWSectionItemView *itemView(const QWSectionIndexSet &pair) const
    {
        return qobject_cast<QWSectionItemView *>(controller->collectionView()->itemViewWithIndexSet(pair));
    }
    QuickLookHandler *handler = nullptr;
};

TEST_F(QuickLookWindowTest, TheZoomStartsAtTheThumbnailWhollyInSight)
{
    QWCollectionView *view = controller->collectionView();
    view->scrollToTop();
    QWSectionItemView *first = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Assigns first on each poll and stops once the item view exists and its picture has
            // been laid out.
            return (first = itemView({0, 0})) && !first->actualImageRect().isEmpty();
        },
        10000))
        << "the first document's thumbnail was never drawn";
    const QRect picture = first->actualImageRect().toAlignedRect();
    view->selectItemIndexWithSectionIndexSet({0, 0});

    handler->quickLook();
    QWPreviewPanel *panel = handler->panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(panel->zoom(), nullptr) << "a thumbnail wholly in sight starts the zoom";
    // The start frame is the drawn picture rect mapped to global coordinates.
    EXPECT_EQ(panel->zoom()->startValue().toRect(), QRect(first->mapToGlobal(picture.topLeft()), picture.size()));
    EXPECT_EQ(handler->previewPanelTransitionImageForPreviewItem(panel, first->itemData()),
        first->itemData()->previewImage());
    panel->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 5000));

    // Scrolled so that the top edge cuts the thumbnail in half.
    view->verticalScrollBar()->setValue(first->mapTo(view->viewport(), picture.center()).y());
    // Lets the scroll and the layout take effect before the next Quick Look.
    QCoreApplication::processEvents();
    handler->quickLook();
    EXPECT_EQ(panel->zoom(), nullptr) << "a thumbnail cut by the edge zooms from nowhere";
    // The source frame is empty as well, so there is nothing to zoom from.
    EXPECT_TRUE(handler->previewPanelSourceFrameOnScreenForPreviewItem(panel, nullptr).isEmpty());
    panel->close();

    QKeyEvent letter(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // A key that the panel does not use itself is still claimed by the handler.
    EXPECT_TRUE(handler->previewPanelHandleEvent(panel, &letter)) << "every key handed on is taken";
}

} // namespace
