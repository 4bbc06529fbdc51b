/*
 * Tests SearchRun from the search field's side: which documents a list of tokens finds, when a
 * repeated or emptied search runs nothing, and how a search started away from the document list
 * switches to it first. The fixture's host reports whether documents are selected. Its select and
 * show callbacks count their calls and call onNodeChange back on the run, as the window would, and
 * its refill callback counts redraws. search() hands tokens to the run, pumps until both content
 * searches are gone and returns the titles in the shared data source.
 */
#include "contentindex/ContentIndexFixture.h"

#include "browserdata/QWDataSourceManager.h"
#include "contentindex/QWIndexSearchObject.h"
#include "search/SearchRun.h"
#include "search/SmartFolderContentSearch.h"
#include "sidebar/QWNode.h"

#include <QSet>

namespace {

using Kind = SearchValue::Kind;

SearchValue token(int kind, const char *value)
{
    return {kind, QString::fromUtf8(value)};
}

// A small library with text in its content index, and a window stand-in
// that counts what the run asks of it.
class SearchRunTest : public ContentIndexTest {
protected:
    void SetUp() override
    {
        ContentIndexTest::SetUp();
        QWDataSourceManager::resetForTesting();
        run = std::make_unique<SearchRun>(SearchRun::Host {
            [this] { return documentsSelected; },
            [this] {
                // Selecting documents sets the flag, so later searches do not select them again.
                documentsSelected = true;
                ++nodeChanges;
                run->onNodeChange();
            },
            [this] {
                ++documentsShown;
                run->onNodeChange();
            },
            [this] { ++refills; },
            nullptr,
        });
    }

    void TearDown() override
    {
        run.reset();
        drain();
        QWDataSourceManager::resetForTesting();
        ContentIndexTest::TearDown();
    }

    std::shared_ptr<DBFileInfo> document(const char *name, const char *title, const char *text, QStringList tags = {},
        QStringList authors = {}, const char *comment = nullptr, bool trashed = false)
    {
        auto file = addDocument(QString::fromUtf8(name), QByteArray(text), trashed);
        file->setTitle(QString::fromUtf8(title));
        for (const QString &name : tags)
            file->addTagsObject(tagNamed(name));
        for (const QString &name : authors)
            file->addAuthorsObject(engine().createAuthorByContext(name).get());
        if (comment)
            file->metadata()->setComment(QString::fromUtf8(comment));
        QWContextHelper::save(*engine().context());
        return file;
    }

    // Tags are created once per name and kept in the map, so every document tagged "Tax" shares
    // one tag object.
    DBTag *tagNamed(const QString &name)
    {
        if (!tags.contains(name))
            tags.insert(name, engine().createTagByContext(name));
        return tags.value(name).get();
    }

    // Runs the main queue until the content searches have ended.
    void finishSearches()
    {
        // Both search objects being gone marks the end; drain then runs whatever they left queued.
        pumpUntil([this] { return !run->globleContentSearchObject() && !run->smartFolderContentSearchObject(); });
        drain();
    }

    static QSet<QString> shownTitles()
    {
        QSet<QString> titles;
        for (const QWBrowserItemPtr &item : QWDataSourceManager::shareDataSourceManager().dataSource()->values()) {
            if (const auto data = std::dynamic_pointer_cast<QWItemData>(item))
                titles.insert(data->data()->title());
        }
        return titles;
    }

    static qsizetype shownCount() { return QWDataSourceManager::shareDataSourceManager().dataSource()->count(); }

    QSet<QString> search(const QList<SearchValue> &values)
    {
        run->onSearchTextEditorDidChange(values);
        finishSearches();
        return shownTitles();
    }

