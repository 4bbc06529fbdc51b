#include "IndexFolderFixture.h"

#include "database/DBHelper.h"
#include "indexfolder/QWFileNode.h"
#include "indexfolder/QWFolderSnapshot.h"
#include "support/SQLiteDataBase.h"

#include <fcntl.h>
#include <unistd.h>

namespace iftest {
namespace {

class SyncerTest : public IndexFolderFixture {
protected:
    void SetUp() override
    {
        IndexFolderFixture::SetUp();
        openLibrary();
    }
    // Writes `contents` to `path`, modified `nanoseconds` past the one whole
    // second every file so written shares.
    static void writeWithinTheSecond(const QString &path, const QByteArray &contents, long nanoseconds);
};

TEST_F(SyncerTest, FirstSyncInsertsIndexedDocumentsAndRemembersThem)
{
    write(at("a.pdf"), "12345");
    write(at("Sub/b.pdf"));
    write(at("c.unknownkind"));
    const auto folder = folderRecord(watched_);
    sync(folder);
    EXPECT_EQ(libraryDocuments().keys(), (QStringList {at("Sub/b.pdf"), at("a.pdf")}));
    EXPECT_EQ(libraryDocuments().value(at("a.pdf")), 5);
    EXPECT_EQ(storedFiles(), (QStringList {at("Sub/b.pdf"), at("a.pdf")}));
    // The notices carry the very record handed in, the snapshot its tree.
    ASSERT_GE(notices_.size(), 3);
    EXPECT_EQ(notices_[0].name, IndexFolderSyncStart);
    EXPECT_EQ(notices_[0].object.value<std::shared_ptr<DBIndexFolder>>(), folder);
    EXPECT_EQ(notices_[1].name, IndexFolderSyncNodeGeneratorFinished);
    const auto node
        = notices_[1].object.toMap().value(QStringLiteral("FileNode")).value<std::shared_ptr<const QWFileNode>>();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->path(), watched_);
    EXPECT_TRUE(pumpUntil([&] { return contentIndex_->wakes > 0; }));
}

TEST_F(SyncerTest, ChangesOnDiskReachTheLibrary)
{
    write(at("keep.pdf"));
    write(at("edit.pdf"), "old");
    write(at("rename.pdf"));
    write(at("remove.pdf"));
    setModified(at("edit.pdf"), 1000000);
    const auto folder = folderRecord(watched_);
    sync(folder);

    write(at("edit.pdf"), "new and longer");
    setModified(at("edit.pdf"), 2000000);
    ASSERT_TRUE(QFile::rename(at("rename.pdf"), at("Moved/renamed.pdf"))
        || (QDir().mkpath(at("Moved")) && QFile::rename(at("rename.pdf"), at("Moved/renamed.pdf"))));
    // Written before the removal, so the new file cannot take the removed
    // one's inode and, with an equal date, count as its rename.
    write(at("new.pdf"));
    ASSERT_TRUE(QFile::remove(at("remove.pdf")));
    sync(folder, QStringLiteral("FolderWasChange"));

    const QMap<QString, qint64> documents = libraryDocuments();
    EXPECT_EQ(documents.keys(), (QStringList {at("Moved/renamed.pdf"), at("edit.pdf"), at("keep.pdf"), at("new.pdf")}));
    EXPECT_EQ(documents.value(at("edit.pdf")), 14);
    EXPECT_EQ(storedFiles(), documents.keys());
    EXPECT_EQ(contentIndex_->rebuiltPaths().size(), 2);
}

// An edit that leaves a document without a preview takes its old picture
// away, so that its kind's icon shows instead of what the file no longer holds.
TEST_F(SyncerTest, EditedDocumentWithoutAPreviewNowLosesItsOldThumbnail)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(at("picture.png"), "PNG"));
    setModified(at("picture.png"), 1000000);
    const auto folder = folderRecord(watched_);
    sync(folder);
    const auto thumbnailOf = [&](const QString &path) {
        QString thumbnail;
        QWCoreDataAction::lookupWithBlock([&](ManagedObjectContext &context) {
            const auto found = DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"),
                Predicate::parse(QStringLiteral("path == %@"), {path}), std::nullopt, &context);
            if (found.size() == 1)
                thumbnail = DBHelper::CombinThumbAbsolutePath(static_cast<DBFileInfo *>(found.front().get()));
        });
        return thumbnail;
    };
    const QString old = thumbnailOf(at("picture.png"));
    ASSERT_FALSE(QImage(old).isNull()) << "the first sync stored the preview";

    write(at("picture.png"), "no longer a picture");
    setModified(at("picture.png"), 2000000);
    sync(folder, QStringLiteral("FolderWasChange"));
    EXPECT_EQ(libraryDocuments().value(at("picture.png")), 19);
    EXPECT_EQ(thumbnailOf(at("picture.png")), QString());
    EXPECT_FALSE(QFileInfo::exists(old));
}

