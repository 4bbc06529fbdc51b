// Copying 1 GiB in 2,000 files into an attached SafeBox through the copy
// sheet, its progress shown (offscreen without a display), against `cp -r` of the same tree into the same image mounted
// by hand with the file-system tool in the same run; and attaching and detaching through the layer against a bare mount
// and `fusermount3 -u`.
// `--files=N --bytes=B` change the set (`--files=2000 --bytes=4096` for
// small documents), `--runs=N` the rounds, which alternate which way copies
// first; the peak memory is printed after each copy, smaller sets first, to
// show it does not grow with them. Every figure has the load average beside
// it: the copies share the machine. The longest the main thread went without
// turning its event loop during the sheet's copies is printed too, with the
// processor time the thread spent in that gap and the time it waited in it
// for a processor: a gap the thread did not spend working is the machine's,
// not the program's. Last, the resize as a
// user makes it: Resize pressed in the sheet over an open SafeBox, until the
// login panel that follows is painted.
#include "common/BenchLoad.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"
#include "platform/diskimage/DiskImage.h"
#include "platform/diskimage/ToolRunner.h"
#include "platform/foundation/NotificationCenter.h"
#include "safebox/CopyFileToSafeBoxWindowController.h"
#include "safebox/SafeBoxCreator.h"
#include "safebox/SafeBoxFileWorker.h"
#include "safebox/SafeBoxKeys.h"
#include "safebox/SafeBoxSetupViewController.h"
#include "safebox/SafeBoxSpace.h"
#include "safebox/SafeBoxXPCClient.h"
#include "safebox/SafeboxSetupWindowController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <utility>

namespace {

using platform::diskimage::runTool;

const QByteArray kPassphrase = "0123456789abcdef0123456789abcdef";

// `files` files of `bytes` bytes each, 100 to a folder.
QStringList makeTree(const QString &root, int files, qint64 bytes)
{
    QByteArray block(int(bytes), '\0');
    QRandomGenerator generator(7);
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const QString folder = QStringLiteral("%1/set/%2").arg(root).arg(i / 100, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        const QString path = QStringLiteral("%1/doc%2.pdf").arg(folder).arg(i, 5, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size())
            qFatal("cannot write the set");
        paths.append(path);
    }
    return paths;
}

void emptyFolder(const QString &folder)
{
    for (const QString &name : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        runTool({QStringLiteral("rm"), {QStringLiteral("-rf"), QStringLiteral("--"), folder + QLatin1Char('/') + name},
            {}, std::chrono::minutes(10)});
}

// How long the calling thread has waited, ready to run, for a processor the
// machine gave to others, in milliseconds; 0 where the kernel does not say.
double runQueueWaitMilliseconds()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() / 1e6 : 0;
}

// The longest gap between two turns of the main thread's event loop, by the
// wall clock, with the processor time the thread spent in it and the time it
// waited for a processor; and the gap in which the thread worked longest.
struct Stall {
    double wallMs = 0;
    double cpuInWallMs = 0;
    double waitInWallMs = 0;
    double cpuMs = 0;
    // When the longest gap by the wall clock and the longest working turn
    // ended, after the copy began.
    double atMs = 0;
    double cpuAtMs = 0;

    void merge(const Stall &other)
    {
        if (other.wallMs > wallMs) {
            wallMs = other.wallMs;
            cpuInWallMs = other.cpuInWallMs;
            waitInWallMs = other.waitInWallMs;
            atMs = other.atMs;
        }
        if (other.cpuMs > cpuMs) {
            cpuMs = other.cpuMs;
            cpuAtMs = other.cpuAtMs;
        }
    }
};

// The copy as the user starts it: the sheet's Copy, its status line and
// progress bar fed from the worker.
Stall copyThroughTheSheet(const QString &image, const QString &folder, const QStringList &paths)
{
    QWidget window;
    window.show();
    bool done = false;
    int handled = 0;
    auto *sheet = new CopyFileToSafeBoxWindowController(image);
    sheet->setSafeBoxFolder(folder);
    sheet->copyFilesWithSheedWindow(&window, paths, [&](const SafeBoxFileWorker::Result &result) {
        handled = int(result.handled.size());
        done = true;
    });
    // The sheet's first layout and paint are not the copy's.
    QCoreApplication::processEvents();
    QElapsedTimer sinceStart;
    QElapsedTimer sinceLastTurn;
    double lastCpu = threadCpuMilliseconds();
    double lastWait = runQueueWaitMilliseconds();
    Stall stall;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double wall = double(sinceLastTurn.nsecsElapsed()) / 1e6;
        sinceLastTurn.restart();
        const double cpu = threadCpuMilliseconds();
        const double spent = cpu - std::exchange(lastCpu, cpu);
        const double wait = runQueueWaitMilliseconds();
        const double waited = wait - std::exchange(lastWait, wait);
        const double now = double(sinceStart.elapsed());
        stall.merge({wall, spent, waited, spent, now, now});
    });
    tick.start();
    sinceStart.start();
    sinceLastTurn.start();
    sheet->btnCopy->click();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (handled != paths.size())
        qFatal("the sheet copied %d of %d files", handled, int(paths.size()));
    return stall;
}

