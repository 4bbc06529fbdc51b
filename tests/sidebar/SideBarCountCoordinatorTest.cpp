/*
 * Tests how the count coordinator turns refresh notices into badge numbers on the rows of both
 * side bars. SideBars plays the main window: it hands over its fixed nodes and records every
 * favourite refresh, trash button state and reload it is asked for. The fixture builds rows over
 * the CountLibraryTest records and stamps each row with 999. It then sends a notice and pumps the
 * queue until no counter runs, and compares badges with a fresh full count. Later tests drive
 * ItemCountApplier directly with ordering numbers, and the concurrency suite covers bursts of
 * notices and early teardown.
 */
#include "SideBarCountFixture.h"

#include "platform/foundation/UserDefaults.h"
#include "sidebar/QWNode.h"
#include "sidebar/SideBarCountCoordinator.h"
#include "sidebar/SideBarSettings.h"

namespace sidebarcounttest {
namespace {

// The fixture holds 24 documents, so neither a count nor a sum of three tag counts can reach 999.
// A badge still at 999 was never written.
constexpr qint64 untouched = 999;

// Both side bars as the main window shows them over the fixture's records,
// and what the counts asked of the window.
class SideBars : public SideBarCountDelegate {
public:
    // Returns the fixed nodes in this order. The tag group and the per-tag rows are not among
    // them; they exist only inside the tags root's subtree.
    SideBarCountNodes sideBarCountNodes() override
    {
        return {documents.get(), trash.get(), indexFolders.get(), sources.get(), iCloud.get(), collections.get(),
            tags.get(), uncollection.get(), untag.get()};
    }
    // These overrides only record what they are asked, so tests can count favourite refreshes,
    // trash button states and reloads.
    void refreshFavoriteByNode(QWNode *node) override { favorites.push_back(node); }
    void setBEmptyTrash(bool enabled) override { emptyTrash.push_back(enabled); }
    void reloadLibrarySideBar() override { ++libraryReloads; }
    void reloadSecondSideBar() override { ++secondReloads; }

    // Every node of both side bars.
    std::vector<QWNode *> all() const
    {
        std::vector<QWNode *> nodes;
        std::function<void(QWNode *)> add = [&](QWNode *node) {
            nodes.push_back(node);
            for (const QWNodePtr &child : node->children())
                add(child.get());
        };
        // Six roots are walked. iCloud, uncollection and untag are reached as children of sources,
        // collections and tags once build has added them, so each node is visited once.
        for (const QWNodePtr &root : {documents, trash, indexFolders, sources, collections, tags})
            add(root.get());
        return nodes;
    }

    QWNodePtr documents = QWNode::create(QStringLiteral("Documents"), QWNodeTypeDocuments);
    QWNodePtr trash = QWNode::create(QStringLiteral("Trash"), QWNodeTypeTrash);
    QWNodePtr indexFolders = QWNode::create(QStringLiteral("INDEX FOLDER"), QWNodeTypeRoot);
    QWNodePtr sources = QWNode::create(QStringLiteral("SOURCE"), QWNodeTypeRoot);
    QWNodePtr iCloud = QWNode::create(QStringLiteral("iCloud"), QWNodeTypeICloud);
    QWNodePtr collections = QWNode::create(QStringLiteral("COLLECTIONS"), QWNodeTypeRoot);
    QWNodePtr tags = QWNode::create(QStringLiteral("TAGS"), QWNodeTypeRoot);
    QWNodePtr uncollection = QWNode::create(QStringLiteral("Uncategorized"), QWNodeTypeFolder);
    QWNodePtr untag = QWNode::create(QStringLiteral("Untagged"), QWNodeTypeTag);
    // Set by build to the tag group row, which is not a fixed node but is checked to stay at 999.
    QWNodePtr group;
    std::vector<QWNode *> tagNodes; // in the order of the fixture's tags

    std::vector<QWNode *> favorites;
    std::vector<bool> emptyTrash;
    int libraryReloads = 0;
    int secondReloads = 0;
};

class SideBarCountCoordinatorTest : public CountLibraryTest {
protected:
    void SetUp() override
    {
        CountLibraryTest::SetUp();
        // If the library did not open, there is nothing to build.
        if (HasFatalFailure())
            return;
        // Badges are turned on in each SetUp because the hidden-badge test turns them off, and
        // with them off a notice starts no counter.
        SideBarSettings::setShowSideBarItemCount(true);
        build();
        // Every row is stamped after build, so rows no count reaches still show 999.
        for (QWNode *node : bars.all())
            node->setRightNumber(untouched);
    }

