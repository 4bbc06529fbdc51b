/*
 * Tests that one push of an analytics chunk brings new files, renames and removals into the
 * library and the store. chunksOf snapshots the watched folder and collects the chunks a sync
 * would push, pushOf wraps one chunk in a push, and run executes it on an operation queue while
 * the main thread keeps pumping events. Results are then read on the main context through
 * withDocument and livePaths. SetUp collects every new-tag announcement into newTags_, which lets
 * a test count exactly which tags a push created.
 */
#include "IndexFolderFixture.h"

#include "database/LibraryNotices.h"
#include "indexfolder/IndexFolderImportDataPushObj.h"
#include "indexfolder/QWFolderSnapshot.h"
#include "indexfolder/QWFolderSnapshotAnalytics.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"

#include <cstdio>
#include <sys/xattr.h>

namespace iftest {
namespace {

// A content index that cancels the push at its first request.
class CancellingContentIndex : public RecordingContentIndex {
public:
    void addRecord(const QVariantMap &request) override
    {
        // The request is recorded before the cancel, so the recording index still shows the
        // request that triggered it.
        RecordingContentIndex::addRecord(request);
        // lock() yields null once the push is gone, and then nothing is cancelled.
        if (const auto operation = push.lock())
            operation->cancel();
    }
    // Assigned after the push is constructed, because the push takes this index at construction.
    std::weak_ptr<platform::Operation> push;
};

class PushTest : public IndexFolderFixture {
protected:
    void SetUp() override
    {
        IndexFolderFixture::SetUp();
        openLibrary();
        // Each announcement carries a list of tag IDs; they are appended, so newTags_ holds every
        // tag announced during the test.
        platform::NotificationCenter::defaultCenter().addObserver(this, librarynotice::kNewTagNotification,
            [this](const platform::Notification &note) { newTags_.append(note.object.toList()); });
    }

    QString at(const QString &relative) const { return watched_ + QLatin1Char('/') + relative; }

    // The chunks a sync of the watched folder would push now.
    static std::vector<IndexFolderAnalyticsChunk> chunksOf(const QString &folder)
    {
        QWFolderSnapshot snapshot(folder);
        const QWFileNodePtr root = snapshot.snapShotAndChildren();
        std::vector<IndexFolderAnalyticsChunk> chunks;
        QWFolderSnapshotAnalytics analytics(root, snapshot.unreadableFolders());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns
        // void.
        EXPECT_TRUE(analytics.analyticsWithChunkCompletedBlock(
            [&](IndexFolderAnalyticsChunk chunk) { chunks.push_back(std::move(chunk)); }));
        return chunks;
    }

    // Runs a push on a worker thread, as a syncer does, while the main thread answers.
    void run(const std::shared_ptr<IndexFolderImportDataPushObj> &push)
    {
        platform::OperationQueue queue;
        queue.addOperation(push);
        ASSERT_TRUE(pumpUntil([&] { return push->isFinished(); }, 60s));
        // Once the push reports finished, blocks still queued for the main thread are run so the
        // checks below see their effects.
        platform::dispatch::drainMainQueue();
    }

    std::shared_ptr<IndexFolderImportDataPushObj> pushOf(
        IndexFolderAnalyticsChunk chunk, std::shared_ptr<IndexFolderContentIndex> contentIndex = {})
    {
        // The folder ID passed is empty; when no content index is given, the fixture's recording
        // index is used.
        return std::make_shared<IndexFolderImportDataPushObj>(
            std::move(chunk), ObjectID(), contentIndex ? contentIndex : contentIndex_);
    }

    // The live document at `path`, read on the main context.
    template<typename Read> void withDocument(const QString &path, Read &&read)
    {
        QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
            // Trashed records are excluded; the ASSERT below fails when the path is missing or
            // held twice, and read is then never called.
            const auto found = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"),
                Predicate::parse(QStringLiteral("path == %@ && isTrash == NO"), {path}), std::nullopt, &context);
            ASSERT_EQ(found.size(), 1u) << path.toStdString();
            read(*static_cast<DBFileInfo *>(found.front().get()));
        });
    }

    // Live document paths; a path the library holds twice fails the count.
    QStringList livePaths()
    {
        const QStringList paths = libraryDocuments().keys();
        // libraryDocuments is keyed by path, so a path stored twice makes the raw database count
        // exceed the key count.
        EXPECT_EQ(DataBaseEngine::dataBaseEngine()
                      .countByObject(QStringLiteral("DBFileInfo"), Predicate::parse(QStringLiteral("isTrash == NO")))
                      .value,
            quint64(paths.size()));
        return paths;
    }

    QVariantList newTags_;
};

