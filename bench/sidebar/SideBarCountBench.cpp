// The badge counts of both side bars over 100,000 documents spread over
// kinds and authors, 500 folders and collections, 2,000 tags and 20 watched
// folders with sub-folders: the counters in the background against the same
// counts as plain SQL GROUP BY statements in the same run, the longest stall
// of a 10 ms main-thread timer while counts run and a small main-context save
// comes every 100 ms, a mid-count cancel's latency, and the resident memory
// the counts add.
#include "common/BenchHome.h"
#include "common/BenchMemory.h"
#include "common/BenchTiming.h"

#include "database/DataBaseEngine.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarCountCoordinator.h"
#include "sidebar/SideBarSettings.h"
#include "support/SupportSettings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace platform::objectstore;

namespace {

// CPU time of the calling thread, which the machine's other work does not inflate.
double threadCpuMilliseconds()
{
    // Reads the calling thread's CPU clock and folds seconds and nanoseconds into milliseconds;
    // for example, 2 s and 500,000 ns give 2000.0 + 0.5 = 2000.5 ms.
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

constexpr int kDocuments = 100000;
constexpr int kNodes = 500;
constexpr int kTags = 2000;
constexpr int kAuthors = 800;
// Together with kSubFoldersEach this gives 20 + 20 × 6 = 140 entries in Library::paths.
constexpr int kWatchedFolders = 20;
constexpr int kSubFoldersEach = 6;

// The records the side bars would show, as identifiers and paths.
struct Library {
    // Identifiers are wrapped in QVariant so that settingFor can hand these lists straight to the
    // count setting.
    QVariantList nodes;
    QVariantList tags;
    // Each watched folder is followed by its own six sub-folders, and ShownSideBars relies on that
    // order.
    QStringList paths;
};

ObjectID idOf(const ManagedObjectPtr &record)
{
    return record->objectID();
}

Library generate(ManagedObjectContext &context)
{
    static const char *const kinds[] = {"pdf", "docx", "jpg", "png", "txt", "epub", "xlsx", "pages"};
    // A fixed seed makes every run build the same library, so the counters and the SQL statements
    // see identical data from run to run.
    QRandomGenerator random(7);
    Library library;
    std::vector<ManagedObjectPtr> nodes, tags, authors;
    for (int i = 0; i < kNodes; ++i) {
        auto node = recordCast<DBNode>(context.insertNewObjectForEntityForName(
            i % 10 == 9 ? QStringLiteral("DBSmartFolder") : QStringLiteral("DBNode")));
        // Every tenth node (i = 9, 19, …) is a smart folder, 50 of the 500. The rest alternate
        // between type 1 (i even) and type 2 (i odd).
        node->setType(i % 10 == 9 ? DBNode::SmartFolder : 1 + i % 2);
        node->setTitle(QStringLiteral("Folder %1").arg(i));
        nodes.push_back(node);
        library.nodes.append(QVariant::fromValue(idOf(node)));
    }
    for (int i = 0; i < kTags; ++i) {
        auto tag = recordCast<DBTag>(context.insertNewObjectForEntityForName(QStringLiteral("DBTag")));
        tag->setValueForKey(QStringLiteral("tag %1").arg(i), QStringLiteral("name"));
        tags.push_back(tag);
        library.tags.append(QVariant::fromValue(idOf(tag)));
    }
    for (int i = 0; i < kAuthors; ++i) {
        auto author = context.insertNewObjectForEntityForName(QStringLiteral("DBAuthor"));
        author->setValueForKey(QStringLiteral("Author %1").arg(i), QStringLiteral("name"));
        authors.push_back(author);
    }
    for (int f = 0; f < kWatchedFolders; ++f) {
        const QString folder = QStringLiteral("/home/user/Watched %1").arg(f);
        library.paths.append(folder);
        for (int s = 0; s < kSubFoldersEach; ++s)
            library.paths.append(folder + QStringLiteral("/Sub %1").arg(s));
    }
    // Folders, tags and authors are written before any document, so the periodic reset further
    // down can fetch them back by identifier from the store.
    if (!context.save())
        qFatal("cannot save the folders and tags");
    for (int i = 0; i < kDocuments; ++i) {
        auto file = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
        file->setPathExtension(QString::fromLatin1(kinds[random.bounded(8)]));
        file->setTitle(QStringLiteral("Document %1").arg(i));
        // About 1 in 20 documents is trashed, and a quarter of those are also flagged for
        // deletion: roughly 5,000 and 1,250 out of 100,000.
        const bool trash = random.bounded(20) == 0;
        file->setIsTrash(trash);
        file->setIsNeedDelete(trash && random.bounded(4) == 0);
        // About 70% of documents join a collection. The others are what the statement testing
        // r_node IS NULL counts.
        if (random.bounded(10) < 7)
            file->setNode(recordCast<DBNode>(nodes[random.bounded(kNodes)]).get());
        // Gives 0 to 3 tags drawn with replacement, so one document may be offered the same tag
        // twice.
        for (int t = random.bounded(4); t > 0; --t)
            file->addTagsObject(recordCast<DBTag>(tags[random.bounded(kTags)]).get());
        file->addObject(QStringLiteral("authors"), authors[random.bounded(kAuthors)].get());
        // About 30% of documents get index-folder metadata whose folderID comes from one of the
        // 140 watched paths.
        if (random.bounded(10) < 3) {
            auto metadata = context.insertNewObjectForEntityForName(QStringLiteral("DBIndexFolderMetadata"));
            metadata->setValueForKey(
                DataBaseEngine::folderIDForFolder(library.paths[random.bounded(library.paths.size())]),
                QStringLiteral("folderID"));
            metadata->setObjectForKey(file.get(), QStringLiteral("fileInfo"));
        }
        // Saves after every 5,000 documents (i = 4999, 9999, … 99999), so the last batch is saved
        // too. After the reset, the held node, tag and author pointers are dropped and fetched
        // again, since later documents keep linking to them.
        if (i % 5000 == 4999) {
            if (!context.save())
                qFatal("cannot save the documents");
            context.reset();
            nodes.clear();
            tags.clear();
            authors.clear();
            for (const QVariant &id : std::as_const(library.nodes))
                nodes.push_back(context.objectWithID(id.value<ObjectID>()));
            for (const QVariant &id : std::as_const(library.tags))
                tags.push_back(context.objectWithID(id.value<ObjectID>()));
            for (auto &author :
                context.executeFetchRequest(FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBAuthor")))
                    .objects)
                authors.push_back(author);
        }
    }
    return library;
}

ItemCountSetting settingFor(const Library &library)
{
    // Builds one entry per side-bar kind: collections, tags and index folders, with the paths
    // turned from a QStringList into a QVariantList.
    return {{ItemCountKey::collectionObj, library.nodes}, {ItemCountKey::tagObj, library.tags},
        {ItemCountKey::indexObj, QVariantList(library.paths.begin(), library.paths.end())}};
}

// Runs the main loop until the counter has delivered; the result size.
qsizetype countInBackground(const std::shared_ptr<SideBarCounter> &counter)
{
    bool delivered = false;
    qsizetype keys = 0;
    // A zero wait makes the count start at once, so the timing covers only the counting itself.
    counter->setWaitBeforeCounting(std::chrono::milliseconds(0));
    counter->refreshWithBlock([&](const ItemCountResult &result, SideBarCounter *) {
        // Records the number of entries in the tag map, which main prints as the number of tag
        // badges.
        keys = result.value(ItemCountKey::tagObj).toMap().size();
        delivered = true;
    });
    // Waits at most 5 ms per turn of the event loop, so the `delivered` flag set by the callback
    // is checked often.
    while (!delivered)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return keys;
}

// The same counts straight from the store file: one statement a kind.
void countWithSql(const QString &storePath)
{
    // There is one statement per badge kind: live documents, trash not flagged for deletion,
    // documents outside any collection, per collection, untagged, per tag, and per watched folder.
    // Rows are stepped through and discarded, so only the query work is timed.
    static const char *const statements[] = {
        "SELECT count(*) FROM t_DBFileInfo WHERE a_isTrash = 0",
        "SELECT count(*) FROM t_DBFileInfo WHERE a_isTrash = 1 AND a_isNeedDelete = 0",
        "SELECT count(*) FROM t_DBFileInfo WHERE a_isTrash = 0 AND r_node IS NULL",
        "SELECT r_node, count(*) FROM t_DBFileInfo WHERE a_isTrash = 0 GROUP BY r_node",
        "SELECT count(*) FROM t_DBFileInfo f WHERE a_isTrash = 0 AND NOT EXISTS "
        "(SELECT 1 FROM j_DBFileInfo_tags j WHERE j.src = f.pk)",
        "SELECT j.dst, count(*) FROM t_DBFileInfo f JOIN j_DBFileInfo_tags j ON j.src = f.pk "
        "WHERE f.a_isTrash = 0 GROUP BY j.dst",
        "SELECT m.a_folderID, count(*) FROM t_DBIndexFolderMetadata m JOIN t_DBFileInfo f ON f.pk = m.r_fileInfo "
        "WHERE f.a_isTrash = 0 GROUP BY m.a_folderID",
    };
    sqlite3 *db = nullptr;
    sqlite3_open_v2(storePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // Applies the store's own connection settings, so the plain SQL runs under the same conditions
    // as the counters.
    sqlite3_exec(db, PersistentStore::kConnectionSettings, nullptr, nullptr, nullptr);
    for (const char *sql : statements) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            qFatal("%s: %s", sql, sqlite3_errmsg(db));
        while (sqlite3_step(statement) == SQLITE_ROW) { }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}

// Side bars over the library, as the window shows them.
class ShownSideBars : public SideBarCountDelegate {
public:
    explicit ShownSideBars(const Library &library)
    {
        // Records are taken from the engine's main context, as the window's nodes would be.
        ManagedObjectContext &main = *DataBaseEngine::dataBaseEngine().context();
        for (const QVariant &id : library.nodes)
            collections->addChild(
                QWNode::createWithDBNode(recordCast<DBNode>(main.objectWithID(id.value<ObjectID>()))));
        for (const QVariant &id : library.tags) {
            auto tag = QWNode::create(QString(), QWNodeTypeTag);
            tag->setData(main.objectWithID(id.value<ObjectID>()));
            tagsRoot->addChild(tag);
        }
        QWNodePtr folder;
        for (const QString &path : library.paths) {
            auto node = QWNode::createWithSubIndexFolder(path);
            // A path without "/Sub " starts a new top-level watched folder. Each sub-folder path
            // that follows is attached to the most recent one, which depends on the order generate
            // writes them in.
            if (!path.contains(QStringLiteral("/Sub "))) {
                indexFolders->addChild(node);
                folder = node;
            } else {
                folder->addChild(node);
            }
        }
    }
    SideBarCountNodes sideBarCountNodes() override
    {
        // Stamps thread CPU time when a delivery starts by asking for the nodes.
        // reloadSecondSideBar subtracts it to get that delivery's CPU cost.
        cpuWhenNodesAsked = threadCpuMilliseconds();
        // The four null slots are node kinds these side bars leave out of the count.
        return {documents.get(), trash.get(), indexFolders.get(), nullptr, nullptr, collections.get(), tagsRoot.get(),
            nullptr, nullptr};
    }
    void reloadLibrarySideBar() override { ++deliveries; }
    // The end of a delivery, which asked for the nodes first.
    void reloadSecondSideBar() override
    {
        // For example, nodes asked at 1200.0 ms of thread CPU and the second reload at 1203.5 ms
        // give a 3.5 ms delivery.
        longestDelivery = std::max(longestDelivery, threadCpuMilliseconds() - cpuWhenNodesAsked);
    }

    QWNodePtr documents = QWNode::create(QStringLiteral("Documents"), QWNodeTypeDocuments);
    QWNodePtr trash = QWNode::create(QStringLiteral("Trash"), QWNodeTypeTrash);
    QWNodePtr indexFolders = QWNode::create(QStringLiteral("INDEX FOLDER"), QWNodeTypeRoot);
    QWNodePtr collections = QWNode::create(QStringLiteral("COLLECTIONS"), QWNodeTypeRoot);
    QWNodePtr tagsRoot = QWNode::create(QStringLiteral("TAGS"), QWNodeTypeRoot);
    int deliveries = 0;
    double longestDelivery = 0;
    double cpuWhenNodesAsked = 0;
};

// What the main thread spent in the side bars' counting, apart from what the
// machine's other work cost it.
struct MainThreadCost {
    double longestStall = 0; // beyond the 10 ms timer interval
    // Main-thread CPU time of a notice handled (the main context saved, a
    // counter started) and of a delivery.
    double longestNotice = 0;
    double longestDelivery = 0;
    // Counts calls of reloadLibrarySideBar, one per applied delivery.
    int deliveries = 0;
};

// A 10 ms timer on the main thread while every 100 ms a document is added
// in the main context and a full recount is asked for; the longest gap
// between ticks beyond their interval.
MainThreadCost longestStall(const Library &library, int seconds, bool counting)
{
    // Fresh side bars and a fresh coordinator on each call keep the idle and counting runs from
    // sharing deliveries or counters.
    ShownSideBars bars(library);
    SideBarCountCoordinator coordinator(bars);
    MainThreadCost cost;
    double &longest = cost.longestStall;
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Subtracts the 10 ms interval from the gap; for example, a tick 14.2 ms after the last
        // records 4.2 ms. Early ticks come out negative and never beat the starting 0.
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6 - 10.0);
        sinceTick.start();
    });
    QTimer change;
    int added = 0;
    QObject::connect(&change, &QTimer::timeout, [&] {
        ManagedObjectContext &main = *DataBaseEngine::dataBaseEngine().context();
        recordCast<DBFileInfo>(main.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")))
            ->setTitle(QStringLiteral("Added %1").arg(++added));
        // Without counting, the change is saved directly. With counting, no save happens here; the
        // coordinator's notice is called instead and its whole handling is timed in main-thread
        // CPU.
        if (!counting) {
            main.save();
            return;
        }
        const double before = threadCpuMilliseconds();
        coordinator.onRefreshItemCountNotification(QStringLiteral("All"));
        cost.longestNotice = std::max(cost.longestNotice, threadCpuMilliseconds() - before);
    });
    sinceTick.start();
    tick.start(10);
    change.start(100);
    QElapsedTimer run;
    run.start();
    while (run.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    change.stop();
    // After the changes stop, the loop keeps turning until every running counter is done. This way
    // late deliveries and their stalls still count toward the result.
    while (coordinator.runningCounters() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    tick.stop();
    cost.deliveries = bars.deliveries;
    cost.longestDelivery = bars.longestDelivery;
    return cost;
}

// The time from a cancel to the delivery, the cancel given `after` into a count.
double cancelLatency(const Library &library, int after)
{
    // The counter is driven directly, without a coordinator, so only the cancel path is measured.
    auto counter = std::make_shared<RefreshItemCountObject>(settingFor(library));
    counter->setWaitBeforeCounting(std::chrono::milliseconds(0));
    bool delivered = false;
    QElapsedTimer sinceCancel;
    double latency = 0;
    counter->refreshWithBlock([&](const ItemCountResult &, SideBarCounter *) {
        latency = double(sinceCancel.nsecsElapsed()) / 1e6;
        delivered = true;
    });
    // Sleeping blocks the main thread for `after` ms while the count proceeds. The clock starts
    // only at the cancel, so the sleep is not part of the latency.
    QThread::msleep(after);
    sinceCancel.start();
    counter->setIsCancel(true);
    while (!delivered)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return latency;
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform is chosen unless the caller set one, so the widgets need no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    useBenchHome(home.path());
    QApplication app(argc, argv);
    const QString libraryFolder = home.path() + QStringLiteral("/Library");
    QDir().mkpath(libraryFolder);
    SupportSettings::setLibraryPath(libraryFolder);
    SideBarSettings::setShowSideBarItemCount(true);
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        qFatal("cannot open the library: %s", qPrintable(error));
    // A private-queue context on the engine's coordinator builds the library. Inside generate,
    // every record is made within performAndWait on that context's queue.
    const auto writer
        = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, DataBaseEngine::dataBaseEngine().coordinator());
    Library library;
    const double generated = millisecondsOf([&] { writer->performAndWait([&] { library = generate(*writer); }); });
    std::printf("%d documents, %d folders and collections, %d tags, %lld watched paths: made in %.0f ms\n", kDocuments,
        kNodes, kTags, qlonglong(library.paths.size()), generated);

    // The first count is that of a start: over a library just opened, whose
    // purge of the records flagged for deletion, queued on the main queue,
    // has run. Left queued, the purge ran on the main thread during the
    // first count and its reads were taken for the count's.
    platform::dispatch::drainMainQueue();
    DataBaseEngine::closeSharedEngine();
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        qFatal("cannot open the library again: %s", qPrintable(error));
    platform::dispatch::drainMainQueue();
    const qint64 residentBefore = residentKilobytes();
    const ItemCountSetting setting = settingFor(library);
    qsizetype tagKeys = 0;
    // The first count is timed once, and resident memory is read before and after it. Later counts
    // use bestMillisecondsOf.
    const double first = millisecondsOf([&] { countInBackground(std::make_shared<RefreshItemCountObject>(setting)); });
    const qint64 residentAfterFirst = residentKilobytes();
    const double counters
        = bestMillisecondsOf([&] { tagKeys = countInBackground(std::make_shared<RefreshItemCountObject>(setting)); });
    // The SQL comparison opens the store file directly at this path inside the library folder.
    const QString storePath = libraryFolder + QStringLiteral("/library.db");
    const double sql = bestMillisecondsOf([&] { countWithSql(storePath); });
    // The ratio is guarded against a zero SQL time, so printing never divides by zero.
    std::printf("full count (%lld tag badges): counters %.1f ms, plain SQL GROUP BY %.1f ms, ratio %.2f\n",
        qlonglong(tagKeys), counters, sql, sql > 0 ? counters / sql : 0.0);

    // The run without counts comes first as a baseline for the stall that counting adds.
    const MainThreadCost idle = longestStall(library, 5, false);
    const MainThreadCost busy = longestStall(library, 5, true);
    std::printf("longest main-thread stall over 5 s of saves every 100 ms: %.1f ms without counts, %.1f ms with a "
                "full recount asked each time (%d applied); main-thread CPU of the longest notice %.1f ms, of the "
                "longest delivery %.1f ms\n",
        idle.longestStall, busy.longestStall, busy.deliveries, busy.longestNotice, busy.longestDelivery);
    // Cancels at 5, 20 and 60 ms catch the count at different stages.
    for (int after : {5, 20, 60})
        std::printf("cancel %d ms into a count: delivered after %.1f ms\n", after, cancelLatency(library, after));
    std::printf("first full count %.1f ms; resident growth: %.1f MB over the first count, %.1f MB over all runs after "
                "it (peak %.1f MB)\n",
        first, double(residentAfterFirst - residentBefore) / 1024.0,
        double(residentKilobytes() - residentAfterFirst) / 1024.0, double(peakResidentKilobytes()) / 1024.0);
    // Work left on the main queue is run before returning.
    platform::dispatch::drainMainQueue();
    return 0;
}
