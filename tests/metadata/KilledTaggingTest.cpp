#include "MetadataTestSupport.h"
#include "metadata/FileMeta.h"
#include "platform/foundation/PropertyList.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <random>

namespace {

// A child process of this test program writes tags to a folder of files
// and is killed at a moment drawn from a fixed seed, as a crash or a power
// loss would stop it; the next start must then write every backup it owed.
class KilledTaggingTest : public MetadataTest {
protected:
    static constexpr int kFiles = 200;
    static constexpr int kGenerations = 2;
    static constexpr int kTrials = 6;

    static QString filePath(const QString &folder, int index)
    {
        return QStringLiteral("%1/file%2.pdf").arg(folder).arg(index);
    }

    // The child: two generations of tags on every file, then its backups.
    static void tagAsTheChild(const QByteArray &dataHome, const QString &folder)
    {
        qputenv("XDG_DATA_HOME", dataHome);
        for (int generation = 0; generation < kGenerations; ++generation) {
            for (int index = 0; index < kFiles; ++index) {
                const QStringList tags
                    = {QStringLiteral("generation %1").arg(generation), QStringLiteral("file %1").arg(index)};
                ASSERT_FALSE(FileMeta::setUserTags(tags, filePath(folder, index)));
            }
        }
        FileMetaBackup::flushBackups();
    }

    // Runs the child over `folder`, killed after `killAfterMs` (never when
    // negative); how long it ran.
    static qint64 runChild(const QString &folder, int killAfterMs)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PAPERLOFT_TAGGING_CHILD_DATA"), qEnvironmentVariable("XDG_DATA_HOME"));
        environment.insert(QStringLiteral("PAPERLOFT_TAGGING_CHILD_FOLDER"), folder);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer ran;
        ran.start();
        child.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=KilledTaggingTest.EveryTagWrittenHasItsBackupAfterAKill")});
        if (!child.waitForStarted())
            return -1;
        if (killAfterMs >= 0 && !child.waitForFinished(killAfterMs))
            child.kill();
        child.waitForFinished(120000);
        if (killAfterMs < 0) {
            EXPECT_EQ(child.exitCode(), 0) << "the child that was not killed failed";
        }
        return ran.elapsed();
    }

    // What the next start does, then the check: a file's tags are in its
    // backup.
    static void expectEveryTagBackedUp(const QString &folder)
    {
        FileMetaBackup::shutDownBackupThread();
        FileMetaBackup::resumePendingBackups();
        FileMetaBackup::flushBackups();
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
    std::mt19937 random(36);
    qint64 wholeRunMs = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const QString folder = testsupport::homePath() + QStringLiteral("/trial%1").arg(trial);
        for (int index = 0; index < kFiles; ++index)
            testsupport::writeFile(QDir(testsupport::homePath()).relativeFilePath(filePath(folder, index)), "%PDF");
        // The first run is not killed: it tells how long a whole run takes,
        // over which the later kills are spread.
        const int killAfter = trial == 0 ? -1 : std::uniform_int_distribution<int>(0, int(wholeRunMs))(random);
        const qint64 ran = runChild(folder, killAfter);
        ASSERT_GE(ran, 0) << "the child did not start";
        if (trial == 0)
            wholeRunMs = ran;
        SCOPED_TRACE(QStringLiteral("trial %1, killed after %2 ms").arg(trial).arg(killAfter).toStdString());
        expectEveryTagBackedUp(folder);
    }
}

} // namespace
