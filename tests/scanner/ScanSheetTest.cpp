/*
 * Tests the scanner sheet against SANE's test backend, and the pure layout of its scanner list.
 * The layout is checked in y-up points, where items 40 high fill the content from the top. The
 * sheet tests open ScanFromICWindowController windows, wait for the devices to be listed, click
 * items and follow what the sheet shows: the chooser, the device view, its options, a scan that
 * hands each page to the completion, and Done closing the session. Several sheets can be open at
 * once, and each keeps its own device view.
 */
#include "ScannerFixture.h"

#include "controls/QWCoustomDrawBGView.h"
#include "controls/ThemePalette.h"
#include "scanner/ScanFromICWindowController.h"
#include "scanner/ScannerListLayout.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <cstdlib>

namespace {

struct ListCase {
    const char *name;
    int count;
    double visible;
    QRectF content;
    QRectF first;
    QRectF last;
};

class ScannerListLayoutTest : public testing::TestWithParam<ListCase> { };

TEST_P(ScannerListLayoutTest, ItemsRunFromTheTopDown)
{
    const ListCase &c = GetParam();
    const ScannerListLayout layout = ScannerListLayout::of(c.count, c.visible);
    EXPECT_EQ(layout.content, c.content);
    ASSERT_EQ(layout.items.size(), c.count);
    EXPECT_EQ(layout.items.first(), c.first);
    EXPECT_EQ(layout.items.last(), c.last);
}

// Items are 280 x 40, and the content is as tall as the items or the visible height, whichever is
// more, with its top at the visible top. Five items make 200, so y = 120 - 200 = -80, the first
// item sits at 200 - 40 = 160 and the last at 0; two items in 200 leave the space below the last
// one, under 120, empty.
INSTANTIATE_TEST_SUITE_P(Counts, ScannerListLayoutTest,
    testing::Values(ListCase {"TwoInRoom", 2, 200, {0, 0, 280, 200}, {0, 160, 280, 40}, {0, 120, 280, 40}},
        ListCase {"FiveOverflow", 5, 120, {0, -80, 280, 200}, {0, 160, 280, 40}, {0, 0, 280, 40}},
        ListCase {"One", 1, 40, {0, 0, 280, 40}, {0, 0, 280, 40}, {0, 0, 280, 40}}),
    [](const testing::TestParamInfo<ListCase> &info) { return info.param.name; });

// A sheet on SANE's test backend, with as many test devices as asked.
class ScanSheetTest : public SaneTest {
protected:
    void SetUp() override
    {
        SaneTest::SetUp();
        // When the base fixture has skipped the test, nothing else is set up.
        if (IsSkipped())
            return;
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(SCANNER_RESOURCE_DIR));
    }

    std::unique_ptr<ScanFromICWindowController> openSheet()
    {
        // The caller owns the sheet; resetting the pointer destroys it, as one test does to drop a
        // sheet midway.
        auto sheet = std::make_unique<ScanFromICWindowController>();
        sheet->window()->show();
        return sheet;
    }

    static bool listed(ScanFromICWindowController &sheet, int count)
    {
        // The list fills after the sheet opens, so the count is polled for up to kWait, 60
        // seconds.
        return waitUntil([&] { return sheet.devices().size() == count; });
    }

    // (20, 20) lies inside an item, which is 40 high.
    static void click(ScannerViewItem *item) { QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(20, 20)); }
};

TEST_F(ScanSheetTest, TwoScannersAreListedTopDownAndTheChooserShows)
{
    restartWith({{QStringLiteral("number_of_devices"), QStringLiteral("2")}});
    auto sheet = openSheet();
    ASSERT_TRUE(listed(*sheet, 2));
    EXPECT_TRUE(sheet->viewChooose()->isVisible());
    EXPECT_FALSE(sheet->viewProgress()->isVisible());
    // In widget coordinates, y down, the first device is at the top and the second 40 below, the
    // reverse of the layout's y-up numbers.
    EXPECT_EQ(sheet->devices()[0]->geometry().top(), 0);
    EXPECT_EQ(sheet->devices()[1]->geometry().top(), 40);
    EXPECT_EQ(sheet->devices()[0]->accessibleName(), QStringLiteral("Noname frontend-tester"));
}

// The list of scanners is framed in the theme's frame colour, never in a
// red that reads as an error.
TEST_F(ScanSheetTest, TheScannerListIsFramedInTheThemesColour)
{
    auto sheet = openSheet();
    ASSERT_TRUE(listed(*sheet, 2));
    QWCoustomDrawBGView *chooser = sheet->viewChooose();
    const QImage picture = chooser->grab().toImage();
    // Sampled 2 in from the left edge at half height, on the frame; each channel within 16 of red
    // means no hue, whatever the theme's lightness.
    const QColor frame = picture.pixelColor(QPoint(2, chooser->height() / 2));
    // The frame's edge is smoothed into the ground: a grey, not a red.
    EXPECT_LE(std::abs(frame.red() - frame.green()), 16) << frame.name().toStdString();
    EXPECT_LE(std::abs(frame.red() - frame.blue()), 16) << frame.name().toStdString();
}

