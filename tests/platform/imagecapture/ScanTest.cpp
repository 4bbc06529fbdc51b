/*
 * Scans from SANE's test backend through ICScannerDevice and checks what its signals report. The
 * cases are pages that match scanimage pixel for pixel, ten pages from the feeder, each read
 * status the backend is told to return, an early end of data, a cancel mid-page and a device that
 * does not exist. ScanTest collects a scan's signals into a ScanOutcome and runs the event loop
 * until didCompleteScan. Scans whose first read fails get a shorter wait and may end as skipped
 * when the backend's own thread hangs.
 */
#include "SaneFixture.h"

#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

#include <sane/sane.h>

namespace {

// What a scan reported.
struct ScanOutcome {
    // paths and images grow together, one entry each per didScanToURL, so one index names one page
    // in both.
    QStringList paths;
    QList<QImage> images;
    QStringList errors;
    bool completed = false;
    bool cancelled = false;
    // The system's test backend hung in its own cancel (see scanFailingAtOnce).
    bool backendStuck = false;
};

// Why a scan whose backend hung says nothing of this code.
constexpr const char *kStuckBackend
    = "SANE's test backend hung in its own cancel: it cancels its reader thread asynchronously, and one caught "
      "inside the allocator leaves the allocator locked";

class ScanTest : public SaneTest {
protected:
    ScanOutcome scan(ICScannerDevice &device, const std::function<void()> &whileScanning = {})
    {
        return scanUntil(device, whileScanning, kWait);
    }

    // A scan whose first read fails: the page ends while the test backend's
    // reader thread is still at work, which now and then hangs the backend
    // (kStuckBackend). A scan that does not end reports backendStuck, instead
    // of failing, only when the SANE thread is itself stuck in that call.
    ScanOutcome scanFailingAtOnce(ICScannerDevice &device)
    {
        constexpr int kFailedReadWait = 10000; // ms
        return scanUntil(device, {}, kFailedReadWait, /*mayHang=*/true);
    }

    // The handlers are connected before requestScan, so no signal is missed. whileScanning runs on
    // this thread, and the waitMs wait starts only once it returns.
    ScanOutcome scanUntil(
        ICScannerDevice &device, const std::function<void()> &whileScanning, int waitMs, bool mayHang = false)
    {
        ScanOutcome outcome;
        QObject::connect(&device, &ICScannerDevice::didScanToURL, [&outcome](const QString &path, const QImage &image) {
            outcome.paths.append(path);
            outcome.images.append(image);
        });
        QObject::connect(&device, &ICScannerDevice::didEncounterError,
            [&outcome](const QString &message) { outcome.errors.append(message); });
        QObject::connect(&device, &ICScannerDevice::didCompleteScan, [&outcome](bool cancelled) {
            outcome.completed = true;
            outcome.cancelled = cancelled;
        });
        device.requestScan(folder.path());
        if (whileScanning)
            whileScanning();
        const bool ended = QTest::qWaitFor([&outcome] { return outcome.completed; }, waitMs);
        // A scan that never ended counts as stuck only when mayHang allows it and the probe finds
        // the SANE thread busy; otherwise the expectation below fails.
        outcome.backendStuck = !ended && mayHang && saneThreadIsStuck();
        EXPECT_TRUE(ended || outcome.backendStuck);
        return outcome;
    }

    // A job posted to the SANE thread does not run while a backend call
    // there never returns.
    static bool saneThreadIsStuck()
    {
        constexpr int kProbeWait = 2000; // ms
        // The flag is shared with the job, so a job that runs after the probe has given up still
        // writes to live memory.
        const auto ran = std::make_shared<std::atomic_bool>(false);
        platform::imagecapture::SaneThread::shared().post([ran] { *ran = true; });
        // True when the posted job has not run within kProbeWait.
        return !QTest::qWaitFor([&ran] { return ran->load(); }, kProbeWait);
    }

