/*
 * Renders a collection view of image items and checks the painted pixels against what each
 * picture, theme and display mode should show. Each test writes thumbnails to the items' thumbnail
 * paths and shows the items through the grid fixture. It then renders the view into images at
 * pixel ratios 1 and 2, or grabs it from the screen, and samples chosen points. Item rectangles
 * measure y upward, so each sample flips y against the item's height before mapping into the view.
 * Tests that switch bundles end by resetting the theme manager and posting the theme-change
 * notification, in that order.
 */
#include "BundleFixture.h"
#include "ItemGridFixture.h"

#include "browser/ItemGeometry.h"
#include "controls/ThemePalette.h"
#include "testsupport/InkContrast.h"
#include "theme/QWThemeClass.h"

#include <QApplication>
#include <QLineEdit>
#include <QScreen>

#include <cmath>

namespace {

// A screen whose thumbnails come in after it was first painted ends up as a
// screen painted whole with them: the paints for each thumbnail leave out
// nothing they change, whatever the thumbnail's shape, in both modes.
TEST_F(ItemGridTest, ThumbnailsComingInLeaveTheScreenAsAWholePaintDrawsIt)
{
    // Landscape, portrait, square and two extreme strips, so every way a thumbnail can be fitted
    // into its frame is painted.
    const QList<QSize> shapes {{240, 160}, {160, 240}, {200, 200}, {300, 40}, {30, 250}};
    for (const int mode : {QWViewSizeManager::kDisplayModeIcon, QWViewSizeManager::kDisplayModeList}) {
        QWViewSizeManager::viewSizeManager().setDisplayMode(mode);
        QList<QWItemDataPtr> records;
        for (int index = 0; index < shapes.size(); ++index) {
            QWItemDataPtr record = imageItem(QStringLiteral("Document %1 %2").arg(mode).arg(index));
            QImage thumbnail(shapes[index], QImage::Format_RGB32);
            // Each thumbnail gets its own fill. The green channel runs 90, 120, … 210, so any tile
            // painted in the wrong place differs from the whole paint.
            thumbnail.fill(QColor(40, 90 + 30 * index, 200));
            ASSERT_TRUE(thumbnail.save(record->thumbPath(), "PNG"));
            records.append(record);
        }
        mainContext().save();
        // The layout takes its item size from the size manager after the display mode is set, so
        // each mode is laid out at its own size.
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
        // Thumbnails load after the first paint. Painting them as they arrive is the path under
        // test.
        ASSERT_FALSE(records.first()->bLoadedResource()) << "the first paint has no thumbnails yet";
        dbtest::pumpUntil([&] {
            return std::all_of(
                records.cbegin(), records.cend(), [](const QWItemDataPtr &r) { return r->bLoadedResource(); });
        });
        // Delivers any paints queued by the last load before the screen is read.
        QCoreApplication::processEvents();

        // The window's pixels hold whatever the piecemeal paints left. grab() paints the widget
        // whole in one pass, and it is converted to the same format so the images compare pixel
        // for pixel.
        const QImage onScreen = view->screen()->grabWindow(view->winId()).toImage();
        const QImage whole = view->grab().toImage().convertToFormat(onScreen.format());
        ASSERT_EQ(onScreen.size(), whole.size());
        EXPECT_EQ(onScreen, whole) << "mode " << mode;
    }
}

// Sum of the absolute RGB channel differences, ignoring alpha, from 0 to 765; e.g. (200,40,40)
// against (203,38,40) gives 3 + 2 + 0 = 5.
int colourDistance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// A selected document reads as chosen: its frame's ground is tinted and
// ringed in the theme's accent while its picture keeps its own colours. A picture with
// see-through pixels (a kind icon) shows the item's own frame through them,
// with no shadow under it.
TEST_F(ItemGridTest, SelectionIsMarkedInTheAccentAndIconsKeepTheFrameBehindThem)
{
    const QColor photoColour(200, 40, 40);
    QWItemDataPtr photo = imageItem(QStringLiteral("Photo"));
    QImage photoThumbnail(240, 160, QImage::Format_RGB32);
    photoThumbnail.fill(photoColour);
    ASSERT_TRUE(photoThumbnail.save(photo->thumbPath(), "PNG"));
    QWItemDataPtr icon = imageItem(QStringLiteral("Icon"));
    QImage iconThumbnail(128, 128, QImage::Format_ARGB32);
    iconThumbnail.fill(Qt::transparent);
    // Only a 20 by 20 square in the middle is opaque, so the icon's left part is see-through.
    QPainter(&iconThumbnail).fillRect(QRect(54, 54, 20, 20), Qt::darkGreen);
    ASSERT_TRUE(iconThumbnail.save(icon->thumbPath(), "PNG"));
    QWItemDataPtr plain = imageItem(QStringLiteral("Plain"));
    // The plain item gets the same picture as the photo, so its frame lies at the same place and
    // gives an unselected reference at the same point.
    ASSERT_TRUE(photoThumbnail.save(plain->thumbPath(), "PNG"));
    // The badge and its veil are picked from the bundle the items are shown with.
    useBuiltBundle(QStringLiteral("light"));
    show({photo, icon, plain});
    // Selects the photo and the icon, leaving item 2 unselected. The selection stays in place
    // across the theme switches below.
    view->selectItemIndexWithSectionIndexSets({{0, 0}, {0, 1}});

    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(theme.toStdString());
        useBuiltBundle(theme);
        // Read again in each theme, since the accent changes with the bundle.
        const QColor accent = QWThemeClass::themeClassWithName(QStringLiteral("LSSideBarView"))
                                  ->color(QStringLiteral("ItemBackgroundColor"));
        for (qreal ratio : {1.0, 2.0}) {
            // The image is sized in device pixels and told its ratio, so render() draws in logical
            // coordinates at that density.
            QImage grab(view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            grab.setDevicePixelRatio(ratio);
            view->render(&grab);
            grab.save(QStringLiteral(BROWSER_GRAB_DIR "/items-selected-%1-%2x.png").arg(theme).arg(ratio));
            const auto pixel = [&](const QWSectionItemView *item, QPointF itemPoint) {
                // Flips the item's y-up point into widget coordinates, then maps and scales it
                // into the grab.
                const QPointF widget(itemPoint.x(), item->height() - itemPoint.y());
                return grab.pixelColor((QPointF(item->mapTo(view.get(), widget.toPoint())) * ratio).toPoint());
            };
            const QWSectionItemView *photoView = item(0);
            const QRectF frame = photoView->actualFrameRect();
            const QColor unselectedGround = pixel(item(2), QPointF(frame.left() + 5, frame.center().y()));
            // A tolerance of 3 allows for rounding through the premultiplied grab.
            const QColor picture = pixel(photoView, photoView->actualImageRect().center());
            EXPECT_LE(colourDistance(picture, photoColour), 3) << "the picture keeps its own colours";
            const QColor ground = pixel(photoView, QPointF(frame.left() + 5, frame.center().y()));
            // Compared with the unselected item at the same spot rather than with a fixed bound,
            // so a theme whose plain ground is already close to its accent still passes only when
            // the selection tints it.
            EXPECT_LT(colourDistance(ground, accent), colourDistance(unselectedGround, accent))
                << "the frame's ground is tinted with the accent";
            // One point outside the frame's left edge, where the selection ring lies.
            const QColor ring = pixel(photoView, QPointF(frame.left() - 1, frame.center().y()));
            EXPECT_LT(colourDistance(ring, accent), 90) << "the ring is the accent";

            const QWSectionItemView *iconView = item(1);
            const QRectF image = iconView->actualImageRect();
            const QColor frameInside
                = pixel(iconView, QPointF(iconView->actualFrameRect().left() + 5, image.center().y()));
            // Three points inside the image's left edge, well clear of the opaque square, so only
            // the see-through part is sampled.
            const QColor throughIcon = pixel(iconView, QPointF(image.left() + 3, image.center().y()));
            EXPECT_LT(colourDistance(throughIcon, frameInside), 12) << "the icon sits on the frame, not on a square";
        }
    }
    // Gives later tests the theme state they started from.
    QWThemeManager::themeManager().resetForTesting();
    // The shared looks keep theme classes the reset has just freed.
    platform::NotificationCenter::defaultCenter().post(QWThemeManager::kThemeChangeNotification);
}

// A page of the ground's own colour keeps its edge: a white page on the
// light theme's near-white rows and frames, a black one on the dark theme's,
// in the list and as icons, at both pixel ratios; the picture inside keeps
// its colour.
TEST_F(ItemGridTest, APageOfTheGroundsColourKeepsItsEdge)
{
    const QColor pages[] = {Qt::white, Qt::black};
    QList<QWItemDataPtr> records;
    for (const QColor &page : pages) {
        QWItemDataPtr record = imageItem(QStringLiteral("Page %1").arg(page.name()));
        QImage thumbnail(200, 280, QImage::Format_RGB32);
        thumbnail.fill(page);
        ASSERT_TRUE(thumbnail.save(record->thumbPath(), "PNG"));
        records.append(record);
    }
    for (const int mode : {QWViewSizeManager::kDisplayModeList, QWViewSizeManager::kDisplayModeIcon}) {
        QWViewSizeManager::viewSizeManager().setDisplayMode(mode);
        for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            useBuiltBundle(theme);
            const QSize viewport(600, 300);
            // In list mode a row spans the viewport's width at the manager's item height. In icon
            // mode an empty size is passed.
            show(records, viewport,
                mode == QWViewSizeManager::kDisplayModeList
                    ? QSizeF(viewport.width(), QWViewSizeManager::viewSizeManager().itemSize().height())
                    : QSizeF());
            for (qreal ratio : {1.0, 2.0}) {
                QImage grab(view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
                grab.setDevicePixelRatio(ratio);
                view->render(&grab);
                grab.save(
                    QStringLiteral(BROWSER_GRAB_DIR "/items-page-edge-%1-%2-%3x.png").arg(theme).arg(mode).arg(ratio));
                // One pass for each page colour, white then black.
                for (int index = 0; index < 2; ++index) {
                    SCOPED_TRACE(QStringLiteral("%1 page, %2 theme, mode %3, %4x")
                                     .arg(pages[index].name(), theme)
                                     .arg(mode)
                                     .arg(ratio)
                                     .toStdString());
                    const QWSectionItemView *page = item(index);
                    const QRectF image = page->actualImageRect();
                    const auto pixel = [&](QPointF itemPoint) {
                        const QPointF widget(itemPoint.x(), page->height() - itemPoint.y());
                        // The item's offset is added in logical units before scaling, so the
                        // fractional point survives into device space.
                        const QPointF device = (QPointF(page->mapTo(view.get(), QPoint())) + widget) * ratio;
                        // Floor rather than rounding: at ratio 2 with the image at x 42, x 41.75
                        // becomes 83.5 and floors to 83, the device pixel just left of the image.
                        // Rounding would give 84, inside the page.
                        return grab.pixelColor(int(std::floor(device.x())), int(std::floor(device.y())));
                    };
                    // The page's middle keeps its own colour within rounding.
                    EXPECT_LE(colourDistance(pixel(image.center()), pages[index]), 3);
                    // A quarter point left of the image must differ from the page by at least 60,
                    // so an edge is drawn even on a ground of the page's colour.
                    EXPECT_GE(colourDistance(pixel(QPointF(image.left() - 0.25, image.center().y())), pages[index]), 60)
                        << "the page runs into the ground";
                }
            }
        }
    }
    QWThemeManager::themeManager().resetForTesting();
    platform::NotificationCenter::defaultCenter().post(QWThemeManager::kThemeChangeNotification);
}

// The list's rename field on a selected row: the selected name stands apart
// from the row's own colour and reads on its ground, in both themes and at
// both pixel ratios.
TEST_F(ItemGridTest, TheListsRenameFieldStandsApartFromItsSelectedRow)
{
    const QPalette before = QApplication::palette();
    QWViewSizeManager::viewSizeManager().setDisplayMode(QWViewSizeManager::kDisplayModeList);
    const QSize viewport(700, 300);
    show({thumbnailedItem(QStringLiteral("Quarterly report"))}, viewport,
        QSizeF(viewport.width(), QWViewSizeManager::viewSizeManager().itemSize().height()));
    view->selectItemIndexWithSectionIndexSets({{0, 0}});
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        useBuiltBundle(theme);
        // As the program's palette follows its theme.
        QApplication::setPalette(themepalette::paletteOfCurrentTheme());
        QWSectionItemView *row = item(0);
        row->rename();
        QLineEdit *field = row->editTextField();
        ASSERT_NE(field, nullptr);
        // The whole name is selected on entering rename, which is the state whose colours are
        // checked.
        ASSERT_EQ(field->selectedText(), field->text());
        for (qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(QStringLiteral("%1 theme, %2x").arg(theme).arg(ratio).toStdString());
            QImage grab(view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
            grab.setDevicePixelRatio(ratio);
            view->render(&grab);
            grab.save(QStringLiteral(BROWSER_GRAB_DIR "/list-rename-%1-%2x.png").arg(theme).arg(ratio));
            // The field's rectangle in device pixels of the grab.
            const QRect area(field->mapTo(view.get(), QPoint()) * ratio, field->size() * ratio);
            const QColor ground(testsupport::groundOf(grab, area));
            // A point 22 in from the row's left at mid-height lies on the selected row's own
            // ground, outside the field.
            const QPoint beside = row->mapTo(view.get(), QPoint(22, row->height() / 2)) * ratio;
            EXPECT_GE(colourDistance(ground, grab.pixelColor(beside)), 60) << "the field lies on the row's colour";
            // The strongest contrast of any pixel in the field against its ground must reach 3.0,
            // so the selected name stays readable.
            EXPECT_GE(testsupport::strongestContrast(grab, area, ground), 3.0) << "the name does not read";
        }
        // Leaves rename mode before the next theme, so the next rename() starts a fresh field.
        QTest::keyClick(field, Qt::Key_Escape);
    }
    // Restores the application palette before the theme reset, so later tests do not inherit the
    // dark palette.
    QApplication::setPalette(before);
    QWThemeManager::themeManager().resetForTesting();
    platform::NotificationCenter::defaultCenter().post(QWThemeManager::kThemeChangeNotification);
}

} // namespace
