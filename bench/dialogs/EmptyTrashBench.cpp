// Emptying a library Trash of 10,000 documents into the desktop's Trash,
// as the Empty Trash sheet does it (the worker on a global queue, the marks
// through the document edits on the main queue), against `gio trash` on as
// many files of the same sizes, in the same run. Prints both times, the
// longest wait of the main thread while ours ran, and the growth of the
// resident memory. `--files=N` changes the count.
#include "common/BenchArguments.h"
#include "common/BenchHome.h"
#include "common/BenchLoad.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"
#include "database/DataBaseEngine.h"
#include "database/DocumentEdits.h"
#include "dialogs/TrashEmptying.h"
#include "import/QWLibraryFileManager.h"
#include "platform/foundation/Dispatch.h"
#include "support/SupportSettings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace platform::objectstore;

namespace {

QByteArray contentOf(int index)
{
    return QByteArray("A document in the Trash.\n").repeated(20 + index % 200);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

// The library's trashed documents, one file each in the library.
void fillLibraryTrash(const QString &library, int count)
{
    const QString folder = library + QStringLiteral("/Documents/2026-01-01");
    QDir().mkpath(folder);
    ManagedObjectContext &context = *DataBaseEngine::dataBaseEngine().context();
    for (int index = 0; index < count; ++index) {
        const QString relative = QStringLiteral("/Documents/2026-01-01/trashed%1.txt").arg(index);
        writeFile(library + relative, contentOf(index));
        auto document = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        document->setPath(relative);
        document->setIsTrash(true);
    }
    QWContextHelper::save(context);
    DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
}

double gioTrash(const QString &folder, int count)
{
    QDir().mkpath(folder);
    QStringList files;
    for (int index = 0; index < count; ++index) {
        files.append(folder + QStringLiteral("/other%1.txt").arg(index));
        writeFile(files.last(), contentOf(index));
    }
    QElapsedTimer timer;
    timer.start();
    // As many at a time as one command line comfortably takes.
    for (qsizetype first = 0; first < files.size(); first += 500) {
        QProcess gio;
        gio.start(QStringLiteral("gio"), QStringList {QStringLiteral("trash")} + files.mid(first, 500));
        gio.waitForFinished(-1);
        if (gio.exitCode() != 0)
            std::fprintf(stderr, "gio trash failed: %s\n", gio.readAllStandardError().constData());
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

struct OurRun {
    double milliseconds = 0;
    // Phases on the worker: reading the Trash, moving the files; then the
    // marks on the main thread.
    double fetchMilliseconds = 0;
    double moveMilliseconds = 0;
    double markMilliseconds = 0;
    // The main thread's longest wait between two turns of its loop, by the
    // wall clock (which counts the time the shared machine gave to others)
    // and by the thread's own processor time.
    double longestStall = 0;
    double longestStallCpu = 0;
    qint64 residentGrowthKiB = 0;
    size_t emptied = 0;
};

OurRun ours(DocumentEdits &edits)
{
    OurRun run;
    const qint64 residentBefore = residentKilobytes();
    bool finished = false;
    QElapsedTimer timer;
    timer.start();
    // The main thread's longest wait between two turns of its loop.
    QElapsedTimer sinceTick;
    sinceTick.start();
    double cpuAtTick = threadCpuMilliseconds();
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double cpu = threadCpuMilliseconds();
        run.longestStall = std::max(run.longestStall, double(sinceTick.nsecsElapsed()) / 1e6);
        run.longestStallCpu = std::max(run.longestStallCpu, cpu - cpuAtTick);
        sinceTick.restart();
        cpuAtTick = cpu;
    });
    tick.start();
    platform::dispatch::async(platform::dispatch::globalQueue(), [&] {
        std::atomic<bool> cancel {false};
        std::vector<TrashEmptying::Entry> entries;
        run.fetchMilliseconds = millisecondsOf([&] { entries = TrashEmptying::trashedDocuments(); });
        TrashEmptying::Outcome outcome;
        run.moveMilliseconds
            = millisecondsOf([&] { outcome = TrashEmptying::empty(entries, cancel, [](int, const QString &) {}); });
        platform::dispatch::async(platform::dispatch::mainQueue(), [&, outcome] {
            run.emptied = outcome.emptied.size();
            const double marksStart = double(timer.nsecsElapsed()) / 1e6;
            TrashEmptying::markEmptied(edits, outcome.emptied, [&, marksStart] {
                run.markMilliseconds = double(timer.nsecsElapsed()) / 1e6 - marksStart;
                finished = true;
            });
        });
    });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    run.milliseconds = double(timer.nsecsElapsed()) / 1e6;
    run.residentGrowthKiB = residentKilobytes() - residentBefore;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    useBenchHome(root.path());
    QCoreApplication application(argc, argv);
    const int count = intArgument(application.arguments(), QStringLiteral("--files="), 10000);
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty()) {
        std::printf("gio is not installed (libglib2.0-bin): no baseline\n");
        return 1;
    }
    const QString library = root.path() + QStringLiteral("/Library");
    SupportSettings::setLibraryPath(library);
    QWLibraryFileManager::initApplicationFolder(library);
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error)) {
        std::printf("cannot open the library: %s\n", qPrintable(error));
        return 1;
    }
    fillLibraryTrash(library, count);
    DocumentEdits edits;
    std::printf("load average before: %s\n", qPrintable(loadAverage()));
    const double gio = gioTrash(root.path() + QStringLiteral("/Other"), count);
    std::printf("gio trash, %d files: %.0f ms (load %s)\n", count, gio, qPrintable(loadAverage()));
    // What the filling left on the main queue is not ours to count.
    platform::dispatch::drainMainQueue();
    const OurRun run = ours(edits);
    std::printf("empty trash, %zu documents: %.0f ms, %.2fx gio (load %s)\n", run.emptied, run.milliseconds,
        run.milliseconds / gio, qPrintable(loadAverage()));
    std::printf("  reading the Trash %.0f ms, moving the files %.0f ms, marking %.0f ms\n", run.fetchMilliseconds,
        run.moveMilliseconds, run.markMilliseconds);
    std::printf("longest main-thread stall: %.1f ms (%.1f ms of its processor time); resident growth: %.1f MB\n",
        run.longestStall, run.longestStallCpu, double(run.residentGrowthKiB) / 1024.0);
    DataBaseEngine::resetForTesting();
    return 0;
}
