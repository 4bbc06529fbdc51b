// Importing 2,000 files (1,400 text files, 400 JPEGs, 200 one-page PDFs)
// into an empty library, flat and as a folder import, against copying the
// same tree with `cp -r` and then rendering the same previews through the
// helper on every core. `--files=N` scales the set (e.g. 500 or 8000) to
// show that the peak memory does not grow with the number of files.
// The imports go through one queue made at the start, as the main window
// makes its queue when it opens, and the first one starts a second after the
// queue has started its helpers, as a first drop comes once the window has
// been open a few seconds; `--queue-per-import` makes a queue right before
// each import instead, the worst case for the first import of a process.
#include "common/BenchCorpus.h"
#include "common/BenchHome.h"
#include "database/DataBaseEngine.h"
#include "import/ImportState.h"
#include "import/QWFileFolderImport.h"
#include "import/QWFileFormatManager.h"
#include "import/QWFileImport.h"
#include "import/QWFileImportQueue.h"
#include "import/QWLibraryFileManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/helper/HelperClient.h"
#include "support/SupportSettings.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <optional>

namespace {

benchcorpus::Size gSize;
QString gRoot;
QWFileImportQueue *gQueue = nullptr;
bool gQueuePerImport = false;

QString makeTree()
{
    return benchcorpus::makeTree(gRoot + QStringLiteral("/tree"), gSize);
}

long peakRssKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A line of /proc/self/status in MiB, e.g. "VmRSS:" or "VmHWM:".
double statusMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// Starts afresh the peak that VmHWM reports, so that an import's peak is
// not that of the baseline or of an import before it.
void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A fresh, empty library named by the settings.
void freshLibrary(const QString &name)
{
    DataBaseEngine::resetForTesting();
    QWLibraryFileManager::resetForTesting();
    QWFileFormatManager::resetForTesting();
    const QString library = gRoot + QLatin1Char('/') + name;
    SupportSettings::setLibraryPath(library);
    QWLibraryFileManager::initApplicationFolder(library);
    DataBaseEngine::dataBaseEngine().initDataBase();
}

struct StageTimes {
    double walkAndFirstPreview = 0, files = 0, save = 0, total = 0;
    double peakRssMiB = 0;
};

template<typename Import> StageTimes runImport(const QString &tree, int &imported)
{
    QElapsedTimer clock;
    double firstProgress = 0, saveStart = 0, finished = -1;
    auto &center = platform::NotificationCenter::defaultCenter();
    int token = 0;
    center.addObserver(&token, QStringLiteral("FileImportNotification"), [&](const platform::Notification &note) {
        const QVariantMap status = note.object.toMap();
        const QString stage = status.value(QStringLiteral("Status")).toString();
        const double now = clock.nsecsElapsed() / 1e9;
        if (stage == QStringLiteral("Progress") && firstProgress == 0)
            firstProgress = now;
        else if (stage == QStringLiteral("SaveDataBaseStart"))
            saveStart = now;
        else if (stage == QStringLiteral("SaveDataBaseFinished")) {
            finished = now;
            imported = status.value(QStringLiteral("SuccessCount")).toInt();
        }
    });
    std::optional<QWFileImportQueue> ownQueue;
    if (gQueuePerImport)
        ownQueue.emplace();
    QWFileImportQueue &queue = ownQueue ? *ownQueue : *gQueue;
    resetPeakRss();
    clock.start();
    queue.addOperation(std::make_shared<Import>(QVariantMap {{QStringLiteral("Paths"), QStringList {tree}}}, nullptr));
    while (finished < 0) {
        platform::dispatch::drainMainQueue();
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    queue.waitUntilAllOperationsAreFinished();
    center.removeObserver(&token);
    const double peak = statusMiB("VmHWM:");
    return {firstProgress, saveStart - firstProgress, finished - saveStart, finished, peak};
}

double gBaselineSeconds = 0;

void reportImport(benchmark::State &state, const StageTimes &times, int imported)
{
    state.SetIterationTime(times.total);
    state.counters["files_per_s"] = imported / times.total;
    state.counters["s_walk_first"] = times.walkAndFirstPreview;
    state.counters["s_files"] = times.files;
    state.counters["s_save"] = times.save;
    state.counters["imported"] = imported;
    state.counters["ratio_to_baseline"] = gBaselineSeconds > 0 ? times.total / gBaselineSeconds : 0;
    state.counters["peak_rss_MiB"] = peakRssKiB() / 1024.0;
    // The import's own peak, and what it left behind.
    state.counters["import_peak_MiB"] = times.peakRssMiB;
    state.counters["rss_after_MiB"] = statusMiB("VmRSS:");
}

void BM_CopyPlusPreviewBaseline(benchmark::State &state)
{
    const QString tree = gRoot + QStringLiteral("/tree");
    for (auto _ : state) {
        QDir(gRoot + QStringLiteral("/cp")).removeRecursively();
        QElapsedTimer clock;
        clock.start();
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), tree, gRoot + QStringLiteral("/cp")});
        const double copy = clock.nsecsElapsed() / 1e9;
        const int cores = QThread::idealThreadCount();
        platform::helper::HelperClient helpers(platform::helper::HelperClient::defaultExecutablePath(), cores);
        QThreadPool pool;
        pool.setMaxThreadCount(cores);
        std::atomic<int> previews = 0;
        QDirIterator files(tree, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            pool.start([&helpers, &previews, path = files.next()] {
                previews += !helpers.preview(path, QSize(512, 512)).image.isNull();
            });
        }
        pool.waitForDone();
        gBaselineSeconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(gBaselineSeconds);
        state.counters["s_cp"] = copy;
        state.counters["s_previews"] = gBaselineSeconds - copy;
        state.counters["previews"] = previews.load();
        state.counters["cores"] = cores;
    }
}

void BM_FlatImport(benchmark::State &state)
{
    for (auto _ : state) {
        freshLibrary(QStringLiteral("flat"));
        int imported = 0;
        const StageTimes times = runImport<QWFileImport>(gRoot + QStringLiteral("/tree"), imported);
        reportImport(state, times, imported);
    }
}

void BM_FolderImport(benchmark::State &state)
{
    for (auto _ : state) {
        freshLibrary(QStringLiteral("folders"));
        int imported = 0;
        const StageTimes times = runImport<QWFileFolderImport>(gRoot + QStringLiteral("/tree"), imported);
        reportImport(state, times, imported);
    }
}

BENCHMARK(BM_CopyPlusPreviewBaseline)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FlatImport)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_FolderImport)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    gRoot = root.path();
    // Settings and libraries stay inside the run's own folder.
    useBenchHome(gRoot);
    QCoreApplication app(argc, argv);
    for (const QString &argument : app.arguments()) {
        if (argument.startsWith(QStringLiteral("--files=")))
            gSize = benchcorpus::scaled(argument.mid(8).toInt());
        gQueuePerImport = gQueuePerImport || argument == QStringLiteral("--queue-per-import");
    }
    std::optional<QWFileImportQueue> queue;
    QElapsedTimer sinceQueue;
    sinceQueue.start();
    if (!gQueuePerImport)
        gQueue = &queue.emplace();
    ImportState::setSettleDelayForTesting(std::chrono::milliseconds(0));
    makeTree();
    if (!gQueuePerImport) {
        const auto firstDrop = QWFileImportQueue::kHelperHeadStart + std::chrono::seconds(1);
        QThread::msleep(std::max<qint64>(0, firstDrop.count() - sinceQueue.elapsed()));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    DataBaseEngine::resetForTesting();
    return 0;
}
