// Start and quit of the application, measured in new processes:
//   bench_app [start|quit]          runs everything (or only the starts or the
//                                   quits) and prints the figures
//   bench_app --start               (internal) one start over $HOME's library,
//                                   reporting its first paint
//   bench_app --start-filled        (internal) the same, then also the first
//                                   paint with the documents in the grid
//   bench_app --quit MS FILLED      (internal) the same (with FILLED 1, up to
//                                   the documents), then MS milliseconds later
//                                   the Quit command (Ctrl+Q) and the
//                                   program's own way out to the process's end
//   bench_app --make-library HOME [DOCUMENTS]
//                                   makes the library of 100,000 (or
//                                   DOCUMENTS) documents under HOME and keeps
//                                   it, to profile the modes above over it
#include "common/BenchMemory.h"
#include "common/BenchProgram.h"
#include "common/BenchTiming.h"

#include "app/AppDelegate.h"
#include "app/AppMenuController.h"
#include "app/ApplicationMain.h"
#include "app/MainWindowController.h"
#include "browserdata/QWDataSourceManager.h"
#include "database/DataBaseEngine.h"
#include "database/ImportRecordKeys.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace platform::objectstore;
using namespace benchprogram;

namespace {

constexpr int kRuns = 5;
constexpr int kStartRounds = 11;
constexpr int kChanges = 1000;
constexpr int kQuitRounds = 7;
constexpr int kLargeLibrary = 100000;
// A quit not over by then is taken as hung.
constexpr int kQuitHangMs = 15000;
// A quit right after the documents are shown, and one after the program has
// settled (its helpers started, the content index at work).
constexpr int kQuitSettleMs[] = {0, 3000};
// Standard output of a child before the log took it over.
int reportDescriptor = -1;

// What a child does once its window shows the restored state.
struct ChildRun {
    bool untilFilled = false;
    // With a value: quit through the Quit command this long after the
    // documents were painted, instead of ending at once.
    std::optional<int> quitAfterMs;
};

// The child: the program's own start. At the first paint of the main window
// after its state was restored it prints the resident memory; asked to wait
// for the documents, it goes on until a paint finds them in the grid and
// prints again. Then it ends, or quits as the user does and prints the
// moment it asked to.
int startChild(int argc, char **argv, ChildRun run)
{
    // The log takes standard output over; the report goes to the original.
    reportDescriptor = dup(STDOUT_FILENO);
    return applicationMain(argc, argv, [run](AppDelegate &delegate) {
        MainWindowController *controller = delegate.mainWindowController();
        if (!controller)
            std::_Exit(3);
        auto quit = [&delegate] {
            dprintf(reportDescriptor, "quit %lld\n", monotonicNanoseconds());
            delegate.appMenuController()->itemQuit()->trigger();
        };
        auto report = [controller, run, quit] {
            struct PaintWatch : QObject {
                ChildRun run;
                std::function<void()> quit;
                bool painted = false;
                bool eventFilter(QObject *, QEvent *event) override
                {
                    if (event->type() != QEvent::Paint)
                        return false;
                    if (!painted) {
                        painted = true;
                        dprintf(reportDescriptor, "painted %lld\n", residentKilobytes());
                    }
                    const QWItemSetPtr shown = QWDataSourceManager::shareDataSourceManager().dataSource();
                    if (run.untilFilled && !(shown && shown->count() > 0))
                        return false;
                    if (run.untilFilled)
                        dprintf(reportDescriptor, "filled %lld\n", residentKilobytes());
                    if (!run.quitAfterMs)
                        std::_Exit(0);
                    qApp->removeEventFilter(this);
                    QTimer::singleShot(*run.quitAfterMs, qApp, quit);
                    deleteLater();
                    return false;
                }
            };
            auto *watch = new PaintWatch;
            watch->run = run;
            watch->quit = quit;
            qApp->installEventFilter(watch);
            controller->window()->update();
        };
        if (controller->isRestored())
            report();
        else
            QObject::connect(controller, &MainWindowController::restoredLastState, controller, report);
    });
}

// One start's times to the first paint and (when asked) to the documents
// painted in the grid, and its resident memory.
struct Start {
    double paintedMs = 0;
    double filledMs = 0;
    qint64 residentKb = 0;
};

struct StartFigures {
    std::vector<Start> starts;
    double bestMs() const { return best(&Start::paintedMs); }
    double medianMs() const { return median(&Start::paintedMs); }
    double filledBestMs() const { return best(&Start::filledMs); }
    double filledMedianMs() const { return median(&Start::filledMs); }
    qint64 residentKb() const
    {
        qint64 most = 0;
        for (const Start &start : starts)
            most = std::max(most, start.residentKb);
        return most;
    }

private:
    std::vector<double> times(double Start::*field) const
    {
        std::vector<double> values;
        for (const Start &start : starts)
            values.push_back(start.*field);
        std::sort(values.begin(), values.end());
        return values;
    }
    double best(double Start::*field) const { return times(field).front(); }
    double median(double Start::*field) const
    {
        const std::vector<double> values = times(field);
        return values[values.size() / 2];
    }
};

// The machine's load beside each figure: the machine is shared.
QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() < 3 ? QByteArray("unknown") : fields.mid(0, 3).join(' ');
}

