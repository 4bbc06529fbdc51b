// Importing, as a folder, a folder of special entries beside two small
// documents: a FIFO, a socket, a looping link pair, a link to its own
// folder, a dangling link, a link to /dev/zero and one to a file outside the
// tree, a mode-000 file and folder, a path longer than PATH_MAX and a sparse
// 4 GiB PDF. The import's wall time and the CPU time of this process (the
// helpers' not counted), with the load average beside them, for a few runs,
// each into a fresh library. `--runs=N` sets the runs; `--sparse-gib=N`
// the sparse file's size. The fixture is made in a temporary folder and
// removed, one name at a time below the long path.
#include "common/BenchArguments.h"
#include "common/BenchHome.h"
#include "common/BenchLoad.h"
#include "common/BenchTiming.h"

#include "database/DataBaseEngine.h"
#include "import/ImportState.h"
#include "import/QWFileFolderImport.h"
#include "import/QWFileFormatManager.h"
#include "import/QWFileImportQueue.h"
#include "import/QWLibraryFileManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "support/SupportSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

namespace {

void check(bool done, const char *what)
{
    if (!done)
        qFatal("cannot make the fixture: %s", what);
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    check(file.open(QIODevice::WriteOnly) && file.write(content) == content.size(), "a file");
}

// A socket file left by a server that has gone.
void makeSocket(const QString &path)
{
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray name = native(path);
    check(name.size() < qsizetype(sizeof address.sun_path), "a socket path short enough");
    qstrncpy(address.sun_path, name.constData(), sizeof address.sun_path);
    check(::bind(descriptor, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0, "a socket");
    ::close(descriptor);
}

// Folders of 200-character names below `folder` until the path passes
// PATH_MAX, with a small file at the bottom; made one name at a time.
void makeDeepPath(const QString &folder)
{
    const QByteArray level(200, 'd');
    int descriptor = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY);
    qsizetype length = native(folder).size();
    while (length < PATH_MAX + 100) {
        check(::mkdirat(descriptor, level.constData(), 0755) == 0, "a deep folder");
        const int next = ::openat(descriptor, level.constData(), O_RDONLY | O_DIRECTORY);
        ::close(descriptor);
        check(next >= 0, "a deep folder open");
        descriptor = next;
        length += level.size() + 1;
    }
    const int file = ::openat(descriptor, "deep.txt", O_WRONLY | O_CREAT, 0644);
    check(file >= 0 && ::write(file, "deep", 4) == 4, "the deep file");
    ::close(file);
    ::close(descriptor);
}

void makeFixture(const QString &root, qint64 sparseBytes)
{
    const QString tree = root + QStringLiteral("/specials");
    check(QDir().mkpath(tree) && QDir().mkpath(root + QStringLiteral("/outside")), "the folders");
    writeFile(tree + QStringLiteral("/note.txt"), "a note");
    writeFile(tree + QStringLiteral("/letter.pdf"), "%PDF-1.4\n%%EOF\n");
    writeFile(root + QStringLiteral("/outside/secret.txt"), "outside the tree");
    check(::mkfifo(native(tree + QStringLiteral("/fifo.pdf")).constData(), 0644) == 0, "a FIFO");
    makeSocket(tree + QStringLiteral("/socket"));
    check(QFile::link(tree + QStringLiteral("/loop-b"), tree + QStringLiteral("/loop-a")), "a looping link");
    check(QFile::link(tree + QStringLiteral("/loop-a"), tree + QStringLiteral("/loop-b")), "a looping link");
    check(::symlink(".", native(tree + QStringLiteral("/self")).constData()) == 0, "a link to its folder");
    check(QFile::link(tree + QStringLiteral("/gone.pdf"), tree + QStringLiteral("/dangling.pdf")), "a dangling link");
    check(QFile::link(QStringLiteral("/dev/zero"), tree + QStringLiteral("/zero.pdf")), "a link to /dev/zero");
    check(QFile::link(root + QStringLiteral("/outside/secret.txt"), tree + QStringLiteral("/outside.txt")),
        "a link outside the tree");
    writeFile(tree + QStringLiteral("/locked.txt"), "locked");
    check(::chmod(native(tree + QStringLiteral("/locked.txt")).constData(), 0) == 0, "a mode-000 file");
    check(QDir().mkpath(tree + QStringLiteral("/locked")), "a folder");
    writeFile(tree + QStringLiteral("/locked/inside.txt"), "inside");
    check(::chmod(native(tree + QStringLiteral("/locked")).constData(), 0) == 0, "a mode-000 folder");
    check(QDir().mkpath(tree + QStringLiteral("/deep")), "the deep folder");
    makeDeepPath(tree + QStringLiteral("/deep"));
    const QString sparse = tree + QStringLiteral("/sparse.pdf");
    writeFile(sparse, "%PDF-1.4\n");
    check(::truncate(native(sparse).constData(), sparseBytes) == 0, "a sparse file");
}

// Removes what `descriptor` holds by names relative to it, so that paths
// longer than PATH_MAX go too, and mode-000 folders are opened first.
void removeContents(int descriptor)
{
    DIR *directory = ::fdopendir(descriptor);
    if (!directory)
        return;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info { };
        if (::fstatat(::dirfd(directory), name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
            ::fchmodat(::dirfd(directory), name.constData(), 0700, 0);
        const int child = ::openat(::dirfd(directory), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (child >= 0) {
            removeContents(child);
            ::unlinkat(::dirfd(directory), name.constData(), AT_REMOVEDIR);
        } else {
            ::unlinkat(::dirfd(directory), name.constData(), 0);
        }
    }
    ::closedir(directory);
}

void freshLibrary(const QString &library)
{
    DataBaseEngine::resetForTesting();
    QWLibraryFileManager::resetForTesting();
    QWFileFormatManager::resetForTesting();
    SupportSettings::setLibraryPath(library);
    QWLibraryFileManager::initApplicationFolder(library);
    DataBaseEngine::dataBaseEngine().initDataBase();
}

struct Outcome {
    double seconds = 0;
    double cpuSeconds = 0;
    int imported = 0;
    int lost = 0;
};

Outcome runImport(QWFileImportQueue &queue, const QString &tree)
{
    Outcome outcome;
    bool finished = false;
    auto &center = platform::NotificationCenter::defaultCenter();
    int token = 0;
    center.addObserver(&token, QStringLiteral("FileImportNotification"), [&](const platform::Notification &note) {
        const QVariantMap status = note.object.toMap();
        if (status.value(QStringLiteral("Status")).toString() != QStringLiteral("SaveDataBaseFinished"))
            return;
        finished = true;
        outcome.imported = status.value(QStringLiteral("SuccessCount")).toInt();
        outcome.lost = int(status.value(QStringLiteral("LostFiles")).toStringList().size());
    });
    QElapsedTimer wall;
    const double cpuBefore = processCpuSeconds();
    wall.start();
    queue.addOperation(
        std::make_shared<QWFileFolderImport>(QVariantMap {{QStringLiteral("Paths"), QStringList {tree}}}, nullptr));
    while (!finished) {
        platform::dispatch::drainMainQueue();
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    queue.waitUntilAllOperationsAreFinished();
    outcome.seconds = double(wall.nsecsElapsed()) / 1e9;
    outcome.cpuSeconds = processCpuSeconds() - cpuBefore;
    center.removeObserver(&token);
    return outcome;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir root;
    useBenchHome(root.path());
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int runs = intArgument(arguments, QStringLiteral("--runs="), 3);
    const qint64 sparseBytes = qint64(intArgument(arguments, QStringLiteral("--sparse-gib="), 4)) << 30;
    makeFixture(root.path(), sparseBytes);
    ImportState::setSettleDelayForTesting(std::chrono::milliseconds(0));
    {
        QWFileImportQueue queue;
        // The helpers are up, as they are once the window has been open a while.
        QThread::msleep((QWFileImportQueue::kHelperHeadStart + std::chrono::seconds(1)).count());
        for (int run = 0; run < runs; ++run) {
            freshLibrary(root.path() + QStringLiteral("/library-%1").arg(run));
            const QString loadBefore = loadAverage();
            const Outcome outcome = runImport(queue, root.path() + QStringLiteral("/specials"));
            std::printf("import of special entries: %.2f s wall, %.2f s CPU, %d imported, %d lost (load %s before, "
                        "%s after)\n",
                outcome.seconds, outcome.cpuSeconds, outcome.imported, outcome.lost, qPrintable(loadBefore),
                qPrintable(loadAverage()));
            std::fflush(stdout);
        }
    }
    DataBaseEngine::resetForTesting();
    removeContents(::open(native(root.path()).constData(), O_RDONLY | O_DIRECTORY));
    return 0;
}