const QString kResizePassword = QStringLiteral("resize bench password");

// Opens the SafeBox through the login panel as a user does; the device and
// the session the panel recorded.
std::pair<QString, QVariantMap> logIn(QWidget &window, const QString &image)
{
    QString mountPoint;
    std::pair<QString, QVariantMap> opened;
    SafeBoxSetupViewController panel(SafeBoxSetupViewController::Mode::Login, &window);
    panel.setImagePath(image);
    panel.setSessionRecorder([&](const QString &disk, const QVariantMap &session) { opened = {disk, session}; });
    QObject receiver;
    platform::NotificationCenter::defaultCenter().observe(&receiver,
        SafeBoxSetupViewController::kLoginSuccessNotification,
        [&](const platform::Notification &note) { mountPoint = note.object.toString(); });
    panel.txtLoginPassword->setText(kResizePassword);
    panel.btnLogin_clicked();
    while (!panel.loginProgressIndicator->isHidden())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (mountPoint.isEmpty())
        qFatal("the login failed: %s", qPrintable(panel.txtLoginHint->text()));
    return opened;
}

// Resize pressed over an open SafeBox, until the login panel the window then
// shows is painted; milliseconds by the wall clock and of the main thread's
// processor time.
std::pair<double, double> resizeThroughTheSheet(const QString &image, quint64 newSize)
{
    QWidget window;
    window.resize(900, 600);
    window.show();
    const auto [disk, session] = logIn(window, image);
    const SafeBoxSpace space = SafeBoxSpace::ofImage(image);
    SafeboxSetupWindowController *sheet = SafeboxSetupWindowController::initWithResizeMode(image, space);
    sheet->setSafeBoxUsage(space.inUse);
    sheet->setOpenSafeBox(disk, session);
    int code = -1;
    sheet->beginSheedWithWindow(&window, [&](int returned) { code = returned; });
    sheet->setSliderValue(safeboxspace::sliderValueOf(newSize));
    QCoreApplication::processEvents();
    QElapsedTimer wall;
    const double cpu = threadCpuMilliseconds();
    wall.start();
    sheet->btnResize->click();
    while (code == -1)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (code != SafeboxSetupWindowController::Done || !platform::diskimage::attachedMountPoints(image).isEmpty())
        qFatal("the resize did not end closed");
    SafeBoxSetupViewController login(SafeBoxSetupViewController::Mode::Login, &window);
    login.show();
    login.repaint();
    return {double(wall.nsecsElapsed()) / 1e6, threadCpuMilliseconds() - cpu};
}

void mountByHand(const QString &image, const QString &folder)
{
    QDir().mkpath(folder);
    if (!runTool({QStringLiteral("gocryptfs"), {QStringLiteral("-q"), image, folder}, kPassphrase + '\n'}).succeeded())
        qFatal("bare mount failed");
}

void unmountByHand(const QString &folder)
{
    runTool({QStringLiteral("fusermount3"), {QStringLiteral("-u"), folder}});
}