// Starts the program over `home` once; with `untilFilled`, also waits until
// its documents were painted in the grid.
Start startOnce(const QString &home, bool untilFilled)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    startProgram(child, home, {untilFilled ? QStringLiteral("--start-filled") : QStringLiteral("--start")});
    Start start;
    QByteArray out;
    const int lines = untilFilled ? 2 : 1;
    while (out.count('\n') < lines && child.waitForReadyRead(60000)) {
        out += child.readAllStandardOutput();
        const double now = double(timer.nsecsElapsed()) / 1e6;
        if (start.paintedMs == 0 && out.contains('\n'))
            start.paintedMs = now;
        if (out.count('\n') >= lines && untilFilled)
            start.filledMs = now;
    }
    child.waitForFinished(60000);
    if (!out.startsWith("painted ") || (untilFilled && !out.contains("\nfilled ")))
        qFatal("the start did not paint: %s", out.constData());
    start.residentKb = out.trimmed().split('\n').last().split(' ').last().toLongLong();
    return start;
}

// One quit: from the Quit command to the process's end, and whether the
// quit stored the window's state.
struct Quit {
    double ms = 0;
    bool saved = false;
    // The process had not ended a while after the quit and was killed.
    bool hung = false;
};

// Starts the program over `home`, waits `settleMs` after its documents (or,
// over an empty library, its first paint) were painted, and quits it.
Quit quitOnce(const QString &home, bool untilFilled, int settleMs)
{
    // The settings as a start finds them, without what a quit stores.
    writeSettings(home);
    QProcess child;
    startProgram(child, home,
        {QStringLiteral("--quit"), QString::number(settleMs), untilFilled ? QStringLiteral("1") : QStringLiteral("0")});
    QByteArray out;
    while (!out.contains("quit ") && child.waitForReadyRead(60000))
        out += child.readAllStandardOutput();
    const qsizetype at = out.indexOf("quit ");
    if (at < 0)
        qFatal("the program did not quit: %s", out.constData());
    if (!child.waitForFinished(kQuitHangMs)) {
        child.kill();
        child.waitForFinished();
        return {0, false, true};
    }
    const qint64 ended = monotonicNanoseconds();
    const qint64 asked = out.mid(at + 5).split('\n').first().toLongLong();
    QFile settings(home + QStringLiteral("/.config/com.quenwick.paperloft2.plist"));
    settings.open(QIODevice::ReadOnly);
    const QByteArray stored = settings.readAll();
    return {double(ended - asked) / 1e6,
        child.exitCode() == 0 && stored.contains("MainWindowFrame") && stored.contains("Data_LastSelectedLibraryInfo"),
        false};
}

// Quits of the real program over both libraries, right after the start and
// after it settled.
void measureProgramQuit(const QString &emptyHome, const QString &largeHome)
{
    struct Library {
        const char *name;
        QString home;
        bool filled;
    };
    for (const Library &library :
        {Library {"empty library", emptyHome, false}, Library {"100,000 documents", largeHome, true}}) {
        for (int settleMs : kQuitSettleMs) {
            std::vector<double> times;
            bool saved = true;
            int hung = 0;
            for (int round = 0; round < kQuitRounds; ++round) {
                const Quit quit = quitOnce(library.home, library.filled, settleMs);
                hung += quit.hung ? 1 : 0;
                if (!quit.hung)
                    times.push_back(quit.ms);
                saved = saved && quit.saved;
            }
            std::sort(times.begin(), times.end());
            std::printf("quit (Ctrl+Q) to the process's end, %s, %d ms after the documents were shown: ", library.name,
                settleMs);
            if (!times.empty())
                std::printf("best %.0f ms, median %.0f ms, worst %.0f ms; ", times.front(), times[times.size() / 2],
                    times.back());
            std::printf("%d of %d not ended after %d s; state saved every time: %s (load %s)\n", hung, kQuitRounds,
                kQuitHangMs / 1000, saved ? "yes" : "NO", loadAverage().constData());
            std::fflush(stdout);
        }
    }
}

// Changes the titles of the first 1,000 documents in the main context.
void makeChanges(int round)
{
    auto files = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"), {}, {}, kChanges);
    for (const auto &record : files)
        recordCast<DBFileInfo>(record)->setTitle(QStringLiteral("changed %1").arg(round));
}

bool allChanged(int round)
{
    auto files = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"), {}, {}, kChanges);
    return std::all_of(files.cbegin(), files.cend(), [&](const auto &record) {
        return recordCast<DBFileInfo>(record)->title() == QStringLiteral("changed %1").arg(round);
    });
}

