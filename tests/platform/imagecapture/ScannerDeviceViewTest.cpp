/*
 * Tests IKScannerDeviceView on an open session with SANE's test device. It covers which control
 * each option gets, how controls follow an option that changes others, what the simple and
 * advanced modes show, and a scan started from the view's button.
 */
#include "SaneFixture.h"

#include "platform/imagecapture/IKScannerDeviceView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

namespace {

class ScannerDeviceViewTest : public SaneTest {
protected:
    void SetUp() override
    {
        SaneTest::SetUp();
        if (IsSkipped())
            return;
        // The spy exists before setScannerDevice starts opening the session, so the answer cannot
        // be missed; when the base SetUp skips, none of this runs.
        QSignalSpy opened(&device, &ICScannerDevice::didOpenSession);
        view.setScannerDevice(&device);
        ASSERT_TRUE(opened.wait(kWait));
    }

    // device is declared before view, so the view is destroyed first while the device still lives.
    ICScannerDevice device {testDevice()};
    IKScannerDeviceView view;
};

struct ControlCase {
    const char *option;
    const char *controlClass;
};

TEST_F(ScannerDeviceViewTest, EachOptionGetsTheControlOfItsType)
{
    // read-limit-size has no control because it stays inactive while read-limit is off.
    const ControlCase cases[] = {{"mode", "QComboBox"}, {"depth", "QComboBox"}, {"resolution", "QDoubleSpinBox"},
        {"hand-scanner", "QCheckBox"}, {"test-picture", "QComboBox"}, {"read-limit-size", nullptr}};
    for (const ControlCase &c : cases) {
        QWidget *control = view.controlForOption(QString::fromLatin1(c.option));
        if (!c.controlClass) {
            EXPECT_EQ(control, nullptr) << c.option << " is inactive and has no control";
            continue;
        }
        ASSERT_NE(control, nullptr) << c.option;
        EXPECT_STREQ(control->metaObject()->className(), c.controlClass) << c.option;
        EXPECT_FALSE(control->accessibleName().isEmpty()) << c.option;
    }
    // With a session open and no scan running, Scan is enabled and Cancel is not.
    EXPECT_TRUE(view.scanButton()->isEnabled());
    EXPECT_FALSE(view.cancelButton()->isEnabled());
}

TEST_F(ScannerDeviceViewTest, AnOptionThatReloadsTheOthersShowsTheirNewState)
{
    auto *limit = qobject_cast<QCheckBox *>(view.controlForOption(QStringLiteral("read-limit")));
    ASSERT_NE(limit, nullptr);
    QSignalSpy changed(&device, &ICScannerDevice::optionsChanged);
    // Turning read-limit on activates read-limit-size; the control is looked up only after
    // optionsChanged arrives.
    limit->click();
    ASSERT_TRUE(changed.wait(kWait));
    EXPECT_NE(view.controlForOption(QStringLiteral("read-limit-size")), nullptr);
}

struct ModeCase {
    const char *option;
    bool inSimple;
};

// The simple mode shows the settings every scanner has; the advanced mode
// every option the driver offers, its own too.
TEST_F(ScannerDeviceViewTest, TheDriversOwnOptionsShowOnlyInTheAdvancedMode)
{
    const ModeCase cases[] = {{"mode", true}, {"depth", true}, {"resolution", true}, {"source", true}, {"tl-x", true},
        {"tl-y", true}, {"br-x", true}, {"br-y", true}, {"hand-scanner", false}, {"test-picture", false},
        {"read-limit", false}, {"read-return-value", false}, {"ppl-loss", false}, {"print-options", false}};
    view.setDisplayMode(IKScannerDeviceView::Simple);
    for (const ModeCase &c : cases)
        EXPECT_EQ(view.controlForOption(QString::fromLatin1(c.option)) != nullptr, c.inSimple) << c.option;
    view.setDisplayMode(IKScannerDeviceView::Advanced);
    int options = 0;
    for (const ScannerOption &option : device.options()) {
        // Inactive options and groups get no control and are not counted. More than 10 counted
        // means the check reached the driver's own options too.
        if (!option.active || option.type == ScannerOption::Group)
            continue;
        ++options;
        EXPECT_NE(view.controlForOption(option.name), nullptr) << option.name.toStdString();
    }
    EXPECT_GT(options, 10);
}

TEST_F(ScannerDeviceViewTest, ScanWritesAPrivatePageAndReportsIt)
{
    QSignalSpy scanned(&view, &IKScannerDeviceView::didScanToURL);
    QSignalSpy completed(&view, &IKScannerDeviceView::didCompleteScan);
    QTest::mouseClick(view.scanButton(), Qt::LeftButton);
    ASSERT_TRUE(completed.wait(kWait));
    ASSERT_EQ(scanned.size(), 1);
    const QString path = scanned.first().first().toString();
    // The page lands under the view's downloads folder, and the signal's second argument carries
    // the image itself.
    EXPECT_TRUE(path.startsWith(view.downloadsDirectory()));
    EXPECT_EQ(QFileInfo(view.downloadsDirectory()).permissions().toInt() & 0x0077, 0)
        << "the folder is the user's alone";
    EXPECT_FALSE(scanned.first().at(1).value<QImage>().isNull());
}

} // namespace