TEST_F(PushTest, NewFilesCarryTheirTagsRatingAndLabelAndNewTagsAreAnnounced)
{
    const QString tagged = write(at("tagged.pdf"));
    const QString plain = write(at("plain.pdf"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("Known"), QStringLiteral("Fresh")}, tagged).has_value());
    ASSERT_FALSE(FileMeta::setRating(4, tagged).has_value());
    QByteArray finderInfo(32, '\0');
    // The value 6 is shifted left by one into byte 9 of the 32-byte FinderInfo; the check below
    // expects label 6 back.
    finderInfo[9] = char(6 << 1);
    ASSERT_EQ(::setxattr(QFile::encodeName(tagged).constData(), "user.com.apple.FinderInfo", finderInfo.constData(),
                  size_t(finderInfo.size()), 0),
        0);
    QWCoreDataAction::saveDataWithBlock([](ManagedObjectContext &context) {
        // "Known" exists before the push, so of the file's two tags only "Fresh" is new, and
        // exactly one announcement is expected.
        DataBaseEngine::dataBaseEngine().createTagByContext(QStringLiteral("Known"), &context);
    });

    std::vector<IndexFolderAnalyticsChunk> chunks = chunksOf(watched_);
    ASSERT_EQ(chunks.size(), 1u);
    run(pushOf(std::move(chunks.front())));

    withDocument(tagged, [](DBFileInfo &document) {
        QStringList names;
        for (const DBTag *tag : document.tags())
            names.append(tag->name());
        names.sort();
        EXPECT_EQ(names, (QStringList {QStringLiteral("Fresh"), QStringLiteral("Known")}));
        ASSERT_TRUE(document.metadata());
        EXPECT_EQ(document.metadata()->rate(), 4);
        EXPECT_EQ(document.metadata()->label(), 6);
    });
    withDocument(plain, [](DBFileInfo &document) {
        EXPECT_TRUE(document.tags().empty());
        EXPECT_EQ(document.metadata()->rate(), 0);
        EXPECT_EQ(document.metadata()->label(), 0);
    });
    // Only the tag this push created is announced.
    ASSERT_EQ(newTags_.size(), 1);
    QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
        const auto tag = context.objectWithID(newTags_.front().value<ObjectID>());
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->valueForKey(QStringLiteral("name")).toString(), QStringLiteral("Fresh"));
    });
    // The expected list is in sorted order: plain before tagged.
    EXPECT_EQ(storedFiles(), (QStringList {plain, tagged}));
}

TEST_F(PushTest, FilesGoneOrTurnedIntoPipesBeforeThePushAreSkipped)
{
    const QString kept = write(at("kept.pdf"));
    const QString gone = write(at("gone.pdf"));
    const QString piped = write(at("piped.pdf"));
    std::vector<IndexFolderAnalyticsChunk> chunks = chunksOf(watched_);
    ASSERT_EQ(chunks.size(), 1u);
    // The chunk is taken while all three files still exist, so it lists all three as new; two of
    // them are changed only afterwards.
    ASSERT_EQ(chunks.front().newFiles.size(), 3u);
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(QFile::remove(piped));
    // The FIFO takes the same path as the removed file, so the chunk still names it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(piped).constData(), 0644), 0);

    // A pipe read as a document would block the push for good.
    run(pushOf(std::move(chunks.front())));
    EXPECT_EQ(livePaths(), QStringList {kept});
    EXPECT_EQ(storedFiles(), QStringList {kept});

    // The next sync finds the library matching the disk: nothing to add.
    const auto folder = folderRecord(watched_);
    // A full sync afterwards must not re-add either path, and livePaths would fail on a doubled
    // record.
    sync(folder);
    EXPECT_EQ(livePaths(), QStringList {kept});
    EXPECT_EQ(storedFiles(), QStringList {kept});
}

