/*
 * Tests how a managed object context fetches, counts, sorts, batch-edits and reads rows ahead over
 * a SQLite store, and how it lays unsaved changes over stored rows. The fixture inserts five Doc
 * records through its own context and saves them. Each test then changes that context, a second
 * context or the database file directly, and compares the resulting titles with an expected list.
 * Many tests check twice: first in the fixture's context with changes still pending, then in a
 * fresh context on the same store after a save, so both the in-memory path and the stored path are
 * covered. Read-ahead tests call readRowsAhead before some change and pass the returned handle to
 * executeFetchRequest afterwards.
 */
#include "StoreFixture.h"

#include <QFile>

#include <functional>
#include <map>
#include <thread>

namespace storetest {
namespace {

// Five stored documents d1..d5 (d2 and d4 in the trash), titles in mixed case.
class Fetching : public StoreTest {
protected:
    // Builds the five documents. i % 2 == 1 puts D2 and D4 (indices 1 and 3) in the trash. Sizes
    // fall as 10 * (5 - i), so d1 is 50, D2 40, d3 30, D4 20 and d5 10.
    void SetUp() override
    {
        // The base set-up runs before the inserts, which go through the fixture's context.
        StoreTest::SetUp();
        const QStringList names {QStringLiteral("d1"), QStringLiteral("D2"), QStringLiteral("d3"), QStringLiteral("D4"),
            QStringLiteral("d5")};
        for (int i = 0; i < names.size(); ++i) {
            // Each object is kept so that docs[i] is the record titled names[i].
            docs.push_back(insert(QStringLiteral("Doc"),
                {{QStringLiteral("title"), names[i]}, {QStringLiteral("isTrash"), i % 2 == 1},
                    {QStringLiteral("size"), 10 * (5 - i)}}));
        }
        // Saving turns the five records into stored rows, so tests can tell stored records from
        // pending ones.
        ASSERT_TRUE(context->save());
    }

    // Titles of the non-trashed documents, fetched through the fixture's context so its unsaved
    // changes count.
    QStringList live() { return titles(fetch(request(QStringLiteral("Doc"), where(QStringLiteral("isTrash == NO"))))); }
    qint64 liveCount()
    {
        // Uses the same predicate as live(), so the count should match the length of that list.
        return context->countForFetchRequest(request(QStringLiteral("Doc"), where(QStringLiteral("isTrash == NO"))));
    }

    // Objects in insertion order, which is also the store order that unsorted fetches give.
    std::vector<ManagedObjectPtr> docs;
};

TEST_F(Fetching, SeesUnsavedInsertsChangesAndDeletions)
{
    // Before any change only the even indices are live, since D2 and D4 start in the trash.
    EXPECT_EQ(live(), (QStringList {QStringLiteral("d1"), QStringLiteral("d3"), QStringLiteral("d5")}));
    // isTrash is left unset here, yet the expectation below lists "new" as live, so an unset flag
    // matches "isTrash == NO".
    insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("new")}});
    docs[1]->setValueForKey(false, QStringLiteral("isTrash")); // D2 comes back
    docs[2]->setValueForKey(true, QStringLiteral("isTrash")); // d3 goes
    context->deleteObject(docs[4].get()); // d5 goes
    // Stored rows come first in store order, with D2 back in its own place. The pending insert
    // comes last.
    EXPECT_EQ(live(), (QStringList {QStringLiteral("d1"), QStringLiteral("D2"), QStringLiteral("new")}));
    EXPECT_EQ(liveCount(), 3);
    // Unfiltered count: five stored, plus one insert, minus the deleted d5, gives 5.
    EXPECT_EQ(context->countForFetchRequest(request(QStringLiteral("Doc"))), 5);
    ASSERT_TRUE(context->save());
    // A context created after the save has nothing pending, so its fetch shows what the save
    // wrote.
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_EQ(
        titles(
            fresh->executeFetchRequest(request(QStringLiteral("Doc"), where(QStringLiteral("isTrash == NO")))).objects),
        (QStringList {QStringLiteral("d1"), QStringLiteral("D2"), QStringLiteral("new")}));
}

TEST_F(Fetching, SortsLimitsAndOffsetsOverStoredAndPendingRecords)
{
    // Sizes are now d1 5, D2 40, d3 30, D4 20, d5 10 and the pending c 25. The descending order
    // below follows from these.
    insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("c")}, {QStringLiteral("size"), 25}});
    docs[0]->setValueForKey(5, QStringLiteral("size"));
    FetchRequest bySize = request(QStringLiteral("Doc"));
    // false asks for descending order.
    bySize.sortDescriptors = {SortDescriptor::sortDescriptorWithKey(QStringLiteral("size"), false)};
    EXPECT_EQ(titles(fetch(bySize)),
        (QStringList {QStringLiteral("D2"), QStringLiteral("d3"), QStringLiteral("c"), QStringLiteral("D4"),
            QStringLiteral("d5"), QStringLiteral("d1")}));
    // Offset 1 skips D2 and limit 3 keeps the next three: d3, c, D4.
    bySize.fetchOffset = 1;
    bySize.fetchLimit = 3;
    EXPECT_EQ(titles(fetch(bySize)), (QStringList {QStringLiteral("d3"), QStringLiteral("c"), QStringLiteral("D4")}));
    // The count applies offset and limit too, so it is 3, not 6.
    EXPECT_EQ(context->countForFetchRequest(bySize), 3);

    FetchRequest byTitle = request(QStringLiteral("Doc"));
    byTitle.sortDescriptors = {SortDescriptor::sortDescriptorWithKey(QStringLiteral("title"), true, true)};
    EXPECT_EQ(titles(fetch(byTitle)),
        (QStringList {QStringLiteral("c"), QStringLiteral("d1"), QStringLiteral("D2"), QStringLiteral("d3"),
            QStringLiteral("D4"), QStringLiteral("d5")}));
    ASSERT_TRUE(context->save());
    // The same orders straight from the store.
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // Offset and limit are reset, so the store answers with the two largest sizes.
    bySize.fetchOffset = 0;
    bySize.fetchLimit = 2;
    EXPECT_EQ(
        titles(fresh->executeFetchRequest(bySize).objects), (QStringList {QStringLiteral("D2"), QStringLiteral("d3")}));
    EXPECT_EQ(titles(fresh->executeFetchRequest(byTitle).objects).first(), QStringLiteral("c"));
    byTitle.sortDescriptors[0].caseInsensitive = false;
    // In case-sensitive order capital D comes before lowercase c, so D2 now leads.
    EXPECT_EQ(titles(fresh->executeFetchRequest(byTitle).objects).first(), QStringLiteral("D2"));
}

