/*
 * Tests how SortReactions reorders DocumentSections built from the shown documents. It flips the
 * order of the sections, re-sorts every section when the document sort setting changes, does
 * nothing while SafeBox files are the view type, and keeps a document deleted meanwhile. Each test
 * fills the sections from the shared data source before it builds the reactions. It then changes
 * the shared sort manager and calls the matching handler.
 */
#include "RoadFixture.h"

#include "app/SortReactions.h"
#include "browserdata/QWDataSourceSortManager.h"
#include "browserdata/QWViewSizeManager.h"

namespace {

class SortReactionsTest : public RoadTest {
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        // The view type starts as Documents because one test shows that the SafeBox view type
        // stops the reordering.
        QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::Documents);
    }

    DocumentSections sections;
    // The owner outlives each reactions object built in a test body and is passed to it as its
    // parent.
    QObject owner;
};

TEST_F(SortReactionsTest, SectionOrderFlipsAndComesBackWithoutRegrouping)
{
    shownSet({document(QStringLiteral("alpha")), document(QStringLiteral("beta"))});
    sections.createDataAndFillData(QWDataSourceManager::shareDataSourceManager().dataSource());
    // The layout before the first flip is kept so the second flip can be checked against it.
    const QStringList before = describe(sections.sections());
    SortReactions reactions(sections, nullptr, &owner);

    reactions.onSectionSortChange();
    EXPECT_EQ(describe(sections.sections()), (QStringList {"B: beta", "A: alpha"}));
    // A flip also records the descending section order in the shared sort manager.
    EXPECT_FALSE(QWDataSourceSortManager::shareDataSourceSortManager().groupAscending());
    reactions.onSectionSortChange();
    EXPECT_EQ(describe(sections.sections()), before);
}

TEST_F(SortReactionsTest, AnotherDocumentOrderSortsEverySection)
{
    shownSet({document(QStringLiteral("ant")), document(QStringLiteral("axe")), document(QStringLiteral("bee"))});
    sections.createDataAndFillData(QWDataSourceManager::shareDataSourceManager().dataSource());
    SortReactions reactions(sections, nullptr, &owner);
    QWDataSourceSortManager::shareDataSourceSortManager().setFileAscending(false);

    reactions.onFileSortSettingChange();
    // The descending document order reverses only within sections: axe comes before ant in A, and
    // B keeps its one document.
    EXPECT_EQ(describe(sections.sections()), (QStringList {"A: axe, ant", "B: bee"}));

    // While SafeBox files are shown, nothing is reordered.
    QWViewSizeManager::viewSizeManager().setItemViewType(ItemViewType::SafeBoxFiles);
    QWDataSourceSortManager::shareDataSourceSortManager().setFileAscending(true);
    // The view type is SafeBox, so the ascending setting is not applied and the previous
    // descending layout remains.
    reactions.onFileSortSettingChange();
    EXPECT_EQ(describe(sections.sections()), (QStringList {"A: axe, ant", "B: bee"}));
}

TEST_F(SortReactionsTest, ADocumentDeletedMeanwhileKeepsItsPlaceAfterTheOthers)
{
    auto gone = document(QStringLiteral("aardvark"));
    shownSet({document(QStringLiteral("ant")), gone, document(QStringLiteral("axe"))});
    sections.createDataAndFillData(QWDataSourceManager::shareDataSourceManager().dataSource());
    SortReactions reactions(sections, nullptr, &owner);
    // The record is deleted after the sections were filled, so its item is still in section A when
    // the sort runs.
    context().deleteObject(gone.get());
    QWDataSourceSortManager::shareDataSourceSortManager().setFileAscending(false);

    reactions.onFileSortSettingChange();
    ASSERT_EQ(sections.sections().first()->datas().size(), 3);
    EXPECT_EQ(sections.sections().first()->datas().last().value<QWItemDataPtr>()->data(), gone);
}

} // namespace
