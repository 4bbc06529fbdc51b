/*
 * Loads the side bar from stored library records through the fixture and checks the outline that
 * results: the fixed sections alone for an empty library, then the favourites, index-folder and
 * source sections that stored records add. Each test stores its records first and then calls
 * load() once. It then reads the outline, the model's nodes and the folder paths the side bar
 * listens to. outline().mid(12) skips the first twelve outline lines, so only the sections after
 * them are compared.
 */
#include "SideBarFixture.h"

namespace {

using namespace sbtest;

class SideBarLoadTest : public SideBarFixture { };

TEST_F(SideBarLoadTest, EmptyLibraryShowsTheFixedSectionsExpanded)
{
    load();
    EXPECT_EQ(outline(), fixedSections());
    QStringList expandedTitles;
    // Each recorded call's first argument is the index of the row that was expanded, and it is
    // read back as that row's title.
    for (const QList<QVariant> &call : std::as_const(*expanded))
        expandedTitles.append(call.first().toModelIndex().data().toString());
    // Only these two sections come out expanded, and in this order.
    EXPECT_EQ(expandedTitles, QStringList({"LIBRARY", "FOCUS"}));
    EXPECT_TRUE(sideBar->listenedFolderPaths().isEmpty());
}

// A folder missing at start is listened to, unsynced, for its return.
TEST_F(SideBarLoadTest, MissingOrUnreadableFolderIsListedWithTheWarningAndWatchedForItsReturn)
{
    const QString gone = testsupport::homePath() + QStringLiteral("/Gone");
    storedFolder(gone, QStringLiteral("Gone"), QStringLiteral("Folder"));
    storedFolder(watched_, QStringLiteral("Watched"), QStringLiteral("Folder"));
    load();
    // The trailing "!" marks the row shown with the warning; Watched exists and has none.
    EXPECT_EQ(outline().mid(12), QStringList({"INDEX FOLDER", "  Gone!", "  Watched"}));
    // Both folders are listened to in the order they were stored, the missing one included.
    EXPECT_EQ(sideBar->listenedFolderPaths(), QStringList({gone, watched_}));
    // The missing folder gets no syncer while it is absent.
    EXPECT_FALSE(QWIndexFolderManager::IndexFolderManager().hasSyncer(gone));
}

TEST_F(SideBarLoadTest, FavouritesInOrderWithoutDeletedTrashedOrForeignRecords)
{
    auto tag = storedTag(QStringLiteral("Urgent"));
    auto folder = storedNode(QStringLiteral("Projects"), DBNode::Folder);
    auto smart = storedNode(QStringLiteral("Recent PDFs"), DBNode::SmartFolder);
    auto trashed = storedNode(QStringLiteral("Old"), DBNode::Folder);
    auto deleted = storedTag(QStringLiteral("Gone"));
    // The favourites are stored out of order; the third argument is the key the expected outline
    // sorts them by: tag 1, folder 2, smart folder 3.
    storeFavorite(smart, DBFavorite::NodeData, 3);
    storeFavorite(tag, DBFavorite::TagData, 1);
    storeFavorite(folder, DBFavorite::NodeData, 2);
    storeFavorite(trashed, DBFavorite::NodeData, 0);
    storeFavorite(deleted, DBFavorite::TagData, 0);
    // A tag named as a node, a record of another library and no URI at all.
    storeFavorite(tag, DBFavorite::NodeData, 0);
    storeFavoriteURI(QStringLiteral("x-coredata://ANOTHER-LIBRARY/DBTag/p1"), DBFavorite::TagData, 0);
    storeFavoriteURI(QStringLiteral("not a uri"), DBFavorite::TagData, 0);
    // The trash flag and the deletion are saved after the favourites already point at these
    // records, so load has to filter them out itself.
    QWCoreDataAction::saveDataWithBlock([&](ManagedObjectContext &context) {
        trashed->setIsTrash(true);
        context.deleteObject(deleted.get());
    });
    load();
    // Only three of the eight stored favourites survive, in key order 1, 2, 3.
    EXPECT_EQ(outline().mid(12), QStringList({"FAVORITES", "  Urgent", "  Projects", "  Recent PDFs"}));
    const QWNode *favorites = sideBar->favoritesNode();
    ASSERT_EQ(favorites->childCount(), 3);
    EXPECT_EQ(favorites->childAt(0)->nodeType(), QWNodeTypeTag);
    EXPECT_EQ(favorites->childAt(1)->nodeType(), QWNodeTypeFolder);
    EXPECT_EQ(favorites->childAt(2)->nodeType(), QWNodeTypeSmartFolder);
}

TEST_F(SideBarLoadTest, LoneICloudSourceShowsSourceWithTheICloudNodeAndSyncsNothing)
{
    // A lone iCloud folder gets a source section with an iCloud row between the header and the
    // folder.
    storedFolder(watched_, QStringLiteral("Notes"), QStringLiteral("iCloud"));
    load();
    EXPECT_EQ(outline().mid(12), QStringList({"SOURCE", "  iCloud", "    Notes"}));
    // The iCloud node names its parent like every other node.
    EXPECT_EQ(sideBar->iCloudNode()->parent(), sideBar->sourceFolderNode());
    // The iCloud node's model index has a valid parent, so it is not a top-level row.
    EXPECT_TRUE(sideBar->model()->indexForNode(sideBar->iCloudNode()).parent().isValid());
    // The iCloud folder adds no listened path.
    EXPECT_TRUE(sideBar->listenedFolderPaths().isEmpty());
}

TEST_F(SideBarLoadTest, SectionsKeepTheirOrder)
{
    storedFolder(watched_, QStringLiteral("Watched"), QStringLiteral("Folder"));
    // Mail shows with the warning mark, as Gone did.
    storedFolder(testsupport::homePath() + QStringLiteral("/Mail"), QStringLiteral("Mail"), QStringLiteral("Mail"));
    storeFavorite(storedTag(QStringLiteral("Urgent")), DBFavorite::TagData, 1);
    load();
    // Favourites come first, then index folders, then source, although the records were stored as
    // folder, mail, favourite.
    EXPECT_EQ(
        outline().mid(12), QStringList({"FAVORITES", "  Urgent", "INDEX FOLDER", "  Watched", "SOURCE", "  Mail!"}));
}

} // namespace