TEST_F(Fetching, SortsByKeyPathsAcrossToOneHops)
{
    // The fifth entry is a null string, so d5's metadata gets no comment at all.
    const QStringList comments {QStringLiteral("e"), QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("b"), {}};
    for (size_t i = 0; i < docs.size(); ++i) {
        ManagedObjectPtr meta = insert(QStringLiteral("Meta"));
        // Sets the comment only when the entry is non-null; d5's metadata is left unset.
        if (!comments[qsizetype(i)].isNull())
            meta->setValueForKey(comments[qsizetype(i)], QStringLiteral("comment"));
        docs[i]->setObjectForKey(meta.get(), QStringLiteral("metadata"));
    }
    FetchRequest byComment = request(QStringLiteral("Doc"));
    // Sorts through the to-one metadata hop. The unset comment sorts first, then a (D2), b (D4), d
    // (d3) and e (d1).
    byComment.sortDescriptors = {SortDescriptor::sortDescriptorWithKey(QStringLiteral("metadata.comment"))};
    const QStringList expected {
        QStringLiteral("d5"), QStringLiteral("D2"), QStringLiteral("D4"), QStringLiteral("d3"), QStringLiteral("d1")};
    EXPECT_EQ(titles(fetch(byComment)), expected);
    // The same order is expected from the store alone after saving.
    ASSERT_TRUE(context->save());
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_EQ(titles(fresh->executeFetchRequest(byComment).objects), expected);
}

// Metadata records of the fetched documents that `reader` holds with their values.
std::vector<QString> loadedComments(ManagedObjectContext &reader)
{
    // Only Meta objects that are not faults count, so this lists targets whose values the context
    // actually loaded. It sorts so tests can compare regardless of registration order. An unset
    // comment yields an empty string.
    std::vector<QString> comments;
    for (const ManagedObjectPtr &object : reader.registeredObjects())
        if (object->entity()->name == QStringLiteral("Meta") && !object->isFault())
            comments.push_back(object->valueForKey(QStringLiteral("comment")).toString());
    std::sort(comments.begin(), comments.end());
    return comments;
}

TEST_F(Fetching, ToOneTargetsAreReadTogetherAndMatchTheirObjects)
{
    for (size_t i = 0; i < docs.size(); ++i) {
        // d5 gets no metadata, so its target is null. The other comments are c0 to c3 by index.
        if (i == 4)
            continue; // a document without metadata
        ManagedObjectPtr meta = insert(QStringLiteral("Meta"));
        meta->setValueForKey(QStringLiteral("c%1").arg(i), QStringLiteral("comment"));
        docs[i]->setObjectForKey(meta.get(), QStringLiteral("metadata"));
    }
    ASSERT_TRUE(context->save());
    FetchRequest live = request(QStringLiteral("Doc"), where(QStringLiteral("isTrash == NO")));

    auto plain = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // A plain fetch yields the three live documents: d1, d3 and d5.
    EXPECT_EQ(plain->executeFetchRequest(live).objects.size(), 3u);
    // Fetching documents alone loads no Meta values.
    EXPECT_TRUE(loadedComments(*plain).empty());

    // Each document's target by its title; "-" where it has none.
    const auto fetchTargets = [&](ManagedObjectContext &reader, const QString &relation, bool faultFirst) {
        // Raw pointers are taken from the fetch result. They are used only inside this call, while
        // the result holds the objects.
        std::vector<ManagedObject *> objects;
        for (const ManagedObjectPtr &object : reader.executeFetchRequest(live).objects)
            objects.push_back(object.get());
        // Turning the first document into a fault checks that toOneTargets also works on objects
        // whose own keys are not yet read.
        if (faultFirst)
            reader.refreshObject(objects.front(), false);
        // targets is aligned with objects by index and holds null where a document has no target.
        const std::vector<ManagedObject *> targets = reader.toOneTargets(objects, relation);
        std::map<QString, QString> commentOf;
        for (size_t i = 0; i < objects.size(); ++i)
            commentOf[objects[i]->valueForKey(QStringLiteral("title")).toString()]
                = targets[i] ? targets[i]->valueForKey(QStringLiteral("comment")).toString() : QStringLiteral("-");
        return commentOf;
    };
    using Comments = std::map<QString, QString>;
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_EQ(fetchTargets(*fresh, QStringLiteral("metadata"), false),
        (Comments {{QStringLiteral("d1"), QStringLiteral("c0")}, {QStringLiteral("d3"), QStringLiteral("c2")},
            {QStringLiteral("d5"), QStringLiteral("-")}}));
    // toOneTargets loaded the targets' values, not just their identities: c0 and c2 are now held,
    // not faults.
    EXPECT_EQ(loadedComments(*fresh), (std::vector<QString> {QStringLiteral("c0"), QStringLiteral("c2")}));
    // A name that is no to-one relationship points nowhere; a fault reads its
    // own keys first.
    EXPECT_EQ(fetchTargets(*fresh, QStringLiteral("title"), false),
        (Comments {{QStringLiteral("d1"), QStringLiteral("-")}, {QStringLiteral("d3"), QStringLiteral("-")},
            {QStringLiteral("d5"), QStringLiteral("-")}}));
    // A separate context, so the first document is not already held with its values when it is
    // turned into a fault.
    auto faulting = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_EQ(fetchTargets(*faulting, QStringLiteral("metadata"), true),
        (Comments {{QStringLiteral("d1"), QStringLiteral("c0")}, {QStringLiteral("d3"), QStringLiteral("c2")},
            {QStringLiteral("d5"), QStringLiteral("-")}}));

    // A child reads through its parent, which answers with its unsaved
    // changes and reads the rest from the store.
    docs[0]
        ->objectForKey(QStringLiteral("metadata"))
        ->setValueForKey(QStringLiteral("changed"), QStringLiteral("comment"));
    // The child is created after the parent changed d1's comment without saving.
    auto child = ManagedObjectContext::createChild(context);
    // A child context is used inside performAndWait.
    child->performAndWait([&] {
        EXPECT_EQ(fetchTargets(*child, QStringLiteral("metadata"), false),
            (Comments {{QStringLiteral("d1"), QStringLiteral("changed")}, {QStringLiteral("d3"), QStringLiteral("c2")},
                {QStringLiteral("d5"), QStringLiteral("-")}}));
        // Besides c2 from the store, the child holds the parent's unsaved "changed", not c0.
        EXPECT_EQ(loadedComments(*child), (std::vector<QString> {QStringLiteral("c2"), QStringLiteral("changed")}));
    });
}