TEST_F(PushTest, CancelledPushLeavesWhatItAppliedAndTheNextSyncCompletesItWithoutDoubles)
{
    for (const char *name : {"r1.pdf", "r2.pdf", "r3.pdf", "gone1.pdf", "gone2.pdf"})
        write(at(QString::fromUtf8(name)));
    const auto folder = folderRecord(watched_);
    sync(folder);
    // When the first rename fails because Moved does not exist, the right-hand side creates the
    // folder and retries the rename.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(QFile::rename(at(QStringLiteral("r%1.pdf").arg(i)), at(QStringLiteral("Moved/r%1.pdf").arg(i)))
            || (QDir().mkpath(at("Moved"))
                && QFile::rename(at(QStringLiteral("r%1.pdf").arg(i)), at(QStringLiteral("Moved/r%1.pdf").arg(i)))));
    for (int i = 1; i <= 3; ++i)
        write(at(QStringLiteral("new%1.pdf").arg(i)));
    ASSERT_TRUE(QFile::remove(at("gone1.pdf")));
    ASSERT_TRUE(QFile::remove(at("gone2.pdf")));

    std::vector<IndexFolderAnalyticsChunk> chunks = chunksOf(watched_);
    ASSERT_EQ(chunks.size(), 1u);
    ASSERT_EQ(chunks.front().renamed.size(), 3u);
    ASSERT_EQ(chunks.front().newFiles.size(), 3u);
    // Cancelled once the library has taken the renames: no new file is read.
    auto cancelling = std::make_shared<CancellingContentIndex>();
    // The push owns the cancelling index, while the index holds the push only weakly.
    const auto push = pushOf(std::move(chunks.front()), cancelling);
    cancelling->push = push;
    run(push);
    const QStringList moved {at("Moved/r1.pdf"), at("Moved/r2.pdf"), at("Moved/r3.pdf")};
    // Only the three moved paths are live: the two removals were applied as well, and no new file
    // was added before the cancel took effect.
    EXPECT_EQ(livePaths(), moved);

    // The follow-up sync adds the three new files; livePaths' count check catches any record that
    // was added twice.
    sync(folder);
    QStringList onDisk = moved;
    onDisk << at("new1.pdf") << at("new2.pdf") << at("new3.pdf");
    onDisk.sort();
    EXPECT_EQ(livePaths(), onDisk);
    EXPECT_EQ(storedFiles(), onDisk);
}

// A file renamed in the watched folder takes its tag backups to its new
// name, as a rename in the program does: saved by an editor there, it gets
// its tags back, and a new file at its earlier name gets none.
TEST_F(PushTest, ARenamedFileTakesItsTagBackupsAlongAndANewFileAtItsEarlierNameGetsNone)
{
    const QString earlier = write(at("Report.pdf"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("report-tag")}, earlier).has_value());
    // Flushed so that the tag backup exists before the sync records the file.
    FileMetaBackup::flushBackups();
    const auto folder = folderRecord(watched_);
    sync(folder);
    const QString renamed = at("Report final.pdf");
    ASSERT_TRUE(QFile::rename(earlier, renamed));
    // The second sync sees the rename; only the new name stays live.
    sync(folder);
    ASSERT_EQ(livePaths(), QStringList {renamed});
    FileMetaBackup::flushBackups();

    // An editor's save: a new file renamed over the document's.
    write(at(".saving"), "saved by an editor");
    // A raw rename replaces the document's file with one that has no tags of its own, as an
    // editor's save would.
    ASSERT_EQ(::rename(QFile::encodeName(at(".saving")).constData(), QFile::encodeName(renamed).constData()), 0);
    write(earlier, "a new file");
    // The new file at the earlier name gets no tags, while the renamed path gets its tags back
    // from the backup.
    EXPECT_TRUE(FileMeta::getUserTags(earlier).isEmpty());
    EXPECT_EQ(FileMeta::getUserTags(renamed), QStringList {QStringLiteral("report-tag")});
    // The backup thread is stopped before the fixture tears down.
    FileMetaBackup::shutDownBackupThread();
}

} // namespace
} // namespace iftest
