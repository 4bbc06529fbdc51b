/*
 * Checks the import journal that lists a library's unsaved copies. A finished import leaves the
 * journal empty. removeUnsavedCopies deletes only journaled copies that lack a DBFileInfo record,
 * together with their thumbnails and thumbnail temporaries, and it refuses with -1 when no
 * database is open. KilledImportTest reruns this test binary as a child that imports and is killed
 * part way through. It then reopens the library as a next start would and checks that every copy
 * and thumbnail has a record, that every record has its files, and that no source was moved away
 * before its record was saved.
 */
#include "ImportRunFixture.h"

#include "platform/foundation/LineJournal.h"
#include "support/SupportSettings.h"
#include "testsupport/KilledChild.h"

#include <QDirIterator>
#include <QSet>

#include <cstdio>

namespace {

class ImportJournalTest : public ImportRunFixture {
protected:
    ImportJournal &journal() { return QWLibraryFileManager::defaultManager().importJournal(); }

    QString journalPath() const { return libraryFolder_ + QStringLiteral("/.import-journal"); }

    // The library-relative paths of every file under `relativeFolder`.
    QSet<QString> filesUnder(const QString &relativeFolder) const
    {
        QSet<QString> files;
        // Hidden is included so dot-named entries such as thumbnail temporaries are seen. Cutting
        // off the library folder leaves paths like "/Documents/...", the same form
        // document->path() uses.
        QDirIterator walk(libraryFolder_ + relativeFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (walk.hasNext())
            files.insert(walk.next().mid(libraryFolder_.size()));
        return files;
    }
};

TEST_F(ImportJournalTest, ASavedImportLeavesNothingJournaled)
{
    runFileImport({{QStringLiteral("Paths"), QStringList {makeFile(QStringLiteral("in/a.txt"))}}});
    ASSERT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 1);
    // The saved import's copy was cleared from the journal along with its save.
    EXPECT_TRUE(platform::LineJournal::read(journalPath()).isEmpty());
}

TEST_F(ImportJournalTest, OnlyJournaledCopiesWithoutARecordAreRemovedWithTheirThumbnails)
{
    runFileImport({{QStringLiteral("Paths"), QStringList {makeFile(QStringLiteral("in/kept.txt"))}}});
    const QString kept = documents().front()->path();
    QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
    // importIntoFolder journals its copy, as WithoutTheRecordsNothingIsRemoved shows, but no
    // record is saved for it, which makes it the one orphan.
    const LibraryCopyResult orphan
        = library.importIntoFolder(makeFile(QStringLiteral("in/orphan.txt")), library.toDayFolder());
    ASSERT_TRUE(orphan.ok()) << orphan.error.toStdString();
    const QString orphanThumb = library.addThumbData(orphan.relativePath, "thumbnail");
    // A thumbnail's temporary file, as a kill before its rename leaves it.
    const QString orphanThumbTemp = orphanThumb + QStringLiteral(".Xy12Ab");
    // writeFile takes a path under HOME, so the library path is turned into one relative to HOME.
    testsupport::writeFile(QDir(home()).relativeFilePath(libraryFolder_ + orphanThumbTemp), "half");
    // Not journaled: not an import's copy.
    const LibraryCopyResult other
        = library.copyIntoFolder(makeFile(QStringLiteral("in/other.txt")), library.toDayFolder());
    ASSERT_TRUE(other.ok());
    // The journal also lists a copy that has a record, a path that climbs out of Documents to the
    // database, and the Documents folder itself. None of these may be removed.
    ASSERT_TRUE(platform::LineJournal(journalPath())
                    .append({kept, QStringLiteral("/Documents/../library.db"), QStringLiteral("/Documents/")}));

    QString error;
    // Only the orphan counts, so the result is 1 and not the four journaled lines.
    EXPECT_EQ(journal().removeUnsavedCopies(&error), 1) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(libraryFolder_ + orphan.relativePath));
    EXPECT_FALSE(QFileInfo::exists(libraryFolder_ + orphanThumb));
    EXPECT_FALSE(QFileInfo::exists(libraryFolder_ + orphanThumbTemp));
    EXPECT_TRUE(QFileInfo::exists(libraryFolder_ + kept));
    EXPECT_TRUE(QFileInfo::exists(libraryFolder_ + documents().front()->thumbPath()));
    EXPECT_TRUE(QFileInfo::exists(libraryFolder_ + other.relativePath));
    EXPECT_TRUE(QFileInfo::exists(libraryFolder_ + QStringLiteral("/library.db")));
    // The journal is emptied once it has been dealt with.
    EXPECT_TRUE(platform::LineJournal::read(journalPath()).isEmpty());
}

