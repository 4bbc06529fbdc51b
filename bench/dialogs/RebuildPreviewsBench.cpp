// Rebuilding the previews of the import benchmark's 2,000 files, as the
// rebuild window does it (previews made ahead on the helpers, written in
// order over the old thumbnails), against the helper making the same
// previews on every core with nothing written, in the same run. Prints both
// times and the resident memory before, during (peak) and after.
#include "common/BenchCorpus.h"
#include "common/BenchHome.h"
#include "common/BenchLoad.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"
#include "database/DataBaseEngine.h"
#include "dialogs/PreviewRebuild.h"
#include "import/QWLibraryFileManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/helper/HelperClient.h"
#include "support/SupportSettings.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>
#include <thread>

using namespace platform::objectstore;

namespace {

// One record per file of the tree, each with a thumbnail to replace.
void recordTree(const QStringList &files, const QString &library)
{
    QDir().mkpath(library + QStringLiteral("/Thumbnail"));
    ManagedObjectContext &context = *DataBaseEngine::dataBaseEngine().context();
    for (qsizetype index = 0; index < files.size(); ++index) {
        const QString thumb = QStringLiteral("/Thumbnail/t%1").arg(index);
        QFile old(library + thumb);
        old.open(QIODevice::WriteOnly);
        old.write("old");
        auto document = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        document->setPath(files[index]);
        document->setIsIndex(true);
        document->setThumbPath(thumb);
    }
    QWContextHelper::save(context);
    DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
}

// The helpers on every core, each file asked with `ask`, nothing written.
double onEveryCore(const QStringList &files, const std::function<void(const QString &)> &ask)
{
    QThreadPool pool;
    pool.setMaxThreadCount(QThread::idealThreadCount());
    QElapsedTimer timer;
    timer.start();
    QtConcurrent::blockingMap(&pool, files, ask);
    return double(timer.nsecsElapsed()) / 1e6;
}

// The previews alone: the peer the rebuild is held to.
double baseline(const QStringList &files)
{
    return onEveryCore(
        files, [](const QString &path) { platform::helper::HelperClient::shared().preview(path, QSize(512, 512)); });
}

// The previews with their thumbnails encoded, as the rebuild asks them: what
// of the rebuild's time is the encoding, and what its own way of working.
double withThumbnails(const QStringList &files)
{
    return onEveryCore(files, [](const QString &path) {
        platform::helper::HelperClient::shared().previewAndMetadata(path, QSize(512, 512));
    });
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    useBenchHome(root.path());
    QCoreApplication application(argc, argv);
    benchcorpus::Size size;
    for (const QString &argument : application.arguments())
        if (argument.startsWith(QStringLiteral("--files=")))
            size = benchcorpus::scaled(argument.mid(8).toInt());
    const QString library = root.path() + QStringLiteral("/Library");
    SupportSettings::setLibraryPath(library);
    QWLibraryFileManager::initApplicationFolder(library);
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error)) {
        std::printf("cannot open the library: %s\n", qPrintable(error));
        return 1;
    }
    const QString tree = benchcorpus::makeTree(root.path() + QStringLiteral("/tree"), size);
    QStringList files;
    for (QDirIterator found(tree, QDir::Files, QDirIterator::Subdirectories); found.hasNext();)
        files.append(found.next());
    files.sort();
    recordTree(files, library);
    platform::helper::HelperClient::shared().startAhead();
    std::printf("load average before: %s; %lld files, %d helpers\n", qPrintable(loadAverage()), qint64(files.size()),
        platform::helper::HelperClient::defaultPoolSize());
    // A first, untimed run warms the helpers and the file cache; then the
    // helpers' run is timed before and after ours, and ours is held to the
    // faster of the two.
    std::printf("warming up: %.0f ms\n", baseline(files));
    const double helpersFirst = baseline(files);
    std::printf("helper previews on every core: %.0f ms (load %s)\n", helpersFirst, qPrintable(loadAverage()));
    const qint64 residentBefore = residentKilobytes();
    std::vector<PreviewRebuild::Target> targets;
    int replaced = 0;
    QElapsedTimer timer;
    bool finished = false;
    timer.start();
    std::thread worker([&] {
        targets = PreviewRebuild::allTargets();
        std::atomic<bool> cancel {false};
        replaced = PreviewRebuild::rebuild(targets, cancel, {});
        platform::dispatch::async(platform::dispatch::mainQueue(), [&] { finished = true; });
    });
    // The main thread only answers, as the window's would: its longest turn
    // says whether the rebuild leans on it.
    LongestStep mainTurn;
    while (!finished)
        mainTurn.measure([] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); });
    worker.join();
    const double ours = double(timer.nsecsElapsed()) / 1e6;
    const qint64 residentAfter = residentKilobytes();
    const double helpersAfter = baseline(files);
    std::printf("helper previews on every core, again: %.0f ms (load %s)\n", helpersAfter, qPrintable(loadAverage()));
    const double helpers = std::min(helpersFirst, helpersAfter);
    const double encoding = withThumbnails(files);
    std::printf(
        "helper previews and thumbnails on every core: %.0f ms (load %s)\n", encoding, qPrintable(loadAverage()));
    std::printf("rebuild previews, %d replaced of %zu: %.0f ms, %.2fx the helpers (load %s)\n", replaced,
        targets.size(), ours, ours / helpers, qPrintable(loadAverage()));
    std::printf("  %.2fx the helpers making the same thumbnails\n", ours / encoding);
    std::printf("longest turn of the main thread: %.1f ms of its processor time\n", mainTurn.cpuMs());
    std::printf("resident before %.1f MB, after %.1f MB, peak %.1f MB\n", double(residentBefore) / 1024.0,
        double(residentAfter) / 1024.0, double(peakResidentKilobytes()) / 1024.0);
    DataBaseEngine::resetForTesting();
    return 0;
}
