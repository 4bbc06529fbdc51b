// Change-to-library latency in a watched folder holding 100,000 documents in
// 2,000 folders: from a change on disk to the library record that reflects
// it, for single creations, edits, renames and deletions (p50, p95, max),
// and for a burst of 10,000 changes (time until the library matches the
// disk, with nothing lost or doubled). `inotifywait -m -r` watches the same
// tree in the same run and stamps the kernel's delivery of each change, which
// splits delivery from our own work. `--folders=N --files=M --samples=S
// --burst=B` scale the run.
#include "common/BenchHome.h"
#include "database/DataBaseEngine.h"
#include "database/QWCoreDataAction.h"
#include "import/QWFileFormatManager.h"
#include "import/QWLibraryFileManager.h"
#include "indexfolder/FSEventsListener.h"
#include "indexfolder/QWIndexFolderDBEngine.h"
#include "indexfolder/QWIndexFolderManager.h"
#include "indexfolder/QWIndexFolderSyncer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

using namespace platform::objectstore;

namespace {

int gFolders = 2000;
int gFilesPerFolder = 50;
int gSamples = 30;
int gBurst = 10000;

QElapsedTimer gClock;

double now()
{
    // Milliseconds, with fractions, since `gClock` was started in `main`. The reader thread in
    // `KernelStamps` and the main thread both read it, so kernel stamps and change stamps share
    // one time base.
    return double(gClock.nsecsElapsed()) / 1e6;
}

QString folderPath(const QString &root, int folder)
{
    // Fifty folders go to each group. For example, folder 137 lands in `root/Group2/Folder137`,
    // and the default 2,000 folders fill groups 0 to 39.
    return QStringLiteral("%1/Group%2/Folder%3").arg(root).arg(folder / 50).arg(folder);
}

QString documentPath(const QString &root, int folder, const QString &name)
{
    return folderPath(root, folder) + QLatin1Char('/') + name;
}

// Errors are ignored here. Opening a `QFile` write-only truncates it, so an edit replaces the
// content and the file's size becomes exactly `content.size()`, which the edit check relies on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

// Each folder gets `gFilesPerFolder` files, `note0.txt` up to `note<N-1>.txt`, all holding the
// same 8 bytes.
void makeTree(const QString &root)
{
    for (int folder = 0; folder < gFolders; ++folder) {
        QDir().mkpath(folderPath(root, folder));
        for (int file = 0; file < gFilesPerFolder; ++file)
            writeFile(documentPath(root, folder, QStringLiteral("note%1.txt").arg(file)), "A note.\n");
    }
}

// `inotifywait -m -r` over the tree; every line it prints is stamped as it arrives.
class KernelStamps {
public:
    // The child sends both stdout and stderr into one pipe, so the "Watches established" line that
    // inotifywait prints on stderr reaches `read()` too. The constructor then blocks for up to
    // five minutes until that line arrives or the pipe ends.
    explicit KernelStamps(const QString &root)
    {
        int pipeFds[2];
        // If the pipe cannot be made, the constructor returns with no child and no reader, and
        // `established()` stays false.
        if (::pipe(pipeFds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(pipeFds[1], 1);
            ::dup2(pipeFds[1], 2);
            ::close(pipeFds[0]);
            ::execlp("inotifywait", "inotifywait", "-m", "-r", "--format", "%w%f", "-e",
                "create,close_write,moved_to,moved_from,delete,attrib", QFile::encodeName(root).constData(),
                static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        input_ = ::fdopen(pipeFds[0], "r");
        reader_ = std::thread([this] { read(); });
        std::unique_lock lock(mutex_);
        // If `execlp` fails, the child's `_exit(127)` closes the write end. `getline` then reaches
        // end of file and `read()` sets `ended_`, which wakes this wait early.
        ready_.wait_for(lock, std::chrono::minutes(5), [&] { return established_ || ended_; });
    }

    ~KernelStamps()
    {
        // SIGTERM ends inotifywait, which closes its end of the pipe. That lets the reader's
        // `getline` return so that `join` can finish.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable())
            reader_.join();
        // The stream is closed only after the reader has been joined, so `read()` never works on a
        // closed `FILE`.
        if (input_)
            ::fclose(input_);
    }

    bool established() const { return established_; }

    // The first stamp of `path` at or after `since`; negative when none came.
    double firstStamp(const QString &path, double since) const
    {
        // Stamps for each path are appended in arrival order. A path changed more than once, like
        // a reused file, keeps older stamps, so `since` skips those and the first later one is
        // returned.
        std::lock_guard lock(mutex_);
        const auto found = stamps_.constFind(path);
        if (found == stamps_.constEnd())
            return -1;
        for (double stamp : *found)
            if (stamp >= since)
                return stamp;
        return -1;
    }

    // The last stamp of all.
    double lastStamp() const
    {
        std::lock_guard lock(mutex_);
        return last_;
    }

    int overflows() const
    {
        std::lock_guard lock(mutex_);
        return overflows_;
    }

private:
    void read()
    {
        // `getline` grows `line` as needed and returns -1 at end of file, which ends the loop.
        char *line = nullptr;
        size_t capacity = 0;
        ssize_t length;
        while ((length = ::getline(&line, &capacity, input_)) > 0) {
            // The stamp is taken before decoding and locking, so the time is as close as possible
            // to when the line arrived.
            const double stamp = now();
            // `chopped(1)` drops the trailing newline. With `--format %w%f` the rest is the full
            // path, built from the same root string that `documentPath` uses.
            const QString text = QFile::decodeName(QByteArray(line, length).chopped(1));
            std::lock_guard lock(mutex_);
            if (text.startsWith(QLatin1String("Watches established"))) {
                established_ = true;
                ready_.notify_all();
            } else if (text.contains(QLatin1String("overflow"), Qt::CaseInsensitive)) {
                ++overflows_;
            } else {
                // Only path lines count as deliveries, and `last_` follows the latest of them.
                stamps_[text].append(stamp);
                last_ = stamp;
            }
        }
        ::free(line);
        std::lock_guard lock(mutex_);
        ended_ = true;
        ready_.notify_all();
    }

    pid_t pid_ = -1;
    FILE *input_ = nullptr;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    bool established_ = false;
    bool ended_ = false;
    QHash<QString, QList<double>> stamps_;
    double last_ = 0;
    int overflows_ = 0;
};

// What the side bar does with a change: one "FolderWasChange" on the folder's syncer.
class SyncOnChange : public FSEventListenerDelegate {
public:
    explicit SyncOnChange(std::shared_ptr<DBIndexFolder> folder)
        : folder_(std::move(folder))
    {
    }
    // Every change the listener reports becomes one sync action on the folder, carrying the
    // changed path.
    void directoryWasChange(const QString &path) override
    {
        QWIndexFolderManager::IndexFolderManager().syncIndexFolder(folder_,
            {{QStringLiteral("ActionType"), QStringLiteral("FolderWasChange")}, {QStringLiteral("Folder"), path}});
    }

private:
    std::shared_ptr<DBIndexFolder> folder_;
};

// Stamps every finished sync action; the checks run after each.
struct FinishedActions {
    // `count` rises and `last` is set to `now()` on each `IndexFolderSyncFinished` notification,
    // through the observer set up in `main`.
    int count = 0;
    double last = 0;
};

// Runs the main loop until `done` holds after a finished action; the stamp
// of that action, or negative on time-out.
double stampWhen(FinishedActions &finished, const std::function<bool()> &done, double timeoutMs = 600000)
{
    const double start = now();
    int checked = finished.count;
    // If `done` already holds, the current time is returned. After that, `done` is re-tested only
    // when a new action has finished, and the result is that action's stamp, not the time of the
    // check.
    if (done())
        return now();
    while (now() - start < timeoutMs) {
        // Each pass spends at most 5 ms on Qt events, then runs the main dispatch queue, where
        // sync work and notifications can arrive.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        platform::dispatch::drainMainQueue();
        if (finished.count != checked) {
            checked = finished.count;
            if (done())
                return finished.last;
        }
        QThread::usleep(200);
    }
    return -1;
}

// Whether the library holds a live document at `path` (of `size` bytes when given).
bool libraryHolds(const QString &path, qint64 size = -1)
{
    bool found = false;
    // The query asks for at most one live record with this exact path. With `size` at -1 any such
    // record counts; otherwise the record's metadata file size must equal `size`.
    QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
        const auto documents = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"),
            Predicate::parse(QStringLiteral("path == %@ && isTrash == NO"), {path}), std::nullopt, 1, &context);
        if (documents.empty())
            return;
        auto *document = dynamic_cast<DBFileInfo *>(documents.front().get());
        found = size < 0 || (document && document->metadata() && document->metadata()->fileSize() == size);
    });
    return found;
}

// Live library paths, each as often as the library holds it.
QStringList livePaths()
{
    // Duplicates are kept on purpose, so that the burst check can count doubled records as the
    // list's length minus the number of distinct paths.
    QStringList paths;
    QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
        for (const ManagedObjectPtr &object :
            DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"),
                Predicate::parse(QStringLiteral("isTrash == NO")), std::nullopt, &context))
            paths.append(static_cast<DBFileInfo *>(object.get())->path());
    });
    return paths;
}

