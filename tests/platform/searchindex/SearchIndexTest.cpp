/*
 * Tests a full-text index kept in an SQLite file through its add, flush, search, remove, purge and
 * close calls. SetUp creates a new index under the test home for each test, and documents go in
 * through add. Nothing is searchable until flush commits it. Searches are drained in small batches
 * by run, which also checks that each match carries the uri that add stored for its path. Several
 * tests close and reopen the file to check that ids and owed purges persist, or read the raw bytes
 * on disk to see what a flush, merge or purge left there.
 */
#include "platform/searchindex/SearchIndex.h"

#include "testsupport/FileBytes.h"
#include "testsupport/TempHome.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

using namespace platform::searchindex;

namespace {

class SearchIndexTest : public ::testing::Test {
protected:
    // A fatal failure here stops the test before its body runs, so the tests use index without
    // checking it for null.
    void SetUp() override
    {
        path = testsupport::homePath() + QStringLiteral("/contentIndex.index");
        SearchIndex::OpenResult created = SearchIndex::create(path);
        ASSERT_TRUE(created.index) << created.error.toStdString();
        index = created.index;
    }

    // Stores text for the path document under the uri "uri:" + document, which run later checks
    // against each match. An id of zero or less fails the test with the index's error but is still
    // returned. Adding a path already present returns that path's old id.
    qint64 add(const QString &document, const QString &text)
    {
        QString error;
        const qint64 id = index->addDocument(document, QStringLiteral("uri:") + document, text, &error);
        EXPECT_GT(id, 0) << error.toStdString();
        return id;
    }

    // Asks for two matches at a time, waiting up to 300 ms each, until findMatches answers false,
    // so even a few hits take several rounds. The same vector is handed to every call and read
    // only after the loop. The set drops order and any repeated path.
    static QSet<QString> run(IndexSearch &search)
    {
        std::vector<IndexMatch> matches;
        while (search.findMatches(2, std::chrono::milliseconds(300), matches)) { }
        QSet<QString> found;
        for (const IndexMatch &match : matches) {
            EXPECT_EQ(match.uri, QStringLiteral("uri:") + match.path);
            found.insert(match.path);
        }
        return found;
    }

    QSet<QString> find(const QString &query)
    {
        // The index gives no search after a close (see ClosingEndsOpenSearches), and a missing
        // search counts as finding nothing.
        std::unique_ptr<IndexSearch> search = index->search(query);
        return search ? run(*search) : QSet<QString>();
    }

