/*
 * Each trial runs this same test program twice: the parent builds a library whose files carry
 * their records' tags, then starts a child whose environment variable names that library, and the
 * child runs the renames. After the kill, the parent replays the journal's owed writes and
 * compares each file's user tags with its record's live tags. Files carry tags as user extended
 * attributes, so SetUp skips the test on a file system that rejects them.
 */
#include "SubSideBarFixture.h"

#include "database/DBHelper.h"
#include "database/DocumentEdits.h"
#include "metadata/FileMeta.h"
#include "platform/foundation/LineJournal.h"
#include "platform/xattr/ExtendedAttributes.h"
#include "testsupport/KilledChild.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstdio>

namespace {

using namespace sbtest;

// A child process of this test program renames two tags of a library, one
// right after the other, as a user would, and is killed at a moment drawn
// from a fixed seed, as a crash or a power loss would stop it. The library
// is then opened as the next start opens it, which writes what the journal
// says the files are owed: every file then carries its record's tags.
class KilledTagEditTest : public SubSideBarFixture {
protected:
    // The files are split evenly between the two renames, 150 each, so each rename's writes take
    // at least 150 ms with SlowTagWriter.
    static constexpr int kDocuments = 300;
    static constexpr int kTrials = 8;
    // The child flushes this line to stdout just before its first rename, marking where its
    // renames begin.
    static constexpr const char *kRenamesBegin = "the child's renames begin\n";

    // Each file a little slow, so that the second rename is saved while the
    // first one's files are still being written, and the kills land among
    // the writes.
    class SlowTagWriter : public UserTagWriter {
    public:
        bool setUserTags(const QStringList &tags, const QString &path) override
        {
            QThread::usleep(1000);
            // FileMeta::setUserTags gives false on success, as makeLibrary's ASSERT_FALSE relies
            // on, so negating it makes the writer report success as true.
            return !FileMeta::setUserTags(tags, path);
        }
    };

    void SetUp() override
    {
        SubSideBarFixture::SetUp();
        const QString probe = testsupport::writeFile(QStringLiteral("probe"), "1");
        // Writes a test attribute on a scratch file; ENOTSUP means the tags could never reach the
        // files, so the test would be meaningless.
        if (platform::xattr::set(probe, QStringLiteral("probe"), "1") == ENOTSUP)
            GTEST_SKIP() << "the test folder's file system keeps no user attributes";
    }

    void TearDown() override
    {
        // Restores the default writer so the slow one does not carry over into later tests.
        DBHelper::setUserTagWriter(nullptr);
        SubSideBarFixture::TearDown();
    }

    static QStringList recordTags(const DBFileInfo &document)
    {
        QStringList names;
        for (const DBTag *tag : document.tags()) {
            // Trashed tags are left out, since a file should carry only live tags; sorting allows
            // a direct comparison with the sorted file tags.
            if (!tag->isTrash())
                names.append(tag->name());
        }
        names.sort();
        return names;
    }

