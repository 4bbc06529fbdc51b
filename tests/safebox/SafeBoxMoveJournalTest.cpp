#include "SafeBoxTestSupport.h"

#include "documents/DocumentSections.h"
#include "libraryfixture/LibraryFixture.h"
#include "logger/LogFile.h"
#include "logger/Logger.h"
#include "metadata/BackupOwner.h"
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
// next start and the SafeBox's next unlock: each document is whole in the
// library (its file, record, thumbnail and tag backup) or gone from it whole
// (and from the log), it is in one place only or named to the user, and the
// journal is left empty.
namespace {

using namespace safeboxtest;

// No item of the move.
constexpr int kNoItem = 1000;

// Where the run is cut short.
struct Kill {
    const char *name;
    // Once this item's copy is named and noted, the others still being
    // copied; kNoItem for none.
    int afterCopy;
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
    SafeBoxMoveJournal::Interrupted startAgain()
    {
        SafeBoxMoveJournal journal(library());
        const SafeBoxMoveJournal::Interrupted interrupted = journal.finishInLibrary();
        journal.finishOffThread(interrupted);
        return interrupted;
    }

    // What the SafeBox's next unlock does with the moves the start left
    // waiting, once their journal is done with: what the user is told.
    QString unlock(const QString &folder, const QList<SafeBoxMoveJournal::Entry> &waiting)
    {
        if (waiting.isEmpty())
            return {};
        bool done = false;
        QString told;
        SafeBoxMove::resuming(waiting, library())
            ->finish(
                std::make_shared<SafeBoxFileWorker>(image(), folder), [&](const SafeBoxFileWorker::Result &result) {
                    told = SafeBoxMove::noticeOfFinished(result);
                    done = true;
                });
        pumpUntil([&] { return done && SafeBoxMoveJournal(library()).entries().isEmpty(); });
        return told;
    }

    // The documents moved into the SafeBox open at `folder`, to the end.
    SafeBoxFileWorker::Result moveAll(const QList<SafeBoxMove::Document> &documents, const QString &folder)
    {
        bool done = false;
        SafeBoxFileWorker::Result moved;
        std::make_shared<SafeBoxMove>(documents, library())
            ->start(
                std::make_shared<SafeBoxFileWorker>(image(), folder), {}, [&](const SafeBoxFileWorker::Result &result) {
                    moved = result;
                    done = true;
                });
        pumpUntil([&] { return done && !SafeBoxMove::isAnyRunning(); });
        return moved;
    }

    // Each document in the library or in the SafeBox, and in both only where
    // the user was told its name.
    static void expectEachInOnePlace(
        const QList<SafeBoxMove::Document> &documents, const QString &folder, const QString &told)
    {
        const QStringList shown = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const SafeBoxMove::Document &document : documents) {
            const QString name = QFileInfo(document.path).fileName();
            SCOPED_TRACE(name.toStdString());
            const bool inLibrary = QFileInfo::exists(document.path);
            const bool inSafeBox = shown.contains(name);
            EXPECT_TRUE(inLibrary || inSafeBox) << "nothing is lost";
            EXPECT_TRUE(inLibrary != inSafeBox || told.contains(u'"' + name + u'"'))
                << "in both places, untold: " << told.toStdString();
        }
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
    worker->setAfterCopyNoted([&, released](int item) {
        if (item != kill.afterCopy)
            return;
        held = true;
        released.wait();
    });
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