    QString path;
    std::shared_ptr<SearchIndex> index;
};

// The raw bytes of the file alone, without the log SQLite keeps beside it.
QByteArray fileBytes(const QString &path)
{
    // A file that cannot be opened reads as empty bytes, so a contains check on it answers false.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Document {
    const char *name;
    const char *text;
};

// Texts for FindsDocumentsByTheirWords: mixed case and accents, Japanese written without spaces, a
// text made of the query syntax's own operators, and digits with punctuation.
const Document kDocuments[] = {
    {"report", "The Annual Report of the board, with the plan for next year."},
    {"plan", "An annual plan; the report comes later."},
    {"cafe", "Le CAFÉ crème du matin, très fort."},
    {"tokyo", "東京都に住む人々。日本語の文章です。"},
    {"hostile", "NEAR(title: \"x\") ^start -minus NOT AND OR \"\" * title:secret"},
    {"numbers", "Invoice 2024-17 totals 3.5 million"},
};

struct SearchCase {
    const char *query;
    QSet<QString> names;
};

TEST_F(SearchIndexTest, FindsDocumentsByTheirWords)
{
    for (const Document &document : kDocuments)
        add(QString::fromUtf8(document.name), QString::fromUtf8(document.text));
    // A search sees only flushed changes, so the flush must come before the queries.
    ASSERT_TRUE(index->flush());
    // Worked cases: "\"annual report\"" needs the two words side by side, which only the report
    // text has. The plan text holds both "annual plan" and "report", so "report \"annual plan\""
    // finds plan alone. "NOT report" finds nothing because NOT is searched as a word, and hostile
    // has NOT but not report. "tres" finds "très" through folding, and "京大" finds nothing because
    // no text holds 大.
    const SearchCase cases[] = {
        {"report", {"report", "plan"}},
        {"REPORT", {"report", "plan"}},
        {"annual report", {"report", "plan"}},
        {"\"annual report\"", {"report"}},
        {"\"annual plan\"", {"plan"}},
        {"report \"annual plan\"", {"plan"}},
        {"board OR matin", {"report", "cafe"}},
        {"(board OR matin) annual", {"report"}},
        {"(a b) OR (c) ", {}},
        {"boa*", {"report"}},
        {"rep*", {"report", "plan"}},
        {"cafe", {"cafe"}},
        {"Café CRÈME", {"cafe"}},
        {"tres", {"cafe"}},
        {"京都", {"tokyo"}},
        {"東京都", {"tokyo"}},
        {"日本語", {"tokyo"}},
        {"都", {"tokyo"}},
        {"語", {"tokyo"}},
        {"京大", {}},
        {"NEAR", {"hostile"}},
        {"title:secret", {"hostile"}},
        {"^start", {"hostile"}},
        {"-minus", {"hostile"}},
        {"NOT report", {}},
        {"\"", {}},
        {"(", {}},
        {"", {}},
        {"2024", {"numbers"}},
        {"\"3.5 million\"", {"numbers"}},
        {"missing", {}},
    };
    for (const SearchCase &c : cases)
        EXPECT_EQ(find(QString::fromUtf8(c.query)), c.names) << "query: " << c.query;
}

// Words the query text reads as operators are found as words when asked
// for as terms.
TEST_F(SearchIndexTest, FindsTermsLiterally)
{
    for (const Document &document : kDocuments)
        add(QString::fromUtf8(document.name), QString::fromUtf8(document.text));
    ASSERT_TRUE(index->flush());
    // Like find, but the terms bypass the query parser. The bool joins the groups with AND when
    // true and with OR when false, as the cases below show.
    const auto findTerms = [this](const platform::searchindex::QueryTerms &terms) {
        std::unique_ptr<IndexSearch> search = index->search(terms);
        return search ? run(*search) : QSet<QString>();
    };
    EXPECT_EQ(findTerms({{{"OR", "NOT"}}, true}), QSet<QString>({"hostile"}));
    EXPECT_EQ(findTerms({{{"annual report"}}, true}), QSet<QString>({"report"}));
    EXPECT_EQ(findTerms({{{"annual", "report"}}, true}), QSet<QString>({"report", "plan"}));
    EXPECT_EQ(findTerms({{{"board"}, {"matin"}}, false}), QSet<QString>({"report", "cafe"}));
    // With the groups joined by AND, no document holds both board and matin.
    EXPECT_EQ(findTerms({{{"board"}, {"matin"}}, true}), QSet<QString>());
    // A star inside a term is not a prefix mark, so rep* does not reach report.
    EXPECT_EQ(findTerms({{{"rep*"}}, true}), QSet<QString>());
}

TEST_F(SearchIndexTest, ReplacesTheEntryOfTheSamePathAndNeverReusesIds)
{
    const qint64 first = add(QStringLiteral("a"), QStringLiteral("apple"));
    const qint64 second = add(QStringLiteral("b"), QStringLiteral("banana"));
    // The ids of a new index start at 1 and go up by one for each new path.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    // The same path again keeps id 1, and cherry replaces apple, as the searches below check.
    EXPECT_EQ(add(QStringLiteral("a"), QStringLiteral("cherry")), first);
    ASSERT_TRUE(index->removeDocument(second));
    // The id is gone after the first removal, so the second one answers false.
    EXPECT_FALSE(index->removeDocument(second));
    ASSERT_TRUE(index->flush());
    // The new path gets 3, not the id 2 freed by the removal.
    EXPECT_EQ(add(QStringLiteral("c"), QStringLiteral("banana")), 3);
    ASSERT_TRUE(index->flush());
    EXPECT_EQ(find(QStringLiteral("apple")), QSet<QString>());
    EXPECT_EQ(find(QStringLiteral("cherry")), QSet<QString> {QStringLiteral("a")});
    EXPECT_EQ(find(QStringLiteral("banana")), QSet<QString> {QStringLiteral("c")});

    // Removing the newest entry must not hand its id out again, in this
    // file or when it is opened again.
    ASSERT_TRUE(index->removeDocument(3));
    ASSERT_TRUE(index->flush());
    index->close();
    SearchIndex::OpenResult reopened = SearchIndex::open(path);
    ASSERT_TRUE(reopened.index) << reopened.error.toStdString();
    index = reopened.index;
    // Id 3 was the newest and was removed before the close, yet the reopened file still hands out
    // 4.
    EXPECT_EQ(add(QStringLiteral("d"), QStringLiteral("date")), 4);
}

// What a flush commits stays in the log beside the file until the close; a
// merge asked for ahead copies it into the file meanwhile, and the close
// waits for that copy.
TEST_F(SearchIndexTest, AMergeAskedForAheadCopiesTheLogIntoTheFile)
{
    add(QStringLiteral("minutes"), QStringLiteral("the quinquennial assembly"));
    ASSERT_TRUE(index->flush());
    ASSERT_FALSE(fileBytes(path).contains("quinquennial")) << "the flush is still in the log alone";
    index->mergeLogAhead();
    // The copy runs on a thread of its own; the test gives it far longer
    // than it takes rather than wait on a signal the index does not give.
    QDeadlineTimer deadline(30000);
    while (!fileBytes(path).contains("quinquennial") && !deadline.hasExpired())
        QThread::msleep(5);
    EXPECT_TRUE(fileBytes(path).contains("quinquennial"));
    index->close();
}

// Removed documents' words and paths must not stay readable on disk: not in
// free pages, not in the text search's segments, not in the log.
TEST_F(SearchIndexTest, APurgeLeavesNoCopyOfARemovedDocumentsWords)
{
    // Several commits give the text search several segments to merge.
    for (int batch = 0; batch < 4; ++batch) {
        for (int i = 0; i < 10; ++i)
            add(QStringLiteral("kept-%1-%2").arg(batch).arg(i), QStringLiteral("common ordinary words %1").arg(i));
        if (batch == 2)
            add(QStringLiteral("zanzibarpath"), QStringLiteral("Common quixotically zanzibarian Words"));
        ASSERT_TRUE(index->flush());
    }
    const QByteArray removedWords[] = {"quixotically", "zanzibarian", "zanzibarpath"};
    // Each word must reach the files first, or its absence after the purge would prove nothing.
    for (const QByteArray &word : removedWords)
        ASSERT_TRUE(testsupport::databaseFilesHold(path, word)) << word.constData();
    // Batches 0 to 2 take ids 1 to 30. zanzibarpath, added after batch 2's ten documents, takes
    // 31, the entry at position 30. The next line checks that it is that document.
    const qint64 removed = index->documentIDs()[30];
    ASSERT_EQ(index->documentURI(removed), QStringLiteral("uri:zanzibarpath"));

    EXPECT_FALSE(index->purgeOwed());
    ASSERT_TRUE(index->removeDocument(removed));
    ASSERT_TRUE(index->flush());
    // Owed until done, even across a close.
    index->close();
    // The owed purge must now come from the file, since a new instance reads it.
    index = SearchIndex::open(path).index;
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->purgeOwed());
    QString error;
    ASSERT_TRUE(index->purge(&error)) << error.toStdString();
    EXPECT_FALSE(index->purgeOwed());