    template<typename Record> std::shared_ptr<Record> record(const QVariant &objectID)
    {
        return recordCast<Record>(mainContext().objectWithID(objectID.value<ObjectID>()));
    }

    // Inserts an index folder record with that path into the main context and makes a row carrying
    // it; build saves them together.
    QWNodePtr watchedFolder(const QString &path)
    {
        auto folder
            = recordCast<DBIndexFolder>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBIndexFolder")));
        folder->setPath(path);
        auto node = QWNode::create(path, QWNodeTypeIndexFolder);
        node->setData(ManagedObjectPtr(folder));
        return node;
    }

    // Also appends the row to tagNodes, so making rows for tags[0] to tags[3] in turn keeps
    // tagNodes in the fixture's tag order.
    QWNodePtr tagNode(const QVariant &objectID)
    {
        auto node = QWNode::create(QString(), QWNodeTypeTag);
        node->setData(ManagedObjectPtr(record<DBTag>(objectID)));
        bars.tagNodes.push_back(node.get());
        return node;
    }

    void build()
    {
        auto doc = watchedFolder(QStringLiteral("/watched/Doc"));
        // The sub folder row carries its path as a string, not a record, and the full-count test
        // looks its count up by that string.
        doc->addChild(QWNode::createWithSubIndexFolder(QStringLiteral("/watched/Doc/Sub")));
        bars.indexFolders->addChild(doc);
        bars.iCloud->setData(QStringLiteral("A.A.A"));
        bars.sources->addChild(bars.iCloud);
        bars.iCloud->addChild(watchedFolder(QStringLiteral("/watched/Docs")));
        bars.sources->addChild(watchedFolder(QStringLiteral("/watched/Empty")));

        // One collection row is made per fixture node, in the fixture's order, followed by the
        // uncollection row.
        for (const QVariant &node : std::as_const(nodes))
            bars.collections->addChild(QWNode::createWithDBNode(record<DBNode>(node)));
        bars.collections->addChild(bars.uncollection);

        bars.tags->addChild(tagNode(tags[0]));
        bars.tags->addChild(tagNode(tags[1]));
        // tags[2] sits under the group, so it is not a direct child of the tags root and is left
        // out of directTagSum.
        bars.group = QWNode::create(QStringLiteral("Group"), QWNodeTypeTagGroup);
        bars.group->addChild(tagNode(tags[2]));
        bars.tags->addChild(bars.group);
        bars.tags->addChild(tagNode(tags[3]));
        bars.tags->addChild(bars.untag);
        // Saved so the counters, which count only saved data, see the new index folders.
        ASSERT_TRUE(mainContext().save());
    }

    void countAfter(const QVariant &notificationObject)
    {
        coordinator.onRefreshItemCountNotification(notificationObject);
        // The notice alone only starts counters; the queue must run before their results reach the
        // rows.
        dbtest::pumpUntil([&] { return coordinator.runningCounters() == 0; });
    }

    // What the counters make of the fixture, checked against the store by
    // the counters' own tests.
    ItemCountResult expected() { return countWith(std::make_shared<RefreshItemCountObject>(everything())); }

    // Gives the tags root's expected badge: tags 0, 1 and 3, its direct tag children. It leaves
    // out the grouped tags[2] and the untagged count.
    qint64 directTagSum(const ItemCountResult &result)
    {
        const QVariantMap perTag = result.value(ItemCountKey::tagObj).toMap();
        return perTag.value(uri(tags[0])).toLongLong() + perTag.value(uri(tags[1])).toLongLong()
            + perTag.value(uri(tags[3])).toLongLong();
    }

    void expectTagBadges(const ItemCountResult &result)
    {
        const QVariantMap perTag = result.value(ItemCountKey::tagObj).toMap();
        // tagNodes[i] was made for tags[i], so the index pairs each row with its count.
        for (size_t i = 0; i < bars.tagNodes.size(); ++i)
            EXPECT_EQ(bars.tagNodes[i]->rightNumber(), perTag.value(uri(tags[int(i)])).toLongLong()) << i;
        EXPECT_EQ(bars.tags->rightNumber(), directTagSum(result));
        // A tag count never writes the group row's own badge.
        EXPECT_EQ(bars.group->rightNumber(), untouched);
    }

