/*
 * Drives file imports from start to finish through the fixture's queue and checks what they post,
 * store and leave on disk. Each test makes source files under the temporary home with makeFile. It
 * then runs a QWFileImport with an options map ("Paths", "CMD", "NewTags", "LastSelectNode") and
 * checks the ordered status names, the final status map, record counts by entity name, the
 * library's copies and the thumbnails. Hooks on ImportState, set before a run, pause or roll back
 * after a given file index; the queue's pause, continue, save and delete calls answer them.
 * Parameterized suites repeat the interrupt test for both answers and the library tests for three
 * spellings of the library setting.
 */
#include "ImportRunFixture.h"

#include "database/DBHelper.h"
#include "database/FileTagWriter.h"
#include "import/ImportSupport.h"
#include "metadata/FileMeta.h"
#include "platform/foundation/LineJournal.h"
#include "support/MD5Generator.h"
#include "support/SupportSettings.h"
#include "testsupport/NoticeRecorder.h"

#include <QDirIterator>

#include <sys/stat.h>

namespace {

using FileImportTest = ImportRunFixture;

// The stages of a run that takes no file: a start and the two save stages, with no Progress
// between them.
const QStringList kShortRun
    = {QStringLiteral("ImportStart"), QStringLiteral("SaveDataBaseStart"), QStringLiteral("SaveDataBaseFinished")};

// An empty path list still runs all three short stages. The final map then has no SuccessCount or
// LostFiles key at all, not a zero count or an empty list.
TEST_F(FileImportTest, EmptyDropEndsWithTheShortStages)
{
    runFileImport({{QStringLiteral("Paths"), QStringList()}});
    EXPECT_EQ(stageNames(), kShortRun);
    EXPECT_FALSE(finished().contains(QStringLiteral("SuccessCount")));
    EXPECT_FALSE(finished().contains(QStringLiteral("LostFiles")));
}

// A file whose extension is not taken never reaches Progress, yet the final map names it by full
// path in LostFiles.
TEST_F(FileImportTest, OnlyRefusedFilesAreStillReported)
{
    const QString refused = makeFile(QStringLiteral("in/notes.xyz"));
    runFileImport({{QStringLiteral("Paths"), QStringList {refused}}});
    EXPECT_EQ(stageNames(), kShortRun);
    EXPECT_FALSE(finished().contains(QStringLiteral("SuccessCount")));
    EXPECT_EQ(finished().value(QStringLiteral("LostFiles")).toStringList(), QStringList {refused});
}

TEST_F(FileImportTest, FilesAreCopiedWithThumbnailsAndRecorded)
{
    // The third name holds a newline, so a line break inside a name must survive the copy, the
    // record and the thumbnail.
    const QStringList sources = {makeFile(QStringLiteral("in/a.txt"), "alpha"),
        makeFile(QStringLiteral("in/b.md"), "# b"), makeFile(QStringLiteral("in/weird\nname.txt"), "c")};
    // LastSelectNode is not used by the import; it must come back unchanged in the final map.
    runFileImport({{QStringLiteral("Paths"), sources}, {QStringLiteral("LastSelectNode"), QStringLiteral("keep")}});
    EXPECT_EQ(stageNames(),
        (QStringList {QStringLiteral("ImportStart"), QStringLiteral("Progress"), QStringLiteral("Progress"),
            QStringLiteral("Progress"), QStringLiteral("SaveDataBaseStart"), QStringLiteral("SaveDataBaseFinished")}));
    // Status 0 is ImportStart, so file i's Progress sits at i + 1. CurrIndex counts from 1 and
    // Name is the source path in drop order: b.md is status 2 with CurrIndex 2 of Count 3.
    for (int index = 0; index < 3; ++index) {
        const QVariantMap progress = statuses_.at(index + 1);
        EXPECT_EQ(progress.value(QStringLiteral("CurrIndex")).toInt(), index + 1);
        EXPECT_EQ(progress.value(QStringLiteral("Count")).toInt(), 3);
        EXPECT_EQ(progress.value(QStringLiteral("Name")).toString(), sources.at(index));
    }
    EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 3);
    EXPECT_EQ(finished().value(QStringLiteral("LastSelectNode")).toString(), QStringLiteral("keep"));
    EXPECT_TRUE(finished().value(QStringLiteral("LostFiles")).toStringList().isEmpty());
    // A record's path is relative to libraryFolder_, and its thumbnail is named by the MD5 of that
    // path string under "/Thumbnail/".
    const auto files = documents();
    ASSERT_EQ(files.size(), 3u);
    for (const auto &file : files) {
        EXPECT_TRUE(QFileInfo::exists(libraryFolder_ + file->path())) << file->path().toStdString();
        EXPECT_EQ(file->thumbPath(), QStringLiteral("/Thumbnail/") + MD5Generator::createMD5ByString(file->path()));
        EXPECT_TRUE(QFileInfo::exists(libraryFolder_ + file->thumbPath()));
    }
    // The three files form one batch, so exactly one DBRecent record is expected, not one per
    // file.
    EXPECT_EQ(count(QStringLiteral("DBRecent")), 1u);
    // Without "CMD" the import copies, so every source is still in place afterwards.
    for (const QString &source : sources)
        EXPECT_TRUE(QFileInfo::exists(source));
}

