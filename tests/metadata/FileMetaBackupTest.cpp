/*
 * Tests FileMetaBackup, which keeps per-month backup records of a file's attributes, writes them
 * on a backup thread after tag writes, and restores lost attributes from them. Most tests write
 * tags, call flushBackups to wait until every queued backup is written, replace the file with a
 * copy without attributes, and check that a read brings the tags back. Other tests call the record
 * functions directly: naming and month folders, time-stamp comparison, key migration, path and
 * attribute-name checks on records, and lookup by alias. A further group covers a file that
 * leaves: filesLeaving, then removing the file, then forgetFiles must erase every backup, journal
 * line and index entry naming it, while backups that only resemble it stay. The tests also cover
 * backups owed at shutdown and half-written ones, which resumePendingBackups deals with at the
 * next start.
 */
#include "metadata/FileMetaBackup.h"

#include "MetadataTestSupport.h"
#include "logger/Logger.h"
#include "metadata/FileMeta.h"
#include "metadata/TagWriteJournal.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFileInfo>

#include <chrono>
#include <thread>

namespace {

// Helpers that build backup records and drive both journals the way a tag write does.
class FileMetaBackupTest : public MetadataTest {
protected:
    static QString backupRoot()
    {
        // The backups folder sits under application support. Test MonthFoldersCountBackAcrossYears
        // also checks that a "backups" symlink exists beside it.
        return platform::paths::applicationSupport() + QStringLiteral("/FileMeta/backups.noindex");
    }

    static QVariantMap record(const QString &path, const QVariantMap &omDict)
    {
        // A minimal record holding only the two keys these tests need: the file's path and its
        // attribute dictionary. It carries no bu_alias.
        return {{QStringLiteral("bu_path"), path}, {QStringLiteral("omDict"), omDict}};
    }

    // A tag write under way, which names the file in both journals.
    static bool tagWriteBegins(const QString &path, const QString &tag)
    {
        // The tag-write journal is written before the backup journal, as a real write does. The
        // result of metadataChangeBegins is returned so callers can assert on it.
        tagwritejournal::writeBegins(path, {tag});
        return FileMetaBackup::metadataChangeBegins(path);
    }

    static void tagWriteEnds(const QString &path)
    {
        // Passing false ends the change as not made. Both journals are then cleared, in the
        // reverse of the order used in tagWriteBegins.
        FileMetaBackup::metadataChangeEnded(path, false);
        tagwritejournal::writeEnded();
    }

    // As the SafeBox takes a document.
    static void leaveForTheSafeBox(const QString &path)
    {
        // filesLeaving is called while the file still exists, and forgetFiles only after its
        // removal succeeds, with the list taken before.
        const QList<FileMetaBackup::LeavingFile> leaving = FileMetaBackup::filesLeaving({path});
        ASSERT_TRUE(QFile::remove(path));
        FileMetaBackup::forgetFiles(leaving);
    }

    static QVariantMap taggedRecord(const QString &path)
    {
        // Tags under both the program's key and its Spotlight copy, so the test shows whether a
        // restore wrote either.
        return record(path,
            {{QStringLiteral("org.filemetainfo:kMDItemFMUserTags"), QVariantList {QStringLiteral("restored")}},
                {QStringLiteral("com.apple.metadata:kMDItemFMUserTags"), QVariantList {QStringLiteral("restored")}}});
    }
};

TEST_F(FileMetaBackupTest, BackupNamesHashAndShortenAsRecorded)
{
    // These values are pinned as recorded. A change to the hash would change every backup file
    // name and lose the existing backups.
    EXPECT_EQ(FileMetaBackup::hashString(QStringLiteral("abc")), 26499u);
    EXPECT_EQ(FileMetaBackup::hashString(QString()), 0u);
    const QString forty(40, QLatin1Char('a'));
    // Forty characters is the longest a component is kept whole. The 41-character name of 20 'b',
    // 'x' and 20 'e' loses its middle character and becomes 40 characters.
    EXPECT_EQ(FileMetaBackup::truncatedPathComponent(forty), forty);
    const QString fortyOne = QString(20, QLatin1Char('b')) + QLatin1Char('x') + QString(20, QLatin1Char('e'));
    EXPECT_EQ(FileMetaBackup::truncatedPathComponent(fortyOne),
        QString(20, QLatin1Char('b')) + QString(20, QLatin1Char('e')));
    // A name is built as the file name, "__", the hash of the file name, "__", the hash of the
    // parent folder, then ".fmback". For "/x/abc" this gives "abc__26499__" followed by
    // hashString("/x").
    EXPECT_EQ(FileMetaBackup::calculateBackupFileName(QStringLiteral("/x/abc")),
        QStringLiteral("abc__26499__%1.fmback").arg(FileMetaBackup::hashString(QStringLiteral("/x"))));
}

TEST_F(FileMetaBackupTest, MonthFoldersCountBackAcrossYears)
{
    // From March 2013: 2 months back is 2013/1, 3 months back crosses the year to 2012/12, and 15
    // months back (12 + 3) is 2011/12. Months have no leading zero.
    setClock(2013, 3);
    EXPECT_EQ(FileMetaBackup::backupPathForMonthsBeforeNow(0), backupRoot() + QStringLiteral("/2013/3"));
    EXPECT_EQ(FileMetaBackup::backupPathForMonthsBeforeNow(3), backupRoot() + QStringLiteral("/2012/12"));
    EXPECT_EQ(FileMetaBackup::backupPathForMonthsBeforeNow(15), backupRoot() + QStringLiteral("/2011/12"));
    EXPECT_EQ(FileMetaBackup::backupPathForMonthsBeforeNow(2), backupRoot() + QStringLiteral("/2013/1"));
    EXPECT_TRUE(QFileInfo(platform::paths::applicationSupport() + QStringLiteral("/FileMeta/backups")).isSymLink());
}

TEST_F(FileMetaBackupTest, LostTagsComeBackFromAnEarlierMonthsBackup)
{
    const QString path = file(QStringLiteral("report.pdf"));
    setClock(2023, 11);
    // These setters return false on success, which every ASSERT_FALSE in this file relies on.
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("tax"), QStringLiteral("2023")}, path));
    ASSERT_FALSE(FileMeta::setRating(4, path));
    FileMeta::setUserTags({QStringLiteral("tax"), QStringLiteral("2023")}, path); // a burst makes one backup
    FileMetaBackup::flushBackups();
    const QString backup = backupRoot() + QStringLiteral("/2023/11/") + FileMetaBackup::calculateBackupFileName(path);
    ASSERT_TRUE(QFileInfo::exists(backup));
    // The two tag writes and the rating write in November make one record, not three.
    EXPECT_EQ(QDir(backupRoot() + QStringLiteral("/2023/11")).entryList(QDir::Files).size(), 1);

    replaceWithoutAttributes(path);
    // The clock moves three months on, so the read must look back to November's folder to find the
    // record. The rating comes back with the tags.
    setClock(2024, 2);
    EXPECT_EQ(FileMeta::getUserTags(path), (QStringList {QStringLiteral("tax"), QStringLiteral("2023")}));
    EXPECT_EQ(FileMeta::getRating(path), 4.0);
    EXPECT_TRUE(FileMetaBackup::hasTagsOrRatingsSet(path));
}

