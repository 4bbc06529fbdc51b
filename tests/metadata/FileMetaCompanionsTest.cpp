/*
 * Tests the FileMeta companions: the query text parser and its file walk, the one-time upgrade of
 * tags from the earlier key, schema sample files, single-file backup and restore, and the
 * recent-tags preferences. Each test starts from the MetadataTest fixture. Tests that walk files
 * first call useDocsAsScope so queries see only the home docs folder. Work that runs on operation
 * queues is awaited by waiting on the queue, and results posted to the main queue are picked up by
 * draining it.
 */
#include "MetadataTestSupport.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackupOperation.h"
#include "metadata/FileMetaPrefs.h"
#include "metadata/FileMetaState.h"
#include "metadata/FileMetaUpgradeOperation.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <sys/stat.h>

#include <thread>

namespace {

class FileMetaCompanionsTest : public MetadataTest {
protected:
    // Points every query root at home/docs, so the upgrade and backup walks see only files the
    // test created.
    void useDocsAsScope()
    {
        const QString docs = testsupport::homePath() + QStringLiteral("/docs");
        MetadataQueryScope::setRootsProvider([docs] { return QStringList {docs}; });
    }

    // A file whose tags are kept only under the earlier key.
    static QString legacyTagged(const QString &name)
    {
        const QString path = file(name);
        // FileMetaResult is false on success, so EXPECT_FALSE asserts that the write worked.
        EXPECT_FALSE(
            FileMeta::setXAttr(QVariantList {QStringLiteral("legacy")}, FileMeta::spotlightKey(kFMUserTags), path));
        return path;
    }

    static bool upgraded(const QString &path)
    {
        // True once the legacy list reads back through the current tag read, meaning the upgrade
        // has copied it.
        return FileMeta::getUserTagsNoRestore(path) == QStringList {QStringLiteral("legacy")};
    }

    static QString schemaFolder()
    {
        return platform::paths::applicationSupport() + QStringLiteral("/FileMeta/schemaregister");
    }

    static bool waitUntilGone(const QString &path)
    {
        // Polls every 20 ms for up to 30 s, because removal happens some time after the write.
        const QDeadlineTimer deadline(30000);
        while (QFileInfo::exists(path) && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !QFileInfo::exists(path);
    }

    // Runs the operation on the single-file queue and returns its posted result.
    static QVariantMap singleFileResult(const std::function<void()> &start)
    {
        QVariantMap result;
        bool done = false;
        // The observer is added before start() so a result posted quickly is still caught. The
        // lambda captures result and done by reference, so the observer must be removed before
        // this function returns.
        auto &center = platform::NotificationCenter::defaultCenter();
        const auto token
            = center.addObserver(nullptr, FileMetaBackupSingleFileDoneNote, [&](const platform::Notification &note) {
                  result = note.object.toMap();
                  done = true;
              });
        start();
        // The operation posts its result to the main queue before it ends.
        FileMetaBackup::singleFileQueue().waitUntilAllOperationsAreFinished();
        // Waiting on the queue alone is not enough, because the handler runs only when the main
        // queue is drained.
        platform::dispatch::drainMainQueue();
        center.removeObserver(token);
        EXPECT_TRUE(done);
        return result;
    }
};

TEST_F(FileMetaCompanionsTest, QueryTextsAreUnderstood)
{
    // Two terms joined by && give matchAny false. "== *" means the key must exist and "!= *" means
    // it must be absent.
    const auto upgrade = MetadataQuery::fromText(QStringLiteral("((kFMUserTags == *) && (kMDItemFMUserTags != *))"));
    ASSERT_TRUE(upgrade);
    EXPECT_FALSE(upgrade->matchAny);
    ASSERT_EQ(upgrade->terms.size(), 2u);
    EXPECT_TRUE(upgrade->terms[0].mustExist);
    EXPECT_FALSE(upgrade->terms[1].mustExist);
    const auto any = MetadataQuery::fromText(QStringLiteral("(kMDItemFMManaged == *) || (kMDItemStarRating == *)"));
    ASSERT_TRUE(any);
    EXPECT_TRUE(any->matchAny);
    // Rejected texts are: && mixed with ||, a comparison with a literal, an empty text, and
    // trailing words after a term.
    for (const char *bad : {"(a == *) && (b == *) || (c == *)", "kMDItemTitle == 'x'", "", "(a == *) drop"})
        EXPECT_FALSE(MetadataQuery::fromText(QString::fromLatin1(bad))) << bad;
}

TEST_F(FileMetaCompanionsTest, WalkFindsTaggedFilesWithoutFollowingLinks)
{
    const QString tagged = file(QStringLiteral("sub/tagged"));
    file(QStringLiteral("plain"));
    const QString outside = testsupport::writeFile(QStringLiteral("outside/tagged"), "x");
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("a")}, tagged));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("b")}, outside));
    // Links a directory that holds a tagged file into docs. A walk that followed links would then
    // report the outside file.
    ASSERT_TRUE(QFile::link(testsupport::homePath() + QStringLiteral("/outside"),
        testsupport::homePath() + QStringLiteral("/docs/linked")));
    ASSERT_TRUE(QFile::link(outside, testsupport::homePath() + QStringLiteral("/docs/filelink")));
    const auto query = MetadataQuery::fromText(QStringLiteral("(kMDItemFMUserTags == *)"));
    ASSERT_TRUE(query);
    const QString docs = testsupport::homePath() + QStringLiteral("/docs");
    // tagged sits inside docs and is also given as a root, yet it appears once. Neither link leads
    // the walk to the outside file.
    EXPECT_EQ(query->run({docs, tagged}), QStringList {tagged});
    // A link given directly as a root is not followed either.
    EXPECT_TRUE(query->run({testsupport::homePath() + QStringLiteral("/docs/linked")}).isEmpty());
}