struct Sample {
    double delivery = 0; // change to kernel delivery
    double total = 0; // change to stored record
};

// This picks the nearest rank with rounding. With 30 values, 0.95 gives 0.95×29+0.5 = 28.05, which
// is index 28, and 0.5 gives 15.0, which is index 15. An empty list reports 0.
double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

void report(const char *kind, const std::vector<Sample> &samples, int missed)
{
    std::vector<double> totals;
    std::vector<double> deliveries;
    std::vector<double> ours;
    for (const Sample &sample : samples) {
        totals.push_back(sample.total);
        // A sample with no kernel stamp (delivery -1) adds to the totals only. Missed changes do
        // not appear in `samples` at all and are reported through `missed`.
        if (sample.delivery >= 0) {
            deliveries.push_back(sample.delivery);
            ours.push_back(sample.total - sample.delivery);
        }
    }
    std::printf("%-10s n=%zu missed=%d  change->library p50 %6.1f p95 %6.1f max %6.1f ms | kernel delivery p95 "
                "%5.1f ms | ours p50 %6.1f p95 %6.1f ms\n",
        kind, samples.size(), missed, percentile(totals, 0.5), percentile(totals, 0.95),
        totals.empty() ? 0 : *std::max_element(totals.begin(), totals.end()), percentile(deliveries, 0.95),
        percentile(ours, 0.5), percentile(ours, 0.95));
    // The totals are sorted from largest down and cut to three, to print the slowest samples.
    std::sort(totals.begin(), totals.end(), std::greater<>());
    totals.resize(std::min<size_t>(totals.size(), 3));
    std::printf("%-10s slowest:", "");
    for (double total : totals)
        std::printf(" %.1f", total);
    std::printf(" ms\n");
    std::fflush(stdout);
}