TEST_F(ImportJournalTest, WithoutTheRecordsNothingIsRemoved)
{
    QWLibraryFileManager &library = QWLibraryFileManager::defaultManager();
    const LibraryCopyResult copy
        = library.importIntoFolder(makeFile(QStringLiteral("in/a.txt")), library.toDayFolder());
    ASSERT_TRUE(copy.ok());
    // With the database closed, there is nothing to tell saved copies from unsaved ones.
    DataBaseEngine::resetForTesting();
    QString error;
    // The call refuses with -1 and an error, and both the copy and its journal line stay for a
    // later attempt.
    EXPECT_EQ(journal().removeUnsavedCopies(&error), -1);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(libraryFolder_ + copy.relativePath));
    EXPECT_EQ(platform::LineJournal::read(journalPath()), QStringList {copy.relativePath});
}

// A child process of this test program imports (moving the sources) into
// this test's library and is killed at a moment drawn from a fixed seed, as
// a crash or a power loss would stop it. The library is then opened as the
// next start opens it.
class KilledImportTest : public ImportJournalTest {
protected:
    // Eight trials of 40 files each. Later trials add to a library that already holds the earlier
    // ones.
    static constexpr int kFilesPerTrial = 40;
    static constexpr int kTrials = 8;
    // What the child prints once it is ready to import: the kills are timed
    // from it, so that they land in the import and not in the start.
    static constexpr const char *kImportBegins = "the child's import begins\n";

    void importAsTheChild(const QString &library, const QString &sources)
    {
        // The child starts from fresh shared state and opens the library the parent named in its
        // environment.
        DataBaseEngine::resetForTesting();
        QWLibraryFileManager::resetForTesting();
        SupportSettings::setLibraryPath(library);
        QString error;
        ASSERT_TRUE(DataBaseEngine::dataBaseEngine().initDataBase(&error)) << error.toStdString();
        // The pause the imports make between the copies and their save.
        ImportState::setSettleDelayForTesting(std::chrono::milliseconds(1000));
        QStringList paths;
        for (const QFileInfo &file : QDir(sources).entryInfoList(QDir::Files, QDir::Name))
            paths.append(file.filePath());
        // Flushed at once, because stdout to a parent process is buffered and the kill is timed
        // from this line.
        std::fputs(kImportBegins, stdout);
        std::fflush(stdout);
        // CMD true is the moving import, so a source can disappear from disk, which the last check
        // in expectEveryFileRecordedAndEveryRecordFiled watches.
        runFileImport({{QStringLiteral("Paths"), paths}, {QStringLiteral("CMD"), true}});
    }

    QStringList makeSources(int trial)
    {
        QStringList sources;
        for (int index = 0; index < kFilesPerTrial; ++index)
            sources.append(makeFile(QStringLiteral("trial%1/note %2.txt").arg(trial).arg(index),
                QByteArray("A note to keep.\n").repeated(1 + index)));
        return sources;
    }

    void openAsTheNextStart()
    {
        QWLibraryFileManager::resetForTesting();
        QString error;
        ASSERT_TRUE(DataBaseEngine::dataBaseEngine().initDataBase(&error)) << error.toStdString();
        // The unsaved copies the kill left are cleared here, before any check. A negative result
        // means the clean-up itself failed.
        ASSERT_GE(journal().removeUnsavedCopies(&error), 0) << error.toStdString();
    }