TEST_F(FileMetaBackupTest, BackupsWrittenAfterTheFirstReadAreFound)
{
    const QString path = file(QStringLiteral("later.pdf"));
    const QString sameName = file(QStringLiteral("other/later.pdf"));
    // This read happens before any backup exists. The lookups after the tags are written must
    // still find the record written afterwards.
    EXPECT_TRUE(FileMeta::getUserTags(path).isEmpty());
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("found")}, path));
    ASSERT_FALSE(FileMeta::setRating(2, path));
    FileMetaBackup::flushBackups();

    replaceWithoutAttributes(path);
    EXPECT_EQ(FileMeta::getRating(path), 2.0);
    EXPECT_EQ(FileMeta::getUserTags(path), QStringList {QStringLiteral("found")});
    // The same name in another folder has another backup name.
    EXPECT_TRUE(FileMeta::getUserTags(sameName).isEmpty());
    // Not only are no tags read back for the other file, no attribute at all is written to it.
    EXPECT_TRUE(attributeNames(sameName).isEmpty());
}

TEST_F(FileMetaBackupTest, BackupsRemovedAfterIndexingAreNotRestored)
{
    const QString path = file(QStringLiteral("gone.pdf"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("lost")}, path));
    FileMetaBackup::flushBackups();
    EXPECT_EQ(FileMeta::getUserTags(path), QStringList {QStringLiteral("lost")});
    // The record is removed after a read already used it. The later read must check again and not
    // restore from what it saw before.
    ASSERT_TRUE(QFile::remove(FileMetaBackup::backupPathForItem(path)));
    replaceWithoutAttributes(path);
    EXPECT_TRUE(FileMeta::getUserTags(path).isEmpty());
    EXPECT_TRUE(attributeNames(path).isEmpty());
}

TEST_F(FileMetaBackupTest, ABackupThatCannotBeWrittenIsLogged)
{
    const QString log = testsupport::homePath() + QStringLiteral("/backup.log");
    const std::shared_ptr<Logger> logger = LoggerInit();
    LoggerSetBufferFile(logger.get(), log);
    LoggerSetDefaultLogger(logger);
    const QString path = file(QStringLiteral("doc"));
    // A folder where the backup file belongs: the backup cannot replace it.
    ASSERT_TRUE(QDir().mkpath(FileMetaBackup::backupPathForItem(path)));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("a")}, path));
    FileMetaBackup::flushBackups();
    // Stopping the logger ends its writing before the file is read. A fresh default logger keeps
    // later tests from logging into this file.
    LoggerStop(logger.get());
    LoggerSetDefaultLogger(LoggerInit());
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains(
        QFile::encodeName(QStringLiteral("the backup of %1 could not be written").arg(path))));
}

