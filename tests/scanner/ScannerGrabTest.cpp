#include "ScannerFixture.h"

#include "controls/INAppStoreWindow.h"
#include "scanner/QWCropSettingView.h"
#include "scanner/QWEditorImageView.h"
#include "scanner/QWScannerTableView.h"
#include "scanner/QWScannerWindowController.h"
#include "scanner/ScanFromICWindowController.h"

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
// and no two rows on top of each other.
void expectOptionsAtTheirSize(const ICScannerDevice &device, const IKScannerDeviceView &view, const QString &grab)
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
    EXPECT_GT(rows.size(), 10) << grab.toStdString();
}

TEST_F(ScannerTest, TheScannerWindowEmptyAndWithPagesInBothThemes)
{
    for (const QString &theme : kThemes) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        QWScannerWindowController controller;
        INAppStoreWindow *window = controller.window();
        window->resize(900, 640);
        window->show();
        for (qreal ratio : kRatios)
            EXPECT_GT(coverage(grabWidget(*window, QStringLiteral("scanner-window-empty-%1").arg(theme), ratio)), 0.95);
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

class ScanSheetGrabTest : public SaneTest { };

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
        for (qreal ratio : kRatios) {
            const QString name = QStringLiteral("scan-sheet-scanner-%1").arg(theme);
            grabWidget(*sheet.window(), name, ratio);
            expectOptionsAtTheirSize(*device, *sheet.deviceView(), name);
        }
        sheet.endSheet();
    }
    QWThemeManager::themeManager().resetForTesting();
}

} // namespace
