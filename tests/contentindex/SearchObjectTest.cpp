/*
 * Tests the search object that runs a query against the content index and hands results, in
 * batches, to a progress block on the main thread. It checks how query text and term groups are
 * built from smart folder rules (an "Operation" flag for all or any, and a "Value" list of
 * comma-separated terms). It then runs real searches over documents that the fixture adds and
 * indexes. Further tests cover the caller's data slot, batching and de-duplication, a missing
 * index, closing the shared manager mid-search and the separate search program. runSearch drives
 * most searches: it registers the block, pumps the event loop until the final call, drains and
 * checks that exactly one final call came.
 */
#include "ContentIndexFixture.h"

#include "contentindex/QWIndexSearchObject.h"

#include <QHash>
#include <QProcess>
#include <QSet>

#include <thread>

namespace {

// Collects what a search hands to its block, in order.
struct SearchRun {
    // Each non-final call's results, in arrival order.
    QList<QVariantList> batches;
    // Counts final calls; doneLast says whether the latest call was final, which is what pumpUntil
    // waits on.
    int doneCalls = 0;
    bool doneLast = false;

    // Union of the "URI" values of every result map in every batch; repeats collapse here, so
    // tests of uniqueness look at the batches themselves.
    QSet<QString> uris() const
    {
        QSet<QString> found;
        for (const QVariantList &batch : batches) {
            for (const QVariant &result : batch)
                found.insert(result.toMap().value(QStringLiteral("URI")).toString());
        }
        return found;
    }
};

class SearchObjectTest : public ContentIndexTest {
protected:
    // With cancelAtFirstBatch the block cancels the object during the first non-final call, so a
    // test can check that no further batches follow.
    SearchRun runSearch(const std::shared_ptr<QWIndexSearchObject> &search, bool cancelAtFirstBatch = false)
    {
        SearchRun run;
        search->searchByProgressBlock(
            [&run, cancelAtFirstBatch](QWIndexSearchObject *object, const QVariantList &results, bool done) {
                EXPECT_TRUE(platform::dispatch::isMainThread());
                // Any call after the final one, even one that drain() brings in later, fails here.
                EXPECT_FALSE(run.doneLast) << "nothing comes after the final call";
                if (done) {
                    // The final call carries no results; only non-final calls add a batch.
                    EXPECT_TRUE(results.isEmpty());
                    ++run.doneCalls;
                } else {
                    run.batches.append(results);
                    if (cancelAtFirstBatch)
                        object->cancel();
                }
                run.doneLast = done;
            });
        // drain() runs whatever is still queued after the final call, so a stray late call is
        // caught by the checks in the block and by the count below.
        pumpUntil([&] { return run.doneLast; });
        drain();
        EXPECT_EQ(run.doneCalls, 1);
        return run;
    }

