#include "ContentIndexFixture.h"

#include "platform/searchindex/SearchIndex.h"

#include <map>

namespace {

// The content index with four texts read at once, as on a machine with
// four helpers.
class ReadAheadIndexingTest : public ContentIndexTest {
protected:
    void SetUp() override
    {
        ContentIndexTest::SetUp();
        source->setConcurrency(4);
    }

    std::vector<std::shared_ptr<DBFileInfo>> addDocuments(const QString &prefix, int count)
    {
        std::vector<std::shared_ptr<DBFileInfo>> files;
        for (int i = 0; i < count; ++i)
            files.push_back(addDocument(QStringLiteral("%1%2.txt").arg(prefix).arg(i), prefix.toUtf8() + " words"));
        return files;
    }

    static qint64 indexedEntries() { return qint64(manager().indexRef()->documentIDs().size()); }

    // The id of the one document the index finds for `word`, or 0.
    static qint64 idFound(const QString &word)
    {
        const auto search = manager().indexRef()->search(word);
        std::vector<platform::searchindex::IndexMatch> matches;
        while (search && search->findMatches(100, std::chrono::milliseconds(300), matches)) { }
        return matches.size() == 1 ? matches.front().id : 0;
    }

    // Every document the database holds as indexed is in the index under
    // its own record, and the index holds nothing else.
    void expectIndexAndDatabaseAgree()
    {
        std::map<qint64, QString> recorded;
        const auto entries = engine().queryRecordByName(QStringLiteral("DBDocumentIndex"),
            platform::objectstore::Predicate::parse(QStringLiteral("skDocumentID > 0")), std::nullopt);
        for (const auto &entry : entries) {
            const auto *file = dynamic_cast<DBFileInfo *>(entry->objectForKey(QStringLiteral("fileInfo")));
            ASSERT_TRUE(file);
            recorded[entry->valueForKey(QStringLiteral("skDocumentID")).toLongLong()]
                = file->objectID().uriRepresentation().toString();
        }
        const std::shared_ptr<platform::searchindex::SearchIndex> index = manager().indexRef();
        std::map<qint64, QString> indexed;
        for (const qint64 id : index->documentIDs())
            indexed[id] = index->documentURI(id);
        EXPECT_EQ(indexed, recorded);
    }
};

// A slow document keeps one reader; the others go on with the rest.
TEST_F(ReadAheadIndexingTest, ASlowDocumentLeavesTheOtherReadersBusy)
{
    const auto slow = addDocument(QStringLiteral("slow.txt"), "slow words");
    const auto quick = addDocuments(QStringLiteral("quick"), 20);
    source->hold(QStringLiteral("slow"));

    manager().buildNeedIndexItem();
    pumpUntil([&] { return source->calls() == 21 && indexedEntries() == 20; });
    EXPECT_TRUE(source->isExtracting()) << "the slow document is still being read";

    source->release();
    waitForIdle();
    EXPECT_GT(stateOf(*slow), 0);
    for (const auto &file : quick)
        EXPECT_GT(stateOf(*file), 0);
    expectIndexAndDatabaseAgree();
}

// Failed documents end failed and hold up nothing; the rest is indexed.
TEST_F(ReadAheadIndexingTest, FailedDocumentsLeaveTheRestIndexed)
{
    std::vector<std::shared_ptr<DBFileInfo>> failing;
    std::vector<std::shared_ptr<DBFileInfo>> readable;
    for (int i = 0; i < 30; ++i) {
        if (i % 3 == 0)
            failing.push_back(addDocument(QStringLiteral("broken%1.fail").arg(i), "x"));
        else
            readable.push_back(addDocument(QStringLiteral("fine%1.txt").arg(i), "fine words"));
    }

    indexWaitingDocuments();

    for (const auto &file : failing)
        EXPECT_EQ(stateOf(*file), -2);
    for (const auto &file : readable)
        EXPECT_GT(stateOf(*file), 0);
    expectIndexAndDatabaseAgree();
}

// Two requests for one document are written in the order they were made,
// even when the later text is read first.
TEST_F(ReadAheadIndexingTest, ALaterRequestForTheSameDocumentNeverOvertakes)
{
    const auto file = addDocument(QStringLiteral("a.txt"), "start");
    indexWaitingDocuments();
    testsupport::writeFile(QStringLiteral("Paperloft 2 Library/Documents/day/first.txt"), "alpha");
    testsupport::writeFile(QStringLiteral("Paperloft 2 Library/Documents/day/second.txt"), "omega");
    const QVariant record = QVariant::fromValue(file->objectForKey(QStringLiteral("documentIndex"))->objectID());
    const auto rebuildFrom = [&](const QString &name) {
        return IndexRecordRequest {{QStringLiteral("Type"), QStringLiteral("Rebuild")},
            {QStringLiteral("SKID"), qint64(-1)}, {QStringLiteral("ID"), record},
            {QStringLiteral("Path"), libraryFolder + QStringLiteral("/Documents/day/") + name},
            {QStringLiteral("URI"), file->objectID().uriRepresentation().toString()}};
    };
    source->hold(QStringLiteral("first"));

    manager().addRecords({rebuildFrom(QStringLiteral("first.txt")), rebuildFrom(QStringLiteral("second.txt"))});
    pumpUntil([&] { return source->isExtracting(); });
    source->release();
    waitForIdle();

    EXPECT_EQ(source->maxRunning(), 1) << "the second text waits for the first request";
    ASSERT_GT(idFound(QStringLiteral("omega")), 0);
    EXPECT_EQ(stateOf(*file), idFound(QStringLiteral("omega")));
}

// How a pass under way stops: at once, by the index's close, or asked ahead
// of the close as the quit does before it ends the readers, whose end
// answers every text under way with an error while the pass is still open.
enum class Stop { AtTheClose, AskedAhead };

class StoppedPass : public ReadAheadIndexingTest, public testing::WithParamInterface<Stop> {
protected:
    void stopThePass()
    {
        if (GetParam() == Stop::AtTheClose) {
            QWIndexManager::resetForTesting();
            return;
        }
        QWIndexManager::askSharedToStop();
        // The held texts are let go by the stop alone; nothing waits for them.
        pumpUntil([&] { return !source->isExtracting(); });
        QWIndexManager::closeShared();
    }
};

// A pass stopped in the middle keeps what it wrote; what the stop cut short
// is still waiting, not counted as a document that cannot be read, and the
// next run indexes it.
TEST_P(StoppedPass, KeepsItsWorkAndTheNextRunFinishes)
{
    const auto slow = addDocuments(QStringLiteral("slow"), 2);
    const auto quick = addDocuments(QStringLiteral("quick"), 10);
    source->hold(QStringLiteral("slow"));
    manager().buildNeedIndexItem();
    pumpUntil([&] { return indexedEntries() == 10; });

    stopThePass();
    drain();

    for (const auto &file : quick)
        EXPECT_GT(stateOf(*file), 0);
    for (const auto &file : slow)
        EXPECT_EQ(stateOf(*file), -1) << "a text cut short says nothing about its document";
    source->release();
    indexWaitingDocuments();
    for (const auto &file : slow)
        EXPECT_GT(stateOf(*file), 0);
    expectIndexAndDatabaseAgree();
}

INSTANTIATE_TEST_SUITE_P(ReadAhead, StoppedPass, testing::Values(Stop::AtTheClose, Stop::AskedAhead),
    [](const auto &info) { return std::string(info.param == Stop::AtTheClose ? "AtTheClose" : "AskedAhead"); });

// The worker reads and writes the database without the main thread, which
// may be busy for as long as it likes.
TEST_F(ReadAheadIndexingTest, IndexingNeedsNoMainThread)
{
    const auto files = addDocuments(QStringLiteral("doc"), 8);

    manager().buildNeedIndexItem();
    const QDeadlineTimer guard(60000);
    while (manager().isRunning() && !guard.hasExpired())
        QThread::msleep(1);
    ASSERT_FALSE(manager().isRunning()) << "the worker waited for the main thread";

    drain();
    for (const auto &file : files)
        EXPECT_GT(stateOf(*file), 0);
    expectIndexAndDatabaseAgree();
}

} // namespace