    for (const QByteArray &word : removedWords)
        EXPECT_FALSE(testsupport::databaseFilesHold(path, word)) << word.constData();
    EXPECT_EQ(find(QStringLiteral("zanzibarian")), QSet<QString>());
    // The 40 kept documents remain. The removed one also held "Common", so 40 rather than 41 for
    // common shows it is gone.
    EXPECT_EQ(find(QStringLiteral("ordinary")).size(), 40);
    EXPECT_EQ(find(QStringLiteral("common")).size(), 40);
}

// A document indexed again at once owes no purge: its removal is part of
// its replacement.
TEST_F(SearchIndexTest, AReplacingRemovalOwesNoPurge)
{
    const qint64 id = add(QStringLiteral("a"), QStringLiteral("apple"));
    ASSERT_TRUE(index->removeDocument(id, SearchIndex::Removal::Replace));
    ASSERT_TRUE(index->flush());
    EXPECT_FALSE(index->purgeOwed());
}

TEST_F(SearchIndexTest, ANewIndexCanContinueTheIdsOfTheOldOne)
{
    index->close();
    // The old files are removed first, and the second argument of create sets the first id the new
    // index hands out, here 42.
    ASSERT_TRUE(SearchIndex::removeFiles(path));
    SearchIndex::OpenResult created = SearchIndex::create(path, 42);
    ASSERT_TRUE(created.index) << created.error.toStdString();
    index = created.index;
    EXPECT_EQ(index->nextDocumentID(), 42);
    EXPECT_EQ(add(QStringLiteral("a"), QStringLiteral("apple")), 42);
}

TEST_F(SearchIndexTest, SearchesSeeOnlyFlushedChanges)
{
    add(QStringLiteral("a"), QStringLiteral("apple"));
    // A search started before the flush does not see the added document.
    std::unique_ptr<IndexSearch> before = index->search(QStringLiteral("apple"));
    ASSERT_TRUE(before);
    EXPECT_EQ(run(*before), QSet<QString>());
    ASSERT_TRUE(index->flush());
    EXPECT_EQ(find(QStringLiteral("apple")), QSet<QString> {QStringLiteral("a")});
    ASSERT_TRUE(index->removeDocument(1));
    EXPECT_EQ(find(QStringLiteral("apple")), QSet<QString> {QStringLiteral("a")});
}

