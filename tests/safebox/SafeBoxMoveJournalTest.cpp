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
#include "platform/foundation/Paths.h"
#include "safebox/SafeBoxMove.h"
#include "safebox/SafeBoxMoveJournal.h"
#include "testsupport/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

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

QString storePath(const QString &library)
{
    return library + QStringLiteral("/library.db");
}

// The files of the library's store (its log too) that hold one of `texts`.
QStringList storeFilesHolding(const QString &library, const QStringList &texts)
{
    QStringList found;
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        const QByteArray bytes = readFile(storePath(library) + suffix);
        for (const QString &text : texts) {
            if (bytes.contains(text.toUtf8()))
                found.append(QStringLiteral("library.db%1: %2").arg(suffix, text));
        }
    }
    return found;
}

// What a run killed right after a deleting save leaves: the rows' older
// pages, with their texts, in the store's log, the log not yet emptied.
void leaveInTheStoreLog(const QString &library, const QStringList &texts)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(storePath(library)).constData(), &db), SQLITE_OK);
    QString sql = QStringLiteral("PRAGMA secure_delete=ON; CREATE TABLE killed_run(t TEXT);");
    for (const QString &text : texts)
        sql += QStringLiteral(" INSERT INTO killed_run VALUES ('%1');").arg(text);
    sql += QStringLiteral(" DROP TABLE killed_run;");
    EXPECT_EQ(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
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

    // The documents "first.pdf", "notes.rtfd" (a package) and "last.pdf".
    QList<SafeBoxMove::Document> threeDocuments()
    {
        QList<SafeBoxMove::Document> documents;
        for (const char *name : {"first.pdf", "notes.rtfd", "last.pdf"})
            documents.append(SafeBoxMove::documentOf(documentIn(QString::fromLatin1(name))));
        return documents;
    }

    std::vector<std::shared_ptr<DBFileInfo>> records_;
};

