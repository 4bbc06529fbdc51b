/*
 * Tests how a SearchRun copes with interruption and mixed rules: a node change while the global
 * and the smart folder content searches are both running, and smart folder content hits that must
 * also pass the folder's other rules. The fixture's host only counts refills, and the fixture also
 * counts contentSearchFinished signals. Each test adds documents, indexes them and starts a
 * search. It then pumps the main queue until the finish count moves and reads the titles found in
 * the shared data source.
 */
#include "contentindex/ContentIndexFixture.h"

#include "browserdata/QWDataSourceManager.h"
#include "database/NodeKind.h"
#include "search/SearchRun.h"
#include "search/SmartFolderContentSearch.h"
#include "sidebar/QWNode.h"

#include <QSet>

namespace {

// The run against a small library, with a window stand-in that only
// counts its redraws.
class SearchRunFaultsTest : public ContentIndexTest {
protected:
    void SetUp() override
    {
        ContentIndexTest::SetUp();
        QWDataSourceManager::resetForTesting();
        // Only the host's fourth slot, the refill callback, is set; the others are null.
        run = std::make_unique<SearchRun>(SearchRun::Host {nullptr, nullptr, nullptr, [this] { ++refills; }, nullptr});
        QObject::connect(run.get(), &SearchRun::contentSearchFinished, [this] { ++finished; });
    }

    void TearDown() override
    {
        // The run is destroyed first, then the work it left on the queue is drained, and only then
        // is the data source reset.
        run.reset();
        drain();
        QWDataSourceManager::resetForTesting();
        ContentIndexTest::TearDown();
    }

    // The file is named after the title plus ".txt"; node and rating are optional, and the context
    // is saved at once.
    std::shared_ptr<DBFileInfo> document(const char *title, const char *text, DBNode *node = nullptr, int rate = 0)
    {
        auto file = addDocument(QString::fromUtf8(title) + QStringLiteral(".txt"), QByteArray(text));
        file->setTitle(QString::fromUtf8(title));
        file->setNode(node);
        file->metadata()->setRate(rate);
        QWContextHelper::save(*engine().context());
        return file;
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

    std::unique_ptr<SearchRun> run;
    int refills = 0;
    int finished = 0;
};

// A node change while both searches run ends them: the spinner stops at
// once and no late batch reaches the new node's list.
TEST_F(SearchRunFaultsTest, ANodeChangeEndsBothSearches)
{
    // Enough matching documents that both searches are still busy when the node changes.
    for (int i = 0; i < 300; ++i)
        document("many", "needle");
    indexWaitingDocuments();
    const auto smartFolder = QWNode::create(QStringLiteral("Smart"), QWNodeTypeSmartFolder);
    run->onSearchTextEditorDidChange({{SearchValue::Text, QStringLiteral("needle")}});
    run->doSearchBySmartFolderNode(smartFolder,
        {{{{QStringLiteral("needle")}}, true}, nullptr, platform::objectstore::Predicate::truePredicate()});
    ASSERT_TRUE(smartFolder->isBusy());

    run->onNodeChange();
    EXPECT_FALSE(smartFolder->isBusy());
    EXPECT_FALSE(run->globleContentSearchObject());
    EXPECT_FALSE(run->smartFolderContentSearchObject());
    // A fresh empty list stands for the new node's list, so any late batch would show up in it.
    QWDataSourceManager::shareDataSourceManager().addSource(QList<QWBrowserItemPtr>());
    const int refillsAtChange = refills;
    // Both searches still report finishing, so the wait is for two signals.
    pumpUntil([this] { return finished == 2; });
    drain();
    EXPECT_TRUE(shownTitles().isEmpty());
    EXPECT_EQ(refills, refillsAtChange);
    EXPECT_FALSE(smartFolder->isBusy());
}

// One smart folder rule in the variant form that SmartFolderData::fromVariant reads.
QVariantMap rule(const char *title, const char *left, const char *center, const QVariant &right)
{
    return SmartRowData {QString::fromUtf8(left), QString::fromUtf8(center), right, QString::fromUtf8(title)}
        .toVariant();
}

// Collection rules narrow every other rule, content rules too, also when
// any rule may hold; and a folder whose other rules give no clause of their
// own lists only its content hits, never every document.
TEST_F(SearchRunFaultsTest, SmartFolderContentHitsPassTheCollectionRules)
{
    auto projects = engine().createDBNode();
    projects->setTitle(QStringLiteral("Projects"));
    projects->setType(DBNode::Collection);
    QWContextHelper::save(*engine().context());
    document("in tax", "tax", projects.get());
    document("in rated", "nothing", projects.get(), 5);
    document("in plain", "nothing", projects.get());
    document("out tax", "tax");
    document("out rated", "nothing", nullptr, 5);
    document("out both", "tax", nullptr, 5);
    indexWaitingDocuments();
    const QVariantMap collection = rule("Collection", "source", "==", projects->nodeID());
    const QVariantMap rated = rule("Rating", "metadata.rate", ">", 3);
    const QVariantMap content = rule("Content", "content", "CONTAINS[cd]", QStringLiteral("tax"));

    struct FolderCase {
        const char *name;
        bool all;
        QVariantList rules;
        QSet<QString> titles;
    };
    // For example, in "any, collection and rating", the collection narrows both other rules: "in
    // tax" passes on content and "in rated" passes on rating, "in plain" passes on neither, and
    // every "out" document fails the collection. In "all, rating", only "out both" is rated above
    // 3 and also contains tax.
    const FolderCase cases[] = {
        {"any, collection", false, {collection, content}, {"in tax"}},
        {"any, content alone", false, {content}, {"in tax", "out tax", "out both"}},
        {"any, collection and rating", false, {collection, rated, content}, {"in tax", "in rated"}},
        {"any, rating", false, {rated, content}, {"in tax", "out tax", "out both", "in rated", "out rated"}},
        {"all, collection", true, {collection, content}, {"in tax"}},
        {"all, rating", true, {rated, content}, {"out both"}},
    };
    for (const FolderCase &c : cases) {
        // A fresh list for each case, so that titles do not carry over.
        QWDataSourceManager::shareDataSourceManager().addSource(QList<QWBrowserItemPtr>());
        const SmartFolderData data = SmartFolderData::fromVariant(
            {{QStringLiteral("SmartData"), c.rules}, {QStringLiteral("Operation"), c.all}});
        const auto node = QWNode::create(QString::fromUtf8(c.name), QWNodeTypeSmartFolder);
        // Waits for the count to rise past its value before this case, since earlier cases already
        // raised it.
        const int before = finished;
        run->doSearchBySmartFolderNode(node, SmartFolderContentSearch::fromData(data, SmartCalendar::current()));
        pumpUntil([&] { return finished > before; });
        drain();
        EXPECT_EQ(shownTitles(), c.titles) << c.name;
        EXPECT_FALSE(node->isBusy()) << c.name;
    }
}

} // namespace