TEST_F(FileMetaCompanionsTest, UpgradeCopiesOnlyFilesWithoutTheNewKey)
{
    const QString old = file(QStringLiteral("old"));
    const QString both = file(QStringLiteral("both"));
    ASSERT_FALSE(FileMeta::setXAttr(QVariantList {QStringLiteral("legacy")}, FileMeta::spotlightKey(kFMUserTags), old));
    ASSERT_FALSE(
        FileMeta::setXAttr(QVariantList {QStringLiteral("legacy")}, FileMeta::spotlightKey(kFMUserTags), both));
    // both already has the new key, so the upgrade must leave it alone.
    ASSERT_FALSE(
        FileMeta::setXAttr(QVariantList {QStringLiteral("current")}, FileMeta::spotlightKey(kMDItemFMUserTags), both));
    useDocsAsScope();
    auto operation = std::make_shared<FileMetaUpgradeOperation>();
    platform::OperationQueue queue;
    queue.addOperation(operation);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(FileMeta::getUserTagsNoRestore(old), QStringList {QStringLiteral("legacy")});
    // A copied file also gets a time stamp under the new key.
    EXPECT_TRUE(FileMeta::getXAttr(FileMeta::filemetaTimeKey(kMDItemFMUserTags), old).isValid());
    EXPECT_EQ(FileMeta::getUserTagsNoRestore(both), QStringList {QStringLiteral("current")});
    // Nothing was written to the FileMeta side for the file that already had the new key.
    EXPECT_FALSE(FileMeta::getXAttr(FileMeta::filemetaKey(kMDItemFMUserTags), both).isValid());
}

TEST_F(FileMetaCompanionsTest, OnlyTheFirstUpgradeIsStarted)
{
    const QString first = legacyTagged(QStringLiteral("first"));
    useDocsAsScope();
    FileMetaBackup::upgradeFileMetaTokMDItemFM();
    // The queue lives in shared state, so a second call can be checked against this same pointer.
    platform::OperationQueue *queue = FileMetaState::shared().upgradeQueue.get();
    ASSERT_NE(queue, nullptr);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(upgraded(first));

    const QString second = legacyTagged(QStringLiteral("second"));
    FileMetaBackup::upgradeFileMetaTokMDItemFM();
    // The second call reuses the first queue and adds no operation, so the file tagged afterwards
    // stays on the old key.
    EXPECT_EQ(FileMetaState::shared().upgradeQueue.get(), queue);
    EXPECT_EQ(queue->operationCount(), 0);
    EXPECT_FALSE(upgraded(second));
}