int option(const QStringList &arguments, const QString &name, int fallback)
{
    for (const QString &argument : arguments) {
        if (argument.startsWith(name + QLatin1Char('=')))
            return argument.section(QLatin1Char('='), 1).toInt();
    }
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int files = option(app.arguments(), QStringLiteral("--files"), 2000);
    const qint64 bytes = option(app.arguments(), QStringLiteral("--bytes"), int((qint64(1) << 30) / 2000));
    const int runs = option(app.arguments(), QStringLiteral("--runs"), 8);
    // Never a set or an image beside an empty path: the folder must be made.
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.cache"));
    QTemporaryDir work(QDir::homePath() + QStringLiteral("/.cache/safebox-bench-XXXXXX"));
    if (!work.isValid())
        qFatal("cannot make the bench's folder: %s", qPrintable(work.errorString()));
    const QString image = work.path() + QStringLiteral("/safebox.db");
    const QString layerMount = SafeBoxCreator::mountPointForImage(image);
    const QString handMount = work.path() + QStringLiteral("/by-hand");

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("set: %d files of %lld bytes (%.2f GiB)\n", files, bytes, double(files) * bytes / (1 << 30));
    const QStringList paths = makeTree(work.path(), files, bytes);
    if (const platform::diskimage::Outcome made
        = platform::diskimage::createImage(image, kPassphrase, quint64(8) << 30);
        !made.ok)
        qFatal("create failed: %s", qPrintable(made.error));

    double layerAttach = 1e18, bareAttach = 1e18, layerDetach = 1e18, bareDetach = 1e18;
    for (int run = 0; run < 5; ++run) {
        layerAttach = std::min(layerAttach, millisecondsOf([&] {
            if (!platform::diskimage::attachImage(image, layerMount, kPassphrase).ok)
                qFatal("attach failed");
        }));
        layerDetach = std::min(layerDetach, millisecondsOf([&] { platform::diskimage::detachImage(layerMount); }));
        bareAttach = std::min(bareAttach, millisecondsOf([&] { mountByHand(image, handMount); }));
        bareDetach = std::min(bareDetach, millisecondsOf([&] { unmountByHand(handMount); }));
    }
    std::printf("attach: layer %.0f ms, bare mount %.0f ms (%.2fx), load %s\n", layerAttach, bareAttach,
        layerAttach / bareAttach, qPrintable(loadAverage()));
    std::printf("detach: layer %.0f ms, fusermount3 -u %.0f ms (%.2fx), load %s\n", layerDetach, bareDetach,
        layerDetach / bareDetach, qPrintable(loadAverage()));

    // Each way copies first in turn, after everything earlier is on the disk,
    // so that neither pays for the other's write-back.
    double layerCopy = 1e18, bareCopy = 1e18;
    long layerGrowth = 0;
    Stall stall;
    const long memoryBefore = peakResidentKilobytes();
    const auto copyByHand = [&] {
        mountByHand(image, handMount);
        runTool({QStringLiteral("sync"), {}});
        bareCopy = std::min(bareCopy, millisecondsOf([&] {
            runTool({QStringLiteral("cp"), {QStringLiteral("-r"), work.path() + QStringLiteral("/set"), handMount}, {},
                std::chrono::hours(1)});
        }));
        emptyFolder(handMount);
        unmountByHand(handMount);
    };
    const auto copyThroughLayer = [&] {
        platform::diskimage::attachImage(image, layerMount, kPassphrase);
        runTool({QStringLiteral("sync"), {}});
        const long peakBefore = peakResidentKilobytes();
        layerCopy
            = std::min(layerCopy, millisecondsOf([&] { stall.merge(copyThroughTheSheet(image, layerMount, paths)); }));
        layerGrowth = std::max(layerGrowth, peakResidentKilobytes() - peakBefore);
        emptyFolder(layerMount);
        platform::diskimage::detachImage(layerMount);
    };
    for (int run = 0; run < runs; ++run) {
        if (run % 2 == 0) {
            copyByHand();
            copyThroughLayer();
        } else {
            copyThroughLayer();
            copyByHand();
        }
    }
    const double mib = double(files) * bytes / (1 << 20);
    std::printf("copy (best of %d rounds): sheet %.0f ms (%.0f MiB/s), cp -r %.0f ms (%.0f MiB/s): %.2fx, load %s\n",
        runs, layerCopy, mib / layerCopy * 1000, bareCopy, mib / bareCopy * 1000, layerCopy / bareCopy,
        qPrintable(loadAverage()));
    std::printf("longest main-thread stall during the sheet's copies: %.1f ms (in it %.1f ms of the thread's "
                "processor time and %.1f ms waiting for a processor; %.0f ms after Copy); the thread's longest "
                "working turn: %.1f ms of processor time, %.0f ms after Copy, load %s\n",
        stall.wallMs, stall.cpuInWallMs, stall.waitInWallMs, stall.atMs, stall.cpuMs, stall.cpuAtMs,
        qPrintable(loadAverage()));
    std::printf("peak memory: %ld KiB before the copies, %ld KiB after; the sheet's copies raised it by %ld KiB\n",
        memoryBefore, peakResidentKilobytes(), layerGrowth);

    const QString resized = work.path() + QStringLiteral("/resized/safebox.db");
    QDir().mkpath(QFileInfo(resized).absolutePath());
    QString error;
    const QVariantMap request = SafeBoxXPCClient::initWithSafeBoxPath(resized,
        {{safeboxkey::password, kResizePassword},
            {safeboxkey::size,
                104857600}})->parameter();
    if (!SafeBoxCreator(resized, request).creator(&error))
        qFatal("create failed: %s", qPrintable(error));
    for (int run = 0; run < 3; ++run) {
        const auto [wallMs, cpuMs] = resizeThroughTheSheet(resized, quint64(120 + 20 * run) << 20);
        std::printf("resize, Resize pressed to the login panel painted: %.0f ms (the sheet's closing pause of "
                    "1000 ms included), %.1f ms of the main thread's processor time, load %s\n",
            wallMs, cpuMs, qPrintable(loadAverage()));
    }
    return 0;
}