// A refetch may keep the values a context read when nothing was written
// since; whatever another context saves or changes in a batch shows.
TEST_F(Fetching, RefetchSeesWhatOtherContextsWroteMeanwhile)
{
    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    const FetchRequest all = request(QStringLiteral("Doc"));
    // Every call fetches anew through the reader with the same unsorted request.
    const auto titlesRead = [&] { return titles(reader->executeFetchRequest(all).objects); };
    const QStringList stored = titlesRead();
    // With nothing written in between, a second fetch gives the same titles.
    EXPECT_EQ(titlesRead(), stored);

    auto writer = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    const ManagedObjectPtr first = writer->executeFetchRequest(all).objects.front();
    first->setValueForKey(QStringLiteral("renamed"), QStringLiteral("title"));
    ASSERT_TRUE(writer->save());
    QStringList renamed = stored;
    // Index 0 works because the writer and the reader both fetch without sort and so see the same
    // first record.
    renamed[0] = QStringLiteral("renamed");
    EXPECT_EQ(titlesRead(), renamed);

    // The batch update skips the writer's objects and changes the rows directly, yet the reader's
    // refetch still shows it.
    writer->executeBatchUpdate(all, {{QStringLiteral("title"), QStringLiteral("batch")}});
    // Builds a list of stored.size() copies of "batch".
    EXPECT_EQ(titlesRead(), QStringList(stored.size(), QStringLiteral("batch")));

    // Its own unsaved change stays over what the store holds.
    reader->executeFetchRequest(all).objects.front()->setValueForKey(QStringLiteral("mine"), QStringLiteral("title"));
    // The reader's unsaved title wins over the batch value in the store.
    EXPECT_EQ(titlesRead().front(), QStringLiteral("mine"));
}

TEST_F(Fetching, WithoutSortKeepsStoreOrderThenInsertionOrder)
{
    // Two pending inserts, deliberately out of alphabetical order, to show they keep insertion
    // order.
    insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("z")}});
    insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("a")}});
    // A stored record changed in memory keeps its store position rather than moving to the end.
    docs[0]->setValueForKey(QStringLiteral("d1'"), QStringLiteral("title"));
    EXPECT_EQ(titles(fetch(request(QStringLiteral("Doc")))),
        (QStringList {QStringLiteral("d1'"), QStringLiteral("D2"), QStringLiteral("d3"), QStringLiteral("D4"),
            QStringLiteral("d5"), QStringLiteral("z"), QStringLiteral("a")}));
}

// The paths run against the keys, so a look-up by the path index reads the
// rows in the reverse of the order a fetch without sort gives.
TEST_F(Fetching, WithoutSortGivesKeyOrderWhateverIndexServesTheConditions)
{
    // Paths are given in reverse, so d1 gets /e and d5 gets /a.
    const QStringList paths {
        QStringLiteral("/e"), QStringLiteral("/d"), QStringLiteral("/c"), QStringLiteral("/b"), QStringLiteral("/a")};
    for (size_t i = 0; i < docs.size(); ++i)
        docs[i]->setValueForKey(paths[qsizetype(i)], QStringLiteral("path"));
    ASSERT_TRUE(context->save());
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // Matches d1, d3 and d5. Path order would give d5, d3, d1, but the expectation is key order.
    const FetchRequest byPath = request(QStringLiteral("Doc"), where(QStringLiteral("path IN {'/a', '/c', '/e'}")));
    EXPECT_EQ(titles(fresh->executeFetchRequest(byPath).objects),
        (QStringList {QStringLiteral("d1"), QStringLiteral("d3"), QStringLiteral("d5")}));
}

