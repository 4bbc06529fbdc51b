// The object store against the same work done with plain SQLite prepared
// statements, over a library of 100,000 documents, each with a metadata
// record and 3 of 2,000 tags, in 500 folders. Prints each case's time and
// the ratio of the object store to the direct form.
//
// Each side's insert runs in a process of its own, in a new file, a few
// times in alternating order: run one after the other in one process, the
// second would find the heap already grown and the page cache warm.

#include "common/BenchMemory.h"
#include "common/BenchTiming.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <vector>

using namespace platform::objectstore;

namespace {

constexpr int documentCount = 100000;
constexpr int tagCount = 2000;
// 500 is a multiple of 10, so a folder's documents are either all trashed or all live. Folder 0
// holds documents 0, 500, 1000 and so on, each with i % 10 == 0; folder 1 holds 200 live ones. The
// 90,000 live documents therefore sit in 450 folders, and the grouped count by node should give
// 450 groups.
constexpr int folderCount = 500;
// 100,000 documents with three tags each make 300,000 links. 270,000 of them come from live
// documents, and that is the total the grouping by tags must reach.
constexpr int tagsPerDocument = 3;
constexpr int pendingInserts = 1000;
// With three runs, the object store goes first in runs 0 and 2 and the direct side goes first in
// run 1.
constexpr int insertRuns = 3;
// Counts are what the side bars run most; everything else may cost more.
constexpr double countGoal = 1.3;
constexpr double otherGoal = 1.5;

// Both files get their schema from this model. The direct SQL's t_, a_, r_ and j_ table and column
// names must match what the store makes of it, or the direct statements find no such table or
// column.
std::shared_ptr<Model> benchModel()
{
    auto model = std::make_shared<Model>(QStringLiteral("BenchLibrary"), 1);
    auto text = [](const char *name) { return AttributeDescription {QString::fromUtf8(name), AttributeType::String}; };
    auto flag = [](const char *name) { return AttributeDescription {QString::fromUtf8(name), AttributeType::Boolean}; };
    auto number = [](const char *name, AttributeType type) {
        return AttributeDescription {QString::fromUtf8(name), type};
    };
    // Across the entities, the last boolean of a relationship is true for files, tags and
    // fileInfos and false for node, metadata and fileInfo. The direct SQL reaches node and
    // metadata as r_ columns and reaches tags through the j_DBFileInfo_tags table.
    model->addEntity({QStringLiteral("DBNode"), {},
        {text("title"), number("nodeID", AttributeType::Integer64), number("type", AttributeType::Integer32),
            number("sortID", AttributeType::Integer32), flag("isTrash"), flag("expand")},
        {{QStringLiteral("files"), QStringLiteral("DBFileInfo"), QStringLiteral("node"), true}}});
    model->addEntity({QStringLiteral("DBFileInfo"), {},
        {text("title"), text("path"), text("pathExtension"), text("thumbPath"), text("original"), flag("isShare"),
            flag("isEncrypt"), flag("isRecord"), flag("isLost"), flag("isTrash"), flag("isNeedDelete"),
            flag("isIndex")},
        {{QStringLiteral("node"), QStringLiteral("DBNode"), QStringLiteral("files"), false},
            {QStringLiteral("metadata"), QStringLiteral("DBFileInfoMetadata"), QStringLiteral("fileInfo"), false,
                DeleteRule::Cascade},
            {QStringLiteral("tags"), QStringLiteral("DBTag"), QStringLiteral("fileInfos"), true}},
        {{QStringLiteral("isTrash"), QStringLiteral("node")}, {QStringLiteral("path")}}});
    model->addEntity({QStringLiteral("DBFileInfoMetadata"), {},
        {text("comment"), number("dateCreated", AttributeType::Date), number("dateModified", AttributeType::Date),
            number("dateImported", AttributeType::Date), number("fileSize", AttributeType::Integer64),
            number("rate", AttributeType::Integer32), number("label", AttributeType::Integer32), text("from")},
        {{QStringLiteral("fileInfo"), QStringLiteral("DBFileInfo"), QStringLiteral("metadata"), false}}});
    model->addEntity(
        {QStringLiteral("DBTag"), {}, {text("name"), number("sortID", AttributeType::Integer32), flag("isTrash")},
            {{QStringLiteral("fileInfos"), QStringLiteral("DBFileInfo"), QStringLiteral("tags"), true}}});
    return model;
}

QString documentTitle(int i)
{
    return QStringLiteral("Document %1").arg(i);
}
QString documentPath(int i)
{
    return QStringLiteral("/Documents/Mar 04, 2013/Document %1.pdf").arg(i);
}
// For a given k, the tags of 2,000 consecutive documents are a permutation of all 2,000 tags,
// because 7 shares no factor with 2,000. So each tag gets exactly 150 links. A document's three
// tags differ by 613 and 1226 mod 2000, so they never repeat. Document 300 gets 100, 713 and 1326.
int tagOf(int document, int k)
{
    return (document * 7 + k * 613) % tagCount;
}
const QDateTime baseDate = QDateTime::fromSecsSinceEpoch(1362400000, Qt::UTC);

void report(const char *name, double ours, double direct, double goal)
{
    // OVER is appended when the ratio passes the goal. For example, 150 ms against 100 ms gives a
    // ratio of 1.50, which is over countGoal but within otherGoal.
    std::printf("%-52s object store %9.1f ms   direct SQLite %9.1f ms   ratio %5.2f (goal %.1fx)%s\n", name, ours,
        direct, ours / direct, goal, ours / direct <= goal ? "" : "  OVER");
}

// ------------------------------------------------------------ the object store

// The records the count cases ask about, in insertion order.
struct OurLibrary {
    // The store stays open for every later case. A new context is created on it wherever a case
    // needs one.
    std::shared_ptr<PersistentStore> store;
    std::vector<ObjectID> tags;
    std::vector<ObjectID> folders;
};

// Inserts the library and saves it; the context is returned so that the
// caller decides whether freeing its objects is timed.
std::shared_ptr<ManagedObjectContext> insertThroughObjectStore(std::shared_ptr<PersistentStore> store)
{
    // All inserts go into this one context and are saved together by the single save below,
    // matching the one BEGIN IMMEDIATE transaction of the direct side.
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, std::move(store));
    std::vector<ManagedObjectPtr> folders;
    std::vector<ManagedObjectPtr> tags;
    for (int i = 0; i < folderCount; ++i) {
        ManagedObjectPtr folder = context->insertNewObjectForEntityForName(QStringLiteral("DBNode"));
        folder->setValueForKey(QStringLiteral("Folder %1").arg(i), QStringLiteral("title"));
        folder->setValueForKey(2, QStringLiteral("type"));
        folders.push_back(folder);
    }
    for (int i = 0; i < tagCount; ++i) {
        ManagedObjectPtr tag = context->insertNewObjectForEntityForName(QStringLiteral("DBTag"));
        tag->setValueForKey(QStringLiteral("tag %1").arg(i), QStringLiteral("name"));
        tags.push_back(tag);
    }
    for (int i = 0; i < documentCount; ++i) {
        ManagedObjectPtr document = context->insertNewObjectForEntityForName(QStringLiteral("DBFileInfo"));
        document->setValueForKey(documentTitle(i), QStringLiteral("title"));
        document->setValueForKey(documentPath(i), QStringLiteral("path"));
        document->setValueForKey(QStringLiteral("pdf"), QStringLiteral("pathExtension"));
        document->setValueForKey(i % 10 == 0, QStringLiteral("isTrash"));
        // Folder i % 500 is taken from the vector of inserted folders, matching r_node = i % 500 +
        // 1 on the direct side.
        document->setObjectForKey(folders[size_t(i % folderCount)].get(), QStringLiteral("node"));
        ManagedObjectPtr metadata = context->insertNewObjectForEntityForName(QStringLiteral("DBFileInfoMetadata"));
        // An empty comment is set to mirror the direct insert's literal ''.
        metadata->setValueForKey(QString(), QStringLiteral("comment"));
        metadata->setValueForKey(baseDate.addSecs(i), QStringLiteral("dateImported"));
        metadata->setValueForKey(qint64(1000 + i), QStringLiteral("fileSize"));
        document->setObjectForKey(metadata.get(), QStringLiteral("metadata"));
        // tagOf gives three distinct tags, so the to-many relationship never receives the same tag
        // twice for one document.
        for (int k = 0; k < tagsPerDocument; ++k)
            document->addObject(QStringLiteral("tags"), tags[size_t(tagOf(i, k))].get());
    }
    // A failed save is only printed. The context is still returned, so the timing includes
    // whatever work was done.
    if (!context->save())
        std::fprintf(stderr, "save failed\n");
    return context;
}

