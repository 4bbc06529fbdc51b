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
        QSignalSpy opened(&device, &ICScannerDevice::didOpenSession);
        view.setScannerDevice(&device);
        ASSERT_TRUE(opened.wait(kWait));
    }

    ICScannerDevice device {testDevice()};
    IKScannerDeviceView view;
};

struct ControlCase {
    const char *option;
    const char *controlClass;
};

TEST_F(ScannerDeviceViewTest, EachOptionGetsTheControlOfItsType)
{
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
    EXPECT_TRUE(view.scanButton()->isEnabled());
    EXPECT_FALSE(view.cancelButton()->isEnabled());
}

TEST_F(ScannerDeviceViewTest, AnOptionThatReloadsTheOthersShowsTheirNewState)
{
    auto *limit = qobject_cast<QCheckBox *>(view.controlForOption(QStringLiteral("read-limit")));
    ASSERT_NE(limit, nullptr);
    QSignalSpy changed(&device, &ICScannerDevice::optionsChanged);
    limit->click();
    ASSERT_TRUE(changed.wait(kWait));
    EXPECT_NE(view.controlForOption(QStringLiteral("read-limit-size")), nullptr);
}

TEST_F(ScannerDeviceViewTest, AdvancedOptionsShowOnlyInTheAdvancedMode)
{
    const auto count = [this](bool advanced) {
        int options = 0;
        int controls = 0;
        for (const ScannerOption &option : device.options()) {
            if (!option.active || option.advanced != advanced || option.type == ScannerOption::Group)
                continue;
            ++options;
            controls += view.controlForOption(option.name) != nullptr;
        }
        return std::pair(options, controls);
    };
    view.setDisplayMode(IKScannerDeviceView::Advanced);
    const auto [advancedOptions, advancedControls] = count(true);
    EXPECT_EQ(advancedControls, advancedOptions);
    view.setDisplayMode(IKScannerDeviceView::Simple);
    EXPECT_EQ(count(true).second, 0);
    const auto [plainOptions, plainControls] = count(false);
    EXPECT_EQ(plainControls, plainOptions);
    EXPECT_GT(plainOptions, 5);
}

TEST_F(ScannerDeviceViewTest, ScanWritesAPrivatePageAndReportsIt)
{
    QSignalSpy scanned(&view, &IKScannerDeviceView::didScanToURL);
    QSignalSpy completed(&view, &IKScannerDeviceView::didCompleteScan);
    QTest::mouseClick(view.scanButton(), Qt::LeftButton);
    ASSERT_TRUE(completed.wait(kWait));
    ASSERT_EQ(scanned.size(), 1);
    const QString path = scanned.first().first().toString();
    EXPECT_TRUE(path.startsWith(view.downloadsDirectory()));
    EXPECT_EQ(QFileInfo(view.downloadsDirectory()).permissions().toInt() & 0x0077, 0)
        << "the folder is the user's alone";
    EXPECT_FALSE(scanned.first().at(1).value<QImage>().isNull());
}

} // namespace
