#include "SafeBoxTestSupport.h"

#include "documents/DocumentSections.h"
#include "libraryfixture/LibraryFixture.h"
#include "logger/LogFile.h"
#include "logger/Logger.h"
#include "metadata/FileMeta.h"
#include "metadata/FileMetaBackup.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"
#include "safebox/SafeBoxMove.h"
#include "safebox/SafeBoxMoveJournal.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <future>

// A move into the SafeBox cut short at any step, as a kill cuts it, then the
// next start: each document is whole in the library (its file, record,
// thumbnail and tag backup) or gone from it whole (and from the log), and
// the journal is left empty.
namespace {

using namespace safeboxtest;

// Where the run is cut short.
struct Kill {
    const char *name;
    // Before the original of this item goes; -1 after every original went,
    // before the library hears of it; -2 once the records are gone, before
    // the rest of the move is finished.
    int beforeOriginal;
};

// Names the case in a failure.
void PrintTo(const Kill &kill, std::ostream *out)
{
    *out << kill.name;
}

// A library with documents to move, and the program's log.
class SafeBoxMoveLibrary : public SafeBoxFixture {
protected:
    void SetUp() override
    {
        SafeBoxFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        LibraryFixture::openLibrary();
        // What the test prints stays on the terminal.
        LoggerSetOptions(nullptr, LoggerGetOptions(nullptr) & ~LoggerOptionCaptureOutput);
        QString error;
        ASSERT_TRUE(LoggerSetUpForApplication(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        // A move's last work, on a worker, ends with the test's log.
        EXPECT_TRUE(platform::dispatch::waitForWorkers(std::chrono::minutes(1)));
        FileMetaBackup::flushBackups();
        LoggerStop(nullptr);
        platform::setLogSink({});
        LibraryFixture::resetShared();
    }

    // A document of the library: its file (a package for "notes.rtfd"),
    // record, thumbnail, tags with their backup, and a line of the log that
    // names it.
    QWItemDataPtr documentIn(const QString &name)
    {
        const QString relative = QStringLiteral("/Documents/2026-03-02/") + name;
        const QString file = library() + relative;
        EXPECT_TRUE(QDir().mkpath(library() + QStringLiteral("/Thumbnail")));
        EXPECT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        if (name.endsWith(QStringLiteral(".rtfd"))) {
            EXPECT_TRUE(QDir().mkpath(file + QStringLiteral("/inner")));
            EXPECT_TRUE(writeFile(file + QStringLiteral("/TXT.rtf"), "text of " + name.toUtf8()));
            EXPECT_TRUE(writeFile(file + QStringLiteral("/inner/cover.png"), "png"));
        } else {
            EXPECT_TRUE(writeFile(file, "pages of " + name.toUtf8()));
        }
        auto record = LibraryFixture::document(QStringLiteral("Ledger ") + name, relative);
        record->setThumbPath(QStringLiteral("/Thumbnail/") + name + QStringLiteral(".jpg"));
        EXPECT_TRUE(writeFile(library() + record->thumbPath(), "thumbnail"));
        EXPECT_TRUE(LibraryFixture::context().save());
        EXPECT_FALSE(FileMeta::setUserTags({QStringLiteral("ledger-of-") + name}, file).has_value());
        FileMetaBackup::backupMetadataNow(file);
        EXPECT_TRUE(QFileInfo::exists(FileMetaBackup::backupPathForItem(file))) << "the tags have their backup";
        LogMessage(QStringLiteral("App"), 1, QStringLiteral("File handed to Paperloft 2: %@"), file);
        records_.push_back(record);
        return itemForRecord(record.get());
    }

    // What the next start does with the journal.
    void startAgain()
    {
        SafeBoxMoveJournal journal(library());
        journal.finishOffThread(journal.finishInLibrary());
    }

    // Each document whole in the library or gone from it whole.
    void expectEachWholeOrGone(const QList<SafeBoxMove::Document> &documents)
    {
        LoggerFlushQueue(nullptr, false);
        const QByteArray log = readFile(LoggerLogFilePath());
        for (size_t i = 0; i < records_.size(); ++i) {
            const SafeBoxMove::Document &document = documents[qsizetype(i)];
            SCOPED_TRACE(document.path.toStdString());
            const bool stays = QFileInfo::exists(document.path);
            const bool recorded = LibraryFixture::context().existingObjectWithID(document.record) != nullptr;
            EXPECT_EQ(recorded, stays) << "the record goes with the file, and only with it";
            EXPECT_EQ(QFileInfo::exists(document.thumbnail), stays);
            EXPECT_EQ(QFileInfo::exists(FileMetaBackup::backupPathForItem(document.path)), stays);
            EXPECT_EQ(log.contains(document.path.toUtf8()), stays);
            EXPECT_TRUE(stays
                || QDir(QFileInfo(document.path).path())
                       .entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                       .filter(QStringLiteral(".safebox-leaving"))
                       .isEmpty())
                << "nothing of it is left aside";
        }
        EXPECT_TRUE(SafeBoxMoveJournal(library()).entries().isEmpty());
    }

    std::vector<std::shared_ptr<DBFileInfo>> records_;
};

class SafeBoxMoveKilled : public SafeBoxMoveLibrary, public testing::WithParamInterface<Kill> { };

TEST_P(SafeBoxMoveKilled, eachDocumentIsWholeInTheLibraryOrGoneWholeAfterTheNextStart)
{
    const Kill kill = GetParam();
    QList<SafeBoxMove::Document> documents;
    for (const char *name : {"first.pdf", "notes.rtfd", "last.pdf"})
        documents.append(SafeBoxMove::documentOf(documentIn(QString::fromLatin1(name))));
    const QString folder = attach();

    // The worker stops (as the killed process did) before the original of
    // the chosen item goes, until the next start has looked.
    std::atomic<int> going {0};
    std::atomic<bool> held {false};
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    QList<SafeBoxMoveJournal::Entry> noted;
    auto worker = std::make_shared<SafeBoxFileWorker>(image(), folder);
    worker->setBeforeOriginalGoes([&, released](const QString &) {
        if (going == 0)
            noted = SafeBoxMoveJournal(library()).entries();
        if (going++ != kill.beforeOriginal)
            return;
        held = true;
        released.wait();
    });
    bool done = false;
    auto move = std::make_shared<SafeBoxMove>(documents, library());
    move->start(worker, {}, [&](const SafeBoxFileWorker::Result &) { done = true; });

    if (kill.beforeOriginal >= 0) {
        pumpUntil([&] { return held.load(); });
    } else {
        // The worker's result waits on the main queue, unheard.
        ASSERT_TRUE(platform::dispatch::waitForWorkers(std::chrono::minutes(1)));
    }
    if (kill.beforeOriginal == -2) {
        pumpUntil([&] { return !SafeBoxMove::isAnyRunning(); });
        ASSERT_TRUE(platform::dispatch::waitForWorkers(std::chrono::minutes(1)));
        // The journal and the log lines as the records' save left them.
        ASSERT_EQ(noted.size(), documents.size());
        ASSERT_TRUE(SafeBoxMoveJournal(library()).noteLeaving(noted));
        for (const SafeBoxMove::Document &document : documents)
            LogMessage(QStringLiteral("App"), 1, QStringLiteral("File handed to Paperloft 2: %@"), document.path);
    }
    startAgain();
    expectEachWholeOrGone(documents);

    release.set_value();
    pumpUntil([&] { return done && !SafeBoxMove::isAnyRunning(); });
}

INSTANTIATE_TEST_SUITE_P(Steps, SafeBoxMoveKilled,
    testing::Values(Kill {"TheLeavingNotedNoOriginalGone", 0}, Kill {"TheFirstOriginalGone", 1},
        Kill {"TwoOriginalsGone", 2}, Kill {"EveryOriginalGoneTheLibraryNotTold", -1},
        Kill {"TheRecordsGoneTheMoveNotFinished", -2}),
    [](const testing::TestParamInfo<Kill> &info) { return std::string(info.param.name); });

// A move the library cannot journal takes no original: every document stays
// whole in the library, its copy in the SafeBox beside it, and the result
// says why.
TEST_F(SafeBoxMoveLibrary, aMoveThatCannotBeJournaledLeavesEveryOriginal)
{
    const QList<SafeBoxMove::Document> documents {SafeBoxMove::documentOf(documentIn(QStringLiteral("kept.pdf")))};
    const QString folder = attach();
    // A folder where the journal's file would be.
    ASSERT_TRUE(QDir().mkpath(library() + QStringLiteral("/.safebox-move-journal")));
    bool done = false;
    SafeBoxFileWorker::Result moved;
    std::make_shared<SafeBoxMove>(documents, library())
        ->start(std::make_shared<SafeBoxFileWorker>(image(), folder), {}, [&](const SafeBoxFileWorker::Result &result) {
            moved = result;
            done = true;
        });
    pumpUntil([&] { return done && !SafeBoxMove::isAnyRunning(); });
    EXPECT_TRUE(moved.handled.isEmpty());
    EXPECT_EQ(moved.stayed, QList<int> {0});
    EXPECT_TRUE(moved.error.contains(QStringLiteral("could not note down"))) << moved.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(documents[0].path));
    EXPECT_NE(LibraryFixture::context().existingObjectWithID(documents[0].record), nullptr);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/kept.pdf")));
}

} // namespace