TEST_F(Fetching, IncludesSubEntities)
{
    // Node and SmartFolder records; the expectations treat SmartFolder as a sub-entity of Node.
    insert(QStringLiteral("Node"), {{QStringLiteral("title"), QStringLiteral("plain")}});
    insert(QStringLiteral("SmartFolder"), {{QStringLiteral("title"), QStringLiteral("smart")}});
    ASSERT_TRUE(context->save());
    // Inserted after the save, so the fetch mixes stored and pending sub-entity records.
    insert(QStringLiteral("SmartFolder"), {{QStringLiteral("title"), QStringLiteral("pending")}});
    // A Node fetch includes SmartFolder records: stored rows first, then the pending one.
    EXPECT_EQ(titles(fetch(request(QStringLiteral("Node")))),
        (QStringList {QStringLiteral("plain"), QStringLiteral("smart"), QStringLiteral("pending")}));
    EXPECT_EQ(titles(fetch(request(QStringLiteral("SmartFolder")))),
        (QStringList {QStringLiteral("smart"), QStringLiteral("pending")}));
    // The count also covers both the stored and the pending SmartFolder.
    EXPECT_EQ(context->countForFetchRequest(request(QStringLiteral("SmartFolder"))), 2);
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    const auto nodes = fresh->executeFetchRequest(request(QStringLiteral("Node"))).objects;
    ASSERT_EQ(nodes.size(), 2u);
    // The store returns the sub-entity record with its own entity name, in second place by store
    // order.
    EXPECT_EQ(nodes[1]->entityName(), QStringLiteral("SmartFolder"));
}

TEST_F(Fetching, ObjectIdentifiersAndDictionaries)
{
    FetchRequest ids = request(QStringLiteral("Doc"), where(QStringLiteral("isTrash == YES")));
    // Returns identifiers only. The trashed records are D2 and D4, in store order.
    ids.resultType = FetchResultType::ObjectID;
    const FetchResult result = context->executeFetchRequest(ids);
    EXPECT_EQ(result.objectIDs, (std::vector<ObjectID> {docs[1]->objectID(), docs[3]->objectID()}));

    ManagedObjectPtr folder = insert(QStringLiteral("Node"));
    // The folder is only pending, yet its identifier is expected to show in the rows below.
    docs[0]->setObjectForKey(folder.get(), QStringLiteral("node"));
    FetchRequest dictionaries = request(QStringLiteral("Doc"));
    dictionaries.resultType = FetchResultType::Dictionary;
    dictionaries.propertiesToFetch = {QStringLiteral("isTrash")};
    // Distinct rows over isTrash alone give one row per value, false then true.
    dictionaries.returnsDistinctResults = true;
    const auto rows = context->executeFetchRequest(dictionaries).dictionaries;
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(QStringLiteral("isTrash")), QVariant(false));
    EXPECT_EQ(rows[1].value(QStringLiteral("isTrash")), QVariant(true));
    // Not distinct, so one row per document: 5. A to-one appears as the target's ObjectID and is
    // invalid where unset.
    dictionaries.propertiesToFetch = {QStringLiteral("title"), QStringLiteral("node")};
    dictionaries.returnsDistinctResults = false;
    const auto full = context->executeFetchRequest(dictionaries).dictionaries;
    ASSERT_EQ(full.size(), 5);
    EXPECT_EQ(full[0].value(QStringLiteral("node")).value<ObjectID>(), folder->objectID());
    EXPECT_FALSE(full[1].value(QStringLiteral("node")).isValid());
    // With no properties named, each row carries the attributes listed below; the relationship
    // node is not among them.
    dictionaries.propertiesToFetch.clear();
    EXPECT_EQ(context->executeFetchRequest(dictionaries).dictionaries.front().keys(),
        (QStringList {QStringLiteral("added"), QStringLiteral("isTrash"), QStringLiteral("level"),
            QStringLiteral("path"), QStringLiteral("rating"), QStringLiteral("size"), QStringLiteral("title")}));
}

TEST_F(Fetching, BatchDeleteAndUpdateReachTheStoreAndTheContext)
{
    ManagedObjectPtr tag = insert(QStringLiteral("Tag"));
    // The tag links to D2, which the batch delete removes. This checks that the tag's inverse side
    // is updated.
    docs[1]->addObject(QStringLiteral("tags"), tag.get());
    ASSERT_TRUE(context->save());
    std::vector<ChangeSet> posted;
    // Collects every save notification that the batch operations post.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        nullptr, ManagedObjectContextDidSaveNotification, [&](const platform::Notification &notification) {
            posted.push_back(ChangeSet::fromNotification(notification));
        });

    const ChangeSet deleted
        = context->executeBatchDelete(request(QStringLiteral("Doc"), where(QStringLiteral("isTrash == YES"))));
    // The batch delete reports the removed identifiers in store order.
    EXPECT_EQ(deleted.deleted, (std::vector<ObjectID> {docs[1]->objectID(), docs[3]->objectID()}));
    // The deleted record is no longer registered in the context.
    EXPECT_EQ(context->objectWithID(docs[1]->objectID()), nullptr);
    EXPECT_TRUE(tag->objectsForKey(QStringLiteral("docs")).empty());

    // An unsaved change made before the batch update.
    docs[0]->setValueForKey(QStringLiteral("mine"), QStringLiteral("title"));
    const ChangeSet updated = context->executeBatchUpdate(request(QStringLiteral("Doc")),
        {{QStringLiteral("isTrash"), true}, {QStringLiteral("title"), QStringLiteral("batch")}});
    // Only three documents are left after the delete, and the batch update reports all of them.
    EXPECT_EQ(updated.updated.size(), 3u);
    EXPECT_EQ(docs[2]->valueForKey(QStringLiteral("isTrash")), QVariant(true));
    EXPECT_EQ(docs[2]->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("batch"));
    // d1's unsaved title stays over the batch value, while untouched d3 takes both batch values.
    EXPECT_EQ(docs[0]->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("mine"));
    // One notification per batch operation.
    EXPECT_EQ(posted.size(), 2u);
    // Removed before the test returns, since the callback writes to posted by reference.
    platform::NotificationCenter::defaultCenter().removeObserver(token);

    QString error;
    // An attribute unknown to the entity makes the batch update fill in the error.
    context->executeBatchUpdate(request(QStringLiteral("Doc")), {{QStringLiteral("nope"), 1}}, &error);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(Fetching, BadRequestsGiveErrors)
{
    // An unknown entity, an unknown predicate key, and a sort through the to-many tags all fail
    // the request.
    FetchResult unknown = context->executeFetchRequest(request(QStringLiteral("Nope")));
    EXPECT_FALSE(unknown.ok());
    FetchResult badKey
        = context->executeFetchRequest(request(QStringLiteral("Doc"), where(QStringLiteral("nope == 1"))));
    EXPECT_FALSE(badKey.ok());
    FetchRequest badSort = request(QStringLiteral("Doc"));
    badSort.sortDescriptors = {SortDescriptor::sortDescriptorWithKey(QStringLiteral("tags.name"))};
    EXPECT_FALSE(context->executeFetchRequest(badSort).ok());
    QString error;
    // A count that fails returns -1 and fills the error.
    EXPECT_EQ(context->countForFetchRequest(request(QStringLiteral("Nope")), &error), -1);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(Fetching, FailedSaveKeepsTheChangesForTheNextSave)
{
    docs[0]->setValueForKey(QStringLiteral("renamed"), QStringLiteral("title"));
    // Both a pending update and a pending insert must outlive the failed save.
    insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("added")}});
    // Another connection moves the table away for a moment.
    sqlite3 *db = nullptr;
    // A second SQLite connection on the same file, outside the context.
    ASSERT_EQ(sqlite3_open(storePath().toUtf8().constData(), &db), SQLITE_OK);
    // Renaming the Doc table makes the context's save fail.
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE t_Doc RENAME TO t_Doc_away", nullptr, nullptr, nullptr), SQLITE_OK);
    QString error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_FALSE(error.isEmpty());
    // After the failure the changes are still pending and the object is still marked updated.
    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(docs[0]->isUpdated());
    // The table is restored and the connection closed before the second save, which must write
    // what the first could not.
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE t_Doc_away RENAME TO t_Doc", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_TRUE(context->save(&error)) << error.toStdString();
    EXPECT_FALSE(context->hasChanges());
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // Both changes reached the store: the renamed stored row in store order, then the added one.
    EXPECT_EQ(titles(fresh
                         ->executeFetchRequest(request(
                             QStringLiteral("Doc"), where(QStringLiteral("title == 'renamed' OR title == 'added'"))))
                         .objects),
        (QStringList {QStringLiteral("renamed"), QStringLiteral("added")}));
}