    if (kill.afterCopy != kNoItem || kill.beforeOriginal >= 0) {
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
    const SafeBoxMoveJournal::Interrupted found = startAgain();
    expectEachWholeOrGone(documents);
    for (const SafeBoxMoveJournal::Entry &entry : found.waiting)
        EXPECT_TRUE(QFileInfo::exists(entry.file.path)) << "only a document still in the library waits";
    EXPECT_EQ(SafeBoxMoveJournal::noticeOf(found).isEmpty(), found.waiting.isEmpty() && found.gone.isEmpty())
        << "the user reads what the start finished and what waits";
    const QString told = unlock(folder, found.waiting);
    EXPECT_EQ(told.isEmpty(), found.waiting.isEmpty()) << "the user reads what the unlock finished";
    expectEachWholeOrGone(documents);
    // Every copy the kill left is whole: none needs to be named.
    expectEachInOnePlace(documents, folder, QString());

    release.set_value();
    pumpUntil([&] { return done && !SafeBoxMove::isAnyRunning(); });
}

INSTANTIATE_TEST_SUITE_P(Steps, SafeBoxMoveKilled,
    testing::Values(Kill {"WhileCopying", 0, kNoItem}, Kill {"TheLeavingNotedNoOriginalGone", kNoItem, 0},
        Kill {"TheFirstOriginalGone", kNoItem, 1}, Kill {"TwoOriginalsGone", kNoItem, 2},
        Kill {"EveryOriginalGoneTheLibraryNotTold", kNoItem, -1},
        Kill {"TheRecordsGoneTheMoveNotFinished", kNoItem, -2}),
    [](const testing::TestParamInfo<Kill> &info) { return std::string(info.param.name); });

// A move the library cannot journal copies nothing and takes no original:
// every document stays whole in the library, and the result says why.
TEST_F(SafeBoxMoveLibrary, aMoveThatCannotBeJournaledLeavesEveryOriginal)
{
    const QList<SafeBoxMove::Document> documents {SafeBoxMove::documentOf(documentIn(QStringLiteral("kept.pdf")))};
    const QString folder = attach();
    // A folder where the journal's file would be.
    ASSERT_TRUE(QDir().mkpath(library() + QStringLiteral("/.safebox-move-journal")));
    const SafeBoxFileWorker::Result moved = moveAll(documents, folder);
    EXPECT_TRUE(moved.handled.isEmpty());
    EXPECT_EQ(moved.notCopied, QList<int> {0});
    EXPECT_TRUE(moved.error.contains(QStringLiteral("could not note down"))) << moved.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(documents[0].path));
    EXPECT_NE(LibraryFixture::context().existingObjectWithID(documents[0].record), nullptr);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/kept.pdf"))) << "no copy is made unnoted";
}

// An original changed after the kill no longer matches its copy: the unlock
// leaves it in the library, its copy in the SafeBox, and names it to the
// user; the others finish their move.
TEST_F(SafeBoxMoveLibrary, anOriginalChangedAfterTheKillIsNamedAtTheUnlock)
{
    QList<SafeBoxMove::Document> documents;
    for (const char *name : {"kept.pdf", "edited.pdf"})
        documents.append(SafeBoxMove::documentOf(documentIn(QString::fromLatin1(name))));
    const QString folder = attach();
    std::atomic<bool> held {false};
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    auto worker = std::make_shared<SafeBoxFileWorker>(image(), folder);
    worker->setBeforeOriginalGoes([&, released](const QString &) {
        if (held.exchange(true))
            return;
        released.wait();
    });
    bool done = false;
    std::make_shared<SafeBoxMove>(documents, library())->start(worker, {}, [&](const SafeBoxFileWorker::Result &) {
        done = true;
    });
    pumpUntil([&] { return held.load(); });
    QFile edited(documents[1].path);
    ASSERT_TRUE(edited.open(QIODevice::Append));
    ASSERT_EQ(edited.write(" and a page more"), 16);
    edited.close();

    const QString told = unlock(folder, startAgain().waiting);
    EXPECT_TRUE(told.contains(QStringLiteral("\"edited.pdf\""))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("\"kept.pdf\""))) << told.toStdString();
    EXPECT_FALSE(QFileInfo::exists(documents[0].path));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/kept.pdf")));
    EXPECT_TRUE(QFileInfo::exists(documents[1].path));
    EXPECT_NE(LibraryFixture::context().existingObjectWithID(documents[1].record), nullptr);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/edited.pdf")));
    expectEachInOnePlace(documents, folder, told);

    release.set_value();
    pumpUntil([&] { return done && !SafeBoxMove::isAnyRunning(); });
}

