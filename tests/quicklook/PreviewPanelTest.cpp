/*
 * Drives the Quick Look preview panel against a test library holding one file record. FakeItems
 * acts as both data source and delegate: it serves that one item, reports where its thumbnail sits
 * on screen, and counts the keys the panel hands on. The tests check the zoom from the thumbnail
 * and back, opening without a zoom when the thumbnail has no frame, and which keys close the
 * panel. They also check the fallback kind icon when no icon theme is installed.
 */
#include "database/DatabaseFixture.h"

#include "database/DBRecords.h"
#include "documents/DocumentSections.h"
#include "quicklook/QWPreviewPanel.h"
#include "testsupport/IconThemes.h"

#include <QPropertyAnimation>
#include <QTest>
#include <QThread>

namespace {

// One item whose thumbnail lies wherever the test says, and a count of the
// keys handed on.
class FakeItems : public QWPreviewPanelDataSource, public QWPreviewPanelDelegate {
public:
    qint64 numberOfPreviewItemsInPreviewPanel(QWPreviewPanel *) override { return 1; }
    QWItemDataPtr previewPanelPreviewItemAtIndex(QWPreviewPanel *, qint64) override { return item; }
    bool previewPanelHandleEvent(QWPreviewPanel *, QKeyEvent *) override
    {
        // Counts every key the panel passes on and reports it handled.
        ++keys;
        return true;
    }
    QRect previewPanelSourceFrameOnScreenForPreviewItem(QWPreviewPanel *, const QWItemDataPtr &) override
    {
        // An empty QRect unless a test sets it; the panel then opens without zooming.
        return source;
    }

    QWItemDataPtr item;
    QRect source;
    int keys = 0;
};

class QuickLookPanelTest : public dbtest::LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        open();
        record = recordCast<DBFileInfo>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        record->setTitle(QStringLiteral("Letter"));
        record->setPath(QStringLiteral("Letter.pdf"));
        items.item = itemForRecord(record.get());
        // A preview maker that returns a null image keeps the tests from rendering the document.
        panel.setPreviewMaker([](const QString &, const QSize &) { return QImage(); });
        panel.setDataSource(&items);
        panel.setDelegate(&items);
        panel.setGeometry(kResting);
    }
    bool zoomEnded()
    {
        // The panel drops its zoom animation once the zoom ends, so a null zoom means done; the
        // wait gives up after 2000 ms.
        return QTest::qWaitFor([&] { return !panel.zoom(); }, 2000);
    }

    // The panel's frame between zooms; every test expects it back after opening and closing.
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
        // close only starts the zoom back to the thumbnail; the window hides once that animation
        // ends.
        EXPECT_TRUE(panel.isVisible()) << "it closes once it is back in the thumbnail";
        ASSERT_NE(panel.zoom(), nullptr);
        EXPECT_EQ(panel.zoom()->endValue().toRect(), items.source);
        if (busy)
            QThread::msleep(panel.zoom()->duration() + 100);
        ASSERT_TRUE(zoomEnded());
        EXPECT_FALSE(panel.isVisible());
        EXPECT_EQ(panel.geometry(), kResting) << "it opens again where it stood";
        // The window system's word on the zoom comes after it has ended.
        QCoreApplication::processEvents();
        // A late geometry notice from the window system must not move the panel off its resting
        // frame.
        EXPECT_EQ(panel.geometry(), kResting);
    }
}

TEST_F(QuickLookPanelTest, AnItemOutOfSightOpensAndClosesWithoutAZoom)
{
    panel.makeKeyAndOrderFront();
    // With items.source left empty there is no frame to zoom from.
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
    // A and Down are handed on in both rounds, 2 × 2 = 4; Escape and Space close the panel instead
    // and are not counted.
    EXPECT_EQ(items.keys, 4);
}

// On a machine with no icon theme, a document that has no preview shows the
// program's own icon of its kind, never a blank.
TEST_F(QuickLookPanelTest, ADocumentWithoutAPreviewShowsItsKindsIconWithoutAnyIconTheme)
{
    testsupport::ScopedIconThemes noThemes;
    // A fresh panel with no preview maker, so it has to find the kind icon itself while noThemes
    // is in scope.
    QWPreviewPanel plain;
    plain.setDataSource(&items);
    plain.setDelegate(&items);
    plain.setGeometry(kResting);
    plain.makeKeyAndOrderFront();
    // Allows up to 30 s for the icon to appear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !plain.shownImage().isNull(); }, 30000));
    plain.close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !plain.isVisible(); }, 5000));
}

} // namespace