// A file without a preview of its own keeps no thumbnail: the kind's icon is
// drawn for it instead of a copy stored once per document.
TEST_F(FileImportTest, OnlyFilesWithAPreviewStoreAThumbnail)
{
    const QString text = makeFile(QStringLiteral("in/a.txt"), "alpha");
    // The empty PDF stands for a file with no preview of its own; only the text file is expected
    // to get one.
    const QString blank = makeFile(QStringLiteral("in/blank.pdf"), "");
    runFileImport({{QStringLiteral("Paths"), QStringList {text, blank}}});
    EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 2);
    const auto files = documents();
    ASSERT_EQ(files.size(), 2u);
    for (const auto &file : files) {
        const bool hasPreview = file->path().endsWith(QStringLiteral(".txt"));
        EXPECT_EQ(file->thumbPath().isEmpty(), !hasPreview) << file->path().toStdString();
    }
    // Exactly one stored thumbnail for two documents.
    EXPECT_EQ(filesIn(QStringLiteral("/Thumbnail")).size(), 1);
}

// Files are gathered a few per core ahead of the one taken; a drop of many
// times that many is still taken whole and in order.
TEST_F(FileImportTest, ADropFarLargerThanTheReadAheadIsTakenWholeAndInOrder)
{
    // Twelve files per core plus seven: with 8 cores that is 103 files. The extra seven keep the
    // count off a multiple of the core count.
    const int files = 12 * QThread::idealThreadCount() + 7;
    QStringList sources;
    for (int index = 0; index < files; ++index)
        sources.append(makeFile(QStringLiteral("in/%1.txt").arg(index), QByteArray::number(index)));
    runFileImport({{QStringLiteral("Paths"), sources}});
    QStringList taken;
    // Gathering the Progress names in order checks that read-ahead neither skips, repeats nor
    // reorders a file.
    for (const QVariantMap &status : std::as_const(statuses_)) {
        if (status.value(QStringLiteral("Status")) == QStringLiteral("Progress"))
            taken.append(status.value(QStringLiteral("Name")).toString());
    }
    EXPECT_EQ(taken, sources);
    EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), files);
}

// Each status carries a preview of its file; a main thread that falls
// behind holds the import back instead of finding them piled up.
TEST_F(FileImportTest, AMainThreadThatFallsBehindHoldsTheImportBack)
{
    // Forty files give the import time to get ahead of a main thread that is slow on purpose.
    QStringList sources;
    for (int index = 0; index < 40; ++index)
        sources.append(makeFile(QStringLiteral("in/%1.txt").arg(index), "a note"));
    std::atomic<int> mostUndelivered = 0;
    // The hook runs after each file and keeps the highest count of undelivered statuses seen; the
    // counter is atomic because it is shared with the test's thread.
    ImportState::setAfterFileHookForTesting(
        [&](int) { mostUndelivered = std::max(mostUndelivered.load(), importsupport::undeliveredStatuses()); });
    queue_->addOperation(std::make_shared<QWFileImport>(QVariantMap {{QStringLiteral("Paths"), sources}}, nullptr));
    // The main thread sleeps 100 ms between pumps so statuses pile up. The 120-second guard bounds
    // the wait if the import never finishes.
    const QDeadlineTimer guard(120000);
    while (finishedCount() < 1 && !guard.hasExpired()) {
        QThread::msleep(100);
        pump();
    }
    ASSERT_EQ(finishedCount(), 1);
    EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 40);
    // The undelivered count must never have gone above the limit the import support declares.
    EXPECT_LE(mostUndelivered.load(), importsupport::kMostUndeliveredStatuses);
}

