/*
 * Tests QWFolderSnapshotAnalytics, which compares a snapshot tree of QWFileNode objects with
 * RememberedFile records. It hands out the differences in chunks of new, removed, renamed,
 * modified and restamped files. The table cases build both sides by hand, so that path, inode,
 * size and times can be chosen, then compare the counts summed over every chunk. The store tests
 * go through the index folder database engine. They cover fetching the records under a folder,
 * leaving an unopenable store file untouched, purging removed records at start, logging a refused
 * save, and chunking a hundred thousand real files.
 */
#include "IndexFolderFixture.h"

#include "indexfolder/QWFolderSnapshot.h"
#include "indexfolder/QWFolderSnapshotAnalytics.h"
#include "logger/Logger.h"
#include "platform/objectstore/Schema.h"
#include "support/SQLiteDataBase.h"

#include <fcntl.h>
#include <unistd.h>

namespace iftest {
namespace {

// A snapshot node made by hand, so identities and dates can be chosen.
QWFileNodePtr fileNode(const QString &path, quint64 inode, qint64 seconds)
{
    auto node = std::make_shared<QWFileNode>(path, inode);
    // Device 7 matches remembered(), so only path, inode, size and times tell the two sides apart.
    node->setDevice(7);
    node->setDate(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC));
    // Nanoseconds are the seconds scaled: 1000 s gives 1000000000000.
    node->setModifiedNanoseconds(seconds * 1000000000);
    node->setSize(100);
    return node;
}

RememberedFile remembered(const QString &path, quint64 inode, qint64 seconds)
{
    RememberedFile file;
    // Splits at the last slash: /W/S/a.pdf gives folder /W/S and file name a.pdf.
    file.folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    file.fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    file.fileID = inode;
    file.device = 7;
    file.date = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    file.modifiedNanoseconds = seconds * 1000000000;
    file.size = 100;
    return file;
}

std::vector<IndexFolderAnalyticsChunk> compare(
    const QWFileNodePtr &root, const std::vector<RememberedFile> &known, const QStringList &unreadable = {})
{
    std::vector<IndexFolderAnalyticsChunk> chunks;
    // Each chunk is moved into the vector in the order the callback receives it.
    QWFolderSnapshotAnalytics(root, unreadable).analytics(known, [&](IndexFolderAnalyticsChunk chunk) {
        chunks.push_back(std::move(chunk));
    });
    return chunks;
}

struct Outcome {
    // Brace lists fill the fields in this order, so {0, 0, 1, 0} means one rename and no restamps.
    size_t added = 0, removed = 0, renamed = 0, modified = 0, restamped = 0;
    bool operator==(const Outcome &) const = default;
};

Outcome outcomeOf(const std::vector<IndexFolderAnalyticsChunk> &chunks)
{
    Outcome outcome;
    for (const IndexFolderAnalyticsChunk &chunk : chunks) {
        outcome.added += chunk.newFiles.size();
        outcome.removed += chunk.removed.size();
        outcome.renamed += chunk.renamed.size();
        outcome.modified += chunk.modified.size();
        outcome.restamped += chunk.restamped.size();
    }
    return outcome;
}

struct ComparisonCase {
    const char *name;
    std::vector<std::tuple<const char *, quint64, qint64>> onDisk; // path, inode, seconds
    std::vector<std::tuple<const char *, quint64, qint64>> known;
    Outcome expected;
};

TEST(AnalyticsTest, SortsChangesByPathIdentityAndDate)
{
    // Rules shown by the cases: the same inode under a new path is a rename. The same path with a
    // newer date is an edit, even under a new inode. The same path and date under a new inode, or
    // an inode reused with another date, count as one removal plus one addition. An inode equal
    // only in its low 32 bits is not a match. Two identical records of one file leave one of them
    // removed.
    const std::vector<ComparisonCase> cases {
        {"unchanged", {{"/W/a.pdf", 11, 1000}}, {{"/W/a.pdf", 11, 1000}}, {}},
        {"renamed", {{"/W/b.pdf", 11, 1000}}, {{"/W/a.pdf", 11, 1000}}, {0, 0, 1, 0}},
        {"moved to a sub-folder", {{"/W/S/a.pdf", 11, 1000}}, {{"/W/a.pdf", 11, 1000}}, {0, 0, 1, 0}},
        {"edited in place", {{"/W/a.pdf", 11, 2000}}, {{"/W/a.pdf", 11, 1000}}, {0, 0, 0, 1}},
        {"saved as a new file under the old name", {{"/W/a.pdf", 12, 2000}}, {{"/W/a.pdf", 11, 1000}}, {0, 0, 0, 1}},
        {"new inode under the old name and date", {{"/W/a.pdf", 12, 1000}}, {{"/W/a.pdf", 11, 1000}}, {1, 1, 0, 0}},
        {"inode reused by another file", {{"/W/b.pdf", 11, 2000}}, {{"/W/a.pdf", 11, 1000}}, {1, 1, 0, 0}},
        {"same low 32 bits, other inode", {{"/W/b.pdf", 11 + (1ull << 32), 1000}}, {{"/W/a.pdf", 11, 1000}},
            {1, 1, 0, 0}},
        {"gone", {}, {{"/W/a.pdf", 11, 1000}}, {0, 1, 0, 0}},
        {"doubled record", {{"/W/a.pdf", 11, 1000}}, {{"/W/a.pdf", 11, 1000}, {"/W/a.pdf", 11, 1000}}, {0, 1, 0, 0}},
    };
    for (const ComparisonCase &test : cases) {
        SCOPED_TRACE(test.name);
        // The sub-folder has inode 5; paths under /W/S/ go into it and all others into the root.
        auto root = std::make_shared<QWFileNode>(QStringLiteral("/W"), 0);
        auto sub = std::make_shared<QWFileNode>(QStringLiteral("/W/S"), 5);
        for (const auto &[path, inode, seconds] : test.onDisk) {
            const QString name = QString::fromUtf8(path);
            (name.startsWith(QStringLiteral("/W/S/")) ? sub : root)->addFile(fileNode(name, inode, seconds));
        }
        // The sub-folder is attached once its files are in, so the tree is complete before it is
        // compared.
        root->addFolder(sub);
        std::vector<RememberedFile> known;
        for (const auto &[path, inode, seconds] : test.known)
            known.push_back(remembered(QString::fromUtf8(path), inode, seconds));
        EXPECT_EQ(outcomeOf(compare(root, known)), test.expected);
    }
}

// A file as seen, or as remembered with its size and exact times.
struct Seen {
    const char *path;
    quint64 inode;
    qint64 size;
    // Added to second 1000 to make the modified time.
    qint64 nanoseconds; // past second 1000
    // A non-zero value is added to second 900 to make the birth time.
    qint64 birth; // 0: none reported
};

struct ExactCase {
    const char *name;
    Seen onDisk;
    Seen known;
    Outcome expected;
};

TEST(AnalyticsTest, SizeAndExactTimesTellFilesOfOneSecondApart)
{
    // Within one second, a different size or nanosecond at the same path is an edit. Under another
    // path, the same inode is a rename when the births agree or none is reported. It is a new file
    // when the size, the birth or, with no birth, the modified time differ.
    const std::vector<ExactCase> cases {
        {"unchanged", {"/W/a.pdf", 11, 100, 5, 0}, {"/W/a.pdf", 11, 100, 5, 0}, {}},
        {"written again under its old inode, longer", {"/W/a.pdf", 11, 200, 5, 0}, {"/W/a.pdf", 11, 100, 5, 0},
            {0, 0, 0, 1}},
        {"written again under its old inode, as long", {"/W/a.pdf", 11, 100, 9, 0}, {"/W/a.pdf", 11, 100, 5, 0},
            {0, 0, 0, 1}},
        {"moved, the same birth", {"/W/b.pdf", 11, 100, 9, 3}, {"/W/a.pdf", 11, 100, 5, 3}, {0, 0, 1, 0}},
        {"moved, no birth reported", {"/W/b.pdf", 11, 100, 5, 0}, {"/W/a.pdf", 11, 100, 5, 0}, {0, 0, 1, 0}},
        {"freed inode taken by a file of another size", {"/W/b.pdf", 11, 200, 5, 3}, {"/W/a.pdf", 11, 100, 5, 3},
            {1, 1, 0, 0}},
        {"freed inode taken by a file born later", {"/W/b.pdf", 11, 100, 5, 4}, {"/W/a.pdf", 11, 100, 5, 3},
            {1, 1, 0, 0}},
        {"freed inode taken, no birth reported, written later", {"/W/b.pdf", 11, 100, 6, 0},
            {"/W/a.pdf", 11, 100, 5, 0}, {1, 1, 0, 0}},
    };
    const qint64 second = 1000000000;
    for (const ExactCase &test : cases) {
        SCOPED_TRACE(test.name);
        auto root = std::make_shared<QWFileNode>(QStringLiteral("/W"), 0);
        QWFileNodePtr file = fileNode(QString::fromUtf8(test.onDisk.path), test.onDisk.inode, 1000);
        file->setSize(test.onDisk.size);
        file->setModifiedNanoseconds(1000 * second + test.onDisk.nanoseconds);
        // A birth of 0 stays 0, meaning none reported; 3 becomes 900 s plus 3 ns.
        file->setBirthNanoseconds(test.onDisk.birth ? 900 * second + test.onDisk.birth : 0);
        root->addFile(file);
        RememberedFile known = remembered(QString::fromUtf8(test.known.path), test.known.inode, 1000);
        known.size = test.known.size;
        known.modifiedNanoseconds = 1000 * second + test.known.nanoseconds;
        known.birthNanoseconds = test.known.birth ? 900 * second + test.known.birth : 0;
        EXPECT_EQ(outcomeOf(compare(root, {known})), test.expected);
    }
}

TEST(AnalyticsTest, UnchangedFileRememberedWithoutItsSizeTakesItInTheStoreOnly)
{
    auto root = std::make_shared<QWFileNode>(QStringLiteral("/W"), 0);
    QWFileNodePtr file = fileNode(QStringLiteral("/W/a.pdf"), 11, 1000);
    file->setModifiedNanoseconds(1000000000007);
    root->addFile(file);
    RememberedFile known = remembered(QStringLiteral("/W/a.pdf"), 11, 1000);
    // A size of -1 and zero nanoseconds describe a record saved without them. The unchanged file
    // is then only restamped, carrying the snapshot's exact time of 1000000000007.
    known.size = -1;
    known.modifiedNanoseconds = 0;
    const auto chunks = compare(root, {known});
    EXPECT_EQ(outcomeOf(chunks), (Outcome {0, 0, 0, 0, 1}));
    ASSERT_EQ(chunks.size(), 1u);
    ASSERT_EQ(chunks[0].restamped.size(), 1u);
    EXPECT_EQ(chunks[0].restamped[0].file.modifiedNanoseconds, 1000000000007);
}

TEST(AnalyticsTest, EditCarriesTheSnapshotValues)
{
    auto root = std::make_shared<QWFileNode>(QStringLiteral("/W"), 0);
    root->addFile(fileNode(QStringLiteral("/W/a.pdf"), 11, 2000));
    const auto chunks = compare(root, {remembered(QStringLiteral("/W/a.pdf"), 11, 1000)});
    ASSERT_EQ(chunks.size(), 1u);
    ASSERT_EQ(chunks[0].modified.size(), 1u);
    // The edit carries the snapshot's values: date 2000, not the remembered 1000.
    EXPECT_EQ(chunks[0].modified[0].file.date.toSecsSinceEpoch(), 2000);
    EXPECT_EQ(chunks[0].modified[0].file.size, 100);
    EXPECT_EQ(chunks[0].modified[0].file.inode, 11u);
}

TEST(AnalyticsTest, FirstSyncOf450IsChunkedAs200And200And50WithFolders)
{
    auto root = std::make_shared<QWFileNode>(QStringLiteral("/W"), 0);
    for (int i = 0; i < 450; ++i)
        root->addFile(fileNode(QStringLiteral("/W/f%1.pdf").arg(i), quint64(100 + i), 1000));
    // With nothing remembered, 450 files split into 200, 200 and 50; only the last chunk carries
    // the folder list, here just /W.
    const auto chunks = compare(root, {});
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].newFiles.size(), 200u);
    EXPECT_FALSE(chunks[0].folders.has_value());
    EXPECT_EQ(chunks[1].newFiles.size(), 200u);
    EXPECT_EQ(chunks[2].newFiles.size(), 50u);
    ASSERT_TRUE(chunks[2].folders.has_value());
    EXPECT_EQ(*chunks[2].folders, QStringList {QStringLiteral("/W")});
}

