#include "MetadataTestSupport.h"
#include "metadata/FileMeta.h"
#include "platform/foundation/PropertyList.h"
#include "testsupport/KilledChild.h"

#include <QSet>

#include <cstdio>

namespace {

// A child process of this test program writes tags to a folder of files
// and is killed at a moment drawn from a fixed seed, as a crash or a power
// loss would stop it; the next start must then write every backup it owed.
class KilledTaggingTest : public MetadataTest {
protected:
    static constexpr int kFiles = 200;
    static constexpr int kGenerations = 2;
    static constexpr int kTrials = 6;
    // Printed as the child begins to tag: the kills land in the tagging.
    static constexpr const char *kTaggingBegins = "the child's tagging begins\n";

    static QString filePath(const QString &folder, int index)
    {
        return QStringLiteral("%1/file%2.pdf").arg(folder).arg(index);
    }

    // The file's four tag lists are all there and alike, or none is there.
    static void expectTagAttributesAgree(const QString &path)
    {
        QSet<QStringList> lists;
        int present = 0;
        for (const QString &name : {QStringLiteral("org.filemetainfo:kMDItemFMUserTags"),
                 QStringLiteral("com.apple.metadata:kMDItemFMUserTags"), QStringLiteral("org.filemetainfo:kFMUserTags"),
                 QStringLiteral("com.apple.metadata:kFMUserTags")}) {
            const QVariant list = FileMeta::getXAttr(name, path);
            if (list.isValid()) {
                ++present;
                lists.insert(list.toStringList());
            }
        }
        EXPECT_TRUE(present == 0 || (present == 4 && lists.size() == 1)) << path.toStdString();
    }

    // The child: two generations of tags on every file, then its backups.
    static void tagAsTheChild(const QByteArray &dataHome, const QString &folder)
    {
        qputenv("XDG_DATA_HOME", dataHome);
        std::fputs(kTaggingBegins, stdout);
        std::fflush(stdout);
        for (int generation = 0; generation < kGenerations; ++generation) {
            for (int index = 0; index < kFiles; ++index) {
                const QStringList tags
                    = {QStringLiteral("generation %1").arg(generation), QStringLiteral("file %1").arg(index)};
                ASSERT_FALSE(FileMeta::setUserTags(tags, filePath(folder, index)));
            }
        }
        FileMetaBackup::flushBackups();
    }

    // What the next start does, then the checks: a file's tag attributes
    // agree with each other, and its tags are in its backup.
    static void expectEveryTagBackedUp(const QString &folder)
    {
        FileMetaBackup::shutDownBackupThread();
        FileMetaBackup::resumePendingBackups();
        FileMetaBackup::flushBackups();
        for (int index = 0; index < kFiles; ++index)
            expectTagAttributesAgree(filePath(folder, index));
        const QString tagsKey = QStringLiteral("org.filemetainfo:kMDItemFMUserTags");
        int tagged = 0;
        for (int index = 0; index < kFiles; ++index) {
            const QString path = filePath(folder, index);
            const QVariant tags = FileMeta::getXAttr(tagsKey, path);
            if (!tags.isValid())
                continue;
            ++tagged;
            const QVariantMap backup = platform::plist::readFile(FileMetaBackup::backupPathForItem(path)).value.toMap();
            EXPECT_EQ(backup.value(QStringLiteral("omDict")).toMap().value(tagsKey), tags) << path.toStdString();
        }
        RecordProperty("tagged", tagged);
    }
};

TEST_F(KilledTaggingTest, EveryTagWrittenHasItsBackupAfterAKill)
{
    const QByteArray childData = qgetenv("PAPERLOFT_TAGGING_CHILD_DATA");
    if (!childData.isEmpty()) {
        tagAsTheChild(childData, qEnvironmentVariable("PAPERLOFT_TAGGING_CHILD_FOLDER"));
        return;
    }
    testsupport::KilledChild child(
        QStringLiteral("KilledTaggingTest.EveryTagWrittenHasItsBackupAfterAKill"), kTaggingBegins);
    for (int trial = 0; trial < kTrials; ++trial) {
        const QString folder = testsupport::homePath() + QStringLiteral("/trial%1").arg(trial);
        for (int index = 0; index < kFiles; ++index)
            testsupport::writeFile(QDir(testsupport::homePath()).relativeFilePath(filePath(folder, index)), "%PDF");
        const qint64 ran
            = child.runTrial({{QStringLiteral("PAPERLOFT_TAGGING_CHILD_DATA"), qEnvironmentVariable("XDG_DATA_HOME")},
                {QStringLiteral("PAPERLOFT_TAGGING_CHILD_FOLDER"), folder}});
        ASSERT_GE(ran, 0) << "the child did not start";
        SCOPED_TRACE(
            QStringLiteral("trial %1, killed after %2 ms").arg(trial).arg(child.lastKillAfterMs()).toStdString());
        expectEveryTagBackedUp(folder);
    }
}

// Kills in the middle of tag writes, with no backups waited for: each
// file's tag attributes agree again after the next start.
TEST_F(KilledTaggingTest, EveryFilesTagAttributesAgreeAfterAKill)
{
    const QString childFolder = qEnvironmentVariable("PAPERLOFT_AGREEING_CHILD_FOLDER");
    if (!childFolder.isEmpty()) {
        qputenv("XDG_DATA_HOME", qgetenv("PAPERLOFT_AGREEING_CHILD_DATA"));
        std::fputs(kTaggingBegins, stdout);
        std::fflush(stdout);
        for (int generation = 0; generation < 4; ++generation) {
            for (int index = 0; index < kFiles; ++index)
                ASSERT_FALSE(FileMeta::setUserTags(
                    {QStringLiteral("generation %1").arg(generation)}, filePath(childFolder, index)));
        }
        return;
    }
    testsupport::KilledChild child(
        QStringLiteral("KilledTaggingTest.EveryFilesTagAttributesAgreeAfterAKill"), kTaggingBegins);
    for (int trial = 0; trial < kTrials; ++trial) {
        const QString folder = testsupport::homePath() + QStringLiteral("/agreeing%1").arg(trial);
        for (int index = 0; index < kFiles; ++index)
            testsupport::writeFile(QDir(testsupport::homePath()).relativeFilePath(filePath(folder, index)), "%PDF");
        const qint64 ran
            = child.runTrial({{QStringLiteral("PAPERLOFT_AGREEING_CHILD_DATA"), qEnvironmentVariable("XDG_DATA_HOME")},
                {QStringLiteral("PAPERLOFT_AGREEING_CHILD_FOLDER"), folder}});
        ASSERT_GE(ran, 0) << "the child did not start";
        SCOPED_TRACE(
            QStringLiteral("trial %1, killed after %2 ms").arg(trial).arg(child.lastKillAfterMs()).toStdString());
        FileMetaBackup::shutDownBackupThread();
        FileMetaBackup::resumePendingBackups();
        for (int index = 0; index < kFiles; ++index)
            expectTagAttributesAgree(filePath(folder, index));
    }
}

} // namespace