    // Same string form as the "URI" value in each result map, so the two compare directly.
    QString uriOf(const DBFileInfo &file) { return file.objectID().uriRepresentation().toString(); }
};

TEST_F(SearchObjectTest, WritesTheQueryTextOfSmartFolderValues)
{
    struct ValuesCase {
        bool all;
        QStringList values;
        const char *text;
    };
    // All mode joins a value's comma-separated terms with spaces and quotes a term holding a
    // space; any mode puts each value in parentheses with OR between them. No values give empty
    // text, and "a,,b" keeps its empty term, hence the two spaces.
    const ValuesCase cases[] = {
        {true, {"report,annual plan"}, "report \"annual plan\""},
        {false, {"a,b", "c"}, "(a b) OR (c) "},
        {true, {}, ""},
        {false, {}, ""},
        {true, {"a,,b"}, "a  b"},
    };
    for (const ValuesCase &c : cases) {
        QWIndexSearchObject search(
            QVariantMap {{QStringLiteral("Operation"), c.all}, {QStringLiteral("Value"), c.values}});
        EXPECT_EQ(search.queryText(), QString::fromUtf8(c.text)) << c.text;
    }
    // A query given as a string is kept verbatim, surrounding spaces included.
    EXPECT_EQ(QWIndexSearchObject(QStringLiteral(" as typed ")).queryText(), QStringLiteral(" as typed "));
}

TEST_F(SearchObjectTest, GroupsTheTermsOfSmartFolderValues)
{
    struct TermsCase {
        bool all;
        QStringList values;
        QList<QStringList> groups;
    };
    // Unlike the query text, terms are trimmed and empty ones dropped ("a,,b" gives a and b). All
    // mode puts every term in one group, any mode gives each value its own group, and "OR" stays
    // an ordinary term.
    const TermsCase cases[] = {
        {true, {"report, annual plan", "OR"}, {{"report", "annual plan", "OR"}}},
        {false, {"a,b", " c "}, {{"a", "b"}, {"c"}}},
        {true, {}, {}},
        {false, {"a,,b"}, {{"a", "b"}}},
    };
    for (const TermsCase &c : cases) {
        const auto terms = QWIndexSearchObject::termsForValues(
            QVariantMap {{QStringLiteral("Operation"), c.all}, {QStringLiteral("Value"), c.values}});
        EXPECT_EQ(terms.all, c.all);
        EXPECT_EQ(terms.groups, c.groups) << c.values.join(u'|').toStdString();
    }
}

TEST_F(SearchObjectTest, FindsDocumentsForQueriesAndRules)
{
    const auto report = addDocument(QStringLiteral("report.txt"), "The annual report of the board");
    const auto plan = addDocument(QStringLiteral("plan.txt"), "An annual plan for the year");
    const auto cafe = addDocument(QStringLiteral("cafe.txt"), "Le CAFÉ crème 東京都");
    // Only after this are the added documents found by a search.
    indexWaitingDocuments();
    const QString r = uriOf(*report), p = uriOf(*plan), c = uriOf(*cafe);

    struct QueryCase {
        std::shared_ptr<QWIndexSearchObject> search;
        QSet<QString> uris;
    };
    // Three ways to build a search: raw query text, a smart folder rule map, or ready-made
    // QueryTerms.
    const auto text = [](const char *query) { return std::make_shared<QWIndexSearchObject>(QString::fromUtf8(query)); };
    const auto rules = [](bool all, QStringList values) {
        return std::make_shared<QWIndexSearchObject>(
            QVariantMap {{QStringLiteral("Operation"), all}, {QStringLiteral("Value"), values}});
    };
    const auto terms = [](QList<QStringList> groups, bool all) {
        return std::make_shared<QWIndexSearchObject>(platform::searchindex::QueryTerms {std::move(groups), all});
    };
    // Raw text supports phrases, OR, prefix stars, case and accent folding ("CREME" finds "crème")
    // and matches inside CJK text; "title:board" and empty text find nothing. QueryTerms are
    // matched literally, so "OR", "ann*" and "(board" in a group are plain terms: the all-group
    // holding "OR" finds nothing, and "(board" still finds the report.
    const QueryCase cases[] = {
        {text("annual"), {r, p}},
        {text("\"annual plan\""), {p}},
        {text("board OR cafe"), {r, c}},
        {text("ann*"), {r, p}},
        {text("CREME"), {c}},
        {text("京都"), {c}},
        {text("title:board"), {}},
        {text(""), {}},
        {rules(true, {"annual,the board"}), {r}},
        {rules(false, {"board,annual", "crème"}), {r, c}},
        {terms({{"annual plan"}}, true), {p}},
        {terms({{"board"}, {"OR"}, {"cafe"}}, false), {r, c}},
        {terms({{"board", "OR", "cafe"}}, true), {}},
        {terms({{"ann*"}}, true), {}},
        {terms({{"(board"}}, true), {r}},
    };
    for (const QueryCase &query : cases)
        EXPECT_EQ(runSearch(query.search).uris(), query.uris) << query.search->queryText().toStdString();
}

// Two searches run at once with one block: the caller's slot on each tells
// whose results a call brings.
TEST_F(SearchObjectTest, TheCallersSlotTellsConcurrentSearchesApart)
{
    const auto report = addDocument(QStringLiteral("report.txt"), "annual report");
    const auto plan = addDocument(QStringLiteral("plan.txt"), "yearly plan");
    indexWaitingDocuments();
    const auto reports = std::make_shared<QWIndexSearchObject>(QStringLiteral("report"));
    const auto plans = std::make_shared<QWIndexSearchObject>(QStringLiteral("plan"));
    // setData stores a per-object value; the shared block reads it back through the object pointer
    // to tell the two searches apart.
    reports->setData(QStringLiteral("reports"));
    plans->setData(QStringLiteral("plans"));

    QHash<QString, QSet<QString>> found;
    int finished = 0;
    const auto block = [&](QWIndexSearchObject *search, const QVariantList &results, bool done) {
        for (const QVariant &result : results)
            found[search->data().toString()].insert(result.toMap().value(QStringLiteral("URI")).toString());
        // Each search makes one final call, so two mean both are over.
        finished += done ? 1 : 0;
    };
    reports->searchByProgressBlock(block);
    plans->searchByProgressBlock(block);
    pumpUntil([&] { return finished == 2; });
    drain();
    EXPECT_EQ(found.value(QStringLiteral("reports")), QSet<QString> {uriOf(*report)});
    EXPECT_EQ(found.value(QStringLiteral("plans")), QSet<QString> {uriOf(*plan)});
    // data() is invalid when setData was never called.
    EXPECT_FALSE(QWIndexSearchObject(QStringLiteral("unused")).data().isValid());
}

TEST_F(SearchObjectTest, DeliversEachDocumentOnceInBatchesOfAHundred)
{
    const auto file = addDocument(QStringLiteral("same.txt"), "twin");
    const QString uri = uriOf(*file);
    qint64 id = 0;
    // Two index entries (two paths) naming one document.
    ASSERT_TRUE(manager().buildIndexofFilePath(libraryFolder + QStringLiteral("/Documents/day/same.txt"), uri, &id));
    testsupport::writeFile(QStringLiteral("copy.txt"), "twin");
    ASSERT_TRUE(manager().buildIndexofFilePath(testsupport::homePath() + QStringLiteral("/copy.txt"), uri, &id));
    // 250 matching documents: enough for two full batches of 100 and a third of 50.
    for (int i = 0; i < 250; ++i)
        addDocument(QStringLiteral("many%1.txt").arg(i), "many");
    indexWaitingDocuments();

    const SearchRun twins = runSearch(std::make_shared<QWIndexSearchObject>(QStringLiteral("twin")));
    ASSERT_EQ(twins.batches.size(), 1);
    EXPECT_EQ(twins.batches.front().size(), 1);
    EXPECT_EQ(twins.batches.front().front().toMap().value(QStringLiteral("URI")).toString(), uri);

    const SearchRun many = runSearch(std::make_shared<QWIndexSearchObject>(QStringLiteral("many")));
    QList<qsizetype> sizes;
    for (const QVariantList &batch : many.batches)
        sizes.append(batch.size());
    EXPECT_EQ(sizes, (QList<qsizetype> {100, 100, 50}));

    // Cancelling during the first batch stops all later batches, leaving only the final call.
    const SearchRun cancelled = runSearch(std::make_shared<QWIndexSearchObject>(QStringLiteral("many")), true);
    EXPECT_EQ(cancelled.batches.size(), 1) << "nothing but the final call comes after a cancel";
}

TEST_F(SearchObjectTest, WithoutAnIndexOnlyTheFinalCallComes)
{
    // With no index to open, indexRef is null and the search makes only its final call.
    makeIndexImpossible();
    ASSERT_FALSE(manager().indexRef());
    const SearchRun run = runSearch(std::make_shared<QWIndexSearchObject>(QStringLiteral("anything")));
    EXPECT_TRUE(run.batches.isEmpty());
}

// The program's end closes the shared manager while a search may still be
// starting on a worker: the search finds the index or none, and ends with
// its one final call, never reaching a manager already destroyed.
TEST_F(SearchObjectTest, SearchesConcurrentWithClosingTheManagerEndOnce)
{
    addDocument(QStringLiteral("doc.txt"), "word");
    indexWaitingDocuments();
    // 40 rounds; the sleep steps from 0 to 1900 microseconds in steps of 100, so closes fall at
    // different points of the search's start.
    for (int i = 0; i < 40; ++i) {
        // No manager yet: the search opens one, and a close that comes
        // meanwhile waits for it and takes it away at once after.
        QWIndexManager::closeShared();
        // Reset each round, so each round waits for its own single final call.
        int finalCalls = 0;
        std::make_shared<QWIndexSearchObject>(QStringLiteral("word"))
            ->searchByProgressBlock(
                [&finalCalls](QWIndexSearchObject *, const QVariantList &, bool done) { finalCalls += done ? 1 : 0; });
        // Staggered, so that some closes land while the manager opens.
        std::this_thread::sleep_for(std::chrono::microseconds(100 * (i % 20)));
        QWIndexManager::closeShared();
        pumpUntil([&] { return finalCalls == 1; });
    }
}

// The program's exit code and its non-empty standard output lines.
struct ToolRun {
    int exitCode;
    QStringList lines;
};

// Starts the program at PAPERLOFT_SEARCH_TOOL, waits up to 60 seconds and splits its output,
// decoded as local 8-bit text, into lines.
ToolRun runTool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(PAPERLOFT_SEARCH_TOOL), arguments);
    EXPECT_TRUE(tool.waitForFinished(60000));
    return {tool.exitCode(), QString::fromLocal8Bit(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)};
}

