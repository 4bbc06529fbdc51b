/*
 * Exercises section header views and the hover bar over grid items, under a light theme loaded
 * from the test resource folder. Section views are built alone with a 26-point header layout,
 * while the item tests use the grid built by the fixture's build. Clicks and pointer moves go
 * through QTest or straight events, and results are read back from notifications, selection and
 * the views' own state. The last test renders headers and items in both themes at two pixel ratios
 * and saves the images as PNG files.
 */
#include "ItemGridFixture.h"

#include "browser/QWSectionItemViewOverLayerToolBar.h"
#include "browser/QWSectionView.h"
#include "controls/QWThemeImageButton.h"
#include "platform/foundation/Bundle.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QPointer>

namespace {

class SectionHeaderTest : public ItemGridTest {
protected:
    void SetUp() override
    {
        ItemGridTest::SetUp();
        // The theme files are read from the resource folder, so it is set before the theme is
        // chosen.
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(THEME_RESOURCE_DIR));
        QWThemeManager::themeManager().resetForTesting();
        QWThemeManager::themeManager().updateThemeByName(QStringLiteral("light"));
    }
    void TearDown() override
    {
        QWThemeManager::themeManager().resetForTesting();
        // The shared looks keep theme classes the reset has just freed.
        platform::NotificationCenter::defaultCenter().post(QWThemeManager::kThemeChangeNotification);
        ItemGridTest::TearDown();
    }

    // A section view with its header built, outside any collection view.
    std::unique_ptr<QWSectionView> section(qsizetype items, QSizeF size = {500, 200})
    {
        auto made = std::make_unique<QWSectionView>();
        // The layout is a fixture member, so it outlives every view a test body makes.
        made->setLayoutManager(&headerLayout);
        made->setSectionData(std::make_shared<QWSectionData>(
            QStringLiteral("March 2026"), QVariantList(items, QVariant(QStringLiteral("x")))));
        made->loadContent();
        made->setFrame(QRectF(QPointF(), size));
        return made;
    }

    static void keep(const QString &name, const QImage &image)
    {
        const QString folder = QStringLiteral(BROWSER_GRAB_DIR "/items");
        QDir().mkpath(folder);
        // Images go to an items folder under the grab folder, one PNG per name, overwriting
        // earlier runs.
        image.save(QStringLiteral("%1/%2.png").arg(folder, name));
    }

    SizedLayout headerLayout {{100, 100}, 26};
};

TEST_F(SectionHeaderTest, HeaderFollowsTheWidthOnly)
{
    auto view = section(3);
    QWidget *header = view->headerView();
    ASSERT_NE(header, nullptr);
    // The header takes the section's width and the layout's 26-point height.
    EXPECT_EQ(header->size(), QSize(500, 26));
    view->setFrame(QRectF(0, 0, 500, 900));
    EXPECT_EQ(header->size(), QSize(500, 26)) << "a taller section keeps its header";
    view->setFrame(QRectF(0, 0, 640, 900));
    EXPECT_EQ(header->width(), 640);
    QWidget *before = header;
    view->loadContent();
    // Loading content again reuses the existing header widget rather than making another.
    EXPECT_EQ(view->headerView(), before) << "a recycled view keeps its header";
}

TEST_F(SectionHeaderTest, BadgeOnlyForSectionsWithItems)
{
    // A section with no items gets no badge.
    EXPECT_TRUE(QWSectionView::badgeRect(500, 26, 0).isEmpty());
    const QRectF badge = QWSectionView::badgeRect(500, 26, 12);
    EXPECT_EQ(badge.height(), 16);
    EXPECT_EQ(badge.y(), 4);
    // The badge is 16 high at y 4, with its right edge 12 in from the header's width.
    EXPECT_EQ(badge.right(), 500 - 12);
}

TEST_F(SectionHeaderTest, TriangleFoldsAndTheRestOfTheHeaderSelectsTheSection)
{
    auto view = section(3);
    QWidget *header = view->headerView();
    NoticeRecorder selects(QWSectionView::kHeaderDoubleClickNotification);
    // The triangle at (6, 7, 12, 12), y upward, in a 26-point header.
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(12, 26 - 13));
    EXPECT_FALSE(view->sectionData()->isExpand());
    EXPECT_TRUE(selects.objects.isEmpty());
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(12, 26 - 13));
    EXPECT_TRUE(view->sectionData()->isExpand());

    // A left click away from the triangle posts the header notice with the section's data as its
    // object, and leaves the fold alone.
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(200, 13));
    ASSERT_EQ(selects.objects.size(), 1);
    EXPECT_EQ(selects.objects.first().value<std::shared_ptr<QWSectionData>>(), view->sectionData());
    QTest::mouseClick(header, Qt::RightButton, {}, QPoint(200, 13));
    EXPECT_EQ(selects.objects.size(), 1) << "only the left button counts";
}

