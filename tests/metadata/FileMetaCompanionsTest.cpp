#include "MetadataTestSupport.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackupOperation.h"
#include "metadata/FileMetaPrefs.h"
#include "metadata/FileMetaUpgradeOperation.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

#include <sys/stat.h>

namespace {

class FileMetaCompanionsTest : public MetadataTest {
protected:
    void useDocsAsScope()
    {
        const QString docs = testsupport::homePath() + QStringLiteral("/docs");
        MetadataQueryScope::setRootsProvider([docs] { return QStringList {docs}; });
    }

    // Runs the operation on the single-file queue and returns its posted result.
    static QVariantMap singleFileResult(const std::function<void()> &start)
    {
        QVariantMap result;
        bool done = false;
        auto &center = platform::NotificationCenter::defaultCenter();
        const auto token
            = center.addObserver(nullptr, FileMetaBackupSingleFileDoneNote, [&](const platform::Notification &note) {
                  result = note.object.toMap();
                  done = true;
              });
        start();
        // The operation posts its result to the main queue before it ends.
        FileMetaBackup::singleFileQueue().waitUntilAllOperationsAreFinished();
        platform::dispatch::drainMainQueue();
        center.removeObserver(token);
        EXPECT_TRUE(done);
        return result;
    }
};

TEST_F(FileMetaCompanionsTest, QueryTextsAreUnderstood)
{
    const auto upgrade = MetadataQuery::fromText(QStringLiteral("((kFMUserTags == *) && (kMDItemFMUserTags != *))"));
    ASSERT_TRUE(upgrade);
    EXPECT_FALSE(upgrade->matchAny);
    ASSERT_EQ(upgrade->terms.size(), 2u);
    EXPECT_TRUE(upgrade->terms[0].mustExist);
    EXPECT_FALSE(upgrade->terms[1].mustExist);
    const auto any = MetadataQuery::fromText(QStringLiteral("(kMDItemFMManaged == *) || (kMDItemStarRating == *)"));
    ASSERT_TRUE(any);
    EXPECT_TRUE(any->matchAny);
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
    ASSERT_TRUE(QFile::link(testsupport::homePath() + QStringLiteral("/outside"),
        testsupport::homePath() + QStringLiteral("/docs/linked")));
    ASSERT_TRUE(QFile::link(outside, testsupport::homePath() + QStringLiteral("/docs/filelink")));
    const auto query = MetadataQuery::fromText(QStringLiteral("(kMDItemFMUserTags == *)"));
    ASSERT_TRUE(query);
    const QString docs = testsupport::homePath() + QStringLiteral("/docs");
    EXPECT_EQ(query->run({docs, tagged}), QStringList {tagged});
    EXPECT_TRUE(query->run({testsupport::homePath() + QStringLiteral("/docs/linked")}).isEmpty());
}

TEST_F(FileMetaCompanionsTest, UpgradeCopiesOnlyFilesWithoutTheNewKey)
{
    const QString old = file(QStringLiteral("old"));
    const QString both = file(QStringLiteral("both"));
    ASSERT_FALSE(FileMeta::setXAttr(QVariantList {QStringLiteral("legacy")}, FileMeta::spotlightKey(kFMUserTags), old));
    ASSERT_FALSE(
        FileMeta::setXAttr(QVariantList {QStringLiteral("legacy")}, FileMeta::spotlightKey(kFMUserTags), both));
    ASSERT_FALSE(
        FileMeta::setXAttr(QVariantList {QStringLiteral("current")}, FileMeta::spotlightKey(kMDItemFMUserTags), both));
    useDocsAsScope();
    auto operation = std::make_shared<FileMetaUpgradeOperation>();
    platform::OperationQueue queue;
    queue.addOperation(operation);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(FileMeta::getUserTagsNoRestore(old), QStringList {QStringLiteral("legacy")});
    EXPECT_TRUE(FileMeta::getXAttr(FileMeta::filemetaTimeKey(kMDItemFMUserTags), old).isValid());
    EXPECT_EQ(FileMeta::getUserTagsNoRestore(both), QStringList {QStringLiteral("current")});
    EXPECT_FALSE(FileMeta::getXAttr(FileMeta::filemetaKey(kMDItemFMUserTags), both).isValid());
}

TEST_F(FileMetaCompanionsTest, SingleFileBackupAndRestore)
{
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
    EXPECT_EQ(written.value(QStringLiteral("status")), QStringLiteral("1 backups done, file written to ~/all.plist"));
    EXPECT_EQ(written.value(QStringLiteral("worked")), true);
    EXPECT_EQ(written.value(QStringLiteral("dictCount")).toInt(), 1);

    replaceWithoutAttributes(tagged);
    const QVariantMap restored = singleFileResult([&] { FileMetaBackup::restoreMetadataFromSingleFile(single); });
    EXPECT_EQ(restored.value(QStringLiteral("status")), QStringLiteral("4 restores done"));
    EXPECT_EQ(FileMeta::getUserTagsNoRestore(tagged), QStringList {QStringLiteral("kept")});
    EXPECT_EQ(FileMeta::getRating(tagged), 3.0);

    EXPECT_EQ(singleFileResult([&] {
        FileMetaBackup::restoreMetadataFromSingleFile(single + QStringLiteral(".none"));
    }).value(QStringLiteral("status")),
        QStringLiteral("no restore data found"));
}

TEST_F(FileMetaCompanionsTest, RecentTagsPutNewSpellingsFirst)
{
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
    const ino_t before = inode();
    ASSERT_NE(before, ino_t(0));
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
    EXPECT_EQ(FileMetaPrefs::recentTags().size(), 201);
}

} // namespace