// Where the work's thread waits, as a killed process would stay, until the
// test opens it.
class Gate {
public:
    // On the work's thread.
    void hold() const
    {
        held_ = true;
        released_.wait();
    }
    bool held() const { return held_; }
    void open() { release_.set_value(); }

private:
    mutable std::atomic<bool> held_ {false};
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

class SafeBoxMoveKilled : public SafeBoxMoveLibrary, public testing::WithParamInterface<Kill> { };

TEST_P(SafeBoxMoveKilled, eachDocumentIsWholeInTheLibraryOrGoneWholeAfterTheNextStart)
{
    const Kill kill = GetParam();
    const QList<SafeBoxMove::Document> documents = threeDocuments();
    const QString folder = attach();

    // The worker stops (as the killed process did) before the original of
    // the chosen item goes, until the next start has looked.
    std::atomic<int> going {0};
    Gate gate;
    QList<SafeBoxMoveJournal::Entry> noted;
    auto worker = std::make_shared<SafeBoxFileWorker>(image(), folder);
    worker->setAfterCopyNoted([&](int item) {
        if (item == kill.afterCopy)
            gate.hold();
    });
    worker->setBeforeOriginalGoes([&](const QString &) {
        if (going == 0)
            noted = SafeBoxMoveJournal(library()).entries();
        if (going++ == kill.beforeOriginal)
            gate.hold();
    });
    bool done = false;
    auto move = std::make_shared<SafeBoxMove>(documents, library());
    move->start(worker, {}, [&](const SafeBoxFileWorker::Result &) { done = true; });

    if (kill.afterCopy != kNoItem || kill.beforeOriginal >= 0) {
        pumpUntil([&] { return gate.held(); });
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
        QStringList titles;
        for (const SafeBoxMove::Document &document : documents)
            titles.append(document.logTitles);
        leaveInTheStoreLog(library(), titles);
        ASSERT_FALSE(storeFilesHolding(library(), titles).isEmpty()) << "the log holds the titles";
    }
    const SafeBoxMoveJournal::Interrupted found = startAgain();
    expectEachWholeOrGone(documents);
    for (const SafeBoxMoveJournal::Entry &entry : found.gone)
        EXPECT_EQ(storeFilesHolding(library(), entry.logTitles), QStringList()) << "no row of it is left to read";
    for (const SafeBoxMoveJournal::Entry &entry : found.waiting)
        EXPECT_TRUE(QFileInfo::exists(entry.file.path)) << "only a document still in the library waits";
    EXPECT_EQ(SafeBoxMoveJournal::noticeOf(found).isEmpty(), found.waiting.isEmpty() && found.gone.isEmpty())
        << "the user reads what the start finished and what waits";
    const QString told = unlock(folder, found.waiting);
    EXPECT_EQ(told.isEmpty(), found.waiting.isEmpty()) << "the user reads what the unlock finished";
    expectEachWholeOrGone(documents);
    // Every copy the kill left is whole: none needs to be named.
    expectEachInOnePlace(documents, folder, QString());

    gate.open();
    pumpUntil([&] { return done && !SafeBoxMove::isAnyRunning(); });
}

INSTANTIATE_TEST_SUITE_P(Steps, SafeBoxMoveKilled,
    testing::Values(Kill {"WhileCopying", 0, kNoItem}, Kill {"TheLeavingNotedNoOriginalGone", kNoItem, 0},
        Kill {"TheFirstOriginalGone", kNoItem, 1}, Kill {"TwoOriginalsGone", kNoItem, 2},
        Kill {"EveryOriginalGoneTheLibraryNotTold", kNoItem, -1},
        Kill {"TheRecordsGoneTheMoveNotFinished", kNoItem, -2}),
    [](const testing::TestParamInfo<Kill> &info) { return std::string(info.param.name); });

// A move cut short while it copies, after the first document's copy is
// named and before the others are copied: by a kill, or stopped by the
// quit (Ctrl+Q, or SIGTERM).
struct StartWords {
    const char *name;
    bool quit;
    // The user deletes the last document, never copied, before the next
    // start.
    bool lastDeleted;
    // The documents the next start finds waiting for the unlock.
    qsizetype waiting;
};

void PrintTo(const StartWords &words, std::ostream *out)
{
    *out << words.name;
}

class SafeBoxMoveStartWords : public SafeBoxMoveLibrary, public testing::WithParamInterface<StartWords> { };

// The start's words say of each document what became of it: a document
// never copied stays in the library (and is told so, not that its move is
// finished at the unlock), one never copied whose file the user deleted was
// not moved (its record stays), and the documents a quit stopped are named
// as staying; only a copied document waits for the unlock.
TEST_P(SafeBoxMoveStartWords, eachDocumentIsToldWhatBecameOfIt)
{
    const StartWords row = GetParam();
    const QList<SafeBoxMove::Document> documents = threeDocuments();
    const QString folder = attach();
    Gate gate;
    auto worker = std::make_shared<SafeBoxFileWorker>(image(), folder);
    worker->setAfterCopyNoted([&](int item) {
        if (item == 0)
            gate.hold();
    });
    bool done = false;
    std::make_shared<SafeBoxMove>(documents, library())->start(worker, {}, [&](const SafeBoxFileWorker::Result &) {
        done = true;
    });
    pumpUntil([&] { return gate.held(); });
    const auto finishTheCutMove = [&] {
        gate.open();
        pumpUntil([&] { return done && !SafeBoxMove::isAnyRunning(); });
        ASSERT_TRUE(platform::dispatch::waitForWorkers(std::chrono::minutes(1)));
    };
    if (row.quit) {
        SafeBoxMove::stopAll();
        finishTheCutMove();
    }
    if (row.lastDeleted) {
        ASSERT_TRUE(QFile::remove(documents[2].path));
    }

    const SafeBoxMoveJournal::Interrupted found = startAgain();
    const QString notice = SafeBoxMoveJournal::noticeOf(found);
    EXPECT_EQ(found.waiting.size(), row.waiting);
    EXPECT_FALSE(notice.contains(QStringLiteral("left the library"))) << "none was moved at the start";
    EXPECT_FALSE(notice.contains(QStringLiteral("documents that were being moved"))) << notice.toStdString();
    if (row.waiting > 0) {
        EXPECT_TRUE(notice.contains(QStringLiteral("1 document that was being moved into the SafeBox when the program "
                                                   "ended is still in the library: its move is finished when you "
                                                   "next open the SafeBox.")))
            << notice.toStdString();
    }
    const QString staying = row.lastDeleted
        ? QStringLiteral("had not been moved into the SafeBox when the program ended, and stays in the library: "
                         "\"notes.rtfd\".")
        : QStringLiteral("had not been moved into the SafeBox when the program ended, and stay in the library: "
                         "\"notes.rtfd\", \"last.pdf\".");
    EXPECT_TRUE(notice.contains(staying)) << notice.toStdString();
    EXPECT_EQ(notice.contains(QStringLiteral("its file has since been deleted or moved elsewhere, so it was not moved "
                                             "into the SafeBox; its record stays in the library: \"last.pdf\".")),
        row.lastDeleted)
        << notice.toStdString();
    for (qsizetype i = 1; i < documents.size(); ++i)
        EXPECT_NE(LibraryFixture::context().existingObjectWithID(documents[i].record), nullptr)
            << documents[i].path.toStdString() << " keeps its record";

    const QString told = unlock(folder, found.waiting);
    EXPECT_FALSE(told.contains(QStringLiteral("had not been copied"))) << "told once, at the start";
    EXPECT_TRUE(SafeBoxMoveJournal(library()).entries().isEmpty());
    if (!row.quit)
        finishTheCutMove();
}

INSTANTIATE_TEST_SUITE_P(Cuts, SafeBoxMoveStartWords,
    testing::Values(StartWords {"Killed", false, false, 3},
        StartWords {"KilledThenANeverCopiedFileDeleted", false, true, 2},
        StartWords {"StoppedByTheQuit", true, false, 0}),
    [](const testing::TestParamInfo<StartWords> &info) { return std::string(info.param.name); });

// Whether the move ends in the library as it runs, or the run is killed
// once the records are gone and before the log is scrubbed, for the next
// start to finish.
class SafeBoxMoveLog : public SafeBoxMoveLibrary, public testing::WithParamInterface<bool> { };

// After a move into the SafeBox no line of the log names a moved document by
// any name it has had: where it was handed to the program or imported from,
// its place in the library after a rename, its title where a line speaks of
// it by that; the lines of documents that stay are kept, a common word in
// them too.
TEST_P(SafeBoxMoveLog, noLineNamesAMovedDocumentAndTheLinesOfTheOthersStay)
{
    const bool killed = GetParam();
    const QString home = testsupport::homePath();
    const auto opening = [](const QString &path) {
        return QStringLiteral("opening file://") + QUrl::fromLocalFile(path).path(QUrl::FullyEncoded);
    };
    const struct {
        const char *name;
        QString file;
        QString title;
        QString from;
        // The names the program (or, where `watched`, a watched folder's
        // sync) gave it in the library in turn, each told to the ties of
        // files to documents as it was given.
        QStringList renames;
        bool watched;
        // Lines about the moved document, then about others that stay.
        QStringList about;
        QStringList others;
    } rows[] = {
        {"handed on the command line", QStringLiteral("Report.pdf"), QStringLiteral("Report"),
            home + QStringLiteral("/Downloads/Report.pdf"), {}, false,
            {QStringLiteral("File handed to Paperloft 2: %1/Downloads/Report.pdf").arg(home),
                opening(home + QStringLiteral("/Downloads/Report.pdf"))},
            {QStringLiteral("File handed to Paperloft 2: %1/Downloads/Report 2025.pdf").arg(home)}},
        {"imported from a folder", QStringLiteral("Invoice.pdf"), QStringLiteral("Invoice"),
            home + QStringLiteral("/Scans/May 2026/Invoice.pdf"), {}, false,
            {QStringLiteral("No text read from %1/Scans/May 2026/Invoice.pdf").arg(home),
                opening(home + QStringLiteral("/Scans/May 2026/Invoice.pdf"))},
            {QStringLiteral("File handed to Paperloft 2: %1/Scans/May 2026").arg(home),
                QStringLiteral("No text read from %1/Scans/May 2026/Invoice 2.pdf").arg(home)}},
        {"renamed in the program", QStringLiteral("Draft.pdf"), QStringLiteral("Contract signed"),
            home + QStringLiteral("/Desktop/Draft.pdf"), {QStringLiteral("Contract signed.pdf")}, false,
            {QStringLiteral("File handed to Paperloft 2: %1/Desktop/Draft.pdf").arg(home),
                QStringLiteral("Thumbnail written for %1/Documents/2026-03-02/Contract signed.pdf").arg(library())},
            {QStringLiteral("File handed to Paperloft 2: %1/Desktop/Draft v2.pdf").arg(home),
                QStringLiteral("Thumbnail written for %1/Documents/2026-03-02/Draft v2.pdf").arg(library())}},
        {"titled as a common word", QStringLiteral("Notes.pdf"), QStringLiteral("Notes"),
            home + QStringLiteral("/Notes/Notes.pdf"), {}, false,
            {QStringLiteral("File handed to Paperloft 2: %1/Notes/Notes.pdf").arg(home),
                QStringLiteral("\"Notes\" was not exported: the disk is full")},
            {QStringLiteral("No folder for \"Notes\": the disk is full"), QStringLiteral("Notes synced"),
                QStringLiteral("File handed to Paperloft 2: %1/Notes/Other notes.pdf").arg(home)}},
        {"renamed twice in the program", QStringLiteral("Memo.pdf"), QStringLiteral("Memo"),
            home + QStringLiteral("/Desktop/Memo.pdf"),
            {QStringLiteral("Memo v2.pdf"), QStringLiteral("Memo final.pdf")}, false,
            {QStringLiteral("Thumbnail written for %1/Documents/2026-03-02/Memo.pdf").arg(library()),
                QStringLiteral("No text read from %1/Documents/2026-03-02/Memo v2.pdf").arg(library()),
                opening(library() + QStringLiteral("/Documents/2026-03-02/Memo v2.pdf"))},
            {QStringLiteral("Thumbnail written for %1/Documents/2026-03-02/Memo v3.pdf").arg(library()),
                QStringLiteral("No text read from %1/Documents/2026-03-02/Memo.pdf.bak").arg(library())}},
        {"renamed in a watched folder", QStringLiteral("Minutes.pdf"), QStringLiteral("Minutes"),
            home + QStringLiteral("/Meetings/Minutes.pdf"), {QStringLiteral("Minutes March.pdf")}, true,
            {QStringLiteral("No text read from %1/Documents/2026-03-02/Minutes.pdf").arg(library()),
                opening(library() + QStringLiteral("/Documents/2026-03-02/Minutes.pdf"))},
            {QStringLiteral("No text read from %1/Documents/2026-03-02/Minutes April.pdf").arg(library())}},
    };
    // Every path a moved document's file had in the library.
    QStringList movedPaths;
    QList<SafeBoxMove::Document> documents;
    for (const auto &row : rows) {
        const QWItemDataPtr item = documentIn(row.file);
        DBFileInfo &record = *records_.back();
        record.setTitle(row.title);
        record.metadata()->setFrom(row.from);
        const QString uri = record.objectID().uriString();
        movedPaths.append(library() + record.path());
        FileMetaBackup::fileIsDocument(movedPaths.back(), uri);
        for (const QString &name : row.renames) {
            const QString earlier = library() + record.path();
            record.setPath(QFileInfo(record.path()).path() + u'/' + name);
            movedPaths.append(library() + record.path());
            ASSERT_TRUE(QFile::rename(earlier, movedPaths.back()));
            if (row.watched)
                FileMetaBackup::fileIsDocument(movedPaths.back(), uri);
            FileMetaBackup::fileRenamed(earlier, movedPaths.back());
        }
        ASSERT_TRUE(LibraryFixture::context().save());
        documents.append(SafeBoxMove::documentOf(item));
    }
    const auto logLines = [&](bool about) {
        for (const auto &row : rows) {
            for (const QString &line : about ? row.about : row.others)
                LogMessage(QStringLiteral("App"), 1, QStringLiteral("%@"), line);
        }
    };
    logLines(true);
    logLines(false);
    const QString folder = attach();

    QList<SafeBoxMoveJournal::Entry> noted;
    auto worker = std::make_shared<SafeBoxFileWorker>(image(), folder);
    worker->setBeforeOriginalGoes([&](const QString &) {
        if (noted.isEmpty())
            noted = SafeBoxMoveJournal(library()).entries();
    });
    bool done = false;
    std::make_shared<SafeBoxMove>(documents, library())->start(worker, {}, [&](const SafeBoxFileWorker::Result &moved) {
        EXPECT_EQ(moved.handled.size(), documents.size()) << moved.error.toStdString();
        done = true;
    });
    pumpUntil([&] { return done && !SafeBoxMove::isAnyRunning(); });
    ASSERT_TRUE(platform::dispatch::waitForWorkers(std::chrono::minutes(1)));
    if (killed) {
        // The journal and the lines as the records' save left them.
        ASSERT_EQ(noted.size(), documents.size());
        ASSERT_TRUE(SafeBoxMoveJournal(library()).noteLeaving(noted));
        logLines(true);
        EXPECT_EQ(startAgain().gone.size(), documents.size());
    }

    LoggerFlushQueue(nullptr, false);
    const QByteArray log = readFile(LoggerLogFilePath());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        for (const QString &line : row.about)
            EXPECT_FALSE(log.contains(line.toUtf8())) << line.toStdString();
        for (const QString &line : row.others)
            EXPECT_TRUE(log.contains(line.toUtf8())) << line.toStdString();
    }
    // Nor do the ties of files to documents keep any of their paths.
    FileMetaBackup::flushBackups();
    const QByteArray ties
        = readFile(platform::paths::applicationSupport() + QStringLiteral("/FileMeta/document-ties.journal"));
    for (const QString &path : std::as_const(movedPaths))
        EXPECT_FALSE(ties.contains(path.toUtf8())) << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ends, SafeBoxMoveLog, testing::Bool(),
    [](const testing::TestParamInfo<bool> &info) { return info.param ? "KilledBeforeTheScrub" : "Finished"; });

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
// user. One deleted after the start was not moved: the unlock says so, and
// that its copy stays in the SafeBox, and keeps its record. The others
// finish their move.
TEST_F(SafeBoxMoveLibrary, anOriginalChangedOrDeletedAfterTheKillIsNamedAtTheUnlock)
{
    QList<SafeBoxMove::Document> documents;
    for (const char *name : {"kept.pdf", "edited.pdf", "deleted.pdf"})
        documents.append(SafeBoxMove::documentOf(documentIn(QString::fromLatin1(name))));
    const QString folder = attach();
    Gate gate;
    std::atomic<bool> first {true};
    auto worker = std::make_shared<SafeBoxFileWorker>(image(), folder);
    worker->setBeforeOriginalGoes([&](const QString &) {
        if (first.exchange(false))
            gate.hold();
    });
    bool done = false;
    std::make_shared<SafeBoxMove>(documents, library())->start(worker, {}, [&](const SafeBoxFileWorker::Result &) {
        done = true;
    });
    pumpUntil([&] { return gate.held(); });
    QFile edited(documents[1].path);
    ASSERT_TRUE(edited.open(QIODevice::Append));
    ASSERT_EQ(edited.write(" and a page more"), 16);
    edited.close();

    const QList<SafeBoxMoveJournal::Entry> waiting = startAgain().waiting;
    ASSERT_TRUE(QFile::remove(documents[2].path));
    const QString told = unlock(folder, waiting);
    EXPECT_TRUE(told.contains(QStringLiteral("\"edited.pdf\""))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Not moved: \"deleted.pdf\" because its file was deleted or moved "
                                             "elsewhere before the SafeBox was opened; its copy \"deleted.pdf\" "
                                             "stays in the SafeBox.")))
        << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("no longer in the library"))) << told.toStdString();
    EXPECT_NE(LibraryFixture::context().existingObjectWithID(documents[2].record), nullptr);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/deleted.pdf")));
    EXPECT_FALSE(told.contains(QStringLiteral("\"kept.pdf\""))) << told.toStdString();
    EXPECT_FALSE(QFileInfo::exists(documents[0].path));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/kept.pdf")));
    EXPECT_TRUE(QFileInfo::exists(documents[1].path));
    EXPECT_NE(LibraryFixture::context().existingObjectWithID(documents[1].record), nullptr);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/edited.pdf")));
    expectEachInOnePlace(documents, folder, told);

    gate.open();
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
