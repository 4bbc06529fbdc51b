/*
 * Compares a feeder scan through the app's scanner device with SANE's scanimage command using the
 * same settings, both on SANE's test backend configured in a folder of the run's own. It reports
 * wall time, the process's own processor time against that of the waited-for child, page counts,
 * and memory growth for the in-process scan. The device is opened and each setting applied and
 * confirmed before the scans, which write into separate folders. A second scan is then cancelled
 * at its first progress report to time how soon it ends.
 */
#include "common/BenchHome.h"
#include "common/BenchLoad.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"
#include "platform/imagecapture/ICDevice.h"
#include "platform/imagecapture/SaneThread.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

#include <sys/resource.h>

namespace {

constexpr int kPages = 10;
constexpr int kWaitMs = 600000;

// Processor time of this process (its threads, SANE's backend among them)
// or of its waited-for children, in milliseconds.
double cpuMilliseconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// SANE's test backend alone, from a configuration folder of the run's own.
bool configureSane(const QString &folder)
{
    QDir().mkpath(folder);
    QFile dll(folder + QStringLiteral("/dll.conf"));
    QFile system(QStringLiteral("/etc/sane.d/test.conf"));
    // A dll.conf naming only test makes SANE's dll backend load that one backend. test.conf is
    // copied from the system folder, and when it is missing there, main reports the backend as not
    // installed.
    if (!dll.open(QIODevice::WriteOnly) || !system.open(QIODevice::ReadOnly))
        return false;
    dll.write("test\n");
    QFile test(folder + QStringLiteral("/test.conf"));
    if (!test.open(QIODevice::WriteOnly))
        return false;
    test.write(system.readAll());
    // SANE reads SANE_CONFIG_DIR when it initialises, so this is set before any device is made.
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(folder));
    return true;
}

// Feeder, Color, 300 dpi, the whole area the test scanner offers.
const QList<std::pair<QString, QVariant>> kSettings
    = {{QStringLiteral("source"), QStringLiteral("Automatic Document Feeder")},
        {QStringLiteral("mode"), QStringLiteral("Color")}, {QStringLiteral("resolution"), 300.0},
        {QStringLiteral("test-picture"), QStringLiteral("Color pattern")}, {QStringLiteral("br-x"), 200.0},
        {QStringLiteral("br-y"), 200.0}};

void waitUntil(const std::function<bool()> &done)
{
    // QTest::qWaitFor keeps processing events until the predicate holds or ten minutes pass; on
    // timeout this only reports it, and the caller goes on.
    if (!QTest::qWaitFor(done, kWaitMs))
        std::fprintf(stderr, "gave up waiting\n");
}