TEST_F(ScanSheetTest, ClickingASecondScannerHandsTheSameViewTheSecondDevice)
{
    restartWith({{QStringLiteral("number_of_devices"), QStringLiteral("2")}});
    auto sheet = openSheet();
    ASSERT_TRUE(listed(*sheet, 2));
    // The first click builds the device view and swaps the chooser for the info pane;
    // onScannerItemDown then reuses that same view and only hands it the second device.
    click(sheet->devices()[0]);
    IKScannerDeviceView *view = sheet->deviceView();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(sheet->viewChooose()->isVisible());
    EXPECT_TRUE(sheet->viewInfo()->isVisible());
    EXPECT_EQ(view->scannerDevice(), sheet->devices()[0]->device());
    EXPECT_EQ(sheet->txtDeviceName()->text(), QStringLiteral("Noname frontend-tester"));
    sheet->onScannerItemDown(sheet->devices()[1]->device());
    EXPECT_EQ(sheet->deviceView(), view);
    EXPECT_EQ(view->scannerDevice(), sheet->devices()[1]->device());
}

TEST_F(ScanSheetTest, AClickInOneSheetLeavesAnotherSheetsScannerAlone)
{
    auto first = openSheet();
    auto second = openSheet();
    ASSERT_TRUE(listed(*first, 2));
    ASSERT_TRUE(listed(*second, 2));
    // Both sheets list the same devices, yet a click in each must reach only that sheet's device
    // view.
    click(second->devices()[1]);
    ASSERT_NE(second->deviceView(), nullptr);
    click(first->devices()[0]);
    EXPECT_EQ(first->deviceView()->scannerDevice(), first->devices()[0]->device());
    EXPECT_EQ(second->deviceView()->scannerDevice(), second->devices()[1]->device());
    // After the second sheet is destroyed, a third opens; a click in the first must not give the
    // third, which is still waiting, a device view.
    second.reset();
    auto third = openSheet();
    click(first->devices()[1]);
    EXPECT_EQ(third->deviceView(), nullptr) << "a sheet still waiting keeps waiting";
    EXPECT_TRUE(third->viewInfo()->isHidden());
}

TEST_F(ScanSheetTest, EachScannedPageGoesToTheCompletionThenDoneClosesTheSession)
{
    auto sheet = openSheet();
    ASSERT_TRUE(listed(*sheet, 2));
    QList<std::pair<int, QImage>> pages;
    // The completion receives a result code and the image for each scanned page; the window
    // argument is null here.
    sheet->beginSheedWithWindow(nullptr, [&pages](int code, const QImage &image) { pages.append({code, image}); });
    click(sheet->devices()[0]);
    IKScannerDeviceView *view = sheet->deviceView();
    auto *device = qobject_cast<ICScannerDevice *>(sheet->devices()[0]->device());
    // Scanning needs the session the click opens, so the test waits for it before calling scan().
    ASSERT_TRUE(waitUntil([&] { return device->hasOpenSession(); }));
    QSignalSpy completed(view, &IKScannerDeviceView::didCompleteScan);
    view->scan();
    ASSERT_TRUE(completed.wait(kWait));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages.first().first, ScanFromICWindowController::kScanned);
    EXPECT_FALSE(pages.first().second.isNull());
    QSignalSpy closed(device, &ICScannerDevice::didCloseSession);
    // Done hides the window at once, while the session's close is awaited separately through
    // didCloseSession.
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->window()->isVisible());
    ASSERT_TRUE(closed.wait(kWait));
    EXPECT_FALSE(device->hasOpenSession());
}

// The buttons reading "Cancel" that the sheet shows now.
int cancelsInSight(const QWidget &window)
{
    int count = 0;
    for (const QPushButton *button : window.findChildren<QPushButton *>())
        count += button->isVisible() && button->text().remove(QLatin1Char('&')) == QLatin1String("Cancel");
    return count;
}