// The query's reports of added files upgrade them, up to the 101st report
// of the process; later reports are ignored.
TEST_F(FileMetaCompanionsTest, UpdatesAfterTheHundredAndFirstAreIgnored)
{
    // The call count belongs to the process, so earlier tests may already have used some calls.
    // The early check runs only while calls remain.
    constexpr int kMostUpdateCalls = 101;
    const auto operation = std::make_shared<FileMetaUpgradeOperation>();
    if (FileMetaUpgradeOperation::updateCallCount() < kMostUpdateCalls) {
        const QString early = legacyTagged(QStringLiteral("early"));
        operation->updatedUpradeQuery({early});
        EXPECT_TRUE(upgraded(early));
    }
    // Empty reports use up the remaining calls until the count reaches 101. The report for late is
    // therefore the 102nd, which is ignored.
    while (FileMetaUpgradeOperation::updateCallCount() < kMostUpdateCalls)
        operation->updatedUpradeQuery({});
    const QString late = legacyTagged(QStringLiteral("late"));
    operation->updatedUpradeQuery({late});
    EXPECT_FALSE(upgraded(late));
}

// Programs sharing the FileMeta folder read a sample of each attribute
// while it is there; it goes again a moment later.
TEST_F(FileMetaCompanionsTest, SchemaSamplesAreWrittenThenRemoved)
{
    struct SchemaCase {
        const char *name;
        std::function<void()> registration;
        QString file;
        QStringList keys;
    };
    // The usual registration names its sample after the running executable; the named one uses the
    // given program name. Keys are listed sorted because QVariantMap keys come back in sorted
    // order.
    const SchemaCase cases[] = {
        {"usual", [] { FileMeta::registerUsualOMAttributes(); },
            QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
            {kMDItemFMBookmarks, kMDItemFMDocumentDate, kMDItemFMManaged, kMDItemFMUserTagTime, kMDItemFMUserTags}},
        {"named",
            [] {
                FileMeta::registerOMAttributes({{QStringLiteral("kMDItemFMOwn"), 1}}, QStringLiteral("Other App"));
            },
            QStringLiteral("Other App"), {QStringLiteral("kMDItemFMOwn")}},
    };
    for (const SchemaCase &test : cases) {
        SCOPED_TRACE(test.name);
        const QString path = schemaFolder() + QLatin1Char('/') + test.file + QStringLiteral(".filemetaschema");
        test.registration();
        const platform::plist::ReadResult written = platform::plist::readFile(path);
        ASSERT_TRUE(written.ok()) << written.error.toStdString();
        EXPECT_EQ(written.value.toMap().keys(), test.keys);
        // The sample must be gone again within the 30 s wait.
        EXPECT_TRUE(waitUntilGone(path));
    }
}