TEST_F(SyncerTest, ChangedFoldersAloneAreComparedAndAMoveBetweenThemStaysOneDocument)
{
    write(at("A/moving.pdf"));
    write(at("A/gone.pdf"));
    write(at("C/untouched.pdf"));
    const auto folder = folderRecord(watched_);
    sync(folder);
    const ObjectID before = documentID(at("A/moving.pdf"));
    ASSERT_FALSE(before.isNull());

    QDir().mkpath(at("B"));
    ASSERT_TRUE(QFile::rename(at("A/moving.pdf"), at("B/moved.pdf")));
    ASSERT_TRUE(QFile::remove(at("A/gone.pdf")));
    write(at("B/new.pdf"));
    write(at("C/unreported.pdf"));
    // The listener reports both folders of the move within one turn of the main thread.
    const int finished = finishedCount(folder);
    QWIndexFolderManager &manager = QWIndexFolderManager::IndexFolderManager();
    manager.syncIndexFolder(folder, folderWasChange(at("A")));
    manager.syncIndexFolder(folder, folderWasChange(at("B")));
    ASSERT_TRUE(pumpUntil([&] { return finishedCount(folder) > finished; }));
    platform::dispatch::drainMainQueue();

    EXPECT_EQ(libraryDocuments().keys(), (QStringList {at("B/moved.pdf"), at("B/new.pdf"), at("C/untouched.pdf")}));
    EXPECT_EQ(documentID(at("B/moved.pdf")), before);
    // The next pass of the whole folder finds what no report named.
    sync(folder);
    EXPECT_TRUE(libraryDocuments().contains(at("C/unreported.pdf")));
}

TEST_F(SyncerTest, ChangedFolderGoneMeanwhileIsSettledByTheWholeFolder)
{
    write(at("A/Sub/a.pdf"));
    write(at("keep.pdf"));
    const auto folder = folderRecord(watched_);
    sync(folder);
    ASSERT_TRUE(QDir(at("A")).removeRecursively());
    const int finished = finishedCount(folder);
    QWIndexFolderManager::IndexFolderManager().syncIndexFolder(folder, folderWasChange(at("A/Sub")));
    ASSERT_TRUE(pumpUntil([&] { return finishedCount(folder) > finished; }));
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(libraryDocuments().keys(), QStringList {at("keep.pdf")});
    EXPECT_EQ(storedFiles(), QStringList {at("keep.pdf")});
}

TEST_F(SyncerTest, ChangesSeenOnDiskReachTheLibraryThroughTheListener)
{
    write(at("A/moving.pdf"));
    write(at("A/edited.pdf"), "old");
    setModified(at("A/edited.pdf"), 1000000);
    const auto folder = folderRecord(watched_);
    sync(folder);
    const ObjectID moving = documentID(at("A/moving.pdf"));

    watchAsTheSideBarDoes(folder);

    QDir().mkpath(at("B/Deeper"));
    write(at("B/Deeper/new.pdf"));
    ASSERT_TRUE(QFile::rename(at("A/moving.pdf"), at("B/moved.pdf")));
    write(at("A/edited.pdf"), "new and longer");
    const QMap<QString, qint64> expected {
        {at("A/edited.pdf"), 14}, {at("B/Deeper/new.pdf"), 7}, {at("B/moved.pdf"), 7}};
    // The store is written after the library, within the same push.
    EXPECT_TRUE(pumpUntil([&] { return libraryDocuments() == expected && storedFiles() == expected.keys(); }));
    EXPECT_EQ(documentID(at("B/moved.pdf")), moving);
}