// A file whose attributes cannot be listed when its backup is due: the file
// removed after its tags were written, or a path longer than the system
// takes.
TEST_F(FileMetaBackupTest, ABackupOfAFileWhoseAttributesCannotBeListedIsLogged)
{
    const QString log = testsupport::homePath() + QStringLiteral("/backup.log");
    const std::shared_ptr<Logger> logger = LoggerInit();
    LoggerSetBufferFile(logger.get(), log);
    LoggerSetDefaultLogger(logger);
    const QString removed = file(QStringLiteral("removed.pdf"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("a")}, removed));
    ASSERT_TRUE(QFile::remove(removed));
    FileMetaBackup::flushBackups();
    // A path of 5000 characters in one component, longer than the system accepts, so its
    // attributes cannot be listed.
    const QString tooLong = testsupport::homePath() + QLatin1Char('/') + QString(5000, QLatin1Char('n'));
    FileMetaBackup::backupMetadataNow(tooLong);
    LoggerStop(logger.get());
    LoggerSetDefaultLogger(LoggerInit());
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray logged = written.readAll();
    for (const QString &path : {removed, tooLong})
        EXPECT_TRUE(logged.contains(QFile::encodeName(
            QStringLiteral("the backup of %1 is not made: its attributes cannot be listed").arg(path))))
            << path.left(80).toStdString();
}

// A process that stops before its backup thread gets to a file, as a kill
// stops it, owes that backup to the next start.
TEST_F(FileMetaBackupTest, ABackupOwedWhenTheProcessStoppedIsWrittenAtTheNextStart)
{
    const QString path = file(QStringLiteral("owed.pdf"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("owed")}, path));
    // The thread stops before it reaches the queued backup. The assert below shows none was
    // written, so the backup is owed only through the journal.
    FileMetaBackup::shutDownBackupThread();
    const QString backup = FileMetaBackup::backupPathForItem(path);
    ASSERT_FALSE(QFileInfo::exists(backup));
    // Resuming reads the journal that was left, and the flush waits for the owed backup to be
    // written.
    FileMetaBackup::resumePendingBackups();
    FileMetaBackup::flushBackups();
    const QVariantMap omDict = platform::plist::readFile(backup).value.toMap().value(QStringLiteral("omDict")).toMap();
    EXPECT_EQ(omDict.value(QStringLiteral("org.filemetainfo:kMDItemFMUserTags")).toStringList(),
        QStringList {QStringLiteral("owed")});
}

// A backup file a killed process left half written, under its temporary
// name, is removed when the backups resume; finished backups and files that
// only look alike stay.
TEST_F(FileMetaBackupTest, AnUnfinishedBackupIsRemovedAtTheNextStart)
{
    const QString path = file(QStringLiteral("kept.pdf"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("kept")}, path));
    FileMetaBackup::flushBackups();
    FileMetaBackup::shutDownBackupThread();
    const QString finished = FileMetaBackup::backupPathForItem(path);
    ASSERT_TRUE(QFileInfo::exists(finished));
    // A six-character suffix after a dot, like the one a half-written record carries. The ".note"
    // file has the same prefix but another suffix and must stay.
    const QString unfinished = finished + QStringLiteral(".Ab12Cd");
    const QString lookalike = finished + QStringLiteral(".note");
    for (const QString &planted : {unfinished, lookalike})
        testsupport::writeFile(QDir(testsupport::homePath()).relativeFilePath(planted), "<?xml");
    FileMetaBackup::resumePendingBackups();
    FileMetaBackup::flushBackups();
    EXPECT_FALSE(QFileInfo::exists(unfinished));
    EXPECT_TRUE(QFileInfo::exists(lookalike));
    EXPECT_TRUE(QFileInfo::exists(finished));
}

// A file that leaves for the SafeBox takes with it every backup that names
// it, however the backup names it, and every entry of a journal or index;
// a file beside it keeps its own.
TEST_F(FileMetaBackupTest, AFileThatLeftLeavesNoBackupNorAnyEntryNamingIt)
{
    const QString kept = file(QStringLiteral("Kept Letter.pdf"));
    const QString earlier = file(QStringLiteral("Draft Of Mallory.pdf"));
    // Longer ago than a read searches.
    setClock(2022, 1);
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("kept-tag")}, kept));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("mallory-tag")}, earlier));
    FileMetaBackup::flushBackups();
    // Renamed in its folder: the backup under the earlier name still finds
    // it, by its alias record.
    const QString path = QFileInfo(earlier).absolutePath() + QStringLiteral("/Ledger Of Mallory.pdf");
    // A rename within the folder: the January 2022 record still holds the earlier name, and the
    // March 2024 record below holds the new one.
    ASSERT_TRUE(QFile::rename(earlier, path));
    setClock(2024, 3);
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("kept-tag")}, kept));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("mallory-tag")}, path));
    FileMetaBackup::flushBackups();
    const QString backup = FileMetaBackup::backupPathForItem(path);
    // Its record under another name, and one a kill left half written.
    ASSERT_TRUE(QFile::copy(backup, QFileInfo(backup).absolutePath() + QStringLiteral("/copied record.fmback")));
    ASSERT_TRUE(QFile::copy(backup, backup + QStringLiteral(".Ab12Cd")));
    ASSERT_TRUE(FileMetaBackup::mayHaveBackup(path));
    // The file's name is now in both journals as well as in its records.
    ASSERT_TRUE(tagWriteBegins(path, QStringLiteral("mallory-tag")));
    // At least the two month records, the two copies and the journal lines name the leaving file.
    ASSERT_GE(fileMetaFilesNaming("Mallory").size(), 5);

    const QList<FileMetaBackup::LeavingFile> leaving = FileMetaBackup::filesLeaving({path});
    // What ends or is asked for while it goes is not backed up.
    FileMetaBackup::metadataChangeEnded(path, true);
    FileMetaBackup::backupMetadata(path);
    ASSERT_TRUE(QFile::remove(path));
    FileMetaBackup::forgetFiles(leaving);
    tagwritejournal::writeEnded();
    FileMetaBackup::flushBackups();

    for (const QByteArray &trace : {QByteArrayLiteral("Mallory"), QByteArrayLiteral("mallory-tag")}) {
        const QStringList naming = fileMetaFilesNaming(trace);
        EXPECT_TRUE(naming.isEmpty()) << trace.constData() << " in " << naming.join(u'\n').toStdString();
    }
    EXPECT_FALSE(FileMetaBackup::mayHaveBackup(path));
    // Only the two month records of the file that stays hold its tag.
    EXPECT_EQ(fileMetaFilesNaming("kept-tag").size(), 2);
    EXPECT_TRUE(FileMetaBackup::mayHaveBackup(kept));
}