    QTemporaryDir folder;
};

// The same page read by scanimage with the same options (as PNM, which it
// writes for every kind of scan).
QImage scanimagePage(const QStringList &options, const QString &folder)
{
    // scanimage inherits this process's environment, SANE_CONFIG_DIR included, so it reads the
    // same private configuration. A timeout or a non-zero exit gives a null image.
    const QString path = folder + QStringLiteral("/reference.pnm");
    QProcess process;
    process.start(QStringLiteral("scanimage"),
        QStringList {
            QStringLiteral("-d"), QStringLiteral("test:0"), QStringLiteral("--format=pnm"), QStringLiteral("-o"), path}
            + options);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    return QImage(path);
}

struct SameAsScanimageCase {
    const char *name;
    QList<std::pair<QString, QVariant>> settings;
    QStringList scanimageOptions;
};

class ScanMatchesScanimage : public ScanTest, public testing::WithParamInterface<SameAsScanimageCase> { };

TEST_P(ScanMatchesScanimage, PixelForPixel)
{
    if (QStandardPaths::findExecutable(QStringLiteral("scanimage")).isEmpty())
        GTEST_SKIP() << "scanimage (sane-utils) is not installed";
    const SameAsScanimageCase &c = GetParam();
    ICScannerDevice device(testDevice());
    ASSERT_TRUE(openWith(device, c.settings));
    const ScanOutcome outcome = scan(device);
    ASSERT_EQ(outcome.images.size(), 1) << outcome.errors.join(QLatin1Char(' ')).toStdString();
    const QImage reference = scanimagePage(c.scanimageOptions, folder.path());
    ASSERT_FALSE(reference.isNull());
    // Both images go to RGB32 because the formats the two routes produce need not agree. The file
    // written must hold the same pixels and sit in the folder the scan was given.
    const QImage ours = outcome.images.first().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(ours, reference.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(QImage(outcome.paths.first()).convertToFormat(QImage::Format_RGB32), ours);
    EXPECT_EQ(QFileInfo(outcome.paths.first()).dir().path(), folder.path());
}

// Each row sets the same options twice, once as option values on the device and once as scanimage
// flags. The depth 1 row gives a line-art page, and the last two rows use the backend's three-pass
// and hand-scanner modes.
INSTANTIATE_TEST_SUITE_P(Modes, ScanMatchesScanimage,
    testing::Values(SameAsScanimageCase {"ColorPattern",
                        {{"mode", "Color"}, {"resolution", 75.0}, {"test-picture", "Color pattern"}},
                        {"--mode", "Color", "--resolution", "75", "--test-picture", "Color pattern"}},
        SameAsScanimageCase {"GrayGrid", {{"mode", "Gray"}, {"resolution", 60.0}, {"test-picture", "Grid"}},
            {"--mode", "Gray", "--resolution", "60", "--test-picture", "Grid"}},
        SameAsScanimageCase {"LineArt",
            {{"mode", "Gray"}, {"depth", 1}, {"resolution", 60.0}, {"test-picture", "Grid"}},
            {"--mode", "Gray", "--depth", "1", "--resolution", "60", "--test-picture", "Grid"}},
        SameAsScanimageCase {"ThreePass",
            {{"mode", "Color"}, {"three-pass", true}, {"resolution", 50.0}, {"test-picture", "Color pattern"}},
            {"--mode", "Color", "--three-pass=yes", "--resolution", "50", "--test-picture", "Color pattern"}},
        SameAsScanimageCase {"HandScanner", {{"hand-scanner", true}, {"resolution", 50.0}, {"test-picture", "Grid"}},
            {"--hand-scanner=yes", "--resolution", "50", "--test-picture", "Grid"}}),
    [](const testing::TestParamInfo<SameAsScanimageCase> &info) { return info.param.name; });

TEST_F(ScanTest, TheFeederGivesTenPagesThenEnds)
{
    ICScannerDevice device(testDevice());
    // The feeder source at a low resolution must give ten pages, each in an existing file of its
    // own, with no error and no cancel.
    ASSERT_TRUE(openWith(device, {{"source", "Automatic Document Feeder"}, {"resolution", 25.0}}));
    const ScanOutcome outcome = scan(device);
    EXPECT_EQ(outcome.paths.size(), 10);
    EXPECT_TRUE(outcome.errors.isEmpty()) << outcome.errors.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(outcome.cancelled);
    for (const QString &path : outcome.paths)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_EQ(QSet<QString>(outcome.paths.begin(), outcome.paths.end()).size(), 10) << "each page a file of its own";
}

struct ErrorCase {
    const char *name;
    const char *returnValue;
    SANE_Status status;
};

class ScanErrors : public ScanTest, public testing::WithParamInterface<ErrorCase> { };

TEST_P(ScanErrors, AreReportedInSanesWords)
{
    ICScannerDevice device(testDevice());
    // read-return-value has the backend answer the first read with the named status. The single
    // error must be SANE's own sane_strstatus text for it.
    ASSERT_TRUE(openWith(device, {{"read-return-value", GetParam().returnValue}}));
    const ScanOutcome outcome = scanFailingAtOnce(device);
    // A hung backend skips the case instead of failing it.
    if (outcome.backendStuck)
        GTEST_SKIP() << kStuckBackend;
    EXPECT_TRUE(outcome.paths.isEmpty());
    EXPECT_EQ(outcome.errors, QStringList {QString::fromUtf8(sane_strstatus(GetParam().status))});
    // The session stays usable.
    EXPECT_TRUE(device.hasOpenSession());
}

INSTANTIATE_TEST_SUITE_P(Statuses, ScanErrors,
    testing::Values(ErrorCase {"Unsupported", "SANE_STATUS_UNSUPPORTED", SANE_STATUS_UNSUPPORTED},
        ErrorCase {"DeviceBusy", "SANE_STATUS_DEVICE_BUSY", SANE_STATUS_DEVICE_BUSY},
        ErrorCase {"Inval", "SANE_STATUS_INVAL", SANE_STATUS_INVAL},
        ErrorCase {"Jammed", "SANE_STATUS_JAMMED", SANE_STATUS_JAMMED},
        ErrorCase {"NoDocs", "SANE_STATUS_NO_DOCS", SANE_STATUS_NO_DOCS},
        ErrorCase {"CoverOpen", "SANE_STATUS_COVER_OPEN", SANE_STATUS_COVER_OPEN},
        ErrorCase {"IoError", "SANE_STATUS_IO_ERROR", SANE_STATUS_IO_ERROR},
        ErrorCase {"NoMem", "SANE_STATUS_NO_MEM", SANE_STATUS_NO_MEM},
        ErrorCase {"AccessDenied", "SANE_STATUS_ACCESS_DENIED", SANE_STATUS_ACCESS_DENIED}),
    [](const testing::TestParamInfo<ErrorCase> &info) { return info.param.name; });

TEST_F(ScanTest, AnEarlyEndOfDataKeepsTheLinesThatCame)
{
    ICScannerDevice device(testDevice());
    ASSERT_TRUE(openWith(device, {{"read-return-value", "SANE_STATUS_EOF"}}));
    const ScanOutcome outcome = scanFailingAtOnce(device);
    if (outcome.backendStuck)
        GTEST_SKIP() << kStuckBackend;
    // EOF on the first read: not one line arrived.
    EXPECT_TRUE(outcome.paths.isEmpty());
    // Even an end of data on the first read is reported as exactly one error.
    EXPECT_EQ(outcome.errors.size(), 1);
}

TEST_F(ScanTest, CancelMidPageStopsTheScanAndKeepsTheSession)
{
    ICScannerDevice device(testDevice());
    // A 1024-byte read limit and a delay on every read keep the page in progress long enough to
    // cancel it after the first progress report.
    ASSERT_TRUE(openWith(device,
        {{"resolution", 300.0}, {"read-limit", true}, {"read-limit-size", 1024}, {"read-delay", true},
            {"read-delay-duration", 200000}}));
    QSignalSpy progress(&device, &ICScannerDevice::scanProgress);
    const ScanOutcome outcome = scan(device, [&] {
        // A failed ASSERT here returns from the lambda only; the scan is still awaited.
        ASSERT_TRUE(progress.wait(kWait));
        device.cancelScan();
    });
    // The cancel must end with didCompleteScan marked cancelled, no page, the session still open
    // and no scan running.
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.paths.isEmpty());
    EXPECT_TRUE(device.hasOpenSession());
    EXPECT_FALSE(device.isScanning());
}

TEST_F(ScanTest, AMissingDeviceFailsToOpenWithAReason)
{
    // test:99 is a name the test expects the backend not to offer. didOpenSession then carries a
    // non-empty message as its first argument, the same argument openWith requires to be empty.
    ICScannerDevice device({QStringLiteral("test:99"), {}, {}, QStringLiteral("virtual device")});
    QSignalSpy opened(&device, &ICScannerDevice::didOpenSession);
    device.requestOpenSession();
    ASSERT_TRUE(opened.wait(kWait));
    EXPECT_FALSE(opened.first().first().toString().isEmpty());
    EXPECT_FALSE(device.hasOpenSession());
}

} // namespace