// The library an insert run left in `path`, its records found by a fetch.
OurLibrary openLibrary(const QString &path)
{
    OurLibrary library;
    // OpenExisting is used because the last object-store insert run left the file at this path.
    // Only the store field of the open result is kept.
    library.store = PersistentStore::open(benchModel(), path, PersistentStore::OpenMode::OpenExisting).store;
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, library.store);
    // The fetch has no predicate, so every record of the entity is returned. The count cases then
    // run once per tag (2,000) and once per folder (500).
    auto identifiers = [&](const char *entity) {
        std::vector<ObjectID> ids;
        for (const ManagedObjectPtr &object :
            context->executeFetchRequest(FetchRequest::fetchRequestWithEntityName(QString::fromUtf8(entity))).objects)
            ids.push_back(object->objectID());
        return ids;
    };
    library.tags = identifiers("DBTag");
    library.folders = identifiers("DBNode");
    return library;
}

// ------------------------------------------------------------ plain SQLite

struct DirectDocument {
    qint64 pk;
    QString title, path, pathExtension, thumbPath, original;
    bool isShare, isEncrypt, isRecord, isLost, isTrash, isNeedDelete, isIndex;
    qint64 node, metadata;
};

class Direct {
public:
    explicit Direct(const QString &path)
    {
        // The same schema, made by the store, then written directly.
        PersistentStore::open(benchModel(), path, PersistentStore::OpenMode::CreateIfMissing);
        // A second connection is opened on the file whose schema the store just created. The
        // store's own result was dropped above, so from here only this connection writes.
        sqlite3_open(path.toUtf8().constData(), &db_);
        // The store's own connection settings, so that the ratios measure
        // the store's work and not a difference of cache.
        sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db_, PersistentStore::kConnectionSettings, nullptr, nullptr, nullptr);
    }
    ~Direct()
    {
        // Every statement made through prepare is finalized here before the connection closes, so
        // callers never finalize one themselves.
        for (auto *statement : statements_)
            sqlite3_finalize(statement);
        sqlite3_close(db_);
    }

    // The statement is recorded for the destructor. Each call prepares a new statement, even for
    // SQL that was prepared before.
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
        statements_.push_back(statement);
        return statement;
    }

    static void bindText(sqlite3_stmt *s, int i, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes. This is needed because utf8 is a local
        // that is destroyed when bindText returns.
        sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    // The reset lets the same statement be rebound and stepped again for the next row. Bindings
    // survive a reset, and insertAll rebinds every parameter each time anyway.
    static void run(sqlite3_stmt *s)
    {
        sqlite3_step(s);
        sqlite3_reset(s);
    }

    void insertAll()
    {
        // All rows go in one immediate transaction, committed at the end, the direct counterpart
        // of the store's single save.
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt *folder = prepare("INSERT INTO t_DBNode (pk, entity, a_title, a_type, a_isTrash, a_expand) "
                                       "VALUES (?, 'DBNode', ?, 2, 0, 0)");
        for (int i = 0; i < folderCount; ++i) {
            sqlite3_bind_int64(folder, 1, i + 1);
            bindText(folder, 2, QStringLiteral("Folder %1").arg(i));
            run(folder);
        }
        sqlite3_stmt *tag = prepare("INSERT INTO t_DBTag (pk, entity, a_name, a_isTrash) VALUES (?, 'DBTag', ?, 0)");
        for (int i = 0; i < tagCount; ++i) {
            sqlite3_bind_int64(tag, 1, i + 1);
            bindText(tag, 2, QStringLiteral("tag %1").arg(i));
            run(tag);
        }
        sqlite3_stmt *document = prepare("INSERT INTO t_DBFileInfo (pk, entity, a_title, a_path, a_pathExtension, "
                                         "a_isShare, a_isEncrypt, a_isRecord, "
                                         "a_isLost, a_isTrash, a_isNeedDelete, a_isIndex, r_node, r_metadata) "
                                         "VALUES (?, 'DBFileInfo', ?, ?, 'pdf', 0, 0, 0, 0, ?, 0, 0, ?, ?)");
        sqlite3_stmt *metadata = prepare(
            "INSERT INTO t_DBFileInfoMetadata (pk, entity, a_comment, a_dateImported, a_fileSize, r_fileInfo) "
            "VALUES (?, 'DBFileInfoMetadata', '', ?, ?, ?)");
        sqlite3_stmt *link = prepare("INSERT INTO j_DBFileInfo_tags (src, dst) VALUES (?, ?)");
        for (int i = 0; i < documentCount; ++i) {
            sqlite3_bind_int64(document, 1, i + 1);
            bindText(document, 2, documentTitle(i));
            bindText(document, 3, documentPath(i));
            sqlite3_bind_int(document, 4, i % 10 == 0);
            // Folders were inserted with keys 1 to 500, so document i's folder key is i % 500 + 1.
            // For example, document 501 goes to folder key 2.
            sqlite3_bind_int64(document, 5, i % folderCount + 1);
            // The metadata row for document i is given key i + 1 just below, so the document can
            // name it before that row exists.
            sqlite3_bind_int64(document, 6, i + 1);
            run(document);
            sqlite3_bind_int64(metadata, 1, i + 1);
            sqlite3_bind_double(metadata, 2, double(baseDate.addSecs(i).toSecsSinceEpoch() - 978307200));
            sqlite3_bind_int64(metadata, 3, 1000 + i);
            sqlite3_bind_int64(metadata, 4, i + 1);
            run(metadata);
            for (int k = 0; k < tagsPerDocument; ++k) {
                sqlite3_bind_int64(link, 1, i + 1);
                // Tags were inserted with keys 1 to 2,000, so a link stores tagOf + 1.
                sqlite3_bind_int64(link, 2, tagOf(i, k) + 1);
                run(link);
            }
        }
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    }

    std::vector<DirectDocument> fetchLive()
    {
        // This is a new statement on every call, so each timed pass pays for its preparation, as
        // the store pays for its own work on each fetch.
        sqlite3_stmt *s = prepare("SELECT pk, a_title, a_path, a_pathExtension, a_thumbPath, a_original, a_isShare, "
                                  "a_isEncrypt, a_isRecord, a_isLost, a_isTrash, a_isNeedDelete, a_isIndex, r_node, "
                                  "r_metadata FROM t_DBFileInfo WHERE a_isTrash = 0 ORDER BY pk");
        std::vector<DirectDocument> documents;
        // The text is read before the byte count, the order SQLite needs for the count to describe
        // that text. thumbPath and original were never inserted, so their NULL values come back as
        // empty strings.
        auto text = [&](int column) {
            return QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(s, column)), sqlite3_column_bytes(s, column));
        };
        while (sqlite3_step(s) == SQLITE_ROW) {
            DirectDocument d;
            d.pk = sqlite3_column_int64(s, 0);
            d.title = text(1);
            d.path = text(2);
            d.pathExtension = text(3);
            d.thumbPath = text(4);
            d.original = text(5);
            d.isShare = sqlite3_column_int(s, 6);
            d.isEncrypt = sqlite3_column_int(s, 7);
            d.isRecord = sqlite3_column_int(s, 8);
            d.isLost = sqlite3_column_int(s, 9);
            d.isTrash = sqlite3_column_int(s, 10);
            d.isNeedDelete = sqlite3_column_int(s, 11);
            d.isIndex = sqlite3_column_int(s, 12);
            d.node = sqlite3_column_int64(s, 13);
            d.metadata = sqlite3_column_int64(s, 14);
            documents.push_back(std::move(d));
        }
        sqlite3_reset(s);
        return documents;
    }

    // Every row's two integer columns, as a GROUP BY of a count gives them.
    std::vector<std::pair<qint64, qint64>> groups(sqlite3_stmt *s)
    {
        // The reset at the end lets the same prepared GROUP BY run again in each timed pass.
        std::vector<std::pair<qint64, qint64>> rows;
        while (sqlite3_step(s) == SQLITE_ROW)
            rows.emplace_back(sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1));
        sqlite3_reset(s);
        return rows;
    }

    // The statement is expected to return one row holding one count. Binding, stepping and
    // resetting on each call lets one prepared statement serve every key.
    qint64 count(sqlite3_stmt *s, qint64 key)
    {
        sqlite3_bind_int64(s, 1, key);
        sqlite3_step(s);
        const qint64 n = sqlite3_column_int64(s, 0);
        sqlite3_reset(s);
        return n;
    }

