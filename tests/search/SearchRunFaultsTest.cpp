#include "contentindex/ContentIndexFixture.h"

#include "browser/QWDataSourceManager.h"
#include "database/NodeKind.h"
#include "search/SearchRun.h"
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
        run = std::make_unique<SearchRun>(SearchRun::Host {nullptr, nullptr, nullptr, [this] { ++refills; }, nullptr});
        QObject::connect(run.get(), &SearchRun::contentSearchFinished, [this] { ++finished; });
    }

    void TearDown() override
    {
        run.reset();
        drain();
        QWDataSourceManager::resetForTesting();
        ContentIndexTest::TearDown();
    }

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
    QWDataSourceManager::shareDataSourceManager().addSource(QList<QWBrowserItemPtr>());
    const int refillsAtChange = refills;
    pumpUntil([this] { return finished == 2; });
    drain();
    EXPECT_TRUE(shownTitles().isEmpty());
    EXPECT_EQ(refills, refillsAtChange);
    EXPECT_FALSE(smartFolder->isBusy());
}

} // namespace