// The file system hands a freed identity to the next file made in a
// folder, and an editor's save frees one. A document beside the leaving one,
// whose backup recorded the identity the leaving one came to have, keeps
// that backup with its journal and index entries, and its lost tags come
// back from it.
TEST_F(FileMetaBackupTest, ABackupOfADocumentThatStaysStaysThoughItRecordedTheLeavingFilesIdentity)
{
    const QString staying = file(QStringLiteral("2024-03-01/Staying Invoice.pdf"));
    const QString path = file(QStringLiteral("2024-03-01/Leaving Letter.pdf"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("invoice-tag")}, staying));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("letter-tag")}, path));
    FileMetaBackup::flushBackups();
    // The staying document's backup recorded the identity the leaving one has now.
    const QString backup = FileMetaBackup::backupPathForItem(staying);
    QVariantMap record = platform::plist::readFile(backup).value.toMap();
    // The leaving file's alias data with its path field changed to the staying document, stored as
    // that document's bu_alias. The record now matches the leaving file by identity but the
    // staying one by path.
    QVariantMap alias = platform::plist::read(FileMetaBackup::aliasDataForPath(path)).value.toMap();
    alias.insert(QStringLiteral("path"), staying);
    record.insert(QStringLiteral("bu_alias"), platform::plist::write(alias, platform::plist::Format::Binary));
    ASSERT_TRUE(platform::plist::writeFile(backup, record, platform::plist::Format::Xml));
    // The staying document is mid-write, so its journal lines must survive the other file's
    // departure.
    ASSERT_TRUE(tagWriteBegins(staying, QStringLiteral("invoice-tag")));
    leaveForTheSafeBox(path);

    EXPECT_TRUE(fileMetaFilesNaming("Leaving Letter").isEmpty());
    // Its backup and the two journals.
    EXPECT_EQ(fileMetaFilesNaming("Staying Invoice").size(), 3);
    EXPECT_TRUE(FileMetaBackup::mayHaveBackup(staying));
    tagWriteEnds(staying);
    // The kept record still serves: replacing the file and reading it brings the tag back.
    replaceWithoutAttributes(staying);
    EXPECT_EQ(FileMeta::getUserTags(staying), QStringList {QStringLiteral("invoice-tag")});
}

// A backup made before its document moved to another folder recorded the
// earlier path, which names no file now, and the document's identity: it
// leaves with the document, and so do the journals' entries of that path.
TEST_F(FileMetaBackupTest, ABackupFromBeforeAMoveToAnotherFolderLeavesWithTheDocument)
{
    const QString earlier = file(QStringLiteral("x/Secret-Plan.pdf"));
    setClock(2024, 1);
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("plan-tag")}, earlier));
    FileMetaBackup::flushBackups();
    // A tag write under way at the earlier place.
    ASSERT_TRUE(tagWriteBegins(earlier, QStringLiteral("plan-tag")));
    // Same file name in another folder, reached by a rename, so the earlier record's path names no
    // file any more.
    const QString path
        = QFileInfo(file(QStringLiteral("y/other.pdf"))).absolutePath() + QStringLiteral("/Secret-Plan.pdf");
    ASSERT_TRUE(QFile::rename(earlier, path));
    setClock(2024, 2);
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("plan-tag")}, path));
    FileMetaBackup::flushBackups();
    // Two backups and the two journals.
    ASSERT_EQ(fileMetaFilesNaming("Secret-Plan").size(), 4);

    // The earlier path's tag write is still open at this point.
    leaveForTheSafeBox(path);

    // Before the write ends, which empties the journals anyway.
    for (const QByteArray &trace : {QByteArrayLiteral("Secret-Plan"), QByteArrayLiteral("plan-tag")}) {
        const QStringList naming = fileMetaFilesNaming(trace);
        EXPECT_TRUE(naming.isEmpty()) << trace.constData() << " in " << naming.join(u'\n').toStdString();
    }
    EXPECT_FALSE(FileMetaBackup::mayHaveBackup(earlier));
    // The journals are cleared only after the checks above, so they show that the leaving step
    // alone removed the earlier path's lines.
    tagWriteEnds(earlier);
}