// The quit's save against the engine's own write, on the same library, in
// this process; then whether a new open of the store finds every change.
void measureQuit(const QString &home)
{
    setHome(home);
    platform::UserDefaults::resetStandardUserDefaults();
    std::vector<double> engine;
    std::vector<double> quit;
    bool kept = true;
    for (int round = 0; round < kRuns; ++round) {
        QString error;
        DataBaseEngine::dataBaseEngine().initDataBase(&error);
        platform::dispatch::drainMainQueue();
        makeChanges(2 * round);
        engine.push_back(millisecondsOf([] { DataBaseEngine::dataBaseEngine().writeToDiskAndWait(); }));
        makeChanges(2 * round + 1);
        {
            AppDelegate delegate;
            delegate.setExitHandler([](int) {});
            delegate.showMainApplicationWindow();
            quit.push_back(millisecondsOf([&] { delegate.requestTerminate(); }));
        }
        platform::dispatch::drainMainQueue();
        DataBaseEngine::resetForTesting();
        DataBaseEngine::dataBaseEngine().initDataBase(&error);
        kept = kept && allChanged(2 * round + 1);
        platform::dispatch::drainMainQueue();
        DataBaseEngine::resetForTesting();
    }
    std::sort(engine.begin(), engine.end());
    std::sort(quit.begin(), quit.end());
    std::printf("quit with %d unsaved changes: best %.1f ms, median %.1f ms (the engine writing them alone: best %.1f "
                "ms, median %.1f ms; ratio of medians %.2f); every change kept: %s\n",
        kChanges, quit.front(), quit[quit.size() / 2], engine.front(), engine[engine.size() / 2],
        quit[quit.size() / 2] / engine[engine.size() / 2], kept ? "yes" : "NO");
}

// The starts of the empty and the large library, to the first paint and to
// the documents painted.
void measureStart(const QString &emptyHome, const QString &largeHome)
{
    // The two libraries start in turn, so that what else runs on the machine
    // weighs on both alike; each round's pair also gives a ratio.
    StartFigures empty;
    StartFigures large;
    std::vector<double> ratios;
    for (int round = 0; round < kStartRounds; ++round) {
        empty.starts.push_back(startOnce(emptyHome, false));
        large.starts.push_back(startOnce(largeHome, true));
        ratios.push_back(large.starts.back().paintedMs / empty.starts.back().paintedMs);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("start to first paint, empty library: best %.0f ms, median %.0f ms, resident %.1f MB\n", empty.bestMs(),
        empty.medianMs(), double(empty.residentKb()) / 1024);
    std::printf("start to first paint, 100,000 documents: best %.0f ms, median %.0f ms, resident %.1f MB\n",
        large.bestMs(), large.medianMs(), double(large.residentKb()) / 1024);
    std::printf("start to the documents painted in the grid, 100,000 documents: best %.0f ms, median %.0f ms\n",
        large.filledBestMs(), large.filledMedianMs());
    std::printf("100,000 against empty: %.2fx (median) to the first paint, %.2fx median of the %d rounds' ratios, "
                "%.2fx to the documents, %+.1f MB resident with the documents shown\n",
        large.medianMs() / empty.medianMs(), ratios[ratios.size() / 2], kStartRounds,
        large.filledMedianMs() / empty.medianMs(), double(large.residentKb() - empty.residentKb()) / 1024);
    std::printf("(load %s)\n", loadAverage().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--start") == 0)
        return startChild(1, argv, {});
    if (argc > 1 && qstrcmp(argv[1], "--start-filled") == 0)
        return startChild(1, argv, {true, std::nullopt});
    if (argc > 3 && qstrcmp(argv[1], "--quit") == 0)
        return startChild(1, argv, {qstrcmp(argv[3], "1") == 0, std::atoi(argv[2])});
    if (argc > 2 && qstrcmp(argv[1], "--make-library") == 0) {
        QCoreApplication application(argc, argv);
        makeLibrary(QString::fromLocal8Bit(argv[2]), argc > 3 ? std::atoi(argv[3]) : kLargeLibrary);
        return 0;
    }
    // "start" or "quit" measures that alone.
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir root;
    const QString emptyHome = root.filePath(QStringLiteral("empty"));
    const QString largeHome = root.filePath(QStringLiteral("large"));
    makeLibrary(emptyHome, 0);
    QElapsedTimer making;
    making.start();
    makeLibrary(largeHome, kLargeLibrary);
    std::printf("library of 100,000 documents made in %.1f s\n", double(making.elapsed()) / 1000);
    std::fflush(stdout);
    if (only.isEmpty() || only == "start")
        measureStart(emptyHome, largeHome);
    if (only.isEmpty() || only == "quit") {
        measureProgramQuit(emptyHome, largeHome);
        measureQuit(largeHome);
    }
    return 0;
}
