/*
 * Scrolls a collection of many items, laid out by the document grid's section layout manager, in
 * fixed steps. It checks that the number of live item views stays within the visible views plus
 * the view's reuse pool. Browser shared state is reset after the collection fixture's own setup
 * and teardown, so the layout reads freshly registered defaults.
 */
#include "BrowserSettingsFixture.h"

#include "browser/QWViewSizeLayoutManager.h"
#include "browserdata/BrowserSettings.h"
#include "collectionfixture/CollectionFixture.h"

#include <QScrollBar>

#include <algorithm>

namespace {

// The collection view laid out by the document grid's own layout manager,
// which reads the browser's settings.
class DocumentGridScroll : public CollectionFixture {
protected:
    void SetUp() override
    {
        CollectionFixture::SetUp();
        resetBrowserShared();
        BrowserSettings::registerDefaults();
    }
    void TearDown() override
    {
        CollectionFixture::TearDown();
        resetBrowserShared();
    }
};

TEST_F(DocumentGridScroll, ScrollingThrough20000ItemsKeepsOnlyVisibleViewsAndPools)
{
    QWDefaultSectionLayoutManager documents;
    // 100 sections of 200 items give 20,000 items in a 1200 by 800 viewport.
    build(TableCollection::makeSections(100, 200), {1200, 800});
    table->layoutManager = &documents;
    view->reloadData();
    QScrollBar *bar = view->verticalScrollBar();
    int most = 0;
    for (int value = 0; value <= bar->maximum(); value += 97) {
        bar->setValue(value);
        // Deletions are flushed first, so views only queued for deletion are not counted as alive.
        flushDeletes();
        most = std::max(most, TitleItemView::alive);
        ASSERT_LE(TitleItemView::alive, view->visibleItemViews().size() + QWCollectionView::kPoolLimit);
        ASSERT_EQ(view->visibleItemViews().size(), view->visibleItemIndexSets().size());
    }
    EXPECT_LT(most, 120);
    expectViewsWhereTheirItemsAre();
}

} // namespace