    std::unique_ptr<SearchRun> run;
    QHash<QString, std::shared_ptr<DBTag>> tags;
    bool documentsSelected = true;
    int nodeChanges = 0;
    int documentsShown = 0;
    int refills = 0;
};

class SearchRunLibraryTest : public SearchRunTest {
protected:
    void SetUp() override
    {
        SearchRunTest::SetUp();
        document("alpha.pdf", "Tax return", "tax household budget", {"Tax"}, {"Ann Émile"});
        document("beta.txt", "Holiday", "sunny beach", {"taxi"}, {}, "tax receipts");
        document("gamma.txt", "Letter", "the tax office wrote", {"Tax", "Índice"});
        document("trashed.txt", "tax old", "tax", {"Tax"}, {}, nullptr, true);
        // Titles with one and with two backslashes; the text token "a\\b" must find only the
        // first.
        document("one.txt", "x a\\b y", "plain");
        document("two.txt", "x a\\\\b y", "plain");
        document("hostile.txt", "50% \"quoted\" (paren", "NEAR OR report*");
        document("star.txt", "Star", "reporting");
        indexWaitingDocuments();
    }
};

TEST_F(SearchRunLibraryTest, ListsTheDocumentsOfATokenList)
{
    struct RunCase {
        QList<SearchValue> tokens;
        QSet<QString> titles;
    };
    // For example, a tag token "indice" finds the tag "Índice" because case and accent are
    // ignored, and "ta%" and "ta*" find nothing because they are taken literally. Word order
    // counts: "budget household" finds nothing. The trashed document is never listed.
    const RunCase cases[] = {
        {{token(Kind::Text, "tax")}, {"Tax return", "Holiday", "Letter"}},
        {{token(Kind::Tag, "tax")}, {"Tax return", "Letter"}},
        {{token(Kind::Tag, "indice")}, {"Letter"}},
        {{token(Kind::Tag, "taxi")}, {"Holiday"}},
        {{token(Kind::Tag, "ta%")}, {}},
        {{token(Kind::Tag, "ta*")}, {}},
        {{token(Kind::Tag, "tax"), token(Kind::Text, "tax")}, {"Tax return", "Letter"}},
        {{token(Kind::Tag, "tax"), token(Kind::Author, "ann emile")}, {"Tax return"}},
        {{token(Kind::FileType, "PDF")}, {"Tax return"}},
        {{token(Kind::Text, "annual report"), token(Kind::Text, "tax")}, {}},
        {{token(Kind::Text, "a\\b")}, {"x a\\b y"}},
        {{token(Kind::Text, "50%")}, {"50% \"quoted\" (paren"}},
        {{token(Kind::Text, "\"quoted\"")}, {"50% \"quoted\" (paren"}},
        {{token(Kind::Text, "(paren")}, {"50% \"quoted\" (paren"}},
        {{token(Kind::Text, "OR")}, {"50% \"quoted\" (paren"}},
        {{token(Kind::Text, "report*")}, {"50% \"quoted\" (paren"}},
        {{token(Kind::Text, "\x01\u202e")}, {}},
        {{token(Kind::Text, "household budget")}, {"Tax return"}},
        {{token(Kind::Text, "budget household")}, {}},
    };
    for (const RunCase &c : cases) {
        // Each case starts as if the node had just changed, so the key of the case before it does
        // not carry over.
        run->onNodeChange();
        EXPECT_EQ(search(c.tokens), c.titles) << c.tokens.front().Value.toStdString();
    }
}

TEST_F(SearchRunLibraryTest, ListsADocumentFoundByBothHalvesOnce)
{
    // "Tax return" matches in both its title and its content but is counted once: three titles and
    // three shown items.
    EXPECT_EQ(search({token(Kind::Text, "tax")}).size(), 3);
    EXPECT_EQ(shownCount(), 3);
}

TEST_F(SearchRunLibraryTest, ARepeatedKeyRunsNothing)
{
    search({token(Kind::Text, "tax")});
    const int before = refills;
    // Spaces around the text give the same key, so no refill happens and no content search starts.
    run->onSearchTextEditorDidChange({token(Kind::Text, " tax ")});
    EXPECT_EQ(refills, before);
    EXPECT_FALSE(run->globleContentSearchObject());
    // The same texts in other kinds are another search.
    search({token(Kind::Tag, "tax")});
    EXPECT_GT(refills, before);
    const QString tagKey = run->globleSearchLastString();
    run->onSearchTextEditorDidChange({token(Kind::Author, "tax")});
    EXPECT_NE(run->globleSearchLastString(), tagKey);
    // The key keeps the values apart, so one value "a;b" differs from two values "a" and "b".
    EXPECT_NE(SearchQuery::fromValues({token(Kind::Text, "a;b")}).key,
        SearchQuery::fromValues({token(Kind::Text, "a"), token(Kind::Text, "b")}).key);
}

TEST_F(SearchRunLibraryTest, EmptyingTheFieldReturnsToDocumentsOnce)
{
    // Right after setup, no search has run yet, so there is nothing to return from.
    run->onSearchTextEditorDidChange({});
    EXPECT_EQ(documentsShown, 0) << "no search ran since the node change";
    search({token(Kind::Tag, "tax")});
    run->setSearchTextEditoring(true);
    // Text that is only spaces counts as empty: the run returns to documents once, leaves editing
    // mode and nulls the key.
    run->onSearchTextEditorDidChange({token(Kind::Text, "   ")});
    EXPECT_EQ(documentsShown, 1);
    EXPECT_FALSE(run->searchTextEditoring());
    EXPECT_TRUE(run->globleSearchLastString().isNull());
    run->onSearchTextEditorDidChange({});
    EXPECT_EQ(documentsShown, 1);
}

TEST_F(SearchRunLibraryTest, ASearchFromAnotherNodeSelectsDocumentsFirst)
{
    // The search first selects documents, which calls onNodeChange; the key is kept afterwards, so
    // it survives that change.
    documentsSelected = false;
    search({token(Kind::Tag, "tax")});
    EXPECT_EQ(nodeChanges, 1);
    EXPECT_TRUE(run->searchTextEditoring());
    EXPECT_FALSE(run->globleSearchLastString().isEmpty()) << "the node change came before the key was kept";
}

// Every search puts the window in search mode, so that it says what it
// shows is found, wherever it was started and whether or not the field took
// the keyboard anew (one emptied by its clear button keeps it, out of search
// mode); a search that finds nothing too.
TEST_F(SearchRunLibraryTest, EverySearchIsShownAsOne)
{
    const struct {
        const char *name;
        bool fromDocuments;
        SearchValue value;
        qsizetype found;
    } cases[] = {
        {"from Documents, found", true, token(Kind::Tag, "tax"), 2},
        {"from Documents, nothing found", true, token(Kind::Text, "nowhere"), 0},
        {"from another node, nothing found", false, token(Kind::Text, "nowhere"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty field.
        run->onSearchTextEditorDidChange({});
        documentsSelected = c.fromDocuments;
        run->setSearchTextEditoring(false);
        search({c.value});
        EXPECT_TRUE(run->searchTextEditoring());
        EXPECT_EQ(shownCount(), c.found);
    }
}

// A hit whose record was deleted is left out of the results, and its index entry is removed.
TEST_F(SearchRunTest, AVanishedHitIsDroppedAndLeavesTheIndex)
{
    const auto kept = document("kept.txt", "Kept", "needle");
    const auto gone = document("gone.txt", "Gone", nullptr);
    indexWaitingDocuments();
    const QString uri = gone->objectID().uriRepresentation().toString();
    const auto index = manager().indexRef();
    ASSERT_TRUE(index);
    engine().context()->deleteObject(gone.get());
    QWContextHelper::save(*engine().context());
    // Whatever the deletion did to the index, an entry still names the record.
    qint64 id = 0;
    // The file is indexed under the deleted record's URI, which gives an entry that names no live
    // record.
    testsupport::writeFile(QStringLiteral("stale.txt"), "needle");
    ASSERT_TRUE(manager().buildIndexofFilePath(testsupport::homePath() + QStringLiteral("/stale.txt"), uri, &id));
    ASSERT_TRUE(index->flush());
    const std::vector<qint64> before = index->documentIDs();
    ASSERT_EQ(std::count(before.begin(), before.end(), id), 1);

    EXPECT_EQ(search({token(Kind::Text, "needle")}), QSet<QString>({"Kept"}));
    // Indexing runs again before the ids are read a second time.
    indexWaitingDocuments();
    const std::vector<qint64> after = index->documentIDs();
    EXPECT_EQ(std::count(after.begin(), after.end(), id), 0) << "the stale entry was removed";
}

} // namespace