private:
    sqlite3 *db_ = nullptr;
    std::vector<sqlite3_stmt *> statements_;
};

PredicatePtr parsed(const QString &format, const QVariantList &arguments = {})
{
    // A parse error is printed and whatever predicate the result holds is returned, so the case
    // still runs.
    PredicateResult result = Predicate::parse(format, arguments);
    if (!result.ok())
        std::fprintf(stderr, "%s\n", qPrintable(result.error));
    return result.predicate;
}

FetchRequest liveDocuments()
{
    FetchRequest request = FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBFileInfo"));
    request.predicate = parsed(QStringLiteral("isTrash == NO"));
    return request;
}

FetchRequest documentsMatching(const QString &format, const ObjectID &record)
{
    FetchRequest request = FetchRequest::fetchRequestWithEntityName(QStringLiteral("DBFileInfo"));
    // The record becomes the argument for the %@ in the format.
    request.predicate = parsed(format, {QVariant::fromValue(record)});
    return request;
}

// One count per record through the object store, and the same counts with
// a prepared statement whose one parameter is the record's key.
struct CountCase {
    const char *name;
    QString format;
    // This is a reference, so the vector must outlive the case. In main, the vectors belong to
    // library, which lives until the end.
    const std::vector<ObjectID> &records;
    const char *directSql;
};