// A file that was to leave and stayed (its removal failed) keeps its
// backup, and the backup its tag write was waiting for is written after all.
TEST_F(FileMetaBackupTest, AFileThatStayedKeepsItsBackupAndIsBackedUpAgain)
{
    const QString path = file(QStringLiteral("Locked Letter.pdf"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("first-tag")}, path));
    FileMetaBackup::flushBackups();
    const QString backup = FileMetaBackup::backupPathForItem(path);
    ASSERT_TRUE(QFileInfo::exists(backup));
    // A later tag write whose backup still waits as the file is to leave.
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("later-tag")}, path));
    // The list from filesLeaving is passed to filesStayed, as when the removal fails.
    const QList<FileMetaBackup::LeavingFile> leaving = FileMetaBackup::filesLeaving({path});

    FileMetaBackup::filesStayed(leaving);
    FileMetaBackup::flushBackups();
    // The record at the same backup path now holds the later tag, so the backup held back while
    // the file was leaving was written after all.
    EXPECT_TRUE(fileMetaFilesNaming("later-tag").contains(backup)) << "the waiting backup is written";
}

TEST_F(FileMetaBackupTest, FilesWithTimeStampsAreNeverRestored)
{
    const QString path = file(QStringLiteral("doc"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("old")}, path));
    FileMetaBackup::flushBackups();
    // The newer tags are written but not flushed before shutdown. The file's own, newer stamps
    // keep the older record from overwriting them on the read.
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("new")}, path));
    FileMetaBackup::shutDownBackupThread();
    EXPECT_EQ(FileMeta::getUserTags(path), QStringList {QStringLiteral("new")});
}

TEST_F(FileMetaBackupTest, NoBackupsPleaseStopsNewFolders)
{
    QDir().mkpath(backupRoot());
    // The marker file in the backup root stops the thread from making new month folders.
    testsupport::writeFile(
        QDir(testsupport::homePath()).relativeFilePath(backupRoot()) + QStringLiteral("/No Backups Please.txt"), "");
    setClock(2022, 5);
    const QString path = file(QStringLiteral("doc"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("a")}, path));
    FileMetaBackup::flushBackups();
    EXPECT_FALSE(QFileInfo::exists(backupRoot() + QStringLiteral("/2022")));
}

// A backup asked for directly is written as one a tag write queues, and
// not at all once backups are turned off.
TEST_F(FileMetaBackupTest, BackupAskedForIsWrittenUnlessBackupsAreOff)
{
    struct AskedCase {
        const char *name;
        bool backupsOff;
    };
    for (const AskedCase &test : {AskedCase {"backups on", false}, AskedCase {"backups off", true}}) {
        SCOPED_TRACE(test.name);
        // Each case starts with the thread stopped and the backup root removed, so one case's
        // record or marker cannot affect the other.
        FileMetaBackup::shutDownBackupThread();
        QDir(backupRoot()).removeRecursively();
        if (test.backupsOff)
            testsupport::writeFile(
                QDir(testsupport::homePath()).relativeFilePath(backupRoot()) + QStringLiteral("/No Backups Please.txt"),
                "");
        const QString path = file(QString::fromLatin1(test.name));
        // A rating write queues no backup of its own.
        ASSERT_FALSE(FileMeta::setRating(3, path));
        FileMetaBackup::backupMetadata(path);
        // An empty path is asked for as well. The checks below look only at the record for path.
        FileMetaBackup::backupMetadata(QString());
        FileMetaBackup::flushBackups();
        const platform::plist::ReadResult written = platform::plist::readFile(FileMetaBackup::backupPathForItem(path));
        // A record is expected only when backups are on.
        EXPECT_EQ(written.ok(), !test.backupsOff);
        if (written.ok()) {
            const QVariantMap omDict = written.value.toMap().value(QStringLiteral("omDict")).toMap();
            // The rating is stored in the record under its Spotlight key.
            EXPECT_EQ(omDict.value(FileMeta::spotlightKey(kMDItemStarRating)).toDouble(), 3.0);
            EXPECT_EQ(written.value.toMap().value(QStringLiteral("bu_path")).toString(), path);
        }
    }
}