// Sets the modification time to a whole second and some nanoseconds past it.
void setModifiedExactly(const QString &path, qint64 seconds, long nanoseconds)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

void SyncerTest::writeWithinTheSecond(const QString &path, const QByteArray &contents, long nanoseconds)
{
    write(path, contents);
    setModifiedExactly(path, 1000000, nanoseconds);
}

quint64 inodeOf(const QString &path)
{
    struct stat status { };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

TEST_F(SyncerTest, FileWrittenAgainWithinTheSecondUnderItsInodeTakesItsNewSize)
{
    writeWithinTheSecond(at("a.pdf"), "12345", 100);
    const auto folder = folderRecord(watched_);
    sync(folder);
    const quint64 inode = inodeOf(at("a.pdf"));

    writeWithinTheSecond(at("a.pdf"), "1234567890", 900);
    ASSERT_EQ(inodeOf(at("a.pdf")), inode);
    sync(folder, QStringLiteral("FolderWasChange"));
    EXPECT_EQ(libraryDocuments().value(at("a.pdf")), 10);
}

// A file system that hands a freed inode to the next file at once (ext4
// does) lets a new file look like the deleted one moved.
TEST_F(SyncerTest, FreedInodeTakenByANewFileWithinTheSecondIsANewDocument)
{
    writeWithinTheSecond(at("old.pdf"), "12345", 100);
    const auto folder = folderRecord(watched_);
    sync(folder);
    const ObjectID old = documentID(at("old.pdf"));
    const quint64 inode = inodeOf(at("old.pdf"));

    ASSERT_TRUE(QFile::remove(at("old.pdf")));
    write(at("new.pdf"), "1234567");
    if (inodeOf(at("new.pdf")) != inode)
        GTEST_SKIP() << "the file system did not hand the freed inode to the next file";
    setModifiedExactly(at("new.pdf"), 1000000, 100);
    sync(folder, QStringLiteral("FolderWasChange"));
    EXPECT_EQ(libraryDocuments(), (QMap<QString, qint64> {{at("new.pdf"), 7}}));
    EXPECT_NE(documentID(at("new.pdf")), old);
}

// A store of the version that kept neither sizes nor exact times.
// Files are looked up by inode in every watched folder: stores made before
// gain the index that does so.
const char *const kInodeIndex = "i_t_IFFileItem_a_fileID";

void makeStoreOfTheFirstVersion(const QString &path)
{
    SQLiteDataBase store(path);
    ASSERT_TRUE(store.connect());
    for (const char *column : {"a_fileSize", "a_modificationNanoseconds", "a_birthNanoseconds"})
        ASSERT_TRUE(store.execSQL(QStringLiteral("ALTER TABLE t_IFFileItem DROP COLUMN %1").arg(QLatin1String(column))))
            << store.lastErrorMessage().toStdString();
    ASSERT_TRUE(store.execSQL(QStringLiteral("DROP INDEX %1").arg(QLatin1String(kInodeIndex))))
        << store.lastErrorMessage().toStdString();
    ASSERT_TRUE(store.execSQL(QStringLiteral("UPDATE z_metadata SET value = '1' WHERE key = 'modelVersion'")));
}

bool storeHasInodeIndex(const QString &path)
{
    SQLiteDataBase store(path);
    const auto found = store.connect()
        ? store.queryBySQL(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = '%1'")
                               .arg(QLatin1String(kInodeIndex)))
        : std::nullopt;
    return found && !found->isEmpty() && found->first().value(0).toInt() == 1;
}

TEST_F(SyncerTest, StoreOfTheFirstVersionKeepsItsDocumentsAndLearnsTheirSizes)
{
    writeWithinTheSecond(at("a.pdf"), "12345", 100);
    const auto folder = folderRecord(watched_);
    sync(folder);
    const ObjectID document = documentID(at("a.pdf"));
    const QString storePath = QWIndexFolderDBEngine::IndexFolderDBEngine().storePath();
    QWIndexFolderManager::destroy();
    QWIndexFolderDBEngine::resetForTesting();
    makeStoreOfTheFirstVersion(storePath);

    ASSERT_TRUE(QWIndexFolderDBEngine::IndexFolderDBEngine().isOpen());
    EXPECT_TRUE(storeHasInodeIndex(storePath));
    QWIndexFolderManager::IndexFolderManager().setContentIndex(contentIndex_);
    sync(folder);
    EXPECT_EQ(storedFiles(), QStringList {at("a.pdf")});
    EXPECT_EQ(documentID(at("a.pdf")), document);

    // Once learnt, a rewrite within the same second is seen.
    writeWithinTheSecond(at("a.pdf"), "1234567890", 900);
    sync(folder, QStringLiteral("FolderWasChange"));
    EXPECT_EQ(libraryDocuments(), (QMap<QString, qint64> {{at("a.pdf"), 10}}));
    EXPECT_EQ(documentID(at("a.pdf")), document);
}

TEST_F(SyncerTest, DocumentsAFolderNoLongerHidesReachTheLibraryThroughTheListener)
{
    write(at("shown.pdf"));
    write(at("hidden.pdf"));
    write(at("Listed/inside.pdf"));
    write(at(".hidden"), "hidden.pdf\nListed\n");
    const auto folder = folderRecord(watched_);
    sync(folder);
    ASSERT_EQ(libraryDocuments().keys(), QStringList {at("shown.pdf")});

    watchAsTheSideBarDoes(folder);
    write(at(".hidden"), "Listed\n");
    EXPECT_TRUE(pumpUntil([&] {
        return libraryDocuments().keys() == QStringList({at("hidden.pdf"), at("shown.pdf")});
    }));
    write(at(".hidden"), "");
    EXPECT_TRUE(pumpUntil([&] { return libraryDocuments().size() == 3; }));
    // The folder it listed is watched now as well.
    write(at("Listed/later.pdf"));
    EXPECT_TRUE(pumpUntil([&] { return libraryDocuments().contains(at("Listed/later.pdf")); }));
}

// The folders of a posted tree, below its root, sorted.
QStringList foldersOf(const platform::Notification &note)
{
    const auto root = note.object.toMap().value(QStringLiteral("FileNode")).value<std::shared_ptr<const QWFileNode>>();
    QStringList folders;
    std::vector<const QWFileNode *> pending {root.get()};
    while (!pending.empty()) {
        const QWFileNode *node = pending.back();
        pending.pop_back();
        for (const QWFileNodePtr &folder : node->folderNodes()) {
            folders.append(folder->path());
            pending.push_back(folder.get());
        }
    }
    folders.sort();
    return folders;
}

// After the first change only the changed folders are walked again for the
// tree the side bar lists: it must be the tree a walk of everything gives.
TEST_F(SyncerTest, TreeAfterAChangeInOneFolderIsTheWholeTree)
{
    for (const char *folder : {"A/Inner", "B/Deep/Deeper", "C"})
        QDir().mkpath(at(folder));
    const auto folder = folderRecord(watched_);
    sync(folder);
    // One syncer carries every step, so that each takes the tree of the one before.
    QWIndexFolderSyncer::setIdleLookInterval(5s);
    QWIndexFolderManager &manager = QWIndexFolderManager::IndexFolderManager();
    const QList<QStringList> changes {{QStringLiteral("A")}, {QStringLiteral("B/Deep")}, {QStringLiteral("A/Inner")}};
    int step = 0;
    for (const QStringList &changed : changes) {
        SCOPED_TRACE(step);
        QDir().mkpath(at(changed.first()) + QStringLiteral("/New%1").arg(step));
        if (step == 2) {
            ASSERT_TRUE(QDir(at("B/Deep/Deeper")).removeRecursively());
        }
        const int finished = finishedCount(folder);
        manager.syncIndexFolder(folder, folderWasChange(at(changed.first())));
        if (step == 2)
            manager.syncIndexFolder(folder, folderWasChange(at("B/Deep")));
        ASSERT_TRUE(pumpUntil([&] { return finishedCount(folder) > finished; }));
        platform::dispatch::drainMainQueue();
        const auto last = std::find_if(notices_.rbegin(), notices_.rend(),
            [](const platform::Notification &note) { return note.name == IndexFolderSyncNodeGeneratorFinished; });
        ASSERT_NE(last, notices_.rend());
        QWFolderSnapshot whole(watched_);
        whole.setBSnapshotFile(false);
        const platform::Notification expected {IndexFolderSyncNodeGeneratorFinished,
            QVariantMap {{QStringLiteral("FileNode"),
                QVariant::fromValue(std::shared_ptr<const QWFileNode>(whole.snapShotAndChildren()))}}};
        EXPECT_EQ(foldersOf(*last), foldersOf(expected));
        ++step;
    }
}

// Folders are watched in the order of their names until the limit: "Z" is not.
// A document moved into another watched folder keeps its record, also when
// the pass of the folder it left has taken it for removed already; the
// document of a folder taken out of the library is new where it lands.
TEST_F(SyncerTest, DocumentMovedIntoAnotherWatchedFolderKeepsItsRecordUnlessItsFolderWasRemoved)
{
    const QString other = testsupport::homePath() + QStringLiteral("/Other");
    const QString removed = testsupport::homePath() + QStringLiteral("/Removed");
    QDir().mkpath(other);
    write(at("moved.pdf"));
    write(removed + QStringLiteral("/left.pdf"));
    const auto watchedFolder = folderRecord(watched_);
    const auto otherFolder = folderRecord(other);
    const auto removedFolder = folderRecord(removed);
    for (const auto &folder : {watchedFolder, otherFolder, removedFolder})
        sync(folder);
    const ObjectID moved = documentID(at("moved.pdf"));
    const ObjectID left = documentID(removed + QStringLiteral("/left.pdf"));
    ASSERT_FALSE(moved.isNull());
    ASSERT_FALSE(left.isNull());
    // Taken out of the library as the side bar's Remove does.
    removedFolder->setIsTrash(true);
    QWCoreDataAction::saveDataWithBlock([&](ManagedObjectContext &context) {
        auto *document = dynamic_cast<DBFileInfo *>(context.objectWithID(left).get());
        ASSERT_NE(document, nullptr);
        document->setIsTrash(true);
        document->setIsNeedDelete(true);
    });

    ASSERT_TRUE(QFile::rename(at("moved.pdf"), other + QStringLiteral("/moved.pdf")));
    ASSERT_TRUE(QFile::rename(removed + QStringLiteral("/left.pdf"), other + QStringLiteral("/left.pdf")));
    sync(watchedFolder, QStringLiteral("FolderWasChange"));
    ASSERT_TRUE(documentID(at("moved.pdf")).isNull());
    sync(otherFolder, QStringLiteral("FolderWasChange"));
    EXPECT_EQ(documentID(other + QStringLiteral("/moved.pdf")), moved);
    const ObjectID landed = documentID(other + QStringLiteral("/left.pdf"));
    EXPECT_FALSE(landed.isNull());
    EXPECT_NE(landed, left);
    EXPECT_TRUE(storedFiles().contains(other + QStringLiteral("/left.pdf")));
    EXPECT_TRUE(storedFiles().contains(other + QStringLiteral("/moved.pdf")));
}

TEST_F(SyncerTest, DocumentMovedIntoAnUnwatchedFolderStaysOneDocument)
{
    if (!qEnvironmentVariableIsSet("PAPERLOFT_LOW_WATCH_LIMIT")) {
        std::string reason;
        if (!runUnderLowWatchLimit(
                QStringLiteral("SyncerTest.DocumentMovedIntoAnUnwatchedFolderStaysOneDocument"), &reason))
            GTEST_SKIP() << reason;
        return;
    }
    write(at("A/moving.pdf"));
    for (int i = 0; i < 20; ++i)
        QDir().mkpath(at(QStringLiteral("Filler%1").arg(i, 2, 10, QLatin1Char('0'))));
    QDir().mkpath(at("Z"));
    const auto folder = folderRecord(watched_);
    sync(folder);
    const ObjectID moving = documentID(at("A/moving.pdf"));
    ASSERT_FALSE(moving.isNull());
    watchAsTheSideBarDoes(folder);
    ASSERT_FALSE(FSEventsListener::watchesWholeTree(watched_));

    const int finished = finishedCount(folder);
    ASSERT_TRUE(QFile::rename(at("A/moving.pdf"), at("Z/moved.pdf")));
    ASSERT_TRUE(pumpUntil([&] { return finishedCount(folder) > finished; }));
    platform::dispatch::drainMainQueue();
    EXPECT_EQ(documentID(at("A/moving.pdf")), moving);

    // The rescan the listener makes while the tree is not watched whole.
    sync(folder, QStringLiteral("FolderWasChange"));
    EXPECT_EQ(libraryDocuments().keys(), QStringList {at("Z/moved.pdf")});
    EXPECT_EQ(documentID(at("Z/moved.pdf")), moving);
}

TEST_F(SyncerTest, TenThousandCreationsAtOnceAllReachTheLibraryOnce)
{
    const auto folder = folderRecord(watched_);
    sync(folder);
    watchAsTheSideBarDoes(folder);
    // More events than the kernel queues while the main thread is busy: the
    // overflow makes the whole folder a change, and the folders made
    // meanwhile are watched late. (Each new document costs a preview, so
    // the hundred thousand are left to the comparison's own test.)
    constexpr int kFolders = 100;
    constexpr int kFilesPerFolder = 100;
    QSet<QString> onDisk;
    for (int f = 0; f < kFolders; ++f) {
        const QString name = at(QStringLiteral("Batch%1").arg(f));
        ASSERT_TRUE(QDir().mkdir(name));
        const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < kFilesPerFolder; ++i) {
            // Notes with text: a document without a preview costs a search of the icon themes.
            const QByteArray file = "note" + QByteArray::number(i) + ".txt";
            const int note = ::openat(fd, file.constData(), O_CREAT | O_WRONLY, 0644);
            ASSERT_EQ(::write(note, "A note.\n", 8), 8);
            ::close(note);
            onDisk.insert(name + QLatin1Char('/') + QString::fromLatin1(file));
        }
        ::close(fd);
    }
    auto liveCount = [] {
        return DataBaseEngine::dataBaseEngine()
            .countByObject(QStringLiteral("DBFileInfo"), Predicate::parse(QStringLiteral("isTrash == NO")))
            .value;
    };
    // Counted after each finished action only: counting is not free.
    int checked = finishedCount(folder);
    bool reached = false;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (!reached && finishedCount(folder) != checked) {
                checked = finishedCount(folder);
                reached = liveCount() >= quint64(onDisk.size())
                    && QWIndexFolderDBEngine::IndexFolderDBEngine().countByObject(
                           QStringLiteral("IFFileItem"), nullptr, nullptr)
                        >= onDisk.size();
            }
            return reached;
        },
        240s))
        << liveCount();
    // Nothing lost, nothing doubled, in the library and in the store.
    const QMap<QString, qint64> documents = libraryDocuments();
    EXPECT_EQ(liveCount(), quint64(onDisk.size()));
    EXPECT_EQ(QSet<QString>(documents.keyBegin(), documents.keyEnd()), onDisk);
    const QStringList stored = storedFiles();
    EXPECT_EQ(stored.size(), onDisk.size());
    EXPECT_EQ(QSet<QString>(stored.begin(), stored.end()), onDisk);
}