TEST_F(SectionHeaderTest, HeadersOfOneSizeShareOneBackground)
{
    auto first = section(1);
    auto second = section(2);
    const int before = QWSectionView::cachedBackgroundCount();
    first->headerView()->grab();
    second->headerView()->grab();
    // Two headers of the same size add only one cached background.
    EXPECT_EQ(QWSectionView::cachedBackgroundCount(), before + 1);
    platform::NotificationCenter::defaultCenter().post(QWThemeManager::kThemeChangeNotification);
    EXPECT_EQ(QWSectionView::cachedBackgroundCount(), 0) << "a theme switch draws them again";
}

TEST_F(SectionHeaderTest, HoverBarButtonsAnnounceTheirIndex)
{
    build(1);
    QWSectionItemView *first = item(0);
    QMouseEvent enter(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton, {});
    first->mouseEntered(&enter);
    QWSectionItemViewOverLayerToolBar *bar = first->hoverBar();
    ASSERT_NE(bar, nullptr);
    bar->show();
    NoticeRecorder clicks(QWSectionItemViewOverLayerToolBar::kButtonClickNotification);
    // Each of the three buttons needs an accessible name and posts one notice when clicked.
    for (int index : {0, 1, 2}) {
        QWThemeImageButton *button = bar->button(QWSectionItemViewOverLayerToolBar::ButtonIndex(index));
        EXPECT_FALSE(button->accessibleName().isEmpty());
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
    ASSERT_EQ(clicks.objects.size(), 3);
    for (int index : {0, 1, 2}) {
        const QVariantMap info = clicks.objects.at(index).toMap();
        EXPECT_EQ(info.value(QStringLiteral("ButtonIndex")).toInt(), index);
        // Each notice carries the button's index and the record of the item the bar belongs to.
        EXPECT_EQ(info.value(QStringLiteral("ItemData")).value<QWItemDataPtr>(), record(0));
    }
    // Between the buttons nothing happens, and the item below gets nothing.
    const int between = bar->button(QWSectionItemViewOverLayerToolBar::Info)->geometry().right() + 6;
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(between, bar->height() / 2));
    EXPECT_EQ(clicks.objects.size(), 3);
    EXPECT_TRUE(view->selectedIndexs().isEmpty());
    // A right press there is the grid's, for the item's context menu.
    QTest::mousePress(bar, Qt::RightButton, {}, QPoint(between, bar->height() / 2));
    // The bar passes a right press through to the grid, which selects the item under it.
    EXPECT_EQ(view->selectedIndexs().size(), 1);
    QTest::mouseRelease(bar, Qt::RightButton, {}, QPoint(between, bar->height() / 2));

    first->mouseExited(&enter);
    // Leaving the item takes the bar away.
    EXPECT_EQ(first->hoverBar(), nullptr);
}

// Taken off its item, the bar holds no record, and the item makes a new one
// at the next hover.
TEST_F(SectionHeaderTest, ARemovedHoverBarForgetsItsItemAndGoes)
{
    build(1);
    QWSectionItemView *first = item(0);
    QMouseEvent enter(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton, {});
    first->mouseEntered(&enter);
    QPointer<QWSectionItemViewOverLayerToolBar> bar = first->hoverBar();
    ASSERT_TRUE(bar);
    ASSERT_EQ(bar->itemData, record(0));
    bar->removeFromSuperview();
    // Removal clears the bar's record, parent and visibility, and deletes it later.
    EXPECT_EQ(bar->itemData, nullptr);
    EXPECT_EQ(bar->parentWidget(), nullptr);
    EXPECT_FALSE(bar->isVisible());
    // The deferred deletion runs here, so the guarded pointer becomes null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(bar);
    EXPECT_EQ(first->hoverBar(), nullptr);
    first->mouseExited(&enter);
    // A fresh hover after removal builds a new bar for the same record.
    first->mouseEntered(&enter);
    ASSERT_NE(first->hoverBar(), nullptr);
    EXPECT_EQ(first->hoverBar()->itemData, record(0));
    first->mouseExited(&enter);
}