// Another file at a journaled original's place, one born after the entry
// in the original's inode or the original put back as a new file, is not
// the document: the start leaves it and what the library keeps of it alone
// (record, thumbnail, tag backup, log lines), and the log says so without
// its path.
TEST_F(SafeBoxMoveLibrary, anotherFileAtTheOriginalsPlaceIsLeftAlone)
{
    const struct {
        const char *name;
        const char *file;
        bool putBack;
    } rows[] = {
        {"a file born after the entry, in its inode", "inode-taken.pdf", false},
        {"the original put back as a new file", "put-back.pdf", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.file);
        const SafeBoxMove::Document document = SafeBoxMove::documentOf(documentIn(name));
        const std::optional<FileIdentity> identity = backupowner::identityOf(document.path);
        ASSERT_TRUE(identity);
        if (!identity->isExact())
            GTEST_SKIP() << "the test folder's file system gives no birth times";
        SafeBoxMoveJournal::Entry entry {
            {document.path, identity->device, identity->inode, document.record.uriString(), identity->birthNanoseconds},
            document.thumbnail, document.logNames, document.logTitles, QStringLiteral("killed move"), name};
        // Noted of the file that had the inode before this one was born.
        if (!row.putBack)
            entry.file.birthNanoseconds -= 1000000000;
        ASSERT_TRUE(SafeBoxMoveJournal(library()).noteLeaving({entry}));
        if (row.putBack) {
            const QByteArray pages = readFile(document.path);
            ASSERT_TRUE(QFile::remove(document.path));
            ASSERT_TRUE(writeFile(document.path, pages));
        }

        const SafeBoxMoveJournal::Interrupted found = startAgain();
        EXPECT_EQ(found.replaced.size(), 1);
        EXPECT_TRUE(found.gone.isEmpty());
        EXPECT_TRUE(found.waiting.isEmpty());
        EXPECT_TRUE(SafeBoxMoveJournal::noticeOf(found).contains(u'"' + name + u'"'));
        EXPECT_TRUE(QFileInfo::exists(document.path));
        EXPECT_NE(LibraryFixture::context().existingObjectWithID(document.record), nullptr);
        EXPECT_TRUE(QFileInfo::exists(document.thumbnail));
        EXPECT_TRUE(QFileInfo::exists(FileMetaBackup::backupPathForItem(document.path)));
        LoggerFlushQueue(nullptr, false);
        const QByteArray log = readFile(LoggerLogFilePath());
        EXPECT_TRUE(log.contains(document.path.toUtf8())) << "its lines are kept";
        EXPECT_TRUE(log.contains("another file at their place in the library now"));
        EXPECT_TRUE(SafeBoxMoveJournal(library()).entries().isEmpty());
    }
}

std::atomic<bool> sawEmptyFileName {false};
QtMessageHandler earlierHandler = nullptr;

void watchForEmptyFileName(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QStringLiteral("Empty or null file name")))
        sawEmptyFileName = true;
    if (earlierHandler)
        earlierHandler(type, context, message);
}

// A document without a thumbnail moves without the toolkit's complaint of a
// file removed by no name.
TEST_F(SafeBoxMoveLibrary, aDocumentWithoutAThumbnailMovesWithoutAWarning)
{
    const QWItemDataPtr item = documentIn(QStringLiteral("bare.pdf"));
    ASSERT_TRUE(QFile::remove(library() + records_.back()->thumbPath()));
    records_.back()->setThumbPath(QString());
    ASSERT_TRUE(LibraryFixture::context().save());
    const QList<SafeBoxMove::Document> documents {SafeBoxMove::documentOf(item)};
    ASSERT_TRUE(documents[0].thumbnail.isEmpty());
    const QString folder = attach();

    sawEmptyFileName = false;
    earlierHandler = qInstallMessageHandler(watchForEmptyFileName);
    const SafeBoxFileWorker::Result moved = moveAll(documents, folder);
    pumpUntil([&] { return SafeBoxMoveJournal(library()).entries().isEmpty(); });
    qInstallMessageHandler(earlierHandler);
    EXPECT_EQ(moved.handled, QList<int> {0});
    EXPECT_FALSE(sawEmptyFileName.load());
}

} // namespace