// Whatever the sheet shows, waiting, listing, with a scanner's controls,
// scanning or after it, one Cancel is in sight, never one over another.
TEST_F(ScanSheetTest, OneCancelIsInSightOnEveryPageOfTheSheet)
{
    restartWith({{QStringLiteral("number_of_devices"), QStringLiteral("2")}});
    auto sheet = openSheet();
    ICScannerDevice *device = nullptr;
    // The steps run in order and share `device`, which the third step sets and the next two read,
    // so none can run alone or out of order.
    const struct {
        const char *page;
        std::function<void()> reach;
    } pages[] = {
        {"waiting for scanners", [&] { ASSERT_TRUE(sheet->viewProgress()->isVisible()); }},
        {"listing the scanners", [&] { ASSERT_TRUE(listed(*sheet, 2)); }},
        {"a scanner's controls",
            [&] {
                click(sheet->devices()[0]);
                device = qobject_cast<ICScannerDevice *>(sheet->devices()[0]->device());
                ASSERT_TRUE(waitUntil([&] { return device->hasOpenSession(); }));
            }},
        {"scanning",
            [&] {
                sheet->deviceView()->scan();
                // isScanning is checked as soon as scan() returns, so the scan must have started
                // by then.
                ASSERT_TRUE(device->isScanning());
            }},
        {"after the scan", [&] { ASSERT_TRUE(waitUntil([&] { return !device->isScanning(); })); }},
        {"another scanner's controls", [&] { click(sheet->devices()[1]); }},
    };
    for (const auto &each : pages) {
        SCOPED_TRACE(each.page);
        each.reach();
        // An ASSERT inside a step's lambda returns only from that lambda, so the loop checks for a
        // fatal failure itself before counting buttons on a page never reached.
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        EXPECT_EQ(cancelsInSight(*sheet->window()), 1);
    }
    // Done still ends the sheet.
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet->window()->isVisible());
}

// The scanner's settings show at once; the driver's own options only when
// the user asks for them.
TEST_F(ScanSheetTest, TheDriversOwnOptionsWaitUntilTheUserAsks)
{
    auto sheet = openSheet();
    ASSERT_TRUE(listed(*sheet, 2));
    click(sheet->devices()[0]);
    auto *device = qobject_cast<ICScannerDevice *>(sheet->devices()[0]->device());
    // Options are inspected only once the session is open and the option list non-empty, so a
    // control not yet built is not taken for a hidden one.
    ASSERT_TRUE(waitUntil([&] { return device->hasOpenSession() && !device->options().isEmpty(); }));
    IKScannerDeviceView *view = sheet->deviceView();
    const auto shown = [view](const char *option) {
        // A missing control, a null pointer, counts as not shown.
        const QWidget *control = view->controlForOption(QString::fromLatin1(option));
        return control && control->isVisible();
    };
    const char *const settings[] = {"mode", "resolution", "source", "tl-x", "br-y"};
    const char *const driversOwn[] = {"hand-scanner", "test-picture", "read-limit", "read-return-value", "ppl-loss"};
    for (const char *option : settings)
        EXPECT_TRUE(shown(option)) << option << " is hidden on opening";
    for (const char *option : driversOwn)
        EXPECT_FALSE(shown(option)) << option << " shows on opening";
    QCheckBox *toggle = nullptr;
    for (QCheckBox *box : view->findChildren<QCheckBox *>())
        if (box->text() == QLatin1String("Show advanced options"))
            toggle = box;
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isVisible());
    EXPECT_FALSE(toggle->isChecked());
    // Clicks near the left edge at half height, where the box itself is drawn.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    for (const char *option : driversOwn)
        EXPECT_TRUE(shown(option)) << option << " stays hidden when asked for";
    for (const char *option : settings)
        EXPECT_TRUE(shown(option)) << option;
}

// The scanner's controls sit on the sheet's background: in the dark theme
// both are dark, and a switch of theme reaches a sheet already open.
TEST_F(ScanSheetTest, TheScannerViewWearsTheThemeAndFollowsASwitch)
{
    // Dark is chosen before the sheet opens, while the later switch to light happens with the
    // sheet already showing.
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("dark"));
    auto sheet = openSheet();
    ASSERT_TRUE(listed(*sheet, 2));
    click(sheet->devices()[0]);
    IKScannerDeviceView *view = sheet->deviceView();
    ASSERT_NE(view, nullptr);
    const auto windowColour
        = [](const QWidget *widget) { return widget->palette().color(QPalette::Active, QPalette::Window); };
    const QColor dark = themepalette::paletteOfCurrentTheme().color(QPalette::Window);
    EXPECT_LT(dark.lightness(), 128);
    EXPECT_EQ(windowColour(view), dark);
    EXPECT_EQ(windowColour(sheet->window()), dark);
    EXPECT_EQ(view->scanButton()->palette().color(QPalette::Active, QPalette::ButtonText),
        themepalette::paletteOfCurrentTheme().color(QPalette::Active, QPalette::ButtonText));
    // The view built under dark must now report the light window colour without being rebuilt.
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("light"));
    const QColor light = themepalette::paletteOfCurrentTheme().color(QPalette::Window);
    EXPECT_GE(light.lightness(), 128);
    EXPECT_EQ(windowColour(view), light);
    // Puts the theme manager back so neither theme outlives this test.
    QWThemeManager::themeManager().resetForTesting();
}

} // namespace
