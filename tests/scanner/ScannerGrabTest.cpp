#include "ScannerFixture.h"

#include "controls/INAppStoreWindow.h"
#include "controls/ThemePalette.h"
#include "scanner/QWCropSettingView.h"
#include "scanner/QWEditorImageView.h"
#include "scanner/QWScannerTableView.h"
#include "scanner/QWScannerWindowController.h"
#include "scanner/ScanFromICWindowController.h"
#include "testsupport/InkContrast.h"

#include <QSignalSpy>

namespace {

const QString kThemes[] = {QStringLiteral("light"), QStringLiteral("dark")};
const qreal kRatios[] = {1.0, 2.0};

// The fraction of pixels that are not transparent: a drawn window covers
// its whole frame.
double coverage(const QImage &image)
{
    qint64 drawn = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            drawn += qAlpha(image.pixel(x, y)) > 0;
    return double(drawn) / (((image.height() + 3) / 4) * ((image.width() + 3) / 4));
}

// The option list as drawn: every control at least as tall as it asks to be,
// no two rows on top of each other, and more than `fewest` rows.
void expectOptionsAtTheirSize(
    const ICScannerDevice &device, const IKScannerDeviceView &view, const QString &grab, int fewest)
{
    QList<QRect> rows;
    for (const ScannerOption &option : device.options()) {
        QWidget *control = view.controlForOption(option.name);
        if (!control)
            continue;
        const QRect frame(control->mapTo(&view, QPoint(0, 0)), control->size());
        EXPECT_GE(frame.height(), control->minimumSizeHint().height())
            << grab.toStdString() << ": " << option.name.toStdString();
        for (const QRect &row : rows)
            EXPECT_FALSE(row.intersects(frame)) << grab.toStdString() << ": " << option.name.toStdString();
        rows.append(frame);
    }
    EXPECT_GT(rows.size(), fewest) << grab.toStdString();
}

// The work area is as light or as dark as the theme, and its drop prompt
// reads on it.
void expectTheWorkAreaWearsTheTheme(const QImage &grab, QWidget &editor, qreal ratio, const QString &theme)
{
    const QRect area(editor.mapTo(editor.window(), QPoint()) * ratio, editor.size() * ratio);
    const QColor ground(testsupport::groundOf(grab, area));
    EXPECT_EQ(ground.lightness() < 128, theme == QLatin1String("dark"))
        << theme.toStdString() << " at " << ratio << "x: " << ground.name().toStdString();
    EXPECT_GE(testsupport::strongestContrast(grab, area), 4.5) << theme.toStdString() << " at " << ratio << "x";
}

TEST_F(ScannerTest, TheScannerWindowEmptyAndWithPagesInBothThemes)
{
    for (const QString &theme : kThemes) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        QWScannerWindowController controller;
        INAppStoreWindow *window = controller.window();
        window->resize(900, 640);
        window->show();
        for (qreal ratio : kRatios) {
            const QImage empty = grabWidget(*window, QStringLiteral("scanner-window-empty-%1").arg(theme), ratio);
            EXPECT_GT(coverage(empty), 0.95);
            expectTheWorkAreaWearsTheTheme(empty, *controller.editorImageView(), ratio, theme);
        }
        controller.addDroppedImages({fourColours(QSize(620, 877)), fourColours(QSize(877, 620))});
        const QWPage last = controller.pages().last();
        ASSERT_TRUE(waitUntil([&] { return !last->thumbImage().isNull(); }));
        platform::dispatch::drainMainQueue();
        for (qreal ratio : kRatios)
            EXPECT_GT(coverage(grabWidget(*window, QStringLiteral("scanner-window-pages-%1").arg(theme), ratio)), 0.95);
        // The page column is as light or as dark as the theme.
        EXPECT_EQ(
            controller.tableView()->palette().color(QPalette::Base).lightness() < 128, theme == QLatin1String("dark"));
        controller.btnCutClick();
        for (qreal ratio : kRatios) {
            const QImage cut = grabWidget(*window, QStringLiteral("scanner-window-cut-%1").arg(theme), ratio);
            EXPECT_GT(coverage(cut), 0.95);
            grabWidget(*controller.cutPanel(), QStringLiteral("scanner-cut-panel-%1").arg(theme), ratio);
        }
    }
}

// The mean lightness of the title bar's empty stretch between the window's
// buttons and its title, in a grab at `ratio`.
int titleStripLightness(const QImage &grab, qreal ratio)
{
    const QRect strip = QRect(90, 6, 200, 28).intersected(QRect(QPoint(0, 0), grab.size() / ratio));
    qint64 sum = 0;
    qint64 count = 0;
    for (int y = int(strip.top() * ratio); y <= int(strip.bottom() * ratio); ++y)
        for (int x = int(strip.left() * ratio); x <= int(strip.right() * ratio); ++x, ++count)
            sum += grab.pixelColor(x, y).lightness();
    return count ? int(sum / count) : -1;
}

// The scanner window's top is as dark or as light as the theme, like the
// other windows', its title reads on it, and a switch of theme reaches a
// window already open.
TEST_F(ScannerTest, TheTitleBarFollowsTheTheme)
{
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("light"));
    QWScannerWindowController controller;
    INAppStoreWindow *window = controller.window();
    window->resize(900, 640);
    window->show();
    for (const QString &theme : {QStringLiteral("dark"), QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(theme.toStdString());
        QWThemeManager::themeManager().updateThemeByName(theme);
        const bool dark = theme == QLatin1String("dark");
        for (qreal ratio : kRatios) {
            const QImage grab = grabWidget(*window, QStringLiteral("scanner-window-title-%1").arg(theme), ratio);
            const int lightness = titleStripLightness(grab, ratio);
            EXPECT_EQ(lightness < 128, dark) << "lightness " << lightness << " at " << ratio << "x";
        }
        EXPECT_GE(themepalette::contrast(window->titleTextColor, window->titleBarEndColor), 4.5);
    }
}