// Returns the object store's time.
double compareCounts(ManagedObjectContext &context, Direct &direct, const CountCase &c)
{
    // Each side sums its counts over all records, and the two sums are compared after both
    // timings.
    qint64 oursTotal = 0;
    const double ours = bestMillisecondsOf([&] {
        for (const ObjectID &record : c.records)
            oursTotal += context.countForFetchRequest(documentsMatching(c.format, record));
    });
    sqlite3_stmt *statement = direct.prepare(c.directSql);
    qint64 directTotal = 0;
    const double directTime = bestMillisecondsOf([&] {
        for (const ObjectID &record : c.records)
            directTotal += direct.count(statement, record.primaryKey);
    });
    report(c.name, ours, directTime, countGoal);
    if (oursTotal != directTotal)
        std::fprintf(stderr, "%s: counts differ: %lld and %lld\n", c.name, oursTotal, directTotal);
    return ours;
}

// The live documents counted per value of a key in one statement, against
// the same GROUP BY written by hand.
struct GroupedCase {
    const char *name;
    QString key;
    const char *directSql;
};

void compareGroupedCounts(ManagedObjectContext &context, Direct &direct, const GroupedCase &c)
{
    qint64 oursTotal = 0;
    size_t oursGroups = 0;
    const double ours = bestMillisecondsOf([&] {
        // The totals are reset inside the timed lambda, so only the last pass's groups are
        // compared. Expect 90,000 over 450 groups by node, and 270,000 by tags.
        const GroupedCountResult result = context.countForFetchRequestGroupedBy(liveDocuments(), c.key);
        oursGroups = result.groups.size();
        oursTotal = 0;
        for (const GroupCount &group : result.groups)
            oursTotal += group.count;
    });
    sqlite3_stmt *statement = direct.prepare(c.directSql);
    qint64 directTotal = 0;
    size_t directGroups = 0;
    const double directTime = bestMillisecondsOf([&] {
        const auto rows = direct.groups(statement);
        directGroups = rows.size();
        directTotal = 0;
        for (const auto &row : rows)
            directTotal += row.second;
    });
    report(c.name, ours, directTime, countGoal);
    // Both the number of groups and their sum must agree. A group with a different key but the
    // same count would pass.
    if (oursTotal != directTotal || oursGroups != directGroups)
        std::fprintf(stderr, "%s: groups differ: %zu groups of %lld and %zu of %lld\n", c.name, oursGroups, oursTotal,
            directGroups, directTotal);
}