// A key of the earlier tag scheme comes back under its current name, from
// the file's own Spotlight copy when it has one, else from the record.
TEST_F(FileMetaBackupTest, EarlierTagKeyIsRestoredUnderItsCurrentName)
{
    const QString oldKey = FileMeta::filemetaKey(kFMUserTags);
    const QString newKey = FileMeta::filemetaKey(kMDItemFMUserTags);
    const QString newCopy = FileMeta::spotlightKey(kMDItemFMUserTags);
    const QString newStamp = FileMeta::filemetaTimeKey(kMDItemFMUserTags);
    const QDateTime backedUp(QDate(2019, 6, 1), QTime(8, 0), Qt::UTC);
    const QDateTime now(QDate(2024, 2, 1), QTime(9, 0), Qt::UTC);
    platform::clock::setFixedNow(now);
    const auto list = [](const char *tag) { return QVariant(QVariantList {QString::fromUtf8(tag)}); };
    // A record holding the old tag key, its Spotlight copy and its stamp.
    const QVariantMap full {{oldKey, list("old")}, {FileMeta::spotlightKey(kFMUserTags), list("old")},
        {FileMeta::filemetaTimeKey(kFMUserTags), backedUp}};
    struct OldKeyCase {
        const char *name;
        QString key;
        QVariantMap omDict;
        QVariantMap fileHas;
        int restored;
        QVariantMap fileGets;
    };
    // Each case gives the key to migrate, the record, the file's attributes before and after, and
    // the expected count. When the file already has the current Spotlight copy, that copy wins
    // over the record and gets a stamp of now. A record value without a stamp is restored without
    // a copy or a stamp. A key already of the current scheme, or tags that are not strings,
    // restore nothing.
    const OldKeyCase cases[] = {
        {"record without the key", oldKey, {{FileMeta::filemetaTimeKey(kFMUserTags), backedUp}}, {}, 0, {}},
        {"file has the current key", oldKey, full, {{newKey, list("current")}}, 0, {{newKey, list("current")}}},
        {"file has the current Spotlight copy", oldKey, full, {{newCopy, list("copy")}}, 1,
            {{newKey, list("copy")}, {newCopy, list("copy")}, {newStamp, now}}},
        {"backed-up value", oldKey, full, {}, 1, {{newKey, list("old")}, {newCopy, list("old")}, {newStamp, backedUp}}},
        {"value alone", oldKey, {{oldKey, list("old")}}, {}, 1, {{newKey, list("old")}}},
        {"key of the current scheme", newKey, {{newKey, list("old")}}, {}, 0, {}},
        {"tags the tag rule refuses", oldKey, {{oldKey, QVariantList {1, 2}}}, {}, 0, {}},
    };
    for (const OldKeyCase &test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = file(QString::fromLatin1(test.name));
        for (auto value = test.fileHas.cbegin(); value != test.fileHas.cend(); ++value)
            ASSERT_FALSE(FileMeta::setXAttr(value.value(), value.key(), path));
        // The return value is the number of keys written, checked against the case's expected
        // count.
        EXPECT_EQ(FileMetaBackup::restoreOldMetadataKey(test.key, record(path, test.omDict), path), test.restored);
        QVariantMap found;
        // Every attribute on the file is collected, so an extra attribute written would fail the
        // comparison.
        for (const QString &name : attributeNames(path))
            found.insert(name, FileMeta::getXAttr(name, path));
        EXPECT_EQ(found, test.fileGets);
    }
}

struct TimeRuleCase {
    const char *name;
    double backupMinusFileSeconds;
    bool fileHasValue;
    int restored;
};

TEST_F(FileMetaBackupTest, RestoreComparesTimeStamps)
{
    // Seconds are the backup's stamp minus the file's. A backup 1 s older still counts as the same
    // time, and then only a missing value is restored. At ±5 s the newer side wins.
    const std::vector<TimeRuleCase> cases {
        {"same time, value present", -1.0, true, 0},
        {"same time, value missing", -1.0, false, 1},
        {"backup newer", 5.0, true, 1},
        {"file newer", -5.0, true, 0},
    };
    const QDateTime fileTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
    for (const TimeRuleCase &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString path = file(QString::fromLatin1(testCase.name));
        const QString key = FileMeta::filemetaKey(kMDItemStarRating);
        const QString timeKey = FileMeta::filemetaTimeKey(kMDItemStarRating);
        ASSERT_FALSE(FileMeta::setXAttr(fileTime, timeKey, path));
        if (testCase.fileHasValue) {
            ASSERT_FALSE(FileMeta::setXAttr(1.0, key, path));
        }
        // Seconds are converted to milliseconds, so -1.0 becomes -1000 ms.
        const QDateTime backupTime = fileTime.addMSecs(qint64(testCase.backupMinusFileSeconds * 1000));
        const QVariantMap omDict {{key, 5.0}, {timeKey, backupTime}, {FileMeta::spotlightKey(kMDItemStarRating), 5.0}};
        EXPECT_EQ(FileMetaBackup::restoreMetadataDict(record(path, omDict), path), testCase.restored);
        const double expected = testCase.restored ? 5.0 : (testCase.fileHasValue ? 1.0 : 0.0);
        EXPECT_EQ(FileMeta::getXAttr(key, path).toDouble(), expected);
    }
}

