#include "ItemGridFixture.h"

#include <QScreen>

namespace {

// A screen whose thumbnails come in after it was first painted ends up as a
// screen painted whole with them: the paints for each thumbnail leave out
// nothing they change, whatever the thumbnail's shape, in both modes.
TEST_F(ItemGridTest, ThumbnailsComingInLeaveTheScreenAsAWholePaintDrawsIt)
{
    const QList<QSize> shapes {{240, 160}, {160, 240}, {200, 200}, {300, 40}, {30, 250}};
    for (const int mode : {QWViewSizeManager::kDisplayModeIcon, QWViewSizeManager::kDisplayModeList}) {
        QWViewSizeManager::viewSizeManager().setDisplayMode(mode);
        QList<QWItemDataPtr> records;
        for (int index = 0; index < shapes.size(); ++index) {
            QWItemDataPtr record = imageItem(QStringLiteral("Document %1 %2").arg(mode).arg(index));
            QImage thumbnail(shapes[index], QImage::Format_RGB32);
            thumbnail.fill(QColor(40, 90 + 30 * index, 200));
            ASSERT_TRUE(thumbnail.save(record->thumbPath(), "PNG"));
            records.append(record);
        }
        mainContext().save();
        layout = std::make_unique<SizedLayout>(QWViewSizeManager::viewSizeManager().itemSize(), 0);
        source = std::make_unique<ItemGridSource>(records, layout.get());
        view = std::make_unique<QWCollectionView>();
        view->setFrameShape(QFrame::NoFrame);
        view->resize(900, 600);
        view->show();
        view->setDataSource(source.get());
        view->setDelegate(source.get());
        view->reloadData();
        view->repaint();
        ASSERT_FALSE(records.first()->bLoadedResource()) << "the first paint has no thumbnails yet";
        dbtest::pumpUntil([&] {
            return std::all_of(
                records.cbegin(), records.cend(), [](const QWItemDataPtr &r) { return r->bLoadedResource(); });
        });
        QCoreApplication::processEvents();

        const QImage onScreen = view->screen()->grabWindow(view->winId()).toImage();
        const QImage whole = view->grab().toImage().convertToFormat(onScreen.format());
        ASSERT_EQ(onScreen.size(), whole.size());
        EXPECT_EQ(onScreen, whole) << "mode " << mode;
    }
}

} // namespace
