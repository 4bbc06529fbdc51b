// Times the first full snapshot of a watched tree of 100,000 documents in
// 2,000 folders against `find TREE -printf '%s %T@\n'` over the same tree in
// the same run, and reports the peak memory of the process. `--folders=N`
// scales the tree (50 documents a folder), to show the memory growing in
// step with the documents.
#include "indexfolder/QWFolderSnapshot.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <functional>

namespace {

// Folder count for the tree, replaced by --folders=N; at 50 documents a folder the default gives
// 100,000 documents.
int gFolders = 2000;
constexpr int kFilesPerFolder = 50;
constexpr int kRuns = 3;

// Builds Group<k>/Folder<n> with k = n / 50, so each group holds 50 folders: folder 137 lands in
// Group2/Folder137. Opening each document for writing creates it empty.
void makeTree(const QString &root)
{
    for (int folder = 0; folder < gFolders; ++folder) {
        const QString path = QStringLiteral("%1/Group%2/Folder%3").arg(root).arg(folder / 50).arg(folder);
        QDir().mkpath(path);
        for (int file = 0; file < kFilesPerFolder; ++file) {
            QFile document(QStringLiteral("%1/document%2.pdf").arg(path).arg(file));
            document.open(QIODevice::WriteOnly);
        }
    }
}

// Runs the work kRuns times and returns the fastest run in milliseconds. Because best starts at
// 1e300, the first run always replaces it.
double bestOf(const std::function<void()> &work)
{
    double best = 1e300;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// ru_maxrss is the process's high-water mark, in kilobytes on Linux. It never falls, so a later
// reading shows only growth beyond the earlier peak.
long peakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A value that toInt cannot read gives 0 folders and so an empty tree.
    for (const QString &argument : app.arguments())
        if (argument.startsWith(QStringLiteral("--folders=")))
            gFolders = argument.section(QLatin1Char('='), 1).toInt();
    QTemporaryDir scratch;
    SupportSettings::setLibraryPath(scratch.path() + QStringLiteral("/Library"));
    const QString root = scratch.path() + QStringLiteral("/Tree");
    makeTree(root);

    // Taken after the tree is built, so the difference below counts only what the snapshots add.
    const long before = peakKilobytes();
    size_t documents = 0;
    const double snapshot = bestOf([&] {
        QWFolderSnapshot walk(root);
        const QWFileNodePtr tree = walk.snapShotAndChildren();
        // Reset in each run, so the printed count is that of the last snapshot and not a sum over
        // the runs.
        documents = 0;
        // Walks the folders with an explicit stack, adding the file nodes of each folder it pops.
        std::vector<const QWFileNode *> pending {tree.get()};
        while (!pending.empty()) {
            const QWFileNode *node = pending.back();
            pending.pop_back();
            documents += node->fileNodes().size();
            for (const QWFileNodePtr &folder : node->folderNodes())
                pending.push_back(folder.get());
        }
    });
    const long snapshotPeak = peakKilobytes();
    const double find = bestOf([&] {
        QProcess process;
        // find's output goes to the null device, so nothing in this process reads or buffers it.
        process.setStandardOutputFile(QProcess::nullDevice());
        // The escaped \\n reaches find as backslash-n, which its -printf turns into a newline.
        process.start(QStringLiteral("find"), {root, QStringLiteral("-printf"), QStringLiteral("%s %T@\\n")});
        process.waitForFinished(-1);
    });
    std::printf("documents %zu in %d folders\n", documents, gFolders);
    std::printf("snapshot  %.1f ms (best of %d)\n", snapshot, kRuns);
    std::printf("find      %.1f ms (best of %d)\n", find, kRuns);
    std::printf("ratio     %.2f (goal: at most 1.5)\n", snapshot / find);
    // The max with 1 keeps the division defined when no document was found. For example, 51,200
    // KiB of growth over 100,000 documents gives about 524 bytes a document.
    std::printf("peak memory %ld KiB before, %ld KiB after the snapshots (%.0f bytes a document)\n", before,
        snapshotPeak, double(snapshotPeak - before) * 1024.0 / double(std::max<size_t>(documents, 1)));
    return 0;
}
