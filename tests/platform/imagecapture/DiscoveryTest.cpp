/*
 * Checks how ICDeviceBrowser picks and tracks devices: accepts against a table of masks and
 * descriptions, difference against two small lists, and a live browser against SANE's test
 * backend. The fixture restarts the backend with 2, then 5, then 1 devices, and the browser is
 * polled after each restart.
 */
#include "SaneFixture.h"

#include "platform/imagecapture/ICDeviceBrowser.h"

namespace {

// One row: a browse mask, a description whose typeMask accepts compares with it, and whether the
// device should pass.
struct MaskCase {
    const char *name;
    unsigned mask;
    ICDeviceDescription device;
    bool accepted;
};

class DeviceBrowserMask : public testing::TestWithParam<MaskCase> { };

TEST_P(DeviceBrowserMask, PicksKindAndPlace)
{
    const MaskCase &c = GetParam();
    EXPECT_EQ(ICDeviceBrowser::accepts(c.mask, c.device.typeMask()), c.accepted);
}

constexpr unsigned kScannersHereAndShared = 0x502;

// Under kScannersHereAndShared, local, test and network scanners pass and a camera does not; the
// last two rows refuse a scanner whose place the mask leaves out, network under a local-only mask
// and local under a network-only one.
INSTANTIATE_TEST_SUITE_P(Masks, DeviceBrowserMask,
    testing::Values(MaskCase {"LocalFlatbed", kScannersHereAndShared, {"plustek:1", "", "", "flatbed scanner"}, true},
        MaskCase {"TestDevice", kScannersHereAndShared, {"test:0", "", "", "virtual device"}, true},
        MaskCase {"NetworkScanner", kScannersHereAndShared, {"escl:http://[::1]:1", "", "", "flatbed scanner"}, true},
        MaskCase {"Camera", kScannersHereAndShared, {"gphoto2:1", "", "", "still camera"}, false},
        MaskCase {"NetworkUnasked", ICDeviceTypeMaskScanner | ICDeviceLocationTypeMaskLocal,
            {"airscan:e0:x", "", "", "flatbed scanner"}, false},
        MaskCase {"LocalUnasked", ICDeviceTypeMaskScanner | ICDeviceLocationTypeMaskBonjour,
            {"test:0", "", "", "virtual device"}, false}),
    [](const testing::TestParamInfo<MaskCase> &info) { return info.param.name; });

TEST(DeviceBrowserDifference, ComparesByName)
{
    // The old side holds names and the new side descriptions; b is on both sides and is neither
    // added nor removed, leaving c added and a removed.
    const auto change = ICDeviceBrowser::difference({QStringLiteral("a"), QStringLiteral("b")},
        {{QStringLiteral("b"), {}, {}, {}}, {QStringLiteral("c"), {}, {}, {}}});
    ASSERT_EQ(change.added.size(), 1);
    EXPECT_EQ(change.added.first().name, QStringLiteral("c"));
    EXPECT_EQ(change.removed, QStringList {QStringLiteral("a")});
}

class DeviceBrowserTest : public SaneTest {
protected:
    // Polls once and waits until the answer is in.
    void pollAndWait(ICDeviceBrowser &browser, int expectedCount)
    {
        // poll answers later, so waitUntil runs the event loop until the list reaches the count; a
        // count that never comes fails and prints the number found.
        browser.poll();
        ASSERT_TRUE(waitUntil([&] { return browser.devices().size() == expectedCount; }))
            << "found " << browser.devices().size();
    }
};

TEST_F(DeviceBrowserTest, FollowsTheDevicesAsTheyComeAndGo)
{
    ICDeviceBrowser browser;
    browser.setBrowsedDeviceTypeMask(kScannersHereAndShared);
    QStringList added;
    int removed = 0;
    QObject::connect(&browser, &ICDeviceBrowser::didAddDevice,
        [&added](ICDevice *device, bool) { added.append(device->description().name); });
    QObject::connect(&browser, &ICDeviceBrowser::didRemoveDevice, [&removed](ICDevice *, bool) { ++removed; });

    restartWith({{QStringLiteral("number_of_devices"), QStringLiteral("2")}});
    pollAndWait(browser, 2);
    EXPECT_EQ(added, (QStringList {QStringLiteral("test:0"), QStringLiteral("test:1")}));
    EXPECT_EQ(browser.devices().first()->name(), QStringLiteral("Noname frontend-tester"));
    EXPECT_TRUE(browser.devices().first()->type() & ICDeviceTypeMaskScanner);

    restartWith({{QStringLiteral("number_of_devices"), QStringLiteral("5")}});
    pollAndWait(browser, 5);
    // Going from 2 to 5 devices reports only the three new ones, with nothing removed.
    EXPECT_EQ(added.size(), 5);
    EXPECT_EQ(removed, 0);

    restartWith({{QStringLiteral("number_of_devices"), QStringLiteral("1")}});
    pollAndWait(browser, 1);
    // Dropping to 1 device removes the four others and keeps test:0, still a scanner device.
    EXPECT_EQ(removed, 4);
    EXPECT_EQ(browser.devices().first()->description().name, QStringLiteral("test:0"));
    EXPECT_TRUE(qobject_cast<ICScannerDevice *>(browser.devices().first()));
}

} // namespace
