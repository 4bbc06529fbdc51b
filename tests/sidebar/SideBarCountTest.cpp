/*
 * Checks the side bar counters against the store itself. Each count a full counter yields is
 * compared with a raw SQL count over the store file, and each counter kind must yield only its own
 * keys. A cancel must end a long wait at once, only saved changes may be counted, and a closed
 * library must give an empty result. Every test runs its counter through the fixture's countWith.
 */
#include "SideBarCountFixture.h"

#include "platform/foundation/UserDefaults.h"

namespace sidebarcounttest {
namespace {

using namespace std::chrono_literals;

// Counts untrashed documents; further conditions are appended with AND.
const QString notTrashed = QStringLiteral("SELECT count(*) FROM t_DBFileInfo f WHERE f.a_isTrash = 0");
// Left open on purpose: callers close the EXISTS with ')' or with ' AND j.dst = ?)'.
const QString tagged = QStringLiteral("EXISTS (SELECT 1 FROM j_DBFileInfo_tags j WHERE j.src = f.pk");

// Run under ThreadSanitizer as well (the suite name marks it).
class SideBarCountConcurrency : public CountLibraryTest { };

TEST_F(SideBarCountConcurrency, FullCountAgreesWithTheStoreForEveryKey)
{
    const ItemCountResult result = countWith(std::make_shared<RefreshItemCountObject>(everything()));

    // For the fixture the raw counts are 20 untrashed documents and, with 11 and 23 marked for
    // deletion, 2 in the trash.
    EXPECT_EQ(result.value(ItemCountKey::documentsCount).toLongLong(), sqlCount(notTrashed));
    EXPECT_EQ(result.value(ItemCountKey::trashCount).toLongLong(),
        sqlCount(QStringLiteral("SELECT count(*) FROM t_DBFileInfo WHERE a_isTrash = 1 AND a_isNeedDelete = 0")));
    EXPECT_EQ(result.value(ItemCountKey::unCollectionCount).toLongLong(),
        sqlCount(notTrashed + QStringLiteral(" AND f.r_node IS NULL")));
    EXPECT_EQ(result.value(ItemCountKey::unTagCount).toLongLong(),
        sqlCount(notTrashed + QStringLiteral(" AND NOT ") + tagged + u')'));

    const QVariantMap perNode = result.value(ItemCountKey::collectionObj).toMap();
    // Every listed node gets an entry, the empty folder included, with 0.
    ASSERT_EQ(perNode.size(), nodes.size());
    for (const QVariant &node : std::as_const(nodes))
        EXPECT_EQ(perNode.value(uri(node)), sqlCount(notTrashed + QStringLiteral(" AND f.r_node = ?"), pk(node)));

    const QVariantMap perTag = result.value(ItemCountKey::tagObj).toMap();
    ASSERT_EQ(perTag.size(), tags.size());
    for (const QVariant &tag : std::as_const(tags))
        EXPECT_EQ(perTag.value(uri(tag)),
            sqlCount(notTrashed + QStringLiteral(" AND ") + tagged + QStringLiteral(" AND j.dst = ?)"), pk(tag)));

    const QVariantMap perPath = result.value(ItemCountKey::indexObj).toMap();
    ASSERT_EQ(perPath.size(), indexPaths.size());
    // Watched folders are matched by folder ID, not by path, and trashed files are left out: Docs
    // counts 2 because file 5 is trashed.
    for (const QVariant &path : std::as_const(indexPaths))
        EXPECT_EQ(perPath.value(path.toString()),
            sqlCount(QStringLiteral("SELECT count(*) FROM t_DBIndexFolderMetadata m JOIN t_DBFileInfo f ON f.pk = "
                                    "m.r_fileInfo WHERE m.a_folderID = ? AND f.a_isTrash = 0"),
                DataBaseEngine::folderIDForFolder(path.toString())));

    // The fixture is only a test when its counts differ from one another.
    EXPECT_EQ(perPath.value(QStringLiteral("/watched/Empty")), 0);
    // /watched/Doc is a prefix of /watched/Docs, and the fixture gives them 3 and 2.
    EXPECT_NE(perPath.value(QStringLiteral("/watched/Doc")), perPath.value(QStringLiteral("/watched/Docs")));
    EXPECT_EQ(perTag.value(uri(tags.last())), 0);
    EXPECT_EQ(perNode.value(uri(nodes.last())), 0);
}

TEST_F(SideBarCountConcurrency, EachCounterMakesOnlyItsOwnCounts)
{
    // A full counter yields per-object maps only for the kinds its setting lists, plus its four
    // totals. The tag counter yields tag and untagged counts; the trash counter yields only the
    // trash count.
    const struct {
        const char *name;
        std::shared_ptr<SideBarCounter> counter;
        QStringList keys;
    } cases[] = {
        {"full, no watched folders",
            std::make_shared<RefreshItemCountObject>(
                ItemCountSetting {{ItemCountKey::collectionObj, nodes}, {ItemCountKey::tagObj, tags}}),
            {ItemCountKey::collectionObj, ItemCountKey::documentsCount, ItemCountKey::tagObj, ItemCountKey::trashCount,
                ItemCountKey::unCollectionCount, ItemCountKey::unTagCount}},
        {"full, nothing listed", std::make_shared<RefreshItemCountObject>(ItemCountSetting()),
            {ItemCountKey::documentsCount, ItemCountKey::trashCount, ItemCountKey::unCollectionCount,
                ItemCountKey::unTagCount}},
        {"tags", std::make_shared<RefreshTagItemCountObject>(everything()),
            {ItemCountKey::tagObj, ItemCountKey::unTagCount}},
        {"trash", std::make_shared<RefreshTrashItemCountObject>(everything()), {ItemCountKey::trashCount}},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const ItemCountResult result = countWith(each.counter);
        EXPECT_EQ(result.keys(), each.keys);
        // A counter that ran to the end is not marked cancelled.
        EXPECT_FALSE(each.counter->isCancel());
    }
}

TEST_F(SideBarCountConcurrency, CancelDuringTheWaitDeliversAtOnceWithNothingCounted)
{
    auto counter = std::make_shared<RefreshItemCountObject>(everything());
    // A wait no test would sit out: only the cancel can end it.
    counter->setWaitBeforeCounting(24h);
    bool delivered = false;
    counter->refreshWithBlock([&](const ItemCountResult &result, SideBarCounter *done) {
        EXPECT_TRUE(result.isEmpty());
        EXPECT_TRUE(done->isCancel());
        delivered = true;
    });
    // The cancel comes after the start; the callback must then see an empty result and done marked
    // cancelled.
    counter->setIsCancel(true);
    dbtest::pumpUntil([&] { return delivered; });
}

TEST_F(SideBarCountConcurrency, CountSeesOnlyWhatTheMainContextHasSaved)
{
    const qint64 before = countWith(std::make_shared<RefreshTrashItemCountObject>(ItemCountSetting()))
                              .value(ItemCountKey::trashCount)
                              .toLongLong();
    // The file is inserted but not saved, so the next count must not see it.
    recordCast<DBFileInfo>(mainContext().insertNewObjectForEntityForName(QStringLiteral("DBFileInfo")))
        ->setIsTrash(true);
    EXPECT_EQ(countWith(std::make_shared<RefreshTrashItemCountObject>(ItemCountSetting()))
                  .value(ItemCountKey::trashCount)
                  .toLongLong(),
        before);
    // After the save, the same kind of count sees one more trashed document.
    ASSERT_TRUE(mainContext().save());
    EXPECT_EQ(countWith(std::make_shared<RefreshTrashItemCountObject>(ItemCountSetting()))
                  .value(ItemCountKey::trashCount)
                  .toLongLong(),
        before + 1);
}

TEST_F(SideBarCountConcurrency, ClosedLibraryDeliversAnEmptyResult)
{
    dbtest::drain();
    // Pending work is drained before the engine is reset. A counter over the closed library must
    // still deliver, with nothing in its result.
    DataBaseEngine::resetForTesting();
    EXPECT_TRUE(countWith(std::make_shared<RefreshItemCountObject>(everything())).isEmpty());
}

} // namespace
} // namespace sidebarcounttest
