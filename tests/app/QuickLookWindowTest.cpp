/*
 * Fills a library window with forty small picture documents and checks how the Quick Look handler
 * starts the preview panel's zoom. The zoom must start at the first thumbnail's frame on screen,
 * and the thumbnail must serve as the picture of the zoom. Once scrolling cuts that thumbnail with
 * the view's edge, there is no zoom. Any key the panel hands on is claimed by the handler.
 */
#include "LibraryWindowFixture.h"

#include "browser/QWSectionItemView.h"
#include "database/DBHelper.h"
#include "quicklook/QWPreviewPanel.h"
#include "quicklook/QuickLookHandler.h"

#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTest>

namespace {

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
        for (int number = 1; number <= 40; ++number) {
            // Padded to two digits, so titles run from Document 01 to Document 40.
            const QString title = QStringLiteral("Document %1").arg(number, 2, 10, QLatin1Char('0'));
            const QString path = title + QStringLiteral(".png");
            ASSERT_TRUE(picture.save(DBHelper::CombinFileAbsoluteByString(path)));
            document(title, path);
        }
        ASSERT_TRUE(context().save());
        open();
        sideBar().selectNode(sideBar().documentsNode());
        // Continues only once all forty documents are items in the view.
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
            // Keeps assigning first until its item view exists and its picture has a laid-out
            // rect.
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
    // The drawn picture rect mapped into global coordinates.
    EXPECT_EQ(panel->zoom()->startValue().toRect(), QRect(first->mapToGlobal(picture.topLeft()), picture.size()));
    EXPECT_EQ(handler->previewPanelTransitionImageForPreviewItem(panel, first->itemData()),
        first->itemData()->previewImage());
    panel->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->isVisible(); }, 5000));

    // Scrolled so that the top edge cuts the thumbnail in half.
    view->verticalScrollBar()->setValue(first->mapTo(view->viewport(), picture.center()).y());
    // Applies the scroll before Quick Look runs again.
    QCoreApplication::processEvents();
    handler->quickLook();
    EXPECT_EQ(panel->zoom(), nullptr) << "a thumbnail cut by the edge zooms from nowhere";
    // An empty source frame too, so the zoom has no place to start.
    EXPECT_TRUE(handler->previewPanelSourceFrameOnScreenForPreviewItem(panel, nullptr).isEmpty());
    panel->close();

    QKeyEvent letter(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // Even a key the panel does not use is reported as handled.
    EXPECT_TRUE(handler->previewPanelHandleEvent(panel, &letter)) << "every key handed on is taken";
}

} // namespace