    SideBars bars;
    // Declared after bars, so it is built after, and destroyed before, the delegate it holds.
    SideBarCountCoordinator coordinator {bars};
};

TEST_F(SideBarCountCoordinatorTest, FullCountFillsEveryShownBadge)
{
    countAfter(QStringLiteral("All"));
    const ItemCountResult result = expected();

    EXPECT_EQ(bars.documents->rightNumber(), result.value(ItemCountKey::documentsCount).toLongLong());
    EXPECT_EQ(bars.trash->rightNumber(), result.value(ItemCountKey::trashCount).toLongLong());
    EXPECT_EQ(bars.uncollection->rightNumber(), result.value(ItemCountKey::unCollectionCount).toLongLong());
    EXPECT_EQ(bars.untag->rightNumber(), result.value(ItemCountKey::unTagCount).toLongLong());
    // The fixture has 2 documents in the trash that are not marked for deletion (files 5 and 17),
    // and a full count makes one setBEmptyTrash(true) call.
    EXPECT_EQ(bars.emptyTrash, std::vector<bool> {true});

    const QVariantMap perNode = result.value(ItemCountKey::collectionObj).toMap();
    for (const QWNodePtr &node : bars.collections->children()) {
        if (node->dbNode()) {
            // Rows without a DBNode, such as uncollection, are skipped; the others are keyed by
            // the URI of their object ID.
            EXPECT_EQ(node->rightNumber(), perNode.value(uri(QVariant::fromValue(node->dbNode()->objectID()))));
        }
    }
    expectTagBadges(result);

    const QVariantMap perPath = result.value(ItemCountKey::indexObj).toMap();
    for (QWNode *node : bars.all()) {
        if (node->nodeType() == QWNodeTypeIndexFolder || node->nodeType() == QWNodeTypeSubIndexFolder) {
            // Watched folder rows are keyed by their record's path, and the sub folder row by its
            // data string.
            EXPECT_EQ(node->rightNumber(),
                perPath.value(node->record() ? node->dataRecord<DBIndexFolder>()->path() : node->dataString()))
                << node->title().toStdString();
        }
    }
    EXPECT_EQ(bars.iCloud->rightNumber(), 0) << "the iCloud node has no documents of its own";

    // Favourites follow each folder, collection and tag.
    EXPECT_EQ(bars.favorites.size(), nodes.size() + tags.size());
    // Four nodes and four tags give eight favourite refreshes, and one full count reloads each
    // side bar once.
    EXPECT_EQ(bars.libraryReloads, 1);
    EXPECT_EQ(bars.secondReloads, 1);
}

TEST_F(SideBarCountCoordinatorTest, RecountsDoNotPileUpOnTheTagsParent)
{
    const ItemCountResult result = expected();
    // After two full and two tag counts in a row, the tags root must show the direct sum each
    // time, not that sum added onto its earlier value.
    for (const char *object : {"All", "All", "Tag", "Tag"}) {
        SCOPED_TRACE(object);
        countAfter(QString::fromLatin1(object));
        expectTagBadges(result);
    }
}

TEST_F(SideBarCountCoordinatorTest, TagCountLeavesEveryOtherBadge)
{
    countAfter(QStringLiteral("Tag"));
    const ItemCountResult result = expected();
    expectTagBadges(result);
    for (QWNode *node : bars.all()) {
        // Every non-tag row and the untagged row keep 999, even though the tag counter also yields
        // an untagged count. Only the tags root takes the new sum.
        if (node->nodeType() != QWNodeTypeTag || node == bars.untag.get()) {
            EXPECT_EQ(node->rightNumber(), node == bars.tags.get() ? directTagSum(result) : untouched)
                << node->title().toStdString();
        }
    }
    // A tag count refreshes no favourites and reloads only the second side bar.
    EXPECT_TRUE(bars.favorites.empty());
    EXPECT_EQ(bars.libraryReloads, 0);
    EXPECT_EQ(bars.secondReloads, 1);
}

TEST_F(SideBarCountCoordinatorTest, HiddenBadgesStillFollowTheTrash)
{
    SideBarSettings::setShowSideBarItemCount(false);
    // With badges hidden, a tag notice leaves no counter running right after the call.
    coordinator.onRefreshItemCountNotification(QStringLiteral("Tag"));
    EXPECT_EQ(coordinator.runningCounters(), 0u);

    // An invalid notice with badges hidden still makes one setBEmptyTrash(true) call, while no
    // badge changes and neither side bar reloads.
    countAfter(QVariant());
    EXPECT_EQ(bars.emptyTrash, std::vector<bool> {true});
    for (QWNode *node : bars.all())
        EXPECT_EQ(node->rightNumber(), untouched) << node->title().toStdString();
    EXPECT_EQ(bars.libraryReloads + bars.secondReloads, 0);
}

TEST_F(SideBarCountCoordinatorTest, OlderTagCountsNeverReplaceNewerOnes)
{
    // The second argument of each apply call orders the counts, and a lower one must not overwrite
    // tag badges set by a higher one.
    ItemCountApplier applier(bars);
    // A count of every tag shown: the first has `count` documents, the others none.
    const auto tagResult = [&](qint64 count) {
        QVariantMap counts;
        for (qsizetype index = 0; index < tags.size(); ++index)
            counts.insert(uri(tags[index]), index == 0 ? count : 0);
        return ItemCountResult {{ItemCountKey::tagObj, counts}, {ItemCountKey::documentsCount, count}};
    };
    // A full count started before a tag count arrives after it.
    applier.applyTagCounts(tagResult(5), 2);
    applier.applyFullCounts(tagResult(1), 1);
    // Tag count 2 set tag 0 to 5 and the older full count 1 left it there, though the full count
    // still set documents to 1.
    EXPECT_EQ(bars.tagNodes[0]->rightNumber(), 5);
    EXPECT_EQ(bars.documents->rightNumber(), 1) << "the rest of the full count still applies";
    // A tag count started before a full count arrives after it.
    applier.applyFullCounts(tagResult(7), 4);
    applier.applyTagCounts(tagResult(3), 3);
    // Full count 4 set tag 0 to 7 and the older tag count 3 was dropped, so the tags root is 7 + 0
    // + 0.
    EXPECT_EQ(bars.tagNodes[0]->rightNumber(), 7);
    EXPECT_EQ(bars.tags->rightNumber(), 7);
}

// A tag row made after a count began (a new tag) is not in its result: its
// badge stays, and the parent's sum takes it in.
TEST_F(SideBarCountCoordinatorTest, ACountLeavesTheRowsItWasNotAskedAbout)
{
    ItemCountApplier applier(bars);
    QVariantMap counts;
    for (qsizetype index = 1; index < tags.size(); ++index)
        counts.insert(uri(tags[index]), 2);
    applier.applyTagCounts({{ItemCountKey::tagObj, counts}}, 1);
    EXPECT_EQ(bars.tagNodes[0]->rightNumber(), untouched);
    EXPECT_EQ(bars.tagNodes[1]->rightNumber(), 2);
    // Tag 0 is missing from the counts and tag 2 is grouped, so the root is 999 + 2 (tags[1]) + 2
    // (tags[3]) = 1003.
    EXPECT_EQ(bars.tags->rightNumber(), untouched + 2 + 2);
}

// Run under ThreadSanitizer as well (the suite name marks it).
class SideBarCountCoordinatorConcurrency : public SideBarCountCoordinatorTest { };

TEST_F(SideBarCountCoordinatorConcurrency, BurstOfNoticesGivesOneCountOfEachKind)
{
    // Ten full and ten tag notices, all sent before any counter finishes, must still give one
    // library reload and two second side bar reloads, one count of each kind.
    for (int i = 0; i < 10; ++i)
        coordinator.onRefreshItemCountNotification(QStringLiteral("All"));
    for (int i = 0; i < 10; ++i)
        coordinator.onRefreshItemCountNotification(QStringLiteral("Tag"));
    dbtest::pumpUntil([&] { return coordinator.runningCounters() == 0; });

    EXPECT_EQ(bars.libraryReloads, 1);
    EXPECT_EQ(bars.secondReloads, 2);
    const ItemCountResult result = expected();
    EXPECT_EQ(bars.documents->rightNumber(), result.value(ItemCountKey::documentsCount).toLongLong());
    expectTagBadges(result);
}

TEST_F(SideBarCountCoordinatorConcurrency, ClosingTheWindowDropsRunningCounts)
{
    {
        // This coordinator is destroyed while its full count is still running.
        SideBarCountCoordinator closing(bars);
        closing.onRefreshItemCountNotification(QStringLiteral("All"));
    }
    // The cancelled counter still delivers; with its coordinator gone it
    // touches nothing.
    countAfter(QStringLiteral("Tag"));
    // Any late delivery is let run before checking. No library reload and documents still at 999
    // show it changed nothing; secondReloads is not checked because the fixture's own tag count
    // reloads it.
    dbtest::drain();
    EXPECT_EQ(bars.libraryReloads, 0);
    EXPECT_EQ(bars.documents->rightNumber(), untouched);
}

} // namespace
} // namespace sidebarcounttest