TEST(AnalyticsTest, NothingChangedHandsNothing)
{
    auto root = std::make_shared<QWFileNode>(QStringLiteral("/W"), 0);
    root->addFile(fileNode(QStringLiteral("/W/a.pdf"), 11, 1000));
    // No chunk at all is handed out, not even an empty one.
    EXPECT_TRUE(compare(root, {remembered(QStringLiteral("/W/a.pdf"), 11, 1000)}).empty());
}

TEST(AnalyticsTest, FilesOfAnUnreadableFolderAreNotGone)
{
    auto root = std::make_shared<QWFileNode>(QStringLiteral("/W"), 0);
    // Files remembered under an unreadable folder are not reported removed. Only /W/Gone/b.pdf is,
    // since its folder is neither on disk nor listed as unreadable.
    const auto chunks = compare(root,
        {remembered(QStringLiteral("/W/Locked/a.pdf"), 11, 1000),
            remembered(QStringLiteral("/W/Gone/b.pdf"), 12, 1000)},
        {QStringLiteral("/W/Locked")});
    ASSERT_EQ(chunks.size(), 1u);
    ASSERT_EQ(chunks[0].removed.size(), 1u);
    EXPECT_EQ(chunks[0].removed[0].path(), QStringLiteral("/W/Gone/b.pdf"));
}