// One answer to a paused import. The name becomes the test's suffix, and rollBack picks
// deleteImported over saveImported.
struct InterruptCase {
    const char *name;
    bool rollBack;
};

class InterruptTest : public ImportRunFixture, public testing::WithParamInterface<InterruptCase> { };

TEST_P(InterruptTest, PauseThenAnswer)
{
    QStringList sources;
    for (const char *name : {"1.txt", "2.txt", "3.txt", "4.txt"})
        sources.append(makeFile(QStringLiteral("in/") + QLatin1String(name)));
    // The pause lands after the second file, before the third is looked at.
    ImportState::setAfterFileHookForTesting([](int index) {
        // Index 1 is the second file, so two files are taken and the third and fourth are not.
        if (index == 1)
            ImportState::set(ImportState::Paused);
    });
    queue_->addOperation(std::make_shared<QWFileImport>(QVariantMap {{QStringLiteral("Paths"), sources}}, nullptr));
    // Waits up to 30 seconds for the import to reach the pause; the answer sent before that could
    // be missed.
    ASSERT_TRUE(ImportState::waitForPausedImportForTesting(std::chrono::seconds(30)));
    if (GetParam().rollBack)
        queue_->deleteImported();
    else
        queue_->saveImported();
    waitForFinished();
    if (GetParam().rollBack) {
        // mid(3) skips ImportStart and the two Progress statuses. A roll-back adds DeleteImported
        // and leaves no record, copy or thumbnail.
        EXPECT_EQ(stageNames().mid(3),
            (QStringList {QStringLiteral("DeleteImported"), QStringLiteral("SaveDataBaseStart"),
                QStringLiteral("SaveDataBaseFinished")}));
        EXPECT_EQ(count(QStringLiteral("DBFileInfo")), 0u);
        EXPECT_TRUE(copies().isEmpty());
        EXPECT_TRUE(filesIn(QStringLiteral("/Thumbnail")).isEmpty());
    } else {
        EXPECT_EQ(stageNames().mid(3),
            (QStringList {QStringLiteral("SaveDataBaseStart"), QStringLiteral("SaveDataBaseFinished")}));
        // Saving now keeps just the two files taken before the pause; 3.txt and 4.txt are never
        // copied.
        EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 2);
        EXPECT_EQ(copies(), (QStringList {QStringLiteral("1.txt"), QStringLiteral("2.txt")}));
    }
    // Either answer must leave the state at Run, or the next import would start held.
    EXPECT_EQ(ImportState::current(), ImportState::Run);
}