    // Every document carries "red" or "blue", and "kept"; its file carries
    // the same.
    static void makeLibrary(const QString &folder)
    {
        openLibraryAt(folder);
        auto &engine = DataBaseEngine::dataBaseEngine();
        auto &context = *engine.context();
        const auto red = engine.createTagByContext(QStringLiteral("red"));
        const auto blue = engine.createTagByContext(QStringLiteral("blue"));
        const auto kept = engine.createTagByContext(QStringLiteral("kept"));
        std::vector<std::shared_ptr<DBFileInfo>> documents;
        for (int index = 0; index < kDocuments; ++index) {
            auto document
                = recordCast<DBFileInfo>(context.insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")));
            document->setTitle(QString::number(index));
            document->setPath(QStringLiteral("/document %1.txt").arg(index));
            // Even documents get red and odd ones blue, so each rename touches exactly half the
            // files.
            document->addTagsObject(index % 2 == 0 ? red.get() : blue.get());
            document->addTagsObject(kept.get());
            documents.push_back(document);
        }
        // Saved before paths are built from the records and the files are created.
        ASSERT_TRUE(QWContextHelper::save(context));
        for (const auto &document : documents) {
            const QString path = DBHelper::CombinFileAbsolutePath(document.get());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
            file.close();
            ASSERT_FALSE(FileMeta::setUserTags(recordTags(*document), path)) << path.toStdString();
        }
        // Closes the library so the child opens it as a fresh start would.
        DataBaseEngine::resetForTesting();
    }

    void renameAsTheChild(const QString &folder)
    {
        // Installed before the library opens, so every file write in the child goes through the
        // slow writer.
        DBHelper::setUserTagWriter(std::make_shared<SlowTagWriter>());
        openLibraryAt(folder);
        DocumentEdits edits;
        loadSub([&] {
            // File tags are rewritten through a DocumentEdits instance that outlives both renames,
            // so waitForFileWrites below waits for the writes of both.
            sub->setFileTagsRewriter([&edits](const std::vector<platform::objectstore::ObjectID> &ids) {
                return edits.rewriteFileTags(ids);
            });
        });
        sub->switchByNodeType(QWNodeTypeTags);
        std::fputs(kRenamesBegin, stdout);
        std::fflush(stdout);
        ASSERT_TRUE(sub->renameNode(subNode(QStringLiteral("blue")), QStringLiteral("navy")));
        ASSERT_TRUE(sub->renameNode(subNode(QStringLiteral("red")), QStringLiteral("crimson")));
        // Normally the kill lands before or during this wait; if not, the child finishes every
        // write and the journal should end up empty.
        edits.waitForFileWrites();
        sub.reset();
    }

    static QString journal() { return FileTagWriter::journalPath(DBHelper::libraryFolder()); }
};

TEST_F(KilledTagEditTest, FilesAgreeWithTheirRecordsAfterTheNextStart)
{
    // Empty in the parent; set only in the child the parent starts.
    const QString childLibrary = qEnvironmentVariable("PAPERLOFT_TAG_EDIT_CHILD_LIBRARY");
    if (!childLibrary.isEmpty()) {
        renameAsTheChild(childLibrary);
        return;
    }
    testsupport::KilledChild child(
        QStringLiteral("KilledTagEditTest.FilesAgreeWithTheirRecordsAfterTheNextStart"), kRenamesBegin);
    for (int trial = 0; trial < kTrials; ++trial) {
        const QString folder = testsupport::homePath() + QStringLiteral("/Renamed %1").arg(trial);
        makeLibrary(folder);
        const qint64 ran = child.runTrial({{QStringLiteral("PAPERLOFT_TAG_EDIT_CHILD_LIBRARY"), folder}});
        // A negative result means the child never reached its start line, so no kill landed among
        // the renames.
        ASSERT_GE(ran, 0) << "the child did not begin its renames";
        SCOPED_TRACE(
            QStringLiteral("trial %1, killed after %2 ms").arg(trial).arg(child.lastKillAfterMs()).toStdString());
        openLibraryAt(folder);
        {
            DocumentEdits nextStart;
            nextStart.finishOwedFileWrites();
            nextStart.waitForFileWrites();
        }
        int disagreeing = 0;
        for (const ManagedObjectPtr &record :
            DataBaseEngine::dataBaseEngine().queryRecordByName(QStringLiteral("DBFileInfo"))) {
            const auto document = recordCast<DBFileInfo>(record);
            QStringList onFile = FileMeta::getUserTagsNoRestore(DBHelper::CombinFileAbsolutePath(document.get()));
            onFile.sort();
            // Every disagreement is counted, but only the first one is reported in detail, to keep
            // the output short across 300 files.
            if (onFile != recordTags(*document) && ++disagreeing == 1)
                ADD_FAILURE() << "document " << document->title().toStdString() << " says "
                              << onFile.join(QLatin1Char(',')).toStdString() << " in its file and "
                              << recordTags(*document).join(QLatin1Char(',')).toStdString() << " in its record";
        }
        EXPECT_EQ(disagreeing, 0) << "files whose tags are not their records'";
        // All owed writes were replayed, so the journal must be empty.
        EXPECT_EQ(platform::LineJournal::read(journal()), QStringList()) << "writes are still owed";
        // Closes the library before the next trial builds a new one in its own folder.
        DataBaseEngine::resetForTesting();
    }
}

} // namespace
