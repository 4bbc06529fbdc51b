/*
 * Drives the content index manager through the shared fixture: each test adds documents to the
 * library database, runs indexing passes or sends requests, then checks each document's state and
 * what searches of the index file find. A positive state is the document's index id, -1 means
 * waiting, -2 failed, -3 a kind that is skipped, and 0 a document taken out after leaving the
 * library. The tests cover pass sizes, a single worker under concurrent runs, removal and reindex
 * requests, rebuilds, closing mid-pass, purges, and a damaged, missing or impossible index file.
 */
#include "ContentIndexFixture.h"

#include "database/DocumentEdits.h"
#include "platform/searchindex/SearchIndex.h"
#include "testsupport/FileBytes.h"

#include <QSet>

#include <sys/stat.h>

namespace {

// Searches the shared index and keeps asking for up to 100 matches, waiting up to 300 ms each
// time, until findMatches reports no more; only file names are kept, so the sets below compare
// names, and a null search yields an empty set.
QSet<QString> pathsFound(const QString &query)
{
    QSet<QString> paths;
    const auto search = QWIndexManager::indexManager().indexRef()->search(query);
    std::vector<platform::searchindex::IndexMatch> matches;
    while (search && search->findMatches(100, std::chrono::milliseconds(300), matches)) { }
    for (const auto &match : matches)
        paths.insert(QFileInfo(match.path).fileName());
    return paths;
}

// One document for the pass: its name picks its kind by extension, and expectedState is either ">
// 0" or "== " followed by the exact state.
struct DocumentCase {
    const char *name;
    QByteArray text; // null: no file
    bool trashed;
    const char *expectedState; // a condition on the state
};

// What one pass makes of each kind of document.
TEST_F(ContentIndexTest, EachDocumentEndsIndexedFailedOrSkipped)
{
    // The image names, including the upper-case PNG extension, expect -3; a missing file and a
    // .fail name expect -2; binary bytes under .bin or .txt are still indexed; a trashed document
    // stays waiting.
    const DocumentCase cases[] = {
        {"text.txt", "plain words", false, "> 0"},
        {"photo.jpg", "\xFF\xD8\xFF", false, "== -3"},
        {"scan.PNG", "\x89PNG", false, "== -3"},
        {"missing.pdf", QByteArray(), false, "== -2"},
        {"broken.fail", "x", false, "== -2"},
        {"blob.bin", "\x00\x01", false, "> 0"},
        {"binary.txt", QByteArray("\x00\xFF\xFE\x01garbage\x00", 12), false, "> 0"},
        {"trashed.txt", "in the trash", true, "== -1"},
    };
    std::vector<std::shared_ptr<DBFileInfo>> files;
    for (const DocumentCase &c : cases)
        files.push_back(addDocument(QString::fromUtf8(c.name), c.text, c.trashed));
    // The FIFO is made first; addDocument with a null text writes no file, so the record points at
    // the pipe itself.
    const QString fifo = libraryFolder + QStringLiteral("/Documents/day/pipe.txt");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    files.push_back(addDocument(QStringLiteral("pipe.txt"), QByteArray()));

    indexWaitingDocuments();

    for (size_t i = 0; i < std::size(cases); ++i) {
        const qint64 state = stateOf(*files[i]);
        const QString expected = QString::fromUtf8(cases[i].expectedState);
        // For "== -3", mid(3) skips "== " and leaves "-3", so the state must equal -3; "> 0" only
        // needs a positive id.
        const bool ok = expected.startsWith(u'>') ? state > 0 : state == expected.mid(3).toLongLong();
        EXPECT_TRUE(ok) << cases[i].name << " has state " << state << ", expected " << cases[i].expectedState;
    }
    EXPECT_EQ(stateOf(*files.back()), -2) << "a FIFO is never read";
    EXPECT_EQ(pathsFound(QStringLiteral("plain")), QSet<QString> {QStringLiteral("text.txt")});
}

// Each pass commits what it read before the next one reads: the count is
// taken while the first text of the next pass is held.
TEST_F(ContentIndexTest, IndexesInPassesOfThreeHundred)
{
    for (int i = 0; i < 650; ++i)
        addDocument(QStringLiteral("doc%1.txt").arg(i), "common word");
    QList<quint64> indexedBeforeEachPass;
    // limitCalls(n) lets n texts be read and holds the next; with 650 documents the passes are
    // 300, 300 and 50, so three Indexing notices are expected.
    source->limitCalls(300);
    manager().buildNeedIndexItem();
    for (const int readSoFar : {300, 600}) {
        source->limitCalls(readSoFar);
        // Calls at readSoFar + 1 with an extraction under way mean the worker has started the next
        // pass, so the previous pass must already be committed when the count is taken.
        pumpUntil([&] { return source->calls() == readSoFar + 1 && source->isExtracting(); });
        indexedBeforeEachPass.append(countInState(QStringLiteral("skDocumentID > 0")));
    }
    // -1 lifts the limit so the last 50 documents are read.
    source->limitCalls(-1);
    waitForIdle();

    EXPECT_EQ(indexedBeforeEachPass, (QList<quint64> {300, 600}));
    EXPECT_EQ(countInState(QStringLiteral("skDocumentID > 0")), 650u);
    EXPECT_EQ(notices.count(QWIndexManagerIndexing), 3);
    EXPECT_EQ(notices.first(), QWIndexManagerIndexing);
    EXPECT_EQ(notices.last(), QWIndexManagerIndexFinished);
}

TEST_F(ContentIndexTest, RunStartsOneWorkerAndIsNeverLost)
{
    // The held source keeps the first worker inside its extraction while eight threads call run at
    // once; maxRunning of 1 shows none of them started a second worker.
    source->hold();
    addDocument(QStringLiteral("a.txt"), "alpha");
    manager().run();
    pumpUntil([&] { return source->isExtracting(); });
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([] { QWIndexManager::indexManager().run(); });
    for (std::thread &caller : callers)
        caller.join();
    source->release();
    waitForIdle();
    EXPECT_EQ(source->maxRunning(), 1);

    // A run asked for while the worker is deciding to end must still index:
    // repeat the race many times with a worker that idles only briefly.
    for (int i = 0; i < 40; ++i) {
        const auto file = addDocument(QStringLiteral("late%1.txt").arg(i), "late");
        // Each late document must reach a positive state; a run lost while the worker was ending
        // would leave that document waiting.
        manager().run();
        pumpUntil([&] { return stateOf(*file) > 0; });
    }
    EXPECT_EQ(source->maxRunning(), 1);
}

TEST_F(ContentIndexTest, RequestsRemoveAndReindexDocuments)
{
    const auto file = addDocument(QStringLiteral("a.txt"), "first text");
    indexWaitingDocuments();
    const qint64 id = stateOf(*file);
    ASSERT_GT(id, 0);

    // The same path now holds new text; the Rebuild request carries the old index id in SKID, the
    // documentIndex record's id, the path and the document's URI.
    QFile::remove(libraryFolder + QStringLiteral("/Documents/day/a.txt"));
    testsupport::writeFile(QStringLiteral("Paperloft 2 Library/Documents/day/a.txt"), "second text");
    manager().addRecord({{QStringLiteral("Type"), QStringLiteral("Rebuild")}, {QStringLiteral("SKID"), id},
        {QStringLiteral("ID"), QVariant::fromValue(file->objectForKey(QStringLiteral("documentIndex"))->objectID())},
        {QStringLiteral("Path"), libraryFolder + QStringLiteral("/Documents/day/a.txt")},
        {QStringLiteral("URI"), file->objectID().uriRepresentation().toString()}});
    waitForIdle();
    const qint64 newID = stateOf(*file);
    EXPECT_GT(newID, id) << "a removed id is never given again";
    EXPECT_EQ(pathsFound(QStringLiteral("first")), QSet<QString>());
    EXPECT_EQ(pathsFound(QStringLiteral("second")), QSet<QString> {QStringLiteral("a.txt")});

    manager().addRecord({{QStringLiteral("Type"), QStringLiteral("Delete")}, {QStringLiteral("DocumentID"), newID}});
    waitForIdle();
    EXPECT_EQ(pathsFound(QStringLiteral("second")), QSet<QString>()) << "a pass of removals only is committed too";
}

TEST_F(ContentIndexTest, RebuildWhileIdleIndexesEverythingAgainButSkippedKinds)
{
    const auto text = addDocument(QStringLiteral("a.txt"), "alpha");
    const auto image = addDocument(QStringLiteral("b.jpeg"), "\xFF\xD8");
    const auto failed = addDocument(QStringLiteral("c.fail"), "x");
    indexWaitingDocuments();
    const qint64 before = stateOf(*text);
    ASSERT_EQ(stateOf(*failed), -2);
    // The failed file is renamed to a readable .txt, its record keeps state -2 and gets the new
    // path, and the save lets the rebuild see both.
    QFile::rename(libraryFolder + QStringLiteral("/Documents/day/c.fail"),
        libraryFolder + QStringLiteral("/Documents/day/c.txt"));
    setState(*failed, -2);
    failed->setPath(QStringLiteral("/Documents/day/c.txt"));
    QWContextHelper::save(*engine().context());

    // rebuildAndWait runs off the main thread; waitForIdle then lets the reindexing pass finish
    // before the checks.
    runOffMain([] { QWIndexManager::indexManager().rebuildAndWait(); });
    waitForIdle();

    EXPECT_GT(stateOf(*text), before) << "the new index goes on from the old ids";
    EXPECT_EQ(stateOf(*image), -3);
    EXPECT_GT(stateOf(*failed), 0) << "a failed document is tried again after a rebuild";
    EXPECT_EQ(pathsFound(QStringLiteral("alpha")), QSet<QString> {QStringLiteral("a.txt")});
}

TEST_F(ContentIndexTest, RebuildWhileBusyStopsTheWorkerFirst)
{
    for (int i = 0; i < 5; ++i)
        addDocument(QStringLiteral("doc%1.txt").arg(i), "busy");
    // The worker is held mid-extraction so the rebuild meets a busy worker, and a search is opened
    // on the old index before it starts.
    source->hold();
    manager().buildNeedIndexItem();
    pumpUntil([&] { return source->isExtracting(); });
    // Searches open during the rebuild end instead of holding the old file.
    const auto openSearch = manager().indexRef()->search(QStringLiteral("busy"));

    runOffMain([] { QWIndexManager::indexManager().rebuildAndWait(); });
    source->release();
    waitForIdle();

    // All five end indexed in the new index and a fresh search finds each of them.
    EXPECT_EQ(countInState(QStringLiteral("skDocumentID > 0")), 5u);
    EXPECT_EQ(pathsFound(QStringLiteral("busy")).size(), 5);
    std::vector<platform::searchindex::IndexMatch> matches;
    EXPECT_FALSE(openSearch->findMatches(10, std::chrono::milliseconds(300), matches));
}

// At quit the indexing stops on the main thread before the library's
// database closes: it must not wait for the main thread, and what it had not
// indexed yet waits for the next start.
TEST_F(ContentIndexTest, ClosingWhileBusyStopsTheIndexingAndClosesTheIndex)
{
    for (int i = 0; i < 5; ++i)
        addDocument(QStringLiteral("doc%1.txt").arg(i), "busy");
    source->hold();
    manager().buildNeedIndexItem();
    pumpUntil([&] { return source->isExtracting(); });

    // closeShared returns even though the source is never released, and no write-ahead log file of
    // the index is left behind.
    QWIndexManager::closeShared();

    EXPECT_FALSE(QFileInfo::exists(libraryFolder + QStringLiteral("/Index/contentIndex.index-wal")));
    // Zero shows the held pass recorded nothing in the database before it stopped.
    EXPECT_EQ(countInState(QStringLiteral("skDocumentID > 0")), 0u);
}

// How a document leaves the library, as the commands that take it out
// leave its record: flagged for the purge at the next start, and the index
// woken or sent a removal.
struct LeavingCase {
    const char *name;
    // Whether a Delete request with the document's index id is sent; otherwise the manager is only
    // woken to look for flagged records.
    bool sendsRemoval;
};

class LeavingTheLibrary : public ContentIndexTest, public testing::WithParamInterface<LeavingCase> { };

TEST_P(LeavingTheLibrary, TakesTheDocumentsWordsOutOfTheIndexFileAtOnce)
{
    const auto kept = addDocument(QStringLiteral("kept.txt"), "shared kept");
    const auto leaving = addDocument(QStringLiteral("leaving.txt"), "shared xylographic");
    indexWaitingDocuments();
    const QString indexFile = manager().indexRef()->path();
    // The raw-file check is made first so the later negative check shows the word left the index's
    // files, not just its search results.
    ASSERT_TRUE(testsupport::databaseFilesHold(indexFile, "xylographic"));
    const qint64 entry = stateOf(*leaving);

    DocumentEdits edits;
    // Marking the document deleted flags it as the commands that take it out do; state 0
    // afterwards shows its entry was taken out.
    edits.apply({leaving.get()}, documentchange::Deleted {});
    if (GetParam().sendsRemoval)
        manager().addRecord(
            {{QStringLiteral("Type"), QStringLiteral("Delete")}, {QStringLiteral("DocumentID"), entry}});
    else
        manager().buildNeedIndexItem();
    waitForIdle();

    EXPECT_EQ(pathsFound(QStringLiteral("xylographic")), QSet<QString>());
    EXPECT_EQ(pathsFound(QStringLiteral("shared")), QSet<QString> {QStringLiteral("kept.txt")});
    EXPECT_FALSE(testsupport::databaseFilesHold(indexFile, "xylographic"));
    EXPECT_FALSE(testsupport::databaseFilesHold(indexFile, "leaving.txt"));
    EXPECT_EQ(stateOf(*leaving), 0);
    EXPECT_GT(stateOf(*kept), 0);
}

// Each instance is named after its case, giving flaggedAndWoken and flaggedAndRemoved.
INSTANTIATE_TEST_SUITE_P(ContentIndex, LeavingTheLibrary,
    testing::Values(LeavingCase {"flaggedAndWoken", false}, LeavingCase {"flaggedAndRemoved", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ContentIndexTest, EntriesOfPurgedDocumentsLeaveTheIndex)
{
    const auto kept = addDocument(QStringLiteral("kept.txt"), "shared kept");
    const auto purged = addDocument(QStringLiteral("purged.txt"), "shared secret");
    indexWaitingDocuments();
    ASSERT_EQ(pathsFound(QStringLiteral("secret")), QSet<QString> {QStringLiteral("purged.txt")});
    // Flagged while the index is not running: the program ends before it
    // takes the document out.
    QWIndexManager::resetForTesting();
    purged->setIsTrash(true);
    purged->setIsNeedDelete(true);
    QWContextHelper::save(*engine().context());

    // The next start: the purge, then the content index.
    QWIndexManager::resetForTesting();
    // Closing and reopening the database and draining its queued work lets the purge run before
    // the pass that must drop the document's entry.
    closeDatabase();
    openDatabase();
    drain();
    indexWaitingDocuments();

    EXPECT_EQ(pathsFound(QStringLiteral("secret")), QSet<QString>());
    EXPECT_EQ(pathsFound(QStringLiteral("shared")), QSet<QString> {QStringLiteral("kept.txt")});
    EXPECT_FALSE(testsupport::databaseFilesHold(manager().indexRef()->path(), "secret"));
}

TEST_F(ContentIndexTest, ADamagedIndexIsKeptAsideAndBuiltAgain)
{
    const auto file = addDocument(QStringLiteral("a.txt"), "alpha");
    indexWaitingDocuments();
    ASSERT_GT(stateOf(*file), 0);
    QWIndexManager::resetForTesting();
    const QString indexPath = libraryFolder + QStringLiteral("/Index/contentIndex.index");
    // removeFiles clears the index so the plain text written next stands alone at the index path.
    platform::searchindex::SearchIndex::removeFiles(indexPath);
    testsupport::writeFile(QStringLiteral("Paperloft 2 Library/Index/contentIndex.index"), "not an index");

    indexWaitingDocuments();

    EXPECT_GT(stateOf(*file), 0);
    EXPECT_EQ(pathsFound(QStringLiteral("alpha")), QSet<QString> {QStringLiteral("a.txt")});
    // The damaged file is kept under a name starting contentIndex.index.damaged-, exactly one,
    // with its bytes unchanged, while a new index is built and the document indexed again.
    const QStringList aside = QDir(libraryFolder + QStringLiteral("/Index"))
                                  .entryList({QStringLiteral("contentIndex.index.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(libraryFolder + QStringLiteral("/Index/") + aside.front());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not an index"));
}

TEST_F(ContentIndexTest, AMissingIndexFileHasItsDocumentsIndexedAgain)
{
    const auto first = addDocument(QStringLiteral("a.txt"), "alpha shared");
    const auto second = addDocument(QStringLiteral("b.txt"), "beta shared");
    const auto trashed = addDocument(QStringLiteral("c.txt"), "gamma", true);
    indexWaitingDocuments();
    // State 99 makes the trashed document look indexed, so the check below shows a lost index
    // resets it to waiting rather than reindexing it.
    setState(*trashed, 99);
    ASSERT_GT(stateOf(*first), 0);
    ASSERT_GT(stateOf(*second), 0);
    QWIndexManager::resetForTesting();
    // With the index files gone, both documents must be read again into a new index.
    ASSERT_TRUE(
        platform::searchindex::SearchIndex::removeFiles(libraryFolder + QStringLiteral("/Index/contentIndex.index")));

    indexWaitingDocuments();

    EXPECT_GT(stateOf(*first), 0);
    EXPECT_GT(stateOf(*second), 0);
    EXPECT_EQ(stateOf(*trashed), -1) << "waits until it leaves the trash";
    EXPECT_EQ(pathsFound(QStringLiteral("shared")), (QSet<QString> {QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

TEST_F(ContentIndexTest, WithoutAnIndexDocumentsFail)
{
    // With no index to open, indexRef is null and a pass marks each document failed instead of
    // leaving it waiting.
    makeIndexImpossible();
    const auto file = addDocument(QStringLiteral("a.txt"), "alpha");
    EXPECT_FALSE(manager().indexRef());
    indexWaitingDocuments();
    EXPECT_EQ(stateOf(*file), -2);
}

} // namespace