TEST_F(Fetching, AnUpdateOfAVanishedRowIsDropped)
{
    auto other = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // The other context deletes d1 and saves it, so the fixture's d1 now stands for a row that no
    // longer exists.
    other->deleteObject(other->objectWithID(docs[0]->objectID()).get());
    ASSERT_TRUE(other->save());
    docs[0]->setValueForKey(QStringLiteral("late"), QStringLiteral("title"));
    docs[1]->setValueForKey(QStringLiteral("fine"), QStringLiteral("title"));
    // The save succeeds even though one of its updates has no row.
    EXPECT_TRUE(context->save());
    // d1 is not brought back: four documents remain.
    EXPECT_EQ(other->countForFetchRequest(request(QStringLiteral("Doc"))), 4);
    // The update of the surviving D2 was written.
    EXPECT_EQ(other->countForFetchRequest(request(QStringLiteral("Doc"), where(QStringLiteral("title == 'fine'")))), 1);
}

// What happens between reading a fetch's rows ahead and taking them in, and
// a title then shown and one not; the cases follow each other on one store.
struct ReadAheadCase {
    // Label for SCOPED_TRACE, so a failure shows which case it came from.
    const char *name;
    // Runs between readRowsAhead and taking the rows; gets the reading context and a second
    // context on the same store.
    std::function<void(ManagedObjectContext &context, ManagedObjectContext &other)> meanwhile;
    // Title that must be among the taken titles.
    QString shown;
    // Title that must not be among them.
    QString notShown;
};

TEST_F(Fetching, RowsReadAheadShowWhatAFetchThenWouldShow)
{
    const auto live = where(QStringLiteral("isTrash == NO"));
    // Cases run in order on one store, so later cases still see the record saved in case two and
    // d3 renamed in case three.
    const std::vector<ReadAheadCase> cases {
        {"nothing", [](ManagedObjectContext &, ManagedObjectContext &) {}, QStringLiteral("d1"), QStringLiteral("D2")},
        {"another context saved a new record",
            [](ManagedObjectContext &, ManagedObjectContext &other) {
                other.insertNewObjectForEntityForName(QStringLiteral("Doc"))
                    ->setValueForKey(QStringLiteral("saved"), QStringLiteral("title"));
                ASSERT_TRUE(other.save());
            },
            QStringLiteral("saved"), QStringLiteral("D4")},
        {"another context renamed a record",
            [](ManagedObjectContext &, ManagedObjectContext &other) {
                const auto found
                    = other.executeFetchRequest(request(QStringLiteral("Doc"), where(QStringLiteral("title == 'd3'"))));
                ASSERT_EQ(found.objects.size(), 1u);
                found.objects.front()->setValueForKey(QStringLiteral("renamed"), QStringLiteral("title"));
                ASSERT_TRUE(other.save());
            },
            QStringLiteral("renamed"), QStringLiteral("d3")},
        {"this context has unsaved changes",
            [](ManagedObjectContext &context, ManagedObjectContext &) {
                // In the reading context itself: an unsaved insert, plus d1 trashed without
                // saving.
                context.insertNewObjectForEntityForName(QStringLiteral("Doc"))
                    ->setValueForKey(QStringLiteral("unsaved"), QStringLiteral("title"));
                const auto found = context.executeFetchRequest(
                    request(QStringLiteral("Doc"), where(QStringLiteral("title == 'd1'"))));
                ASSERT_EQ(found.objects.size(), 1u);
                found.objects.front()->setValueForKey(true, QStringLiteral("isTrash"));
            },
            QStringLiteral("unsaved"), QStringLiteral("d1")},
    };
    for (const ReadAheadCase &each : cases) {
        SCOPED_TRACE(each.name);
        auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
        auto other = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
        // New contexts for each case, so nothing is held before the read ahead.
        const auto ahead = reader->readRowsAhead(request(QStringLiteral("Doc"), live));
        ASSERT_TRUE(ahead);
        each.meanwhile(*reader, *other);
        // Takes the rows read ahead, together with whatever happened in between.
        const FetchResult taken = reader->executeFetchRequest(ahead);
        EXPECT_TRUE(taken.ok()) << taken.error.toStdString();
        const QStringList shown = titles(taken.objects);
        EXPECT_TRUE(shown.contains(each.shown)) << shown.join(u',').toStdString();
        EXPECT_FALSE(shown.contains(each.notShown)) << shown.join(u',').toStdString();
        // The taken titles equal what a plain fetch gives at the same moment.
        EXPECT_EQ(shown, titles(reader->executeFetchRequest(request(QStringLiteral("Doc"), live)).objects));
        // The rows are taken once; a second take reads the store.
        EXPECT_EQ(titles(reader->executeFetchRequest(ahead).objects), shown);
    }
}