TEST_F(FileMetaBackupTest, ForgedRecordsWriteNothing)
{
    const QString home = testsupport::homePath();
    const QString real = file(QStringLiteral("real"));
    QDir().mkpath(home + QStringLiteral("/elsewhere"));
    const QString outside = testsupport::writeFile(QStringLiteral("elsewhere/victim"), "x");
    // A linked folder that leads outside docs, a link to a real file, and a named pipe.
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/elsewhere"), home + QStringLiteral("/docs/linked")));
    ASSERT_TRUE(QFile::link(real, home + QStringLiteral("/docs/reallink")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(home + QStringLiteral("/docs/fifo")).constData(), 0600), 0);

    struct Forged {
        const char *name;
        QString path;
    };
    // Paths through a link, a link itself, dot-dot parts, a relative path, a non-regular file and
    // a missing file. Each must restore nothing.
    const std::vector<Forged> cases {
        {"through a linked folder", home + QStringLiteral("/docs/linked/victim")},
        {"a link itself", home + QStringLiteral("/docs/reallink")},
        {"with dot-dot parts", home + QStringLiteral("/docs/../elsewhere/victim")},
        {"relative", QStringLiteral("docs/real")},
        {"not a regular file", home + QStringLiteral("/docs/fifo")},
        {"missing", home + QStringLiteral("/docs/missing")},
    };
    for (const Forged &forged : cases) {
        SCOPED_TRACE(forged.name);
        EXPECT_EQ(FileMetaBackup::restoreMetadataFromBackupDictIfNeeded(taggedRecord(forged.path)), 0);
    }
    EXPECT_TRUE(attributeNames(outside).isEmpty());
    // Nothing was written either to the file outside docs or to the file a link points at.
    EXPECT_TRUE(attributeNames(real).isEmpty());

    // The record names a real file but mixes attribute names: others' namespaces, a name
    // containing a newline, and a 5000-byte value. Only the small value under the program's prefix
    // is expected on the file.
    const QVariantMap foreign = record(real,
        {{QStringLiteral("user.evil"), 1}, {QStringLiteral("security.selinux"), 1},
            {QStringLiteral("org.filemetainfo:bad\nname"), 1},
            {QStringLiteral("org.filemetainfo:kMDItemFMBig"), QByteArray(5000, 'x')},
            {QStringLiteral("org.filemetainfo:kMDItemFMGood"), 1}});
    EXPECT_EQ(FileMetaBackup::restoreMetadataFromBackupDictIfNeeded(foreign), 1);
    EXPECT_EQ(attributeNames(real), QStringList {QStringLiteral("org.filemetainfo:kMDItemFMGood")});
}

TEST_F(FileMetaBackupTest, RecordsThatMatchTheFileAreNotRestored)
{
    const QString path = file(QStringLiteral("doc"));
    const QDateTime when(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    ASSERT_FALSE(FileMeta::setXAttr(when, FileMeta::filemetaTimeKey(kMDItemStarRating), path));
    // A stamp 1.5 s later still counts as the same record, so nothing is restored. A stamp 4 s
    // later does not count as the same.
    const QVariantMap sameButLater {{FileMeta::filemetaTimeKey(kMDItemStarRating), when.addMSecs(1500)}};
    EXPECT_TRUE(FileMetaBackup::backupDictsTheSame(FileMetaBackup::fileMetaDictForPath(path), sameButLater));
    EXPECT_EQ(FileMetaBackup::restoreMetadataFromBackupDictIfNeeded(record(path, sameButLater)), 0);
    EXPECT_FALSE(FileMetaBackup::backupDictsTheSame(
        sameButLater, {{FileMeta::filemetaTimeKey(kMDItemStarRating), when.addSecs(4)}}));
}

TEST_F(FileMetaBackupTest, MovedFileIsFoundByItsRecord)
{
    const QString path = file(QStringLiteral("before"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("moved")}, path));
    // The record is built while the file still has its tags and its old path.
    const QVariantMap backup = FileMetaBackup::backupDictForPath(path);
    const QString renamed = testsupport::homePath() + QStringLiteral("/docs/after");
    ASSERT_TRUE(QFile::rename(path, renamed));
    // All attributes are stripped after the move, so only the record can bring the tags back.
    for (const QString &name : attributeNames(renamed))
        platform::xattr::remove(renamed, name);
    // The alias finds the file under its new name, which is why the restore below reaches it.
    EXPECT_EQ(FileMetaBackup::resolveAliasDataToPathFileIDFirst(backup.value(QStringLiteral("bu_alias")).toByteArray()),
        renamed);
    EXPECT_GT(FileMetaBackup::restoreMetadataFromBackupDictIfNeeded(backup), 0);
    EXPECT_EQ(FileMeta::getUserTagsNoRestore(renamed), QStringList {QStringLiteral("moved")});
}