TEST_F(SearchObjectTest, TheSearchProgramPrintsThePathOfEachHit)
{
    addDocument(QStringLiteral("one.txt"), "needle hay");
    addDocument(QStringLiteral("two.txt"), "hay only");
    indexWaitingDocuments();
    const QString day = libraryFolder + QStringLiteral("/Documents/day/");

    // The arguments are the library folder, then the query; each hit is printed as its full path
    // under Documents/day/.
    const ToolRun found = runTool({libraryFolder, QStringLiteral("needle")});
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_EQ(found.lines, QStringList {day + QStringLiteral("one.txt")});
    const ToolRun both = runTool({libraryFolder, QStringLiteral("hay")});
    // Compared as sets because the order of hits is not fixed.
    EXPECT_EQ(QSet<QString>(both.lines.begin(), both.lines.end()),
        (QSet<QString> {day + QStringLiteral("one.txt"), day + QStringLiteral("two.txt")}));
    // The query text is taken verbatim: engine syntax finds nothing special.
    EXPECT_EQ(
        runTool({libraryFolder, QStringLiteral("(needle ^ -")}).lines, QStringList {day + QStringLiteral("one.txt")});
    // A lone quote mark finds nothing and prints no lines.
    EXPECT_EQ(runTool({libraryFolder, QStringLiteral("\"")}).lines, QStringList());
    // With the application gone, its index is read all the same.
    QWIndexManager::resetForTesting();
    EXPECT_EQ(runTool({libraryFolder, QStringLiteral("needle")}).lines, QStringList {day + QStringLiteral("one.txt")});

    // A library folder that does not exist gives exit code 1; a missing query argument gives 2.
    EXPECT_EQ(runTool({testsupport::homePath() + QStringLiteral("/none"), QStringLiteral("hay")}).exitCode, 1);
    EXPECT_EQ(runTool({libraryFolder}).exitCode, 2);
}

} // namespace