TEST_F(SyncerTest, MissingRootRemovesNothing)
{
    write(at("a.pdf"));
    const auto folder = folderRecord(watched_);
    sync(folder);
    ASSERT_TRUE(QDir(watched_).rename(watched_, watched_ + QStringLiteral(".away")));
    sync(folder);
    EXPECT_EQ(libraryDocuments().keys(), QStringList {at("a.pdf")});
    EXPECT_EQ(storedFiles(), QStringList {at("a.pdf")});
}

// A disk taken away may leave the empty folder it was mounted on behind, or
// another file system's folder at the same path: a folder that no longer
// lies on the file system it was synced on says nothing of its documents.
TEST_F(SyncerTest, FolderNoLongerOnItsFileSystemRemovesNothing)
{
    const struct {
        const char *name;
        const char *leftBehind;
    } cases[] = {{"Empty Mount Point", nullptr}, {"Another Folder", "other.pdf"}};
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = at(QString::fromLatin1(test.name));
        const QString document = write(path + QStringLiteral("/a.pdf"));
        const auto folder = folderRecord(path);
        sync(folder);
        const ObjectID kept = documentID(document);
        ASSERT_FALSE(kept.isNull());
        ASSERT_TRUE(pumpUntil([&] { return !QWIndexFolderManager::IndexFolderManager().hasSyncer(path); }));

        // Remembered as the root of a disk of its own, the folder now lies
        // on the file system above.
        folder->setData(path.toUtf8());
        ASSERT_TRUE(QFile::remove(document));
        if (test.leftBehind)
            write(path + QLatin1Char('/') + QString::fromLatin1(test.leftBehind));
        sync(folder);
        EXPECT_EQ(documentID(document), kept);
        EXPECT_TRUE(storedFiles().contains(document));
        if (test.leftBehind) {
            EXPECT_TRUE(documentID(path + QLatin1Char('/') + QString::fromLatin1(test.leftBehind)).isNull());
        }
    }
}