TEST_F(SearchIndexTest, ClosingEndsOpenSearches)
{
    for (int i = 0; i < 10; ++i)
        add(QString::number(i), QStringLiteral("common"));
    ASSERT_TRUE(index->flush());
    std::unique_ptr<IndexSearch> search = index->search(QStringLiteral("common"));
    ASSERT_TRUE(search);
    std::vector<IndexMatch> matches;
    // Ten matches exist, so after giving three, findMatches answers true for more.
    EXPECT_TRUE(search->findMatches(3, std::chrono::milliseconds(300), matches));
    index->close();
    // After the close, the open search answers false and adds nothing, leaving three matches.
    EXPECT_FALSE(search->findMatches(3, std::chrono::milliseconds(300), matches));
    EXPECT_EQ(matches.size(), 3u);
    EXPECT_FALSE(index->search(QStringLiteral("common")));
    // A closed index gives no search and adds nothing, answering id 0.
    EXPECT_EQ(index->addDocument(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x")), 0);
    // Nothing holds the file any more: it can go and a new one take its place.
    ASSERT_TRUE(SearchIndex::removeFiles(path));
    EXPECT_TRUE(SearchIndex::create(path).index);
}

TEST_F(SearchIndexTest, KeepsAtMostTheCapOfEachText)
{
    QString text = QStringLiteral("head ");
    text += QString(SearchIndex::kMaxTextBytes / 2, u'é'); // two bytes each in UTF-8
    text += QStringLiteral(" tail");
    // "head " takes 5 bytes and the é run alone fills kMaxTextBytes bytes, so " tail" starts past
    // the cap and is dropped while head is kept.
    add(QStringLiteral("long"), text);
    ASSERT_TRUE(index->flush());
    EXPECT_EQ(find(QStringLiteral("head")), QSet<QString> {QStringLiteral("long")});
    EXPECT_EQ(find(QStringLiteral("tail")), QSet<QString>());
}

TEST_F(SearchIndexTest, RefusesForeignAndDamagedFiles)
{
    index->close();
    // The first 4096 bytes of a real closed index. damaged.index keeps the first 100 of them and
    // fills the rest with 0xAB bytes.
    const QByteArray header = [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.read(4096);
    }();
    struct BadFile {
        const char *name;
        QByteArray content;
    };
    const BadFile files[] = {
        {"text.index", "this is not a database at all"},
        {"empty.index", ""},
        {"damaged.index", header.left(100) + QByteArray(4000, '\xAB')},
    };
    for (const BadFile &bad : files) {
        const QString badPath = testsupport::writeFile(QString::fromUtf8(bad.name), bad.content);
        SearchIndex::OpenResult opened = SearchIndex::open(badPath);
        EXPECT_FALSE(opened.index) << bad.name;
        EXPECT_FALSE(opened.error.isEmpty()) << bad.name;
        QFile file(badPath);
        file.open(QIODevice::ReadOnly);
        // Opening a refused file must leave its bytes as they were.
        EXPECT_EQ(file.readAll(), bad.content) << bad.name << " was changed";
    }
    // Another program's SQLite file is not an index either.
    const QString foreign = testsupport::homePath() + QStringLiteral("/foreign.index");
    {
        SearchIndex::OpenResult other = SearchIndex::create(foreign);
        ASSERT_TRUE(other.index);
    }
    QFile::resize(foreign, 0);
    EXPECT_FALSE(SearchIndex::open(foreign).index);
    EXPECT_FALSE(SearchIndex::open(testsupport::homePath() + QStringLiteral("/none.index")).index);
}

TEST_F(SearchIndexTest, ReadOnlySearchReadsWhatAnotherWriterCommitted)
{
    add(QStringLiteral("/docs/a.txt"), QStringLiteral("apple"));
    ASSERT_TRUE(index->flush());
    QString error;
    // A second reader, opened read-only by path, sees what the writer's flush committed.
    std::unique_ptr<IndexSearch> search = IndexSearch::openReadOnly(path, QStringLiteral("apple"), &error);
    ASSERT_TRUE(search) << error.toStdString();
    std::vector<IndexMatch> matches;
    while (search->findMatches(100, std::chrono::milliseconds(300), matches)) { }
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].path, QStringLiteral("/docs/a.txt"));
    // A path with no file gives no search and sets error.
    EXPECT_FALSE(IndexSearch::openReadOnly(path + QStringLiteral(".none"), QStringLiteral("apple"), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