// The pointer moving over the grid as the window delivers it: to the
// widget under it, in that widget's coordinates.
void movePointer(QWCollectionView &grid, QPoint viewportPoint)
{
    // childAt returns the deepest widget at that point; the viewport takes the event when nothing
    // is there.
    QWidget *target = grid.viewport()->childAt(viewportPoint);
    if (!target)
        target = grid.viewport();
    const QPointF local = target->mapFrom(grid.viewport(), QPointF(viewportPoint));
    QMouseEvent move(QEvent::MouseMove, local, target->mapToGlobal(local), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(target, &move);
}

TEST_F(SectionHeaderTest, EveryItemUnderThePointerShowsItsBarSelectedOrNot)
{
    build(8);
    view->selectItemIndexWithSectionIndexSet({0, 5});
    // Item 5 is selected, and revisiting it last checks that a bar comes back after other items
    // had it.
    for (int index : {5, 2, 7, 0, 5}) {
        SCOPED_TRACE(index);
        QWSectionItemView *under = item(index);
        movePointer(*view, under->mapTo(view->viewport(), centre(under, under->actualImageRect())));
        ASSERT_NE(under->hoverBar(), nullptr);
        EXPECT_EQ(under->hoverBar()->isSelected, index == 5);
        for (int other = 0; other < 8; ++other) {
            if (other != index) {
                // Moving to a new item leaves no bar on any other item.
                EXPECT_EQ(item(other)->hoverBar(), nullptr) << other;
            }
        }
    }
    // Choosing the item under the pointer tells its bar.
    view->selectItemIndexWithSectionIndexSet({0, 5});
    // The pointer is still over item 5, so selecting item 6 instead clears that bar's selected
    // mark.
    view->selectItemIndexWithSectionIndexSet({0, 6});
    EXPECT_FALSE(item(5)->hoverBar()->isSelected);
}

TEST_F(SectionHeaderTest, NoHoverBarInListModeOrForSeveralSelected)
{
    build(2);
    QMouseEvent enter(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton, {});
    view->selectItemIndexWithSectionIndexSets({{0, 0}, {0, 1}});
    item(0)->mouseEntered(&enter);
    // With two items selected, hovering makes no bar.
    EXPECT_EQ(item(0)->hoverBar(), nullptr);
    item(0)->mouseExited(&enter);
    view->deselect();
    // In list mode no bar is made even with nothing selected.
    QWViewSizeManager::viewSizeManager().setDisplayMode(QWViewSizeManager::kDisplayModeList);
    item(1)->mouseEntered(&enter);
    EXPECT_EQ(item(1)->hoverBar(), nullptr);
}

// Headers, hovered and selected items and the rename field in both themes
// and at two pixel ratios, kept under the build folder for review.
TEST_F(SectionHeaderTest, PicturesInBothThemes)
{
    build(3);
    QMouseEvent enter(QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton, {});
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        view->selectItemIndexWithSectionIndexSet({0, 1});
        item(0)->mouseEntered(&enter);
        ASSERT_NE(item(0)->hoverBar(), nullptr);
        auto *fade = qobject_cast<QGraphicsOpacityEffect *>(item(0)->hoverBar()->graphicsEffect());
        // The bar fades in through its opacity effect, so the pictures wait up to 5000 ms for full
        // opacity.
        ASSERT_TRUE(QTest::qWaitFor([&] { return fade->opacity() >= 1.0; }, 5000)) << "the bar fades in";
        item(2)->rename();
        auto header = section(3);
        header->headerView()->show();
        for (qreal ratio : {1.0, 2.0}) {
            // The pixmap is ratio times the widget's size with that device pixel ratio, so it
            // keeps the widget's logical size at the higher density.
            QPixmap headerPicture(header->headerView()->size() * ratio);
            headerPicture.setDevicePixelRatio(ratio);
            headerPicture.fill(Qt::transparent);
            header->headerView()->render(&headerPicture);
            EXPECT_FALSE(headerPicture.isNull());
            keep(QStringLiteral("header-%1-%2x").arg(theme).arg(ratio), headerPicture.toImage());
            QPixmap grid(view->size() * ratio);
            grid.setDevicePixelRatio(ratio);
            view->render(&grid);
            keep(QStringLiteral("items-%1-%2x").arg(theme).arg(ratio), grid.toImage());
        }
        item(0)->mouseExited(&enter);
        item(2)->endEditing(true);
    }
}

} // namespace