// ------------------------------------------------------------ insert runs

const QString oursSide = QStringLiteral("ours");
const QString directSide = QStringLiteral("direct");

double cpuMilliseconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const timeval &user = usage.ru_utime;
    const timeval &system = usage.ru_stime;
    // RUSAGE_SELF covers only this process. In an insert run, that is the child doing one side's
    // work. For example, 1 s user plus 250,000 µs system gives 1,250 ms.
    return double(user.tv_sec + system.tv_sec) * 1e3 + double(user.tv_usec + system.tv_usec) / 1e3;
}

// The child's side: one side's insert into a new file at `path`, printed as
// wall and CPU milliseconds and the process's peak resident KiB. Both sides create the schema before the clock
// starts, and free what they made after it stops.
int insertRun(const QString &side, const QString &path)
{
    // These variables live outside the lambda. Whatever the insert made is therefore destroyed
    // when insertRun returns, after the clock has stopped.
    std::shared_ptr<PersistentStore> store;
    std::unique_ptr<Direct> direct;
    std::shared_ptr<ManagedObjectContext> context;
    std::function<void()> insert;
    if (side == oursSide) {
        store = PersistentStore::open(benchModel(), path, PersistentStore::OpenMode::CreateIfMissing).store;
        // Assigning the result to context keeps the saved objects alive past the timed call.
        insert = [&] { context = insertThroughObjectStore(store); };
    } else {
        direct = std::make_unique<Direct>(path);
        insert = [&] { direct->insertAll(); };
    }
    const double cpuBefore = cpuMilliseconds();
    // The CPU time is taken around the same call as the wall time, so both cover only the insert.
    const double wall = millisecondsOf(insert);
    std::printf("%.3f %.3f %ld\n", wall, cpuMilliseconds() - cpuBefore, peakResidentKilobytes());
    return 0;
}