class StoreFetchTest : public IndexFolderFixture { };

// "/Reports2" is a sibling of "/Reports", not inside it.
TEST_F(StoreFetchTest, RememberedFilesAreThoseOfTheFolderAndBelowOnly)
{
    QWIndexFolderDBEngine &store = QWIndexFolderDBEngine::IndexFolderDBEngine();
    ASSERT_TRUE(store.isOpen());
    store.saveDataWithBlock([&](ManagedObjectContext &context) {
        // Lookalike folders: suffixed siblings, a case variant and a shorter prefix. Only /Reports
        // itself and paths under /Reports/ match, including a sub-folder with a non-ASCII name.
        for (const char *folder : {"/Reports", "/Reports/Sub", "/Reports/Sub/Été \xF0\x9F\x98\x80", "/Reports2",
                 "/Reports0", "/Reports.old", "/Reports-", "/reports", "/Report"}) {
            const ManagedObjectPtr item = store.createNewRecordByName(QStringLiteral("IFFileItem"), &context);
            item->setValueForKey(QString::fromUtf8(folder), QStringLiteral("folder"));
            item->setValueForKey(QStringLiteral("a.pdf"), QStringLiteral("fileName"));
        }
    });
    const auto found = QWFolderSnapshotAnalytics::rememberedFiles({QStringLiteral("/Reports")});
    ASSERT_TRUE(found.has_value());
    QStringList folders;
    for (const RememberedFile &file : *found)
        folders.append(file.folder);
    folders.sort();
    EXPECT_EQ(folders,
        (QStringList {QStringLiteral("/Reports"), QStringLiteral("/Reports/Sub"),
            QStringLiteral("/Reports/Sub/Été \U0001F600")}));
}

