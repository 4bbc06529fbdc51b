// The library tells the tag backups which document each file is: a
// document that leaves it, by whatever road, gives its tags to no file that
// comes to its path later, while a document that stays gets its own back
// after an editor's save and a restart.
#include "DatabaseFixture.h"
#include "database/DBHelper.h"
#include "libraryfixture/TiesRead.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "platform/xattr/ExtendedAttributes.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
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

    // A document of the library with its file, imported.
    std::shared_ptr<DBFileInfo> importedDocument(const QString &name)
    {
        std::vector<ObjectID> newTags;
        const QString original = testsupport::homePath() + QStringLiteral("/outside/") + name;
        writeFile(original, "the imported file");
        const ImportRecord record {
            {QStringLiteral("Path"), QStringLiteral("/Documents/") + name}, {QStringLiteral("Original"), original}};
        const auto inserted = engine().insertRecords({record}, nullptr, nullptr, newTags);
        EXPECT_EQ(inserted.size(), 1u);
        engine().writeToDiskAndWait();
        writeFile(DBHelper::CombinFileAbsolutePath(inserted.front().get()), "a document");
        return inserted.front();
    }

    // A document of the library with its file, tagged through the program.
    std::shared_ptr<DBFileInfo> taggedDocument(const QString &name, const QString &tag)
    {
        const auto document = importedDocument(name);
        EXPECT_FALSE(FileMeta::setUserTags({tag}, DBHelper::CombinFileAbsolutePath(document.get())).has_value());
        FileMetaBackup::flushBackups();
        return document;
    }

    // The process ends: what the library told is heard, the backups' state
    // goes; then the next start opens the library and its opening read ends.
    void startAgain()
    {
        drain();
        DataBaseEngine::resetForTesting();
        FileMetaBackup::shutDownBackupThread();
        open();
        drain();
    }

    // Copies the library's store files named with `fromSuffix` to the same
    // names with `toSuffix`.
    void copyStore(const QString &fromSuffix, const QString &toSuffix)
    {
        for (const QString &part : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile::remove(storePath() + part + toSuffix);
            if (QFile::exists(storePath() + part + fromSuffix)) {
                ASSERT_TRUE(QFile::copy(storePath() + part + fromSuffix, storePath() + part + toSuffix));
            }
        }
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
        startAgain();

        writeFile(leavingPath, "another file at the path");
        EXPECT_TRUE(FileMeta::getUserTags(leavingPath).isEmpty());
        // An editor that keeps the original as "name~" saves the staying one.
        ASSERT_TRUE(QFile::rename(stayingPath, stayingPath + u'~'));
        writeFile(stayingPath, "saved by an editor");
        EXPECT_EQ(FileMeta::getUserTags(stayingPath), QStringList {QStringLiteral("kept")});
    }
}

// A copy of the library made before a document was made in it hands that
// document's key to the next document it makes: the new one never takes
// the lost one's tags.
TEST_F(BackupTiesTest, ACopyOfTheLibraryGivesALostDocumentsTagsToNoDocumentMadeWithItsKey)
{
    const auto kept = taggedDocument(QStringLiteral("Kept.pdf"), QStringLiteral("kept"));
    if (keepsNoAttributes(DBHelper::CombinFileAbsolutePath(kept.get())))
        GTEST_SKIP() << "the test folder's file system keeps no user attributes";
    drain();
    DataBaseEngine::resetForTesting();
    copyStore(QString(), QStringLiteral(".copy"));
    open();
    const QString lostKey
        = taggedDocument(QStringLiteral("Lost.pdf"), QStringLiteral("lost")).get()->objectID().uriString();
    drain();
    DataBaseEngine::resetForTesting();
    copyStore(QStringLiteral(".copy"), QString());
    startAgain();
    // The opening read has ended by the next start.
    startAgain();

    const auto reusing = importedDocument(QStringLiteral("New.pdf"));
    if (reusing->objectID().uriString() != lostKey)
        GTEST_SKIP() << "the store made the new document under a key of its own";
    const QString path = DBHelper::CombinFileAbsolutePath(reusing.get());
    EXPECT_TRUE(FileMeta::getUserTags(path).isEmpty());
    startAgain();
    EXPECT_TRUE(FileMeta::getUserTags(path).isEmpty());
    // The copy goes with the test.
    copyStore(QStringLiteral(".none"), QStringLiteral(".copy"));
}

struct EditorSave {
    const char *name;
    std::function<void(const QString &)> save;
};

// The library folder has no watcher to give a saved file its tags back: the
// program's next read of the file, to show its size and date, does.
TEST_F(BackupTiesTest, ALibraryDocumentSavedByAnEditorGetsItsTagsBackWhenItsFileIsReadToBeShown)
{
    const QList<EditorSave> saves {
        {"a new file renamed over it",
            [](const QString &path) {
                writeFile(path + QStringLiteral(".saving"), "saved by an editor");
                ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".saving")).constData(),
                              QFile::encodeName(path).constData()),
                    0);
            }},
        {"the original kept as \"name~\"",
            [](const QString &path) {
                ASSERT_TRUE(QFile::rename(path, path + u'~'));
                writeFile(path, "saved by an editor that keeps the original");
            }},
    };
    for (qsizetype index = 0; index < saves.size(); ++index) {
        const EditorSave &save = saves[index];
        SCOPED_TRACE(save.name);
        const QString tag = QStringLiteral("shown-%1").arg(index);
        const auto document = taggedDocument(QStringLiteral("Shown %1.pdf").arg(index), tag);
        const QString path = DBHelper::CombinFileAbsolutePath(document.get());
        if (keepsNoAttributes(path))
            GTEST_SKIP() << "the test folder's file system keeps no user attributes";
        save.save(path);
        // Some starts later, the document is shown.
        startAgain();

        const std::optional<documentchange::FileState> read = DBHelper::readFileState(path);
        ASSERT_TRUE(read.has_value());
        libraryfixture::waitForDocumentTies();
        EXPECT_EQ(read->size, QFileInfo(path).size());
        EXPECT_EQ(FileMeta::getUserTagsNoRestore(path), QStringList {tag});
    }
}

} // namespace