TEST_F(Fetching, AReadAheadThatFoundNothingIsReadAgainAfterASave)
{
    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // The read ahead matches no row when it runs.
    const auto ahead = reader->readRowsAhead(request(QStringLiteral("Doc"), where(QStringLiteral("title == 'later'"))));
    ASSERT_TRUE(ahead);
    auto other = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    other->insertNewObjectForEntityForName(QStringLiteral("Doc"))
        ->setValueForKey(QStringLiteral("later"), QStringLiteral("title"));
    ASSERT_TRUE(other->save());
    // After another context saves a match, taking the empty read ahead reads again and finds it.
    EXPECT_EQ(titles(reader->executeFetchRequest(ahead).objects), QStringList {QStringLiteral("later")});
}

TEST_F(Fetching, ARecordHeldWhileRowsAreReadAheadStaysOneObject)
{
    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    const auto ahead = reader->readRowsAhead(request(QStringLiteral("Doc")));
    ASSERT_TRUE(ahead);
    // Fetching d3 between the read ahead and the take registers it in the reader first.
    const FetchResult held
        = reader->executeFetchRequest(request(QStringLiteral("Doc"), where(QStringLiteral("title == 'd3'"))));
    ASSERT_EQ(held.objects.size(), 1u);
    const FetchResult taken = reader->executeFetchRequest(ahead);
    ASSERT_EQ(taken.objects.size(), docs.size());
    // The taken rows reuse the held object for d3 (index 2 in store order) rather than making a
    // second one.
    EXPECT_EQ(taken.objects[2], held.objects.front());
    EXPECT_EQ(titles(taken.objects), titles(docs));
    for (const ManagedObjectPtr &object : taken.objects)
        EXPECT_EQ(object->managedObjectContext(), reader.get());
}

// Enough records for a read ahead to split its keys among several readers.
TEST_F(Fetching, RowsReadAheadInPartsAreEveryMatchingRowInKeyOrder)
{
    // Many records, so the read ahead splits its keys among several readers.
    constexpr int kMany = 20000;
    for (int i = 0; i < kMany; ++i)
        insert(QStringLiteral("Doc"),
            {{QStringLiteral("title"), QStringLiteral("m%1").arg(i)}, {QStringLiteral("isTrash"), i % 7 == 0}});
    ASSERT_TRUE(context->save());
    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    const auto ahead = reader->readRowsAhead(request(QStringLiteral("Doc"), where(QStringLiteral("isTrash == NO"))));
    ASSERT_TRUE(ahead);
    const FetchResult taken = reader->executeFetchRequest(ahead);
    ASSERT_TRUE(taken.ok()) << taken.error.toStdString();
    auto plain = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    const FetchResult fetched
        = plain->executeFetchRequest(request(QStringLiteral("Doc"), where(QStringLiteral("isTrash == NO"))));
    // Trashed among the new records: (20000 + 6) / 7 = 2858. Live: 3 originals + 20000 − 2858 =
    // 17145.
    EXPECT_EQ(taken.objects.size(), size_t(3 + kMany - (kMany + 6) / 7));
    // The parts together give every live row in the same order as a plain fetch.
    EXPECT_EQ(titles(taken.objects), titles(fetched.objects));
}

TEST_F(Fetching, OnlyAContextOnTheStoreReadsAhead)
{
    auto child = ManagedObjectContext::createChild(context);
    std::shared_ptr<ManagedObjectContext::RowsReadAhead> ahead;
    // A child context sits on its parent, not on the store, so it gets no read-ahead handle.
    child->performAndWait([&] { ahead = child->readRowsAhead(request(QStringLiteral("Doc"))); });
    EXPECT_FALSE(ahead);
    FetchRequest ids = request(QStringLiteral("Doc"));
    ids.resultType = FetchResultType::ObjectID;
    // A request for object identifiers is not read ahead either.
    EXPECT_FALSE(context->readRowsAhead(ids));
}

// Each document's tag names by its title, as objectsForKey gives them.
std::map<QString, QStringList> tagsByTitle(const std::vector<ManagedObject *> &documents)
{
    // The tag names of each document, sorted, so comparisons do not depend on set order. A
    // repeated title keeps only the last document.
    std::map<QString, QStringList> names;
    for (ManagedObject *document : documents) {
        QStringList tags;
        for (const ManagedObject *tag : document->objectsForKey(QStringLiteral("tags")))
            tags.append(tag->valueForKey(QStringLiteral("name")).toString());
        tags.sort();
        names[document->valueForKey(QStringLiteral("title")).toString()] = tags;
    }
    return names;
}