struct InsertTime {
    double wall = 0;
    double cpu = 0;
    double peakKilobytes = 0;
};

InsertTime timedInsert(const QString &side, const QString &path)
{
    // The database and its WAL and shared-memory files are removed, so each run writes into a new
    // file.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    QProcess child;
    // The child's errors reach this terminal, while its standard output is captured for the three
    // numbers.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--insert"), side, path});
    // The wait has no time limit.
    child.waitForFinished(-1);
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    // Any output other than the three space-separated numbers counts as a failed run, and a zeroed
    // time is returned.
    if (fields.size() != 3) {
        std::fprintf(stderr, "the %s insert run failed\n", qPrintable(side));
        return {};
    }
    return {fields[0].toDouble(), fields[1].toDouble(), fields[2].toDouble()};
}

// Best of `insertRuns` per side, the side going first alternating.
void compareInserts(const QString &oursPath, const QString &directPath)
{
    // Starting each field at 1e12 lets the first run's values win every minimum.
    InsertTime ours {1e12, 1e12, 1e12};
    InsertTime direct {1e12, 1e12, 1e12};
    auto keepBest = [](InsertTime &best, const InsertTime &run) {
        best.wall = std::min(best.wall, run.wall);
        best.cpu = std::min(best.cpu, run.cpu);
        // Each field takes its own minimum, so the best wall time, CPU time and peak memory may
        // come from different runs.
        best.peakKilobytes = std::min(best.peakKilobytes, run.peakKilobytes);
    };
    for (int run = 0; run < insertRuns; ++run) {
        if (run % 2 == 0) {
            keepBest(ours, timedInsert(oursSide, oursPath));
            keepBest(direct, timedInsert(directSide, directPath));
        } else {
            keepBest(direct, timedInsert(directSide, directPath));
            keepBest(ours, timedInsert(oursSide, oursPath));
        }
    }
    report("insert 100,000 documents in one save", ours.wall, direct.wall, otherGoal);
    std::printf("%-52s object store %9.1f ms   direct SQLite %9.1f ms   ratio %5.2f\n", "  the same, CPU time",
        ours.cpu, direct.cpu, ours.cpu / direct.cpu);
    std::printf("%-52s object store %9.1f MiB  direct SQLite %9.1f MiB  ratio %5.2f\n", "  the same, peak memory",
        ours.peakKilobytes / 1024, direct.peakKilobytes / 1024, ours.peakKilobytes / direct.peakKilobytes);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // The child is recognised by exactly three arguments after the program. A side other than ours
    // runs the direct insert.
    if (arguments.size() == 4 && arguments[1] == QStringLiteral("--insert"))
        return insertRun(arguments[2], arguments[3]);

    QTemporaryDir folder;
    // Every tenth document is trashed, so 100,000 − 10,000 gives 90,000 live documents.
    const int liveCount = documentCount - documentCount / 10;
    const QString oursPath = folder.filePath(QStringLiteral("ours.db"));
    const QString directPath = folder.filePath(QStringLiteral("direct.db"));
    compareInserts(oursPath, directPath);

    // This is the file from the last object-store insert run, opened again so that every later
    // case reads a saved library.
    const OurLibrary library = openLibrary(oursPath);
    // The direct file was already made by the last direct insert run. CreateIfMissing in the
    // constructor then finds the file in place.
    Direct direct(directPath);

    size_t fetched = 0;
    const double oursFetch = bestMillisecondsOf([&] {
        // A new context is made on every pass, so each pass starts with no objects in its context.
        auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, library.store);
        fetched = context->executeFetchRequest(liveDocuments()).objects.size();
    });
    size_t directFetched = 0;
    const double directFetch = bestMillisecondsOf([&] { directFetched = direct.fetchLive().size(); });
    report("fetch \"isTrash == NO\" as objects", oursFetch, directFetch, otherGoal);
    if (fetched != size_t(liveCount) || directFetched != size_t(liveCount))
        std::fprintf(stderr, "fetched %zu and %zu, expected %d\n", fetched, directFetched, liveCount);

    // The count cases share one context, since counting is expected to return numbers rather than
    // objects.
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, library.store);
    const double oursTags = compareCounts(*context, direct,
        {"count \"isTrash == NO && ANY tags == %@\" x2,000", QStringLiteral("isTrash == NO && ANY tags == %@"),
            library.tags,
            "SELECT count(*) FROM j_DBFileInfo_tags j JOIN t_DBFileInfo d ON d.pk = "
            "j.src WHERE j.dst = ? AND d.a_isTrash = 0"});
    compareCounts(*context, direct,
        {"count \"isTrash == NO && node == %@\" x500", QStringLiteral("isTrash == NO && node == %@"), library.folders,
            "SELECT count(*) FROM t_DBFileInfo WHERE a_isTrash = 0 AND r_node = ?"});
    compareGroupedCounts(*context, direct,
        {"count \"isTrash == NO\" grouped by tags", QStringLiteral("tags"),
            "SELECT j.dst, count(*) FROM t_DBFileInfo d JOIN j_DBFileInfo_tags j ON j.src = d.pk "
            "WHERE d.a_isTrash = 0 GROUP BY j.dst"});
    compareGroupedCounts(*context, direct,
        {"count \"isTrash == NO\" grouped by node", QStringLiteral("node"),
            "SELECT r_node, count(*) FROM t_DBFileInfo WHERE a_isTrash = 0 GROUP BY r_node"});
    // The prepared count for a folder is reused on every pass of the folder fetch below.
    sqlite3_stmt *nodeCount = direct.prepare("SELECT count(*) FROM t_DBFileInfo WHERE a_isTrash = 0 AND r_node = ?");

    size_t folderFetched = 0;
    const double oursFolderFetch = bestMillisecondsOf([&] {
        auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, library.store);
        for (const ObjectID &node : library.folders) {
            folderFetched
                += fresh->executeFetchRequest(documentsMatching(QStringLiteral("isTrash == NO && node == %@"), node))
                       .objects.size();
        }
    });
    const double directFolderFetch = bestMillisecondsOf([&] {
        // The direct side's time is 500 counts plus the time of the single fetch of all live rows.
        // That single fetch returns every row the 500 object fetches return together.
        for (int i = 1; i <= folderCount; ++i)
            direct.count(nodeCount, i);
    }) + directFetch;
    report("fetch \"isTrash == NO && node == %@\" x500 (objects)", oursFolderFetch, directFolderFetch, otherGoal);

    // Each run fetches in a new context holding the pending inserts, so no run
    // finds the stored objects already registered.
    size_t withPending = 0;
    double oursPending = 0;
    for (int run = 0; run < 5; ++run) {
        auto pending = ManagedObjectContext::create(ConcurrencyType::MainQueue, library.store);
        // The unsaved documents set only a title. The check below expects each of them to match
        // isTrash == NO, giving 91,000 objects.
        for (int i = 0; i < pendingInserts; ++i)
            pending->insertNewObjectForEntityForName(QStringLiteral("DBFileInfo"))
                ->setValueForKey(QStringLiteral("pending %1").arg(i), QStringLiteral("title"));
        const double ms
            = millisecondsOf([&] { withPending = pending->executeFetchRequest(liveDocuments()).objects.size(); });
        // The first run sets the time and later runs keep the smallest.
        oursPending = run == 0 ? ms : std::min(oursPending, ms);
    }
    // The direct side has no unsaved rows, so it times the plain live fetch.
    const double directPending = bestMillisecondsOf([&] { direct.fetchLive(); });
    report("fetch \"isTrash == NO\" with 1,000 unsaved inserts", oursPending, directPending, otherGoal);
    if (withPending != size_t(liveCount + pendingInserts))
        std::fprintf(
            stderr, "fetched %zu with pending inserts, expected %d\n", withPending, liveCount + pendingInserts);

    // These goals are absolute: the object store's fetch of 90,000 objects, and the sum over all
    // 2,000 tag counts from the count case above.
    std::printf(
        "\nabsolute goals: fetch of %d objects %.0f ms (goal < 1000), all 2,000 tag counts %.0f ms (goal < 2000)\n",
        liveCount, oursFetch, oursTags);
    return 0;
}