TEST_F(FileMetaBackupTest, OldTagKeyIsCopiedWhenNewer)
{
    const QString path = file(QStringLiteral("doc"));
    const QDateTime old(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    // Only the old key and its stamp are set. The read both returns them and copies the stamp to
    // the current key unchanged.
    ASSERT_FALSE(FileMeta::setXAttr(QVariantList {QStringLiteral("legacy")}, FileMeta::filemetaKey(kFMUserTags), path));
    ASSERT_FALSE(FileMeta::setXAttr(old, FileMeta::filemetaTimeKey(kFMUserTags), path));
    EXPECT_EQ(FileMeta::getUserTags(path), QStringList {QStringLiteral("legacy")});
    EXPECT_EQ(FileMeta::getXAttr(FileMeta::filemetaTimeKey(kMDItemFMUserTags), path).toDateTime(), old);
}

// A tag read asks a file in one of two ways, picked by the file read before
// it; each way copies the earlier key, restores lost tags and reads plain
// files alike.
TEST_F(FileMetaBackupTest, TagReadsAgreeWhicheverFileWasReadBefore)
{
    const QString tagged = file(QStringLiteral("tagged"));
    const QString bare = file(QStringLiteral("bare"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("seen")}, tagged));
    const QDateTime old(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    // Each round runs with one of the two files as the one read before, since that choice picks
    // how the next read asks the file.
    for (const QString &before : {tagged, bare}) {
        SCOPED_TRACE(before.toStdString());
        const QString legacy = file(QStringLiteral("legacy"));
        ASSERT_FALSE(
            FileMeta::setXAttr(QVariantList {QStringLiteral("legacy")}, FileMeta::filemetaKey(kFMUserTags), legacy));
        ASSERT_FALSE(FileMeta::setXAttr(old, FileMeta::filemetaTimeKey(kFMUserTags), legacy));
        const QString lost = file(QStringLiteral("lost"));
        ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("kept")}, lost));
        FileMetaBackup::flushBackups();
        replaceWithoutAttributes(lost);

        // Reading the chosen file before each checked read keeps the same choice for every kind of
        // file.
        FileMeta::getUserTags(before);
        EXPECT_EQ(FileMeta::getUserTags(legacy), QStringList {QStringLiteral("legacy")});
        FileMeta::getUserTags(before);
        EXPECT_EQ(FileMeta::getUserTags(lost), QStringList {QStringLiteral("kept")});
        FileMeta::getUserTags(before);
        EXPECT_TRUE(FileMeta::getUserTags(bare).isEmpty());
        FileMeta::getUserTags(before);
        EXPECT_EQ(FileMeta::getUserTags(tagged), QStringList {QStringLiteral("seen")});
        ASSERT_TRUE(QFile::remove(legacy));
        ASSERT_TRUE(QFile::remove(lost));
    }
}

TEST_F(FileMetaBackupTest, BulkRestoreReportsItsCount)
{
    QStringList reports;
    // The handler collects each report's title and message in order.
    FileMetaBackup::setReportHandler(
        [&](const QString &title, const QString &message) { reports << title << message; });
    const QString path = file(QStringLiteral("doc"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("a")}, path));
    FileMetaBackup::flushBackups();
    replaceWithoutAttributes(path);

    // The second round finds the tags restored by the first. Draining the main queue while the
    // thread is busy lets work it posts there, such as the report, run before the next round.
    for (int round = 0; round < 2; ++round) {
        FileMetaBackup::restoreAllMetadataOnBackgroundThread(true);
        while (FileMetaBackup::restoreThreadIsBusy())
            platform::dispatch::drainMainQueue();
    }
    FileMetaBackup::setReportHandler({});
    FileMetaBackup::flushBackups();
    // The first round reports three restored files and the second reports none.
    EXPECT_EQ(reports,
        (QStringList {QStringLiteral("Open Meta Restore Done"),
            QStringLiteral("3 files had meta data such as tags and ratings restored."),
            QStringLiteral("Open Meta Restore Done"),
            QStringLiteral("No files needed to have meta data such as tags and ratings restored.")}));
    EXPECT_EQ(FileMeta::getUserTagsNoRestore(path), QStringList {QStringLiteral("a")});
}

// The watch for re-saved documents: a document of a kind whose programs
// save without attributes, saved again after the watch began, gets its tags
// back from its backup; nothing reads the file meanwhile.
TEST_F(FileMetaBackupTest, TheLiveRepairGivesASavedDocumentItsTagsBack)
{
    const QString path = file(QStringLiteral("drawing.pdf"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("kept")}, path));
    FileMetaBackup::flushBackups();
    // The watch is limited to the document's folder.
    MetadataQueryScope::setRootsProvider([folder = QFileInfo(path).absolutePath()] { return QStringList {folder}; });
    FileMetaBackup::startLiveRepairThread();
    // The guard's destructor stops the watch even when an ASSERT returns early from the test.
    struct StopRepair {
        ~StopRepair() { FileMetaBackup::stopLiveRepairThread(); }
    } stopRepair;

    replaceWithoutAttributes(path);
    {
        // Saved after the watch began, whatever the clock's steps.
        QFile saved(path);
        ASSERT_TRUE(saved.open(QIODevice::ReadWrite));
        // A modification time a minute ahead keeps the save later than the start of the watch,
        // even if the clock steps.
        ASSERT_TRUE(saved.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(FileMeta::getUserTagsNoRestore(path).isEmpty());
    // Polls without restoring reads for up to two minutes, draining the main queue so the repair's
    // work can run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (FileMeta::getUserTagsNoRestore(path).isEmpty() && std::chrono::steady_clock::now() < deadline) {
        platform::dispatch::drainMainQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(FileMeta::getUserTagsNoRestore(path), QStringList {QStringLiteral("kept")});
}

} // namespace