TEST_F(StoreFetchTest, StoreThatCannotBeOpenedIsLeftAlone)
{
    // Text that is not a store sits at the store's path, so opening fails; afterwards the file
    // must still hold those same bytes.
    const QString path = library_ + QStringLiteral("/Index/indexFolder.db");
    write(path, "this is not a store");
    QWIndexFolderDBEngine &store = QWIndexFolderDBEngine::IndexFolderDBEngine();
    EXPECT_FALSE(store.isOpen());
    // An unopenable store gives no value rather than an empty list, so callers can tell a failure
    // from having no records.
    EXPECT_FALSE(QWFolderSnapshotAnalytics::rememberedFiles({watched_}).has_value());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("this is not a store"));
}

TEST_F(StoreFetchTest, FilesMarkedRemovedArePurgedAtTheNextStart)
{
    {
        QWIndexFolderDBEngine &store = QWIndexFolderDBEngine::IndexFolderDBEngine();
        store.saveDataWithBlock([&](ManagedObjectContext &context) {
            for (bool removed : {true, false}) {
                const ManagedObjectPtr item = store.createNewRecordByName(QStringLiteral("IFFileItem"), &context);
                item->setValueForKey(removed, QStringLiteral("isRemove"));
            }
        });
    }
    // Reopening the engine runs the purge at start, leaving only the record not marked removed.
    QWIndexFolderDBEngine::resetForTesting();
    EXPECT_EQ(
        QWIndexFolderDBEngine::IndexFolderDBEngine().countByObject(QStringLiteral("IFFileItem"), nullptr, nullptr), 1);
}