class ScanSheetGrabTest : public SaneTest { };

// The first line a scan of row `y` of `grab` meets from `x` on: where it
// starts and how many pixels thick it is, the run of columns that stand out
// from the grab's ground.
struct Line {
    int start;
    int width;
};
Line firstLine(const QImage &grab, int x, int y)
{
    const QColor ground(testsupport::groundOf(grab, grab.rect()));
    const auto ink = [&](int column) { return themepalette::contrast(ground, grab.pixelColor(column, y)) > 1.2; };
    while (x < grab.width() && !ink(x))
        ++x;
    int run = 0;
    while (x + run < grab.width() && ink(x + run))
        ++run;
    return {x, run};
}

// SANE's two test scanners are of one make and model: their rows tell them
// apart, read in either theme, and are framed, as their list is, with the
// theme's hairline rather than a heavy black or white line.
TEST_F(ScanSheetGrabTest, TwoScannersOfOneModelReadAsTwoRowsInHairlineFrames)
{
    platform::Bundle::mainBundle().setResourcePath(QStringLiteral(SCANNER_RESOURCE_DIR));
    for (const QString &theme : kThemes) {
        SCOPED_TRACE(theme.toStdString());
        QWThemeManager::themeManager().updateThemeByName(theme);
        ScanFromICWindowController sheet;
        sheet.window()->show();
        ASSERT_TRUE(waitUntil([&] { return sheet.devices().size() == 2; }));
        ScannerViewItem *first = sheet.devices()[0];
        ScannerViewItem *second = sheet.devices()[1];
        EXPECT_EQ(first->device()->name(), second->device()->name());
        EXPECT_NE(first->detail(), second->detail());
        EXPECT_NE(first->accessibleDescription(), second->accessibleDescription());
        for (qreal ratio : kRatios) {
            SCOPED_TRACE(ratio);
            const QImage one = grabWidget(*first, QStringLiteral("scan-sheet-row-1-%1").arg(theme), ratio);
            const QImage other = grabWidget(*second, QStringLiteral("scan-sheet-row-2-%1").arg(theme), ratio);
            EXPECT_NE(one, other) << "the rows look alike";
            const QRect text(QPoint(48, 4) * ratio, QSize(first->width() - 52, first->height() - 8) * ratio);
            const QImage list
                = grabWidget(*sheet.viewChooose(), QStringLiteral("scan-sheet-chooser-%1").arg(theme), ratio);
            const QRect row(first->mapTo(sheet.viewChooose(), QPoint()) * ratio, first->size() * ratio);
            EXPECT_GE(testsupport::strongestContrast(list, text.translated(row.topLeft())), 4.5);
            // Across the list's left edge and a row's, half-way down.
            const int middle = int(sheet.viewChooose()->height() / 2 * ratio);
            for (const auto &[what, from, y] : {std::tuple {"the list's frame", 0, middle},
                     std::tuple {"a row's frame", row.left(), row.center().y()}}) {
                const Line line = firstLine(list, from, y);
                EXPECT_LE(line.start - from, int(4 * ratio)) << what << " shows";
                EXPECT_LE(line.width, int(ratio)) << what << " is a hairline";
            }
        }
        sheet.endSheet();
    }
    QWThemeManager::themeManager().resetForTesting();
}

TEST_F(ScanSheetGrabTest, TheSheetListingAndScanningInBothThemes)
{
    platform::Bundle::mainBundle().setResourcePath(QStringLiteral(SCANNER_RESOURCE_DIR));
    for (const QString &theme : kThemes) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        ScanFromICWindowController sheet;
        sheet.window()->show();
        ASSERT_TRUE(waitUntil([&] { return sheet.devices().size() == 2; }));
        for (qreal ratio : kRatios)
            grabWidget(*sheet.window(), QStringLiteral("scan-sheet-list-%1").arg(theme), ratio);
        sheet.onScannerItemDown(sheet.devices().first()->device());
        auto *device = qobject_cast<ICScannerDevice *>(sheet.devices().first()->device());
        ASSERT_TRUE(waitUntil([&] { return device->hasOpenSession() && !device->options().isEmpty(); }));
        platform::dispatch::drainMainQueue();
        // As it opens, with the scanner's settings, then with the driver's
        // advanced options too.
        const struct {
            const char *grab;
            IKScannerDeviceView::DisplayMode mode;
            int fewestRows;
        } modes[]
            = {{"scanner", IKScannerDeviceView::Simple, 3}, {"scanner-advanced", IKScannerDeviceView::Advanced, 10}};
        for (const auto &mode : modes) {
            sheet.deviceView()->setDisplayMode(mode.mode);
            for (qreal ratio : kRatios) {
                const QString name = QStringLiteral("scan-sheet-%1-%2").arg(QLatin1String(mode.grab), theme);
                grabWidget(*sheet.window(), name, ratio);
                expectOptionsAtTheirSize(*device, *sheet.deviceView(), name, mode.fewestRows);
            }
        }
        sheet.endSheet();
    }
    QWThemeManager::themeManager().resetForTesting();
}

} // namespace