TEST_F(Fetching, ToManyMembersAreReadTogetherAsEachWouldReadThem)
{
    std::vector<ManagedObjectPtr> tags;
    for (const QString &name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
        tags.push_back(insert(QStringLiteral("Tag"), {{QStringLiteral("name"), name}}));
    // Tags by index into a, b, c: d1 {a, b}, D2 {a, b, c}, d3 {c}, D4 {}, d5 {b}.
    const std::vector<std::vector<int>> tagsOfDoc {{0, 1}, {0, 1, 2}, {2}, {}, {1}};
    for (size_t i = 0; i < docs.size(); ++i)
        for (int tag : tagsOfDoc[i])
            docs[i]->addObject(QStringLiteral("tags"), tags[size_t(tag)].get());
    ASSERT_TRUE(context->save());
    using Names = std::map<QString, QStringList>;
    const QStringList none;
    const Names stored {{QStringLiteral("d1"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("D2"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("d3"), {QStringLiteral("c")}}, {QStringLiteral("D4"), none},
        {QStringLiteral("d5"), {QStringLiteral("b")}}};

    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // held keeps the fetched objects alive while documents holds raw pointers to them.
    const std::vector<ManagedObjectPtr> held = reader->executeFetchRequest(request(QStringLiteral("Doc"))).objects;
    std::vector<ManagedObject *> documents;
    for (const ManagedObjectPtr &document : held)
        documents.push_back(document.get());
    // Unsaved changes lie over what is read: d1 gains c, D2 loses a, and a
    // new document carries b.
    ManagedObjectPtr c
        = reader->executeFetchRequest(request(QStringLiteral("Tag"), where(QStringLiteral("name == 'c'"))))
              .objects.front();
    documents[0]->addObject(QStringLiteral("tags"), c.get());
    ManagedObjectPtr added = reader->insertNewObjectForEntityForName(QStringLiteral("Doc"));
    added->setValueForKey(QStringLiteral("new"), QStringLiteral("title"));
    // d5 has only b, so the new document gets b.
    added->addObject(QStringLiteral("tags"), documents[4]->objectsForKey(QStringLiteral("tags")).front());
    documents.push_back(added.get());
    // d3 becomes a fault before the read ahead.
    reader->refreshObject(documents[2], false); // a fault needs no values of its own
    // Reads every listed document's tags in one go.
    reader->readToManyAhead(documents, QStringLiteral("tags"));
    // A to-one, an attribute and an unknown name are also passed; the expectations below show that
    // these calls change nothing.
    for (const QString &other : {QStringLiteral("metadata"), QStringLiteral("title"), QStringLiteral("nothing")})
        reader->readToManyAhead(documents, other);
    // Removed after the read ahead. The expectation drops a, so it relies on a coming first among
    // D2's tags.
    documents[1]->removeObject(QStringLiteral("tags"), documents[1]->objectsForKey(QStringLiteral("tags")).front());

    // Read ahead, in one go: join rows removed behind the store's back since
    // do not show.
    const QString joinTable
        = store->layout().entity(QStringLiteral("Doc"))->relation(QStringLiteral("tags"))->join.table;
    sqlite3 *db = nullptr;
    // Every join row is deleted behind the context's back. The expected lists still show the read
    // tags, so objectsForKey does not read the join table again.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store->path()).constData(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, ("DELETE FROM " + joinTable.toUtf8()).constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    Names expected = stored;
    expected[QStringLiteral("d1")].append(QStringLiteral("c"));
    // Drops the first name, a, from D2's sorted list.
    expected[QStringLiteral("D2")].removeFirst();
    expected[QStringLiteral("new")] = {QStringLiteral("b")};
    EXPECT_EQ(tagsByTitle(documents), expected);
    // Every Tag registered in the reader has its values loaded, not just its identity.
    for (const ManagedObjectPtr &object : reader->registeredObjects()) {
        if (object->entity()->name != QStringLiteral("Tag"))
            continue;
        EXPECT_FALSE(object->isFault()) << object->valueForKey(QStringLiteral("name")).toString().toStdString();
    }
}

// A large selection looked at once reads what it needs as stored without
// making records of it, except where the context holds a version of its own:
// there the caller asks the object, so unsaved changes show.
TEST_F(Fetching, StoredTargetsAndMembersAreReadOnlyWhereTheContextHoldsNone)
{
    ManagedObjectPtr tagA = insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("a")}});
    ManagedObjectPtr tagB = insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("b")}});
    // Metadata c0 to c3 for d1 to D4; d5 has none.
    for (size_t i = 0; i + 1 < docs.size(); ++i) {
        ManagedObjectPtr meta
            = insert(QStringLiteral("Meta"), {{QStringLiteral("comment"), QStringLiteral("c%1").arg(i)}});
        docs[i]->setObjectForKey(meta.get(), QStringLiteral("metadata"));
    }
    // b goes to d1, D2 and D4, and a to d1 as well.
    for (size_t i : {0, 1, 3})
        docs[i]->addObject(QStringLiteral("tags"), tagB.get());
    docs[0]->addObject(QStringLiteral("tags"), tagA.get());
    ASSERT_TRUE(context->save());

    auto reader = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    const std::vector<ManagedObjectPtr> held = reader->executeFetchRequest(request(QStringLiteral("Doc"))).objects;
    std::vector<ManagedObject *> documents;
    for (const ManagedObjectPtr &document : held)
        documents.push_back(document.get());
    ASSERT_EQ(documents.size(), 5u);
    // D2's metadata is held and changed, d1's tags changed, D4's tags read;
    // a new document's records exist only here.
    reader->toOneTargets({documents[1]}, QStringLiteral("metadata"))
        .front()
        ->setValueForKey(QStringLiteral("changed"), QStringLiteral("comment"));
    documents[0]->removeObject(QStringLiteral("tags"), documents[0]->objectsForKey(QStringLiteral("tags")).front());
    // D4's tags become held in the reader through the read ahead, unchanged.
    reader->readToManyAhead({documents[3]}, QStringLiteral("tags"));
    // A new document with new metadata, known only to the reader.
    ManagedObjectPtr added = reader->insertNewObjectForEntityForName(QStringLiteral("Doc"));
    ManagedObjectPtr addedMeta = reader->insertNewObjectForEntityForName(QStringLiteral("Meta"));
    added->setObjectForKey(addedMeta.get(), QStringLiteral("metadata"));
    documents.push_back(added.get());

    using Targets = ManagedObjectContext::StoredTargets;
    // rowOf has one entry per document. An index of 0 or more selects a stored row; kNoTarget
    // means no target; kAskObject means the caller must ask the object.
    const Targets targets = reader->storedToOneTargets(documents, QStringLiteral("metadata"));
    std::vector<QString> read;
    for (int row : targets.rowOf) {
        const Snapshot *stored = row >= 0 ? &targets.row(row) : nullptr;
        read.push_back(stored
                ? stored->values.value(size_t(stored->entity->attribute(QStringLiteral("comment")))).toString()
                : row == Targets::kNoTarget ? QStringLiteral("none")
                                            : QStringLiteral("ask"));
    }
    // d1 c0, D2 ask (held and changed), d3 c2, D4 c3, d5 none, new ask.
    EXPECT_EQ(read,
        (std::vector<QString> {QStringLiteral("c0"), QStringLiteral("ask"), QStringLiteral("c2"), QStringLiteral("c3"),
            QStringLiteral("none"), QStringLiteral("ask")}));
    // Only the new metadata (empty comment) and D2's changed metadata are loaded. The stored reads
    // made no objects.
    EXPECT_EQ(loadedComments(*reader), (std::vector<QString> {QString(), QStringLiteral("changed")}))
        << "none made of what was read";

    const auto members = reader->storedToManyMembers(documents, QStringLiteral("tags"));
    std::vector<QString> names;
    // An empty optional means ask the object; otherwise it holds the stored members.
    for (const auto &stored : members) {
        QStringList named;
        // value_or gives nothing to name for the entries that say ask.
        for (const ManagedObject *member : stored.value_or(std::vector<ManagedObject *>()))
            named.append(member->valueForKey(QStringLiteral("name")).toString());
        names.push_back(stored ? named.join(QLatin1Char(',')) : QStringLiteral("ask"));
    }
    // d1 ask (changed), D2 b, d3 none, D4 ask (held), d5 none, new ask.
    EXPECT_EQ(names,
        (std::vector<QString> {QStringLiteral("ask"), QStringLiteral("b"), QString(), QStringLiteral("ask"), QString(),
            QStringLiteral("ask")}));

    // Planned here, read on another thread: what the context came to hold
    // meanwhile is asked of it.
    const std::vector<ManagedObject *> stillStored {documents[2], documents[4]};
    // The plans are made on this thread, before any further change.
    const auto metadataAhead = reader->planStoredRead(stillStored, QStringLiteral("metadata"));
    const auto tagsAhead = reader->planStoredRead(stillStored, QStringLiteral("tags"));
    // The reads run on another thread and are joined before the context changes further.
    std::thread([&] {
        metadataAhead->read();
        tagsAhead->read();
    }).join();
    // After the read, d3's metadata becomes held and d3 gains tag a.
    reader->toOneTargets({documents[2]}, QStringLiteral("metadata"));
    const ManagedObjectPtr readerTagA
        = reader->executeFetchRequest(request(QStringLiteral("Tag"), where(QStringLiteral("name == 'a'"))))
              .objects.front();
    documents[2]->addObject(QStringLiteral("tags"), readerTagA.get());
    // Although the plan was made before the change, the answer for d3's metadata is now ask.
    EXPECT_EQ(reader->storedToOneTargets(stillStored, QStringLiteral("metadata"), metadataAhead).rowOf.front(),
        Targets::kAskObject);
    const auto membersAhead = reader->storedToManyMembers(stillStored, QStringLiteral("tags"), tagsAhead);
    EXPECT_FALSE(membersAhead.front().has_value());
    // d5's tags are still served from the stored read.
    EXPECT_TRUE(membersAhead.back().has_value()) << "d5 changed nothing";

    // A child of the reader gets ask for both relations, even for records the reader holds as
    // stored.
    auto child = ManagedObjectContext::createChild(reader);
    child->performAndWait([&] {
        const std::vector<ManagedObjectPtr> below = child->executeFetchRequest(request(QStringLiteral("Doc"))).objects;
        const std::vector<ManagedObject *> objects {below.front().get()};
        EXPECT_EQ(child->storedToOneTargets(objects, QStringLiteral("metadata")).rowOf,
            std::vector<int> {Targets::kAskObject});
        EXPECT_FALSE(child->storedToManyMembers(objects, QStringLiteral("tags")).front().has_value());
    });
}

TEST_F(Fetching, AChildReadsToManyMembersOnFirstUse)
{
    ManagedObjectPtr tag = insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("a")}});
    docs[0]->addObject(QStringLiteral("tags"), tag.get());
    ASSERT_TRUE(context->save());
    // The child is created after the save, so tag a is stored for d1.
    auto child = ManagedObjectContext::createChild(context);
    child->performAndWait([&] {
        std::vector<ManagedObject *> documents;
        const std::vector<ManagedObjectPtr> held = child->executeFetchRequest(request(QStringLiteral("Doc"))).objects;
        for (const ManagedObjectPtr &document : held)
            documents.push_back(document.get());
        // In a child, this reads the members when they are first needed, as the expectations below
        // show.
        child->readToManyAhead(documents, QStringLiteral("tags"));
        const std::map<QString, QStringList> names = tagsByTitle(documents);
        EXPECT_EQ(names.at(QStringLiteral("d1")), QStringList {QStringLiteral("a")});
        // d3 has no tags, so its list is empty rather than missing.
        EXPECT_TRUE(names.at(QStringLiteral("d3")).isEmpty());
    });
}

} // namespace
} // namespace storetest
