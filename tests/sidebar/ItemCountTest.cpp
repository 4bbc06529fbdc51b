#include "SideBarCountFixture.h"

namespace sidebarcounttest {
namespace {

class ItemCountTest : public CountLibraryTest {
protected:
    // Runs every count on a private context of the store, with the cancel
    // flag found set from the given statement on.
    ItemCountResult countCancelledAt(int statement)
    {
        const auto context = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, engine().coordinator());
        ItemCountResult result;
        int asked = 0;
        context->performAndWait([&] {
            ItemCounting counting(*context, result, [&] { return asked++ >= statement; });
            counting.countDocuments();
            counting.countTrash();
            counting.countCollections(nodes);
            counting.countTags(tags);
            counting.countIndexFolders(indexPaths);
        });
        return result;
    }
};

TEST_F(ItemCountTest, NoStatementRunsOnceCancelled)
{
    const QStringList inOrder {ItemCountKey::documentsCount, ItemCountKey::trashCount, ItemCountKey::unCollectionCount,
        ItemCountKey::collectionObj, ItemCountKey::unTagCount, ItemCountKey::tagObj, ItemCountKey::indexObj};
    for (int statement = 0; statement <= inOrder.size(); ++statement) {
        SCOPED_TRACE(statement);
        QStringList expected = inOrder.mid(0, statement);
        expected.sort();
        EXPECT_EQ(countCancelledAt(statement).keys(), expected);
    }
}

TEST_F(ItemCountTest, EmptyListsAddNoPerRecordCounts)
{
    const auto context = ManagedObjectContext::create(ConcurrencyType::PrivateQueue, engine().coordinator());
    ItemCountResult result;
    context->performAndWait([&] {
        ItemCounting counting(*context, result, [] { return false; });
        counting.countCollections({});
        counting.countTags({});
        counting.countIndexFolders({});
    });
    EXPECT_EQ(result.keys(), QStringList({ItemCountKey::unCollectionCount, ItemCountKey::unTagCount}));
}

} // namespace
} // namespace sidebarcounttest
