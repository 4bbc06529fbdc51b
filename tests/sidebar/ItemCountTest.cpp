/*
 * Checks that item counting honours its cancel callback and still keeps the totals it finished,
 * using the shared counting fixture's records. Each count runs in a private-queue context built on
 * the store's coordinator, inside performAndWait so it runs on that context's queue. The cancel
 * callback counts its readings, which lets a case pick the exact reading at which counting stops.
 */
#include "SideBarCountFixture.h"

namespace sidebarcounttest {
namespace {

class ItemCountTest : public CountLibraryTest {
protected:
    // Runs every count on a private context of the store, with the cancel
    // flag found set from its `ask`-th reading on.
    ItemCountResult countCancelledAt(int ask)
    {
        // A fresh private context for each call, so no earlier count's objects are reused.
        const auto context = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, engine().coordinator());
        ItemCountResult result;
        int asked = 0;
        context->performAndWait([&] {
            // Readings 0 to ask-1 return false; from reading ask on it returns true. With ask 2,
            // the document and trash totals are read, and the third reading stops before the
            // un-collection total.
            ItemCounting counting(*context, result, [&] { return asked++ >= ask; });
            counting.countDocuments();
            counting.countTrash();
            // The counts run in this order, which the cancel points in the cases below depend on.
            counting.countCollections(nodes);
            counting.countTags(tags);
            counting.countIndexFolders(indexPaths);
        });
        return result;
    }
};

TEST_F(ItemCountTest, CancelStopsCountingAndKeepsWhatWasCounted)
{
    const QString documents = ItemCountKey::documentsCount, trash = ItemCountKey::trashCount,
                  unCollection = ItemCountKey::unCollectionCount, collections = ItemCountKey::collectionObj;
    // Readings: one before each total and one before each list, which is
    // counted whole.
    const struct {
        int ask;
        QStringList keys;
        qsizetype folderCounts;
    } cases[] = {
        {0, {}, 0},
        {2, {documents, trash}, 0},
        {3, {documents, trash, unCollection}, 0},
        {4, {collections, documents, trash, unCollection}, 4}, // the folders counted, not the tags
        {1000,
            {collections, documents, ItemCountKey::indexObj, ItemCountKey::tagObj, trash, unCollection,
                ItemCountKey::unTagCount},
            4},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.ask);
        const ItemCountResult result = countCancelledAt(each.ask);
        EXPECT_EQ(result.keys(), each.keys);
        EXPECT_EQ(result.value(collections).toMap().size(), each.folderCounts);
    }
}

TEST_F(ItemCountTest, EmptyListsAddNoPerRecordCounts)
{
    const auto context = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, engine().coordinator());
    ItemCountResult result;
    context->performAndWait([&] {
        ItemCounting counting(*context, result, [] { return false; });
        // Even with empty lists, the totals of records outside any collection or tag are still
        // written, but no per-record maps are added.
        counting.countCollections({});
        counting.countTags({});
        counting.countIndexFolders({});
    });
    EXPECT_EQ(result.keys(), QStringList({ItemCountKey::unCollectionCount, ItemCountKey::unTagCount}));
}

} // namespace
} // namespace sidebarcounttest