TEST_F(FileMetaCompanionsTest, SchemaFilesStayInTheirFolder)
{
    ASSERT_TRUE(QDir().mkpath(schemaFolder()));
    // An empty name, a hidden name, a parent step and a subfolder are all refused, so nothing is
    // created in or beside the folder.
    for (const char *name : {"", ".hidden", "../escape", "a/b"})
        FileMeta::registerOMAttributes({{QStringLiteral("kMDItemFMOwn"), 1}}, QString::fromUtf8(name));
    EXPECT_TRUE(QDir(schemaFolder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_FALSE(QFileInfo::exists(schemaFolder() + QStringLiteral("/../escape.filemetaschema")));

    const QDir home(testsupport::homePath());
    // writeFile takes paths relative to home, hence relativeFilePath. This file sits one level
    // above the schema folder.
    const QString beside = testsupport::writeFile(
        home.relativeFilePath(platform::paths::applicationSupport() + QStringLiteral("/FileMeta/keep.filemetaschema")),
        "x");
    const QString elsewhere = testsupport::writeFile(QStringLiteral("keep.filemetaschema"), "x");
    // Removal refuses a path that climbs out through "..", a path outside the FileMeta folder, and
    // the folder itself.
    for (const QString &path : {schemaFolder() + QStringLiteral("/../keep.filemetaschema"), elsewhere, schemaFolder()})
        FileMeta::removeSchemaFile(path);
    EXPECT_TRUE(QFileInfo::exists(beside));
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(QFileInfo::exists(schemaFolder()));
}

TEST_F(FileMetaCompanionsTest, SingleFileBackupAndRestore)
{
    // A backup run before any scope is set, aimed at an unwritable path, reports "spotlight
    // failed" instead of writing.
    EXPECT_EQ(singleFileResult([] {
        FileMetaBackup::backupMetadataToSingleFile({}, QStringLiteral("/nowhere"));
    }).value(QStringLiteral("status")),
        QStringLiteral("spotlight failed"));

    const QString tagged = file(QStringLiteral("tagged"));
    file(QStringLiteral("plain"));
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("kept")}, tagged));
    ASSERT_FALSE(FileMeta::setRating(3, tagged));
    useDocsAsScope();
    const QString single = testsupport::homePath() + QStringLiteral("/all.plist");
    const QVariantMap written = singleFileResult([&] { FileMetaBackup::backupMetadataToSingleFile({}, single); });
    // Only the tagged file carries metadata, so one entry is backed up. The path in the status is
    // shown relative to home with "~".
    EXPECT_EQ(written.value(QStringLiteral("status")), QStringLiteral("1 backups done, file written to ~/all.plist"));
    EXPECT_EQ(written.value(QStringLiteral("worked")), true);
    EXPECT_EQ(written.value(QStringLiteral("dictCount")).toInt(), 1);

    // Stripping the attributes first means the tags and rating can only come back from the backup
    // file.
    replaceWithoutAttributes(tagged);
    const QVariantMap restored = singleFileResult([&] { FileMetaBackup::restoreMetadataFromSingleFile(single); });
    EXPECT_EQ(restored.value(QStringLiteral("status")), QStringLiteral("4 restores done"));
    EXPECT_EQ(FileMeta::getUserTagsNoRestore(tagged), QStringList {QStringLiteral("kept")});
    EXPECT_EQ(FileMeta::getRating(tagged), 3.0);

    // A missing backup file is reported in the status, not as a failure of the operation.
    EXPECT_EQ(singleFileResult([&] {
        FileMetaBackup::restoreMetadataFromSingleFile(single + QStringLiteral(".none"));
    }).value(QStringLiteral("status")),
        QStringLiteral("no restore data found"));
}

TEST_F(FileMetaCompanionsTest, RecentTagsPutNewSpellingsFirst)
{
    // "c" matches "C" apart from case. As a new spelling it replaces "C" and moves to the front,
    // ahead of the tags already kept.
    FileMetaPrefs::updatePrefsRecentTags({}, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    FileMetaPrefs::updatePrefsRecentTags(
        {QStringLiteral("A"), QStringLiteral("B")}, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("c")});
    FileMetaPrefs::synchPrefs();
    EXPECT_EQ(
        FileMetaPrefs::recentTags(), (QStringList {QStringLiteral("c"), QStringLiteral("A"), QStringLiteral("B")}));

    // The file is replaced whole when written, so an unchanged one keeps its inode.
    const auto inode = [] {
        struct stat info { };
        ::stat(QFile::encodeName(FileMetaPrefs::preferencesPath()).constData(), &info);
        return info.st_ino;
    };
    // Zero would mean stat failed or the file is missing, which would make the comparison below
    // meaningless.
    const ino_t before = inode();
    ASSERT_NE(before, ino_t(0));
    // Old and new lists are the same, so nothing changes and the file must not be rewritten.
    FileMetaPrefs::updatePrefsRecentTags({QStringLiteral("A")}, {QStringLiteral("A")});
    EXPECT_EQ(inode(), before);
}

TEST_F(FileMetaCompanionsTest, RecentTagsAreCutAfterTwoHundred)
{
    QStringList many;
    for (int index = 0; index < 250; ++index)
        many << QStringLiteral("tag%1").arg(index);
    FileMetaPrefs::updatePrefsRecentTags({}, many);
    FileMetaPrefs::synchPrefs();
    // 250 distinct tags go in and 201 are kept.
    EXPECT_EQ(FileMetaPrefs::recentTags().size(), 201);
}

} // namespace