// Runs PauseThenAnswer once for each answer, named SaveNow and RollBack.
INSTANTIATE_TEST_SUITE_P(Answers, InterruptTest,
    testing::Values(InterruptCase {"SaveNow", false}, InterruptCase {"RollBack", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FileImportTest, FolderAndLooseFilesAreImportedFlat)
{
    const QString folder = makeFolder(QStringLiteral("in/F"));
    makeFile(QStringLiteral("in/F/x.txt"));
    makeFile(QStringLiteral("in/F/sub/y.txt"));
    makeFile(QStringLiteral("in/F/.hidden.txt"));
    makeFile(QStringLiteral("in/F/Tool.app/z.txt"));
    const QString loose = makeFile(QStringLiteral("in/z.txt"));
    // The folder and a loose file dropped together: the folder's files are flattened and the loose
    // file follows them.
    runFileImport({{QStringLiteral("Paths"), QStringList {folder, loose}}});
    QStringList names;
    for (const QVariantMap &status : statuses_) {
        if (status.value(QStringLiteral("Status")) == QStringLiteral("Progress"))
            names.append(status.value(QStringLiteral("Name")).toString());
    }
    // Entries come in name order, with a subfolder's files in its place: "sub" sorts before
    // "x.txt". The hidden file and the package's content are left out.
    EXPECT_EQ(names, (QStringList {folder + QStringLiteral("/sub/y.txt"), folder + QStringLiteral("/x.txt"), loose}));
    EXPECT_EQ(count(QStringLiteral("DBFileInfo")), 3u);
    // Hidden and package entries are skipped quietly, not reported as lost.
    EXPECT_TRUE(finished().value(QStringLiteral("LostFiles")).toStringList().isEmpty());
}

TEST_F(FileImportTest, TagInFileAndInNewTagsIsMatchedOnce)
{
    const QString source = makeFile(QStringLiteral("in/tagged.txt"));
    // setUserTags returns an empty optional on success, so this asserts the tag was written to the
    // source.
    ASSERT_FALSE(FileMeta::setUserTags({QStringLiteral("Alpha")}, source).has_value());
    // The source carries "Alpha" and the import gives "alpha" and "Beta". Two tags, not three,
    // means the file's tag and the given one are matched without regard to case.
    runFileImport({{QStringLiteral("Paths"), QStringList {source}},
        {QStringLiteral("NewTags"), QStringList {QStringLiteral("alpha"), QStringLiteral("Beta")}}});
    EXPECT_EQ(count(QStringLiteral("DBTag")), 2u);
    const auto files = documents();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files.front()->tags().size(), 2u);
    // All new tags of the run are posted together, once.
    EXPECT_EQ(newTagPosts_, 1);
}

// The tags given with an import reach the copies' files through the road of
// every change of tags: the copy carries what its record says.
TEST_F(FileImportTest, GivenTagsReachTheCopiesFiles)
{
    const QString source = makeFile(QStringLiteral("in/given.txt"));
    // A value from setUserTags means the write failed, so the test cannot seed the source and is
    // skipped.
    if (FileMeta::setUserTags({QStringLiteral("Alpha")}, source).has_value())
        GTEST_SKIP() << "the test folder's file system keeps no user attributes";
    runFileImport({{QStringLiteral("Paths"), QStringList {source}},
        {QStringLiteral("NewTags"), QStringList {QStringLiteral("Beta")}}});
    const auto files = documents();
    ASSERT_EQ(files.size(), 1u);
    QStringList onFile = FileMeta::getUserTagsNoRestore(DBHelper::CombinFileAbsolutePath(files.front().get()));
    // Sorted because the order in which attributes are read back is not fixed.
    onFile.sort();
    EXPECT_EQ(onFile, (QStringList {QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    // Once the import is done, the journal for the library holds no line still to be carried out.
    EXPECT_TRUE(platform::LineJournal::read(FileTagWriter::journalPath(DBHelper::libraryFolder())).isEmpty());
}

// The tags an import makes, given with it or read from the files, reach the
// side bars once: the road's notice of the change names the documents, the
// import's own notice the tags.
TEST_F(FileImportTest, TheTagsAnImportMakesAreToldOnce)
{
    const QString source = makeFile(QStringLiteral("in/told.txt"));
    testsupport::NoticeRecorder newTags(librarynotice::kNewTagNotification);
    testsupport::NoticeRecorder changes(librarynotice::kTagChangeNotification);
    runFileImport({{QStringLiteral("Paths"), QStringList {source}},
        {QStringLiteral("NewTags"), QStringList {QStringLiteral("Beta")}}});
    ASSERT_EQ(count(QStringLiteral("DBTag")), 1u);
    int told = 0;
    // Each new-tag notice carries a list of tags, so its size is how many tags it announces. The
    // change notice's newTags are added to that count.
    for (const QVariant &notice : newTags.objects)
        told += int(notice.toList().size());
    ASSERT_EQ(changes.objects.size(), 1);
    const librarynotice::TagChange change = librarynotice::tagChangeOf(changes.objects.front());
    told += int(change.newTags.size());
    // Beta is the only tag made, so across both notices it must be told exactly once.
    EXPECT_EQ(told, 1);
    EXPECT_EQ(change.documents.size(), 1u);
}

// The journal refuses its write: an import that gives tags stores nothing,
// removes its copies, keeps its sources and names them with why.
TEST_F(FileImportTest, GivenTagsWhoseJournalRefusesItsWriteImportNothing)
{
    const QString source = makeFile(QStringLiteral("in/refused.txt"));
    // Makes the journal refuse writes, then turns that off right after the run so later tests
    // write normally.
    FileTagWriter::setJournalRefusedForTesting(true);
    // "CMD" asks for a move, yet the refused source must stay.
    runFileImport({{QStringLiteral("Paths"), QStringList {source}}, {QStringLiteral("CMD"), true},
        {QStringLiteral("NewTags"), QStringList {QStringLiteral("Beta")}}});
    FileTagWriter::setJournalRefusedForTesting(false);
    EXPECT_EQ(count(QStringLiteral("DBFileInfo")), 0u);
    EXPECT_EQ(count(QStringLiteral("DBTag")), 0u);
    EXPECT_EQ(finished().value(QStringLiteral("LostFiles")).toStringList(), QStringList {source});
    // LostFileReasons runs beside LostFiles, so entry 0 is the reason for the first lost file.
    EXPECT_TRUE(finished()
                    .value(QStringLiteral("LostFileReasons"))
                    .toStringList()
                    .value(0)
                    .contains(QLatin1String("could not be noted down first")));
    EXPECT_TRUE(QFile::exists(source)) << "a refused import keeps its source";
    // Walks the library's Documents folder with its subfolders; any file found would be a copy
    // left behind.
    QDirIterator copies(
        DBHelper::libraryFolder() + QStringLiteral("/Documents"), QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(copies.hasNext()) << "a refused import keeps no copy";
}

TEST_F(FileImportTest, MoveDeletesOnlyVerifiedSourcesAfterTheSave)
{
    const QString good = makeFile(QStringLiteral("in/good.txt"));
    // gone.txt is never created; pipe.txt is a FIFO made with mkfifo, which is not a regular file.
    const QString gone = home() + QStringLiteral("/in/gone.txt");
    const QString pipe = home() + QStringLiteral("/in/pipe.txt");
    ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    // "CMD" makes the import move: sources that were imported are removed.
    runFileImport({{QStringLiteral("Paths"), QStringList {good, gone, pipe}}, {QStringLiteral("CMD"), true}});
    EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 1);
    // Both failures are listed in drop order.
    EXPECT_EQ(finished().value(QStringLiteral("LostFiles")).toStringList(), (QStringList {gone, pipe}));
    EXPECT_FALSE(QFileInfo::exists(good));
    // The pipe was not imported, so it must not be removed.
    EXPECT_TRUE(QFileInfo(pipe).exists());
    EXPECT_EQ(copies(), QStringList {QStringLiteral("good.txt")});
    EXPECT_EQ(count(QStringLiteral("DBFileInfo")), 1u);
}

TEST_F(FileImportTest, RollBackDeletesNoSource)
{
    const QString source = makeFile(QStringLiteral("in/keep.txt"));
    // Every file's hook asks for a roll-back.
    ImportState::setAfterFileHookForTesting([](int) { ImportState::set(ImportState::RollBack); });
    // The roll-back is seen only before a next file; give it one.
    const QString second = makeFile(QStringLiteral("in/keep2.txt"));
    // Even in a move, a rolled-back import must not remove either source.
    runFileImport({{QStringLiteral("Paths"), QStringList {source, second}}, {QStringLiteral("CMD"), true}});
    EXPECT_TRUE(stageNames().contains(QStringLiteral("DeleteImported")));
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_TRUE(QFileInfo::exists(second));
    EXPECT_EQ(count(QStringLiteral("DBFileInfo")), 0u);
}

TEST_F(FileImportTest, TwoImportsBackToBackKeepTheirOwnCopiesAndThumbnails)
{
    const QString source = makeFile(QStringLiteral("in/same.txt"));
    const QVariantMap options {{QStringLiteral("Paths"), QStringList {source}}};
    // The same source is queued twice in one go; the second import runs after the first finishes.
    queue_->addOperation(std::make_shared<QWFileImport>(options, nullptr));
    queue_->addOperation(std::make_shared<QWFileImport>(options, nullptr));
    waitForFinished(2);
    const QStringList oneRun = {QStringLiteral("ImportStart"), QStringLiteral("Progress"),
        QStringLiteral("SaveDataBaseStart"), QStringLiteral("SaveDataBaseFinished")};
    // The stages of the two runs must follow one another, not interleave.
    EXPECT_EQ(stageNames(), oneRun + oneRun);
    // The second copy is renamed with a "_1" suffix rather than overwriting the first.
    EXPECT_EQ(copies(), (QStringList {QStringLiteral("same.txt"), QStringLiteral("same_1.txt")}));
    const auto files = documents();
    ASSERT_EQ(files.size(), 2u);
    // Thumbnails are named after each copy's path, so the two differ as their paths do.
    EXPECT_NE(files[0]->thumbPath(), files[1]->thumbPath());
    for (const auto &file : files)
        EXPECT_TRUE(QFileInfo::exists(libraryFolder_ + file->thumbPath()));
}

TEST_F(FileImportTest, ImportQueuedWhilePausedWaitsForTheAnswer)
{
    const QString source = makeFile(QStringLiteral("in/later.txt"));
    // The pause is set before the import is queued, so the import finds it on arrival.
    queue_->pauseImport();
    queue_->addOperation(
        std::make_shared<QWFileImport>(QVariantMap {{QStringLiteral("Paths"), QStringList {source}}}, nullptr));
    // Held by the pause, the import can post nothing more until the answer.
    ASSERT_TRUE(ImportState::waitForPausedImportForTesting(std::chrono::seconds(30)));
    // Delivers whatever was posted: only ImportStart is expected, since the paused import cannot
    // post further.
    pump();
    EXPECT_EQ(stageNames(), QStringList {QStringLiteral("ImportStart")});
    // A held import still counts as importing.
    EXPECT_TRUE(queue_->isImporing());
    queue_->continueImport();
    waitForFinished();
    EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 1);
}

// The library folder as a user, a restore or another copy of the program
// may write the setting.
class LibrarySettingTest : public ImportRunFixture, public testing::WithParamInterface<const char *> {
protected:
    // Writes the parameter's spelling of the library path after the fixture's own setup, then
    // resets QWLibraryFileManager for testing.
    void SetUp() override
    {
        ImportRunFixture::SetUp();
        SupportSettings::setLibraryPath(QString::fromUtf8(GetParam()));
        QWLibraryFileManager::resetForTesting();
    }
};

TEST_P(LibrarySettingTest, CopiesGoIntoTheLibraryItself)
{
    const QString source = makeFile(QStringLiteral("in/a.txt"));
    runFileImport({{QStringLiteral("Paths"), QStringList {source}}});
    EXPECT_EQ(finished().value(QStringLiteral("SuccessCount")).toInt(), 1);
    EXPECT_EQ(copies(), QStringList {QStringLiteral("a.txt")});
    // No "~" entry may appear in the current directory, so a leading tilde in the setting is not
    // taken as a literal folder name.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("~")));
}

TEST_P(LibrarySettingTest, DroppingTheLibraryIsRefused)
{
    // Puts a document inside the library so that dropping it has something to take.
    makeFile(QStringLiteral("Library Under Test/Documents/old.txt"));
    runFileImport({{QStringLiteral("Paths"), QStringList {libraryFolder_}}});
    // Dropping the library folder itself is refused as a whole: the folder is the single lost
    // entry and no record is made.
    EXPECT_EQ(finished().value(QStringLiteral("LostFiles")).toStringList(), QStringList {libraryFolder_});
    EXPECT_EQ(count(QStringLiteral("DBFileInfo")), 0u);
}

// The same two tests run with the setting written with a tilde, with a tilde and a trailing slash,
// and as a relative path, named by index.
INSTANTIATE_TEST_SUITE_P(Settings, LibrarySettingTest,
    testing::Values("~/Library Under Test", "~/Library Under Test/", "Library Under Test"),
    [](const auto &info) { return std::to_string(info.index); });

} // namespace