// One change on disk, measured until the library shows it.
struct Change {
    // This path is looked up in `KernelStamps`. For a rename it is the new name, from
    // inotifywait's `moved_to` event.
    QString stampedPath; // the path inotifywait names
    std::function<void()> make;
    std::function<bool()> stored;
};

void measure(const char *kind, const std::vector<Change> &changes, FinishedActions &finished, KernelStamps &kernel)
{
    std::vector<Sample> samples;
    int missed = 0;
    for (const Change &change : changes) {
        // Let the previous change's pass end, so that each change starts a pass of its own.
        stampWhen(
            finished, [] { return false; }, 400);
        const double start = now();
        change.make();
        // A change that is not stored within 60 s counts as missed and leaves no sample.
        const double stored = stampWhen(finished, change.stored, 60000);
        if (stored < 0) {
            ++missed;
            continue;
        }
        const double delivered = kernel.firstStamp(change.stampedPath, start);
        // Both times are measured from just before the change was made, so `total - delivery` is
        // the time spent after the kernel delivered the change.
        samples.push_back({delivered < 0 ? -1 : delivered - start, stored - start});
    }
    report(kind, samples, missed);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir scratch;
    useBenchHome(scratch.path());
    QCoreApplication app(argc, argv);
    // `toInt` gives 0 for text after `=` that is not a number, so a malformed flag sets that
    // setting to 0.
    for (const QString &argument : app.arguments()) {
        const int value = argument.section(QLatin1Char('='), 1).toInt();
        if (argument.startsWith(QStringLiteral("--folders=")))
            gFolders = value;
        else if (argument.startsWith(QStringLiteral("--files=")))
            gFilesPerFolder = value;
        else if (argument.startsWith(QStringLiteral("--samples=")))
            gSamples = value;
        else if (argument.startsWith(QStringLiteral("--burst=")))
            gBurst = value;
    }
    // The clock starts here, before the library and tree are made, and every stamp below is
    // relative to it.
    gClock.start();

    const QString library = scratch.path() + QStringLiteral("/Library");
    SupportSettings::setLibraryPath(library);
    QWLibraryFileManager::initApplicationFolder(library);
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error)) {
        std::fprintf(stderr, "cannot open the library: %s\n", qPrintable(error));
        return 1;
    }
    const QString root = scratch.path() + QStringLiteral("/Watched");
    makeTree(root);
    const int documents = gFolders * gFilesPerFolder;

    std::shared_ptr<DBIndexFolder> folder;
    QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
        // The index folder record is created within a lookup context and points at the watched
        // root.
        folder = recordCast<DBIndexFolder>(context.insertNewObjectForEntityForName(QStringLiteral("DBIndexFolder")));
        folder->setPath(root);
        folder->setType(QStringLiteral("Folder"));
    });
    FinishedActions finished;
    platform::NotificationCenter::defaultCenter().addObserver(
        &finished, IndexFolderSyncFinished, [&](const platform::Notification &) {
            ++finished.count;
            finished.last = now();
        });

    // The first sync of the whole tree.
    double start = now();
    QWIndexFolderManager::IndexFolderManager().syncIndexFolder(
        folder, {{QStringLiteral("ActionType"), QStringLiteral("TopLevel")}});
    // The first finished sync action is taken as the end of the full-tree sync. `livePaths` then
    // shows how many documents it brought in.
    const double firstSync = stampWhen(finished, [&] { return finished.count > 0; });
    const int firstCount = int(livePaths().size());
    std::printf("first sync: %d of %d documents in %d folders, %.1f s\n", firstCount, documents, gFolders,
        (firstSync - start) / 1000);
    std::fflush(stdout);

    FSEventsListener &listener = FSEventsListener::instance();
    // The listener is registered and its watches are awaited before inotifywait starts, so both
    // watch the tree before any change is made.
    listener.addListener(std::make_shared<SyncOnChange>(folder), root);
    listener.reloadWatchPaths({root});
    listener.waitForWatches(std::chrono::minutes(5));
    KernelStamps kernel(root);
    if (!kernel.established())
        std::printf("inotifywait did not start; no kernel stamps\n");

    std::vector<Change> creations, edits, renames, removals;
    for (int i = 0; i < gSamples; ++i) {
        // 7919 is a prime that does not divide 2,000, so samples i < `gFolders` land in distinct
        // folders. For example, i = 1 gives folder 1919 and i = 2 gives folder 1838. Each sample
        // therefore still finds its own `note2.txt` and `note3.txt`.
        const int where = (i * 7919) % gFolders;
        const QString created = documentPath(root, where, QStringLiteral("new%1.txt").arg(i));
        creations.push_back(
            {created, [created] { writeFile(created, "A new note.\n"); }, [created] { return libraryHolds(created); }});
        const QString edited = documentPath(root, where, QStringLiteral("note1.txt"));
        // The edited content is (i+2) copies of a 36-byte line, such as 72 bytes for i = 0. That
        // size always differs from the original 8 bytes, which lets `libraryHolds` tell the edit
        // apart.
        const QByteArray content = QByteArray("An edited note, longer than before.\n").repeated(i + 2);
        edits.push_back({edited, [edited, content] { writeFile(edited, content); },
            [edited, size = content.size()] { return libraryHolds(edited, size); }});
        const QString from = documentPath(root, where, QStringLiteral("note2.txt"));
        const QString to = documentPath(root, where, QStringLiteral("renamed%1.txt").arg(i));
        // A rename is stored only once the new path is live and the old path is gone.
        renames.push_back({to, [from, to] { QFile::rename(from, to); },
            [from, to] { return libraryHolds(to) && !libraryHolds(from); }});
        const QString removed = documentPath(root, where, QStringLiteral("note3.txt"));
        removals.push_back(
            {removed, [removed] { QFile::remove(removed); }, [removed] { return !libraryHolds(removed); }});
    }
    measure("creation", creations, finished, kernel);
    measure("edit", edits, finished, kernel);
    measure("rename", renames, finished, kernel);
    measure("deletion", removals, finished, kernel);

    // The burst: a quarter each of creations, edits, renames and deletions,
    // spread over the folders, made as fast as the disk takes them.
    stampWhen(
        finished, [] { return false; }, 2000);
    // The expected set starts from the library rather than from the disk. It matches the disk only
    // if every earlier change was reconciled.
    QSet<QString> expected;
    for (const QString &path : livePaths())
        expected.insert(path);
    const int quarter = gBurst / 4;
    start = now();
    for (int i = 0; i < quarter; ++i) {
        // Example with 2,000 folders and a burst of 10,000: the quarter is 2,500. For i below
        // 2,000 the slot is 10, using notes 10 to 12. For i from 2,000 to 2,499 the same folders
        // repeat (31 shares no factor with 2,000), so the slot moves to 14, using notes 14 to 16.
        // Slots from 10 upward keep clear of `note1` to `note3`, which the samples used.
        const int where = (i * 31) % gFolders;
        const int slot = 10 + (i / gFolders) * 4;
        const QString created = documentPath(root, where, QStringLiteral("burst%1.txt").arg(i));
        writeFile(created, "A burst note.\n");
        expected.insert(created);
        writeFile(documentPath(root, where, QStringLiteral("note%1.txt").arg(slot)), "Edited in the burst.\n");
        const QString from = documentPath(root, where, QStringLiteral("note%1.txt").arg(slot + 1));
        const QString to = documentPath(root, where, QStringLiteral("moved%1.txt").arg(i));
        // `expected` changes only when the rename or removal succeeded on disk, for example when
        // `gFilesPerFolder` is too small for the slot's files to exist.
        if (QFile::rename(from, to)) {
            expected.remove(from);
            expected.insert(to);
        }
        const QString removed = documentPath(root, where, QStringLiteral("note%1.txt").arg(slot + 2));
        if (QFile::remove(removed))
            expected.remove(removed);
    }
    const double written = now();
    int lost = 0, doubled = 0, extra = 0;
    auto liveCount = [] {
        return DataBaseEngine::dataBaseEngine()
            .countByObject(QStringLiteral("DBFileInfo"), Predicate::parse(QStringLiteral("isTrash == NO")))
            .value;
    };
    // This waits for the first finished action after which the library holds exactly the expected
    // set. The default ten-minute time-out applies.
    const double reconciled = stampWhen(finished, [&] {
        // Counting is cheap; the paths are compared once the count is right.
        if (liveCount() != quint64(expected.size()))
            return false;
        const QStringList live = livePaths();
        const QSet<QString> liveSet(live.begin(), live.end());
        if (liveSet != expected)
            return false;
        // Reached only when the distinct paths equal the expected set, so any extra length in the
        // list means paths stored more than once.
        doubled = int(live.size() - liveSet.size());
        return true;
    });
    // On time-out, the last state is compared in full: expected paths with no record are lost,
    // records with no expected path are extra.
    if (reconciled < 0) {
        const QStringList live = livePaths();
        const QSet<QString> liveSet(live.begin(), live.end());
        lost = int((expected - liveSet).size());
        extra = int((liveSet - expected).size());
        doubled = int(live.size() - liveSet.size());
    }
    std::printf("burst of %d changes: written in %.1f ms, last kernel delivery at %.1f ms, library reconciled at "
                "%.1f ms (%s); lost %d, extra %d, doubled %d; inotifywait overflows %d\n",
        quarter * 4, written - start, kernel.lastStamp() - start, reconciled - start,
        reconciled < 0 ? "NOT reconciled" : "matches the disk", lost, extra, doubled, kernel.overflows());

    // The listener goes first, so no new change can start a sync while the manager, observer,
    // queue and engines are torn down in turn.
    FSEventsListener::destroy();
    QWIndexFolderManager::destroy();
    platform::NotificationCenter::defaultCenter().removeObserver(&finished);
    platform::dispatch::drainMainQueue();
    QWIndexFolderDBEngine::resetForTesting();
    DataBaseEngine::resetForTesting();
    return 0;
}
