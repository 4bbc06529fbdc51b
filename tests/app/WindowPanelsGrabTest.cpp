/*
 * Renders the selection panel, the import drop overlay, the search title, the view options and the
 * whole window in the dark and light themes at pixel ratios 1 and 2. Each drawing is saved as a
 * PNG under the build's grab folder. Each drawing must also differ somewhere from a plain grey
 * background.
 */
#include "WindowPanelsFixture.h"

#include "browser/QWImportDraggingView.h"
#include "browser/SortViewSettingController.h"
#include "inspector/SelectionPanel.h"
#include "search/SearchTitleOverlay.h"
#include "theme/QWThemeManager.h"

#include <QDir>
#include <QImage>

namespace {

// The widget drawn at a pixel ratio over the window's background, kept under
// the build's grab folder; true when it drew anything but the background.
bool grab(QWidget &widget, const QString &name, qreal ratio)
{
    // The image holds the widget size times ratio in pixels, and the device pixel ratio makes
    // render draw at the logical size, scaled up.
    QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    const QColor background(128, 128, 128);
    image.fill(background);
    widget.render(&image);
    QDir().mkpath(QStringLiteral(APP_GRAB_DIR));
    EXPECT_TRUE(image.save(QStringLiteral(APP_GRAB_DIR "/%1-%2x.png").arg(name).arg(ratio)));
    // Every second pixel in both directions is compared, and the first one that differs from the
    // grey ends the scan.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixelColor(x, y) != background)
                return true;
    return false;
}

TEST_F(WindowPanelsTest, PanelOverlayAndViewOptionsAreDrawnInBothThemesAtBothPixelRatios)
{
    for (const auto &[title, path] :
        QList<std::pair<QString, QString>> {{"g1", "g1.pdf"}, {"g2", "g2.pdf"}, {"g3", "g3.png"}})
        records.insert(title, document(title, path));
    ASSERT_TRUE(context().save());
    open();
    showNode(sideBar().documentsNode());
    ASSERT_TRUE(waitForShown({"g1", "g2", "g3"}));
    // Two of the three documents are selected before the panel is looked up and drawn.
    select({"g1", "g2"});
    auto *panel = controller->centerView()->findChild<SelectionPanel *>(QStringLiteral("actionContentView"));
    ASSERT_NE(panel, nullptr);
    QWImportDraggingView overlay(QRect(0, 0, 500, 320));
    // Moving the tracked point to the centre of the tag zone's icon draws the overlay with that
    // zone under the pointer.
    overlay.trackMousePoint(overlay.dragIconByIndex(QWImportDraggingView::kZoneTag).center());
    SearchTitleOverlay searchTitle(nullptr);
    searchTitle.showText(QStringLiteral("inv"));
    SortViewSettingController viewOptions;
    viewOptions.resize(SortViewSettingController::kContentSize);
    for (const QString &theme : {QStringLiteral("dark"), QStringLiteral("light")}) {
        // The theme is switched by name before each pair of ratios, and all five widgets are drawn
        // again in it.
        QWThemeManager::themeManager().updateThemeByName(theme);
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE((theme + QString::number(ratio)).toStdString());
            EXPECT_TRUE(grab(*panel, QStringLiteral("selection-panel-") + theme, ratio));
            EXPECT_TRUE(grab(overlay, QStringLiteral("drop-overlay-") + theme, ratio));
            EXPECT_TRUE(grab(searchTitle, QStringLiteral("search-title-") + theme, ratio));
            EXPECT_TRUE(grab(viewOptions, QStringLiteral("view-options-") + theme, ratio));
            EXPECT_TRUE(grab(*controller->window(), QStringLiteral("window-with-panel-") + theme, ratio));
        }
    }
}

} // namespace