    void expectEveryFileRecordedAndEveryRecordFiled(const QStringList &sources)
    {
        QSet<QString> paths;
        QSet<QString> thumbnails;
        QSet<QString> sourcesRecorded;
        const auto recorded = documents();
        std::vector<DBFileInfo *> plain;
        for (const auto &document : recorded)
            plain.push_back(document.get());
        // A record without metadata adds an empty string, so its source is not counted as
        // recorded.
        for (DBFileInfoMetadata *metadata : DataBaseEngine::dataBaseEngine().readMetadataOf(plain))
            sourcesRecorded.insert(metadata ? metadata->from() : QString());
        for (const auto &document : recorded) {
            paths.insert(document->path());
            thumbnails.insert(document->thumbPath());
            EXPECT_TRUE(QFileInfo::exists(libraryFolder_ + document->path())) << document->path().toStdString();
            EXPECT_TRUE(QFileInfo::exists(libraryFolder_ + document->thumbPath())) << document->path().toStdString();
        }
        // Every copy and every thumbnail left on disk must belong to a saved record.
        for (const QString &copy : filesUnder(QStringLiteral("/Documents")))
            EXPECT_TRUE(paths.contains(copy)) << "a copy without a record: " << copy.toStdString();
        for (const QString &thumbnail : filesUnder(QStringLiteral("/Thumbnail")))
            EXPECT_TRUE(thumbnails.contains(thumbnail)) << "a thumbnail without a record: " << thumbnail.toStdString();
        // A source may be gone only if a saved record names it as its origin.
        for (const QString &source : sources)
            EXPECT_TRUE(QFileInfo::exists(source) || sourcesRecorded.contains(source))
                << "a source removed before its record was saved: " << source.toStdString();
        EXPECT_TRUE(platform::LineJournal::read(journalPath()).isEmpty());
    }
};

TEST_F(KilledImportTest, NoCopyOrThumbnailIsLeftWithoutARecord)
{
    // The environment variable marks the run as the child's. The child does its import and returns
    // without the trials.
    const QString childLibrary = qEnvironmentVariable("PAPERLOFT_IMPORT_CHILD_LIBRARY");
    if (!childLibrary.isEmpty()) {
        importAsTheChild(childLibrary, qEnvironmentVariable("PAPERLOFT_IMPORT_CHILD_SOURCES"));
        return;
    }
    // The child is this same test, named so the rerun runs only it. kImportBegins is the line the
    // kill is timed from.
    testsupport::KilledChild child(
        QStringLiteral("KilledImportTest.NoCopyOrThumbnailIsLeftWithoutARecord"), kImportBegins);
    QStringList allSources;
    for (int trial = 0; trial < kTrials; ++trial) {
        const QStringList sources = makeSources(trial);
        allSources += sources;
        // The parent closes its database so the child has the library to itself.
        // openAsTheNextStart opens the database again afterwards.
        DataBaseEngine::resetForTesting();
        const qint64 ran = child.runTrial({{QStringLiteral("PAPERLOFT_IMPORT_CHILD_LIBRARY"), libraryFolder_},
            {QStringLiteral("PAPERLOFT_IMPORT_CHILD_SOURCES"), QFileInfo(sources.front()).path()}});
        // A negative result means the child never printed its marker.
        ASSERT_GE(ran, 0) << "the child did not begin its import";
        SCOPED_TRACE(
            QStringLiteral("trial %1, killed after %2 ms").arg(trial).arg(child.lastKillAfterMs()).toStdString());
        openAsTheNextStart();
        // All sources so far are checked, so earlier trials' sources must stay accounted for after
        // later kills.
        expectEveryFileRecordedAndEveryRecordFiled(allSources);
    }
}

} // namespace
