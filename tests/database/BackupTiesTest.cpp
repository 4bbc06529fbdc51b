// The library tells the tag backups which document each file is: a
// document that leaves it, by whatever road, gives its tags to no file that
// comes to its path later, while a document that stays gets its own back
// after an editor's save and a restart.
#include "DatabaseFixture.h"
#include "database/DBHelper.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QFile>

#include <cerrno>
#include <functional>

namespace {

using namespace dbtest;

class BackupTiesTest : public LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        open();
        drain();
    }

    void TearDown() override
    {
        LibraryTest::TearDown();
        FileMetaBackup::shutDownBackupThread();
    }

    // A document of the library with its file, tagged through the program.
    std::shared_ptr<DBFileInfo> taggedDocument(const QString &name, const QString &tag)
    {
        std::vector<ObjectID> newTags;
        const QString original = testsupport::homePath() + QStringLiteral("/outside/") + name;
        writeFile(original, "the imported file");
        const ImportRecord record {
            {QStringLiteral("Path"), QStringLiteral("/Documents/") + name}, {QStringLiteral("Original"), original}};
        const auto inserted = engine().insertRecords({record}, nullptr, nullptr, newTags);
        EXPECT_EQ(inserted.size(), 1u);
        engine().writeToDiskAndWait();
        const QString path = DBHelper::CombinFileAbsolutePath(inserted.front().get());
        writeFile(path, "a document");
        EXPECT_FALSE(FileMeta::setUserTags({tag}, path).has_value());
        FileMetaBackup::flushBackups();
        return inserted.front();
    }

    static void writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    static bool keepsNoAttributes(const QString &path)
    {
        return platform::xattr::set(path, QStringLiteral("probe"), "1") == ENOTSUP;
    }
};

struct LeavingRoad {
    const char *name;
    std::function<void(DBFileInfo &)> leave;
};

TEST_F(BackupTiesTest, ALeavingDocumentGivesItsTagsToNoNewFileAtItsPathAndAStayingOneKeepsItsOwn)
{
    const QList<LeavingRoad> roads {
        {"the Trash emptied",
            [this](DBFileInfo &document) {
                mainContext().deleteObject(&document);
                engine().writeToDiskAndWait();
            }},
        {"flagged, then purged at the next start",
            [this](DBFileInfo &document) {
                document.setIsTrash(true);
                document.setIsNeedDelete(true);
                restart();
                drain();
            }},
    };
    for (const LeavingRoad &road : roads) {
        SCOPED_TRACE(road.name);
        const auto staying = taggedDocument(QStringLiteral("Staying %1.pdf").arg(road.name), QStringLiteral("kept"));
        const auto leaving = taggedDocument(QStringLiteral("Leaving %1.pdf").arg(road.name), QStringLiteral("gone"));
        const QString stayingPath = DBHelper::CombinFileAbsolutePath(staying.get());
        const QString leavingPath = DBHelper::CombinFileAbsolutePath(leaving.get());
        if (keepsNoAttributes(stayingPath))
            GTEST_SKIP() << "the test folder's file system keeps no user attributes";
        road.leave(*leaving);
        // The process ends: what the library told is heard, the backups' state goes.
        drain();
        DataBaseEngine::resetForTesting();
        FileMetaBackup::shutDownBackupThread();
        open();
        drain();

        writeFile(leavingPath, "another file at the path");
        EXPECT_TRUE(FileMeta::getUserTags(leavingPath).isEmpty());
        // An editor that keeps the original as "name~" saves the staying one.
        ASSERT_TRUE(QFile::rename(stayingPath, stayingPath + u'~'));
        writeFile(stayingPath, "saved by an editor");
        EXPECT_EQ(FileMeta::getUserTags(stayingPath), QStringList {QStringLiteral("kept")});
    }
}

} // namespace