TEST_F(SyncerTest, StoreThatCannotBeOpenedSyncsNothing)
{
    write(library_ + QStringLiteral("/Index/indexFolder.db"), "not a store");
    write(at("a.pdf"));
    const auto folder = folderRecord(watched_);
    sync(folder);
    sync(folder);
    EXPECT_TRUE(libraryDocuments().isEmpty());
}

TEST_F(SyncerTest, OtherActionsOnlyStartAndFinish)
{
    write(at("a.pdf"));
    const auto folder = folderRecord(watched_);
    sync(folder, QStringLiteral("New"));
    QStringList names;
    for (const platform::Notification &note : std::as_const(notices_))
        names.append(note.name);
    EXPECT_EQ(names, (QStringList {IndexFolderSyncStart, IndexFolderSyncFinished}));
    EXPECT_TRUE(libraryDocuments().isEmpty());
}

TEST_F(SyncerTest, FoldersDifferingInCaseAreTwoFolders)
{
    const QString upper = testsupport::homePath() + QStringLiteral("/Docs");
    const QString lower = testsupport::homePath() + QStringLiteral("/docs");
    write(upper + QStringLiteral("/a.pdf"));
    write(lower + QStringLiteral("/b.pdf"));
    const auto first = folderRecord(upper);
    const auto second = folderRecord(lower);
    sync(first);
    sync(second);
    EXPECT_EQ(
        libraryDocuments().keys(), (QStringList {upper + QStringLiteral("/a.pdf"), lower + QStringLiteral("/b.pdf")}));
}