bool open(ICScannerDevice &device)
{
    bool opened = false;
    QObject::connect(&device, &ICScannerDevice::didOpenSession, [&opened] { opened = true; });
    device.requestOpenSession();
    if (!QTest::qWaitFor([&] { return opened; }, kWaitMs) || !device.hasOpenSession())
        return false;
    // Each setting is looked up by name in the current option list and set by its index; a name
    // the device does not offer is skipped without notice.
    for (const auto &[name, value] : kSettings) {
        for (const ScannerOption &option : device.options()) {
            if (option.name != name)
                continue;
            bool changed = false;
            auto connection
                = QObject::connect(&device, &ICScannerDevice::optionsChanged, [&changed] { changed = true; });
            device.setOption(option.index, value);
            // Waiting for optionsChanged before the next setting lets the next lookup see the
            // options as the previous change left them.
            waitUntil([&] { return changed; });
            QObject::disconnect(connection);
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    useBenchHome(home.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!configureSane(home.path() + QStringLiteral("/sane.d"))) {
        std::fprintf(stderr, "SANE's test backend is not installed\n");
        return 1;
    }

    ICScannerDevice device({QStringLiteral("test:0"), {}, {}, QStringLiteral("virtual device")});
    if (!open(device)) {
        std::fprintf(stderr, "cannot open test:0\n");
        return 1;
    }
    const QString ours = home.path() + QStringLiteral("/ours");
    QDir().mkpath(ours);
    int pages = 0;
    bool done = false;
    // Pages are counted once per didScanToURL, so the printed count is what the backend delivered
    // rather than kPages.
    QObject::connect(&device, &ICScannerDevice::didScanToURL, [&pages] { ++pages; });
    QObject::connect(&device, &ICScannerDevice::didCompleteScan, [&done] { done = true; });
    const qint64 residentBefore = residentKilobytes();
    const long peakBefore = peakResidentKilobytes();
    std::printf("%d feeder pages, Color, 300 dpi, 200 x 200 mm   load %s\n", kPages, qPrintable(loadAverage()));
    const double oursCpuBefore = cpuMilliseconds(RUSAGE_SELF);
    const double oursMs = millisecondsOf([&] {
        device.requestScan(ours);
        waitUntil([&] { return done; });
    });
    const double oursCpuMs = cpuMilliseconds(RUSAGE_SELF) - oursCpuBefore;
    const long peakGrowth = peakResidentKilobytes() - peakBefore;
    const qint64 residentGrowth = residentKilobytes() - residentBefore;

    const QString theirs = home.path() + QStringLiteral("/scanimage");
    QDir().mkpath(theirs);
    QProcess scanimage;
    // scanimage writes numbered out%d.png files into its working folder, so counting the PNG files
    // there gives its pages.
    scanimage.setWorkingDirectory(theirs);
    const double theirCpuBefore = cpuMilliseconds(RUSAGE_CHILDREN);
    const double scanimageMs = millisecondsOf([&] {
        scanimage.start(QStringLiteral("scanimage"),
            {QStringLiteral("-d"), QStringLiteral("test:0"), QStringLiteral("--batch=out%d.png"),
                QStringLiteral("--format=png"), QStringLiteral("--source"), QStringLiteral("Automatic Document Feeder"),
                QStringLiteral("--mode"), QStringLiteral("Color"), QStringLiteral("--resolution"),
                QStringLiteral("300"), QStringLiteral("--test-picture"), QStringLiteral("Color pattern"),
                QStringLiteral("-x"), QStringLiteral("200"), QStringLiteral("-y"), QStringLiteral("200")});
        scanimage.waitForFinished(kWaitMs);
    });
    const double theirCpuMs = cpuMilliseconds(RUSAGE_CHILDREN) - theirCpuBefore;
    const int theirPages = int(QDir(theirs).entryList({QStringLiteral("*.png")}, QDir::Files).size());
    // 200 mm at 300 dpi is 2362 pixels a side, and Color uses 3 bytes a pixel: 2362 × 2362 × 3
    // bytes is about 16.0 MiB.
    const double pagePixelsMiB = 2362.0 * 2362.0 * 3 / (1 << 20);
    std::printf("  ours %d pages in %.0f ms, scanimage %d pages in %.0f ms: %.2fx   load %s\n", pages, oursMs,
        theirPages, scanimageMs, oursMs / scanimageMs, qPrintable(loadAverage()));
    std::printf("  processor time: ours %.0f ms, scanimage %.0f ms\n", oursCpuMs, theirCpuMs);
    std::printf("  resident growth %.1f MiB, peak growth %.1f MiB; one page's pixels %.1f MiB, ten pages' %.1f MiB\n",
        double(residentGrowth) / 1024, double(peakGrowth) / 1024, pagePixelsMiB, pagePixelsMiB * kPages);

    // Cancel latency: from the cancel to the scan's end, mid-page.
    done = false;
    // done was cleared just above because the first scan left it true. started flips on the first
    // scanProgress, so the cancel lands after a page has begun.
    bool started = false;
    auto progress = QObject::connect(&device, &ICScannerDevice::scanProgress, [&started] { started = true; });
    device.requestScan(ours);
    waitUntil([&] { return started; });
    QObject::disconnect(progress);
    // Timed from cancelScan to didCompleteScan, so the figure depends on the device signalling
    // completion after a cancel as well.
    const double cancelMs = millisecondsOf([&] {
        device.cancelScan();
        waitUntil([&] { return done; });
    });
    std::printf("  cancel mid-page to the scan's end: %.1f ms   load %s\n", cancelMs, qPrintable(loadAverage()));
    device.requestCloseSession();
    platform::imagecapture::SaneThread::shared().shutdown(std::chrono::seconds(10));
    return 0;
}