// What the main context holds is written by a save; a save the store
// refuses is logged and keeps the changes for the next one.
TEST_F(StoreFetchTest, SaveWritesTheMainContextsChangesAndLogsARefusal)
{
    QWIndexFolderDBEngine &store = QWIndexFolderDBEngine::IndexFolderDBEngine();
    ASSERT_TRUE(store.isOpen());
    const QString table = schema::tableName(*IndexFolderModel(), QStringLiteral("IFFileItem"));
    // A second connection to the same file adds a trigger that aborts every insert into the
    // IFFileItem table.
    SQLiteDataBase other(store.storePath());
    ASSERT_TRUE(other.connect());
    ASSERT_TRUE(other.execSQL(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
            .arg(table)));
    // The record is created in the main context without being saved, so store.save() below is what
    // tries to write it.
    store.lookupWithBlock([&](ManagedObjectContext &context) {
        store.createNewRecordByName(QStringLiteral("IFFileItem"), &context)
            ->setValueForKey(QStringLiteral("/Kept"), QStringLiteral("folder"));
    });

    const QString log = testsupport::homePath() + QStringLiteral("/store.log");
    // Logging goes to a file for this one save, and a fresh default logger is set back afterwards.
    const std::shared_ptr<Logger> logger = LoggerInit();
    LoggerSetBufferFile(logger.get(), log);
    LoggerSetDefaultLogger(logger);
    store.save();
    LoggerStop(logger.get());
    LoggerSetDefaultLogger(LoggerInit());
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("DataBase Save Error: "));
    // The refused changes are still pending in the main context.
    EXPECT_TRUE(store.mainContext()->hasChanges());

    ASSERT_TRUE(other.execSQL(QStringLiteral("DROP TRIGGER refuse")));
    // With the trigger gone, the same pending record is written; reopening the engine confirms it
    // reached the file.
    store.save();
    EXPECT_FALSE(store.mainContext()->hasChanges());
    QWIndexFolderDBEngine::resetForTesting();
    EXPECT_EQ(QWIndexFolderDBEngine::IndexFolderDBEngine().countByObject(QStringLiteral("IFFileItem"),
                  Predicate::parse(QStringLiteral("folder == '/Kept'")).predicate, nullptr),
        1);
}

TEST_F(StoreFetchTest, HundredThousandNewDocumentsAreHandedOutOnceInChunks)
{
    constexpr int kFolders = 100;
    constexpr int kFilesPerFolder = 1000;
    QSet<QString> onDisk;
    for (int f = 0; f < kFolders; ++f) {
        const QString name = watched_ + QStringLiteral("/Batch%1").arg(f);
        ASSERT_TRUE(QDir().mkdir(name));
        const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            const QByteArray file = "document" + QByteArray::number(i) + ".pdf";
            ::close(::openat(fd, file.constData(), O_CREAT | O_WRONLY, 0644));
            onDisk.insert(name + QLatin1Char('/') + QString::fromLatin1(file));
        }
        ::close(fd);
    }
    QWFolderSnapshot snapshot(watched_);
    QWFolderSnapshotAnalytics analytics(snapshot.snapShotAndChildren(), snapshot.unreadableFolders());
    QSet<QString> handedOut;
    size_t chunks = 0, handedOutCount = 0, largest = 0;
    std::optional<QStringList> folders;
    ASSERT_TRUE(analytics.analyticsWithChunkCompletedBlock([&](IndexFolderAnalyticsChunk chunk) {
        ++chunks;
        largest = std::max(largest, chunk.newFiles.size());
        handedOutCount += chunk.newFiles.size();
        for (const SnapshotFile &file : chunk.newFiles)
            handedOut.insert(file.path);
        if (chunk.folders)
            folders = chunk.folders;
    }));
    EXPECT_EQ(handedOutCount, onDisk.size());
    EXPECT_EQ(handedOut, onDisk);
    EXPECT_EQ(largest, QWFolderSnapshotAnalytics::kChunkSize);
    // The chunk count equals the quotient, so with 100000 files every chunk holds exactly
    // kChunkSize.
    EXPECT_EQ(chunks, onDisk.size() / QWFolderSnapshotAnalytics::kChunkSize);
    ASSERT_TRUE(folders);
    // The watched folder plus its hundred Batch folders: 101 entries.
    EXPECT_EQ(folders->size(), kFolders + 1);
}

} // namespace
} // namespace iftest