TEST_F(SyncerTest, LibraryCopiesAreNeverTakenForWatchedDocuments)
{
    const QString home = testsupport::homePath();
    write(library_ + QStringLiteral("/Documents/2026-01-01/copy.pdf"));
    write(at("outside.pdf"));
    ASSERT_EQ(::symlink(QFile::encodeName(library_).constData(),
                  QFile::encodeName(home + QStringLiteral("/LibraryLink")).constData()),
        0);
    ASSERT_EQ(::symlink(QFile::encodeName(home).constData(),
                  QFile::encodeName(home + QStringLiteral("/HomeLink")).constData()),
        0);
    struct Case {
        const char *name;
        QString watched;
        QStringList expected; // live documents after the sync
    };
    const std::vector<Case> cases {
        {"the library itself", library_, {}},
        {"inside the library", library_ + QStringLiteral("/Documents"), {}},
        {"inside the library through a link", home + QStringLiteral("/LibraryLink/Documents"), {}},
        {"holding the library through a link", home + QStringLiteral("/HomeLink"),
            {home + QStringLiteral("/HomeLink/Watched/outside.pdf")}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        sync(folderRecord(test.watched));
        EXPECT_EQ(libraryDocuments().keys(), test.expected);
    }
}

TEST_F(SyncerTest, ActionAfterTheSyncerEndedIsCarriedOut)
{
    const auto folder = folderRecord(watched_);
    sync(folder);
    ASSERT_TRUE(pumpUntil([&] { return !QWIndexFolderManager::IndexFolderManager().hasSyncer(watched_); }));
    write(at("late.pdf"));
    sync(folder);
    EXPECT_EQ(libraryDocuments().keys(), QStringList {at("late.pdf")});
}

TEST_F(SyncerTest, QuittingLeavesDocumentsAndStoppingDuringAnActionTrashesOnlyThatFolder)
{
    const QString sibling = watched_ + QStringLiteral("2");
    write(sibling + QStringLiteral("/s.pdf"));
    write(at("a.pdf"));
    const auto folder = folderRecord(watched_);
    const auto other = folderRecord(sibling);
    sync(folder);
    sync(other);
    QWIndexFolderManager::destroy();
    EXPECT_EQ(libraryDocuments().size(), 2);

    // A syncer busy with many files is stopped in the middle of its pushes.
    for (int i = 0; i < 600; ++i)
        write(at(QStringLiteral("bulk%1.pdf").arg(i)));
    QWIndexFolderManager::IndexFolderManager().setContentIndex(contentIndex_);
    QWIndexFolderManager::IndexFolderManager().syncIndexFolder(
        folder, {{QStringLiteral("ActionType"), QStringLiteral("TopLevel")}});
    ASSERT_TRUE(pumpUntil([&] {
        return std::count_if(notices_.begin(), notices_.end(), [](const platform::Notification &note) {
            return note.name == IndexFolderSyncNodeGeneratorFinished;
        }) == 3;
    }));
    QWIndexFolderManager::IndexFolderManager().stopIndexFolder(folder);
    auto watchedLive = [&] {
        const QStringList live = libraryDocuments().keys();
        return std::count_if(live.begin(), live.end(),
            [&](const QString &path) { return path.startsWith(watched_ + QLatin1Char('/')); });
    };
    EXPECT_TRUE(pumpUntil([&] { return watchedLive() == 0; }));
    EXPECT_TRUE(libraryDocuments().contains(sibling + QStringLiteral("/s.pdf")));
}

// A nested folder taken out of the library while its syncer is busy: the
// live outer folder still holds the nested folder's documents, and the outer
// folder's own cancelled syncer spares what a live nested folder holds.
TEST_F(SyncerTest, StoppedSyncerLeavesTheDocumentsOfOtherLiveFolders)
{
    const QString nested = at(QStringLiteral("Nested"));
    write(nested + QStringLiteral("/kept.pdf"));
    const auto outer = folderRecord(watched_);
    const auto inner = folderRecord(nested);
    sync(outer);
    QWIndexFolderManager::destroy();
    for (int i = 0; i < 600; ++i)
        write(nested + QStringLiteral("/bulk%1.pdf").arg(i));
    QWIndexFolderManager::IndexFolderManager().setContentIndex(contentIndex_);
    inner->setIsTrash(true);
    DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
    QWIndexFolderManager::IndexFolderManager().syncIndexFolder(
        inner, {{QStringLiteral("ActionType"), QStringLiteral("TopLevel")}});
    ASSERT_TRUE(pumpUntil([&] {
        return std::count_if(notices_.begin(), notices_.end(), [](const platform::Notification &note) {
            return note.name == IndexFolderSyncNodeGeneratorFinished;
        }) == 2;
    }));
    QWIndexFolderManager::IndexFolderManager().stopIndexFolder(inner);
    QWIndexFolderManager::destroy();
    platform::dispatch::drainMainQueue();
    EXPECT_TRUE(libraryDocuments().contains(nested + QStringLiteral("/kept.pdf")));
}

} // namespace
} // namespace iftest
