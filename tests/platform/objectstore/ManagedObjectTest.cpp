/*
 * Exercises records held in a context over a store: defaults, values of each attribute type, empty
 * values stored as nil, inverses of one-to-one, one-to-many and many-to-many links, change
 * tracking, key paths, record classes from factories, delete rules and rollback. Most tests change
 * records in the fixture's context, save, and then open a second context on the same store, so
 * that what they read back has gone through the store rather than through the first context's
 * objects. Helpers such as insert, request, where, fetch and titles come from the StoreTest
 * fixture.
 */
#include "StoreFixture.h"

namespace storetest {
namespace {

using ManagedObjects = StoreTest;

// Strips ownership so the list compares with vectors of plain pointers, like those objectsForKey
// returns.
std::vector<ManagedObject *> raw(const std::vector<ManagedObjectPtr> &objects)
{
    std::vector<ManagedObject *> list;
    for (const auto &object : objects)
        list.push_back(object.get());
    return list;
}

TEST_F(ManagedObjects, NewRecordsTakeTheModelsDefaults)
{
    ManagedObjectPtr doc = insert(QStringLiteral("Doc"));
    ManagedObjectPtr index = insert(QStringLiteral("Index"));
    ManagedObjectPtr node = insert(QStringLiteral("Node"));
    // title and added have no default and read as invalid, while isTrash, skDocumentID and sortID
    // read false, -1 and -1 before anything is set.
    EXPECT_FALSE(doc->valueForKey(QStringLiteral("title")).isValid());
    EXPECT_FALSE(doc->valueForKey(QStringLiteral("added")).isValid());
    EXPECT_EQ(doc->valueForKey(QStringLiteral("isTrash")), QVariant(false));
    EXPECT_EQ(index->valueForKey(QStringLiteral("skDocumentID")).toLongLong(), -1);
    EXPECT_EQ(node->valueForKey(QStringLiteral("sortID")).toInt(), -1);
    ASSERT_TRUE(context->save());

    // A second context reads the saved record from the store, so the defaults are checked as
    // written, not only as held in memory.
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    ManagedObjectPtr stored = fresh->objectWithID(doc->objectID());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->valueForKey(QStringLiteral("isTrash")), QVariant(false));
    EXPECT_FALSE(stored->valueForKey(QStringLiteral("title")).isValid());
    EXPECT_EQ(fresh->objectWithID(index->objectID())->valueForKey(QStringLiteral("skDocumentID")).toLongLong(), -1);
}

TEST_F(ManagedObjects, ValuesOfEveryTypeSurviveTheStore)
{
    // The trailing 123 milliseconds make the comparison fail if the store keeps only whole
    // seconds.
    const QDateTime added = QDateTime::fromMSecsSinceEpoch(1362400000123, Qt::UTC);
    // One value per attribute type: non-ASCII text, a bool, 2^40 so that more than 32 bits are
    // needed, a fraction, the date and a small int.
    ManagedObjectPtr doc = insert(QStringLiteral("Doc"),
        {{QStringLiteral("title"), QStringLiteral("Ünïcode ✓")}, {QStringLiteral("isTrash"), true},
            {QStringLiteral("size"), qint64(1) << 40}, {QStringLiteral("rating"), 2.5},
            {QStringLiteral("added"), added}, {QStringLiteral("level"), 7}});
    // The length 3 is given so the byte array keeps its zero bytes instead of ending at the first
    // one.
    ManagedObjectPtr folder
        = insert(QStringLiteral("SmartFolder"), {{QStringLiteral("data"), QByteArray("\0\1\2", 3)}});
    ASSERT_TRUE(context->save());
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    ManagedObjectPtr stored = fresh->objectWithID(doc->objectID());
    EXPECT_EQ(stored->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Ünïcode ✓"));
    EXPECT_EQ(stored->valueForKey(QStringLiteral("isTrash")), QVariant(true));
    EXPECT_EQ(stored->valueForKey(QStringLiteral("size")).toLongLong(), qint64(1) << 40);
    EXPECT_DOUBLE_EQ(stored->valueForKey(QStringLiteral("rating")).toDouble(), 2.5);
    EXPECT_EQ(stored->valueForKey(QStringLiteral("added")).toDateTime(), added);
    EXPECT_EQ(stored->valueForKey(QStringLiteral("level")).toInt(), 7);
    EXPECT_EQ(fresh->objectWithID(folder->objectID())->valueForKey(QStringLiteral("data")).toByteArray(),
        QByteArray("\0\1\2", 3));
}

// Values that QVariant holds as valid but that mean "no value". A string is
// never one of them: the empty string is text (see EmptyStringTest).
TEST_F(ManagedObjects, EmptyFormsOfValuesAreStoredAsNil)
{
    // value is the empty form under test; earlier is an ordinary value saved first, so a stored
    // value changed to the empty form is covered as well as a new record given it.
    struct Case {
        QString entity;
        QString key;
        QVariant value;
        QVariant earlier;
    };
    const std::vector<Case> cases {
        {QStringLiteral("Doc"), QStringLiteral("added"), QVariant(QDateTime()), QDateTime::currentDateTimeUtc()},
        {QStringLiteral("SmartFolder"), QStringLiteral("data"), QVariant(QByteArray()), QByteArray("d")},
        {QStringLiteral("Doc"), QStringLiteral("path"), QVariant(), QStringLiteral("/p")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.entity + QLatin1Char('.') + c.key).toStdString());
        // Records of earlier cases share the store, so the nil count is taken before each case:
        // the two Docs of the added case have no path, making nilBefore at least 2 when the path
        // case begins.
        const FetchRequest isNil = request(c.entity, where(c.key + QStringLiteral(" == nil")));
        const qint64 nilBefore = context->countForFetchRequest(isNil);
        // pending is inserted already empty; changed is saved with earlier and only then given the
        // empty form.
        ManagedObjectPtr pending = insert(c.entity, {{c.key, c.value}});
        ManagedObjectPtr changed = insert(c.entity, {{c.key, c.earlier}});
        ASSERT_TRUE(context->save());
        changed->setValueForKey(c.value, c.key);
        EXPECT_FALSE(pending->valueForKey(c.key).isValid());
        EXPECT_FALSE(changed->valueForKey(c.key).isValid());
        // pending went to the store as nil in the first save, but changed is nil only in memory
        // here, so the count must see the context's unsaved change.
        EXPECT_EQ(context->countForFetchRequest(isNil), nilBefore + 2) << "in memory";
        ASSERT_TRUE(context->save());

        auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
        EXPECT_FALSE(fresh->objectWithID(pending->objectID())->valueForKey(c.key).isValid());
        EXPECT_FALSE(fresh->objectWithID(changed->objectID())->valueForKey(c.key).isValid());
        EXPECT_EQ(fresh->countForFetchRequest(isNil), nilBefore + 2) << "in the store";
    }
}

TEST_F(ManagedObjects, BatchUpdateStoresNilAsNilAndTheEmptyStringAsText)
{
    insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("t")}});
    ASSERT_TRUE(context->save());
    // The batch gives a null QString for title, an invalid QVariant for path and an invalid date
    // for added; read back, title is the empty string as text while the other two are nil.
    context->executeBatchUpdate(request(QStringLiteral("Doc")),
        {{QStringLiteral("title"), QString()}, {QStringLiteral("path"), QVariant()},
            {QStringLiteral("added"), QDateTime()}});
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // The single Doc must match all three conditions at once.
    EXPECT_EQ(fresh->countForFetchRequest(request(
                  QStringLiteral("Doc"), where(QStringLiteral("title == '' AND path == nil AND added == nil")))),
        1);
}

TEST_F(ManagedObjects, OneToOneInversesStayInStep)
{
    ManagedObjectPtr first = insert(QStringLiteral("Doc"));
    ManagedObjectPtr second = insert(QStringLiteral("Doc"));
    ManagedObjectPtr meta = insert(QStringLiteral("Meta"));
    first->setObjectForKey(meta.get(), QStringLiteral("metadata"));
    EXPECT_EQ(meta->objectForKey(QStringLiteral("doc")), first.get());
    // Giving meta to second takes it from first: the inverse moves and first's to-one is cleared.
    second->setObjectForKey(meta.get(), QStringLiteral("metadata"));
    EXPECT_EQ(meta->objectForKey(QStringLiteral("doc")), second.get());
    EXPECT_EQ(first->objectForKey(QStringLiteral("metadata")), nullptr);
    ASSERT_TRUE(context->save());
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_EQ(
        fresh->objectWithID(meta->objectID())->objectForKey(QStringLiteral("doc"))->objectID(), second->objectID());
    EXPECT_EQ(fresh->objectWithID(first->objectID())->objectForKey(QStringLiteral("metadata")), nullptr);
}

TEST_F(ManagedObjects, OneToManyInversesStayInStep)
{
    ManagedObjectPtr folderA = insert(QStringLiteral("Node"), {{QStringLiteral("title"), QStringLiteral("A")}});
    ManagedObjectPtr folderB = insert(QStringLiteral("Node"), {{QStringLiteral("title"), QStringLiteral("B")}});
    ManagedObjectPtr doc = insert(QStringLiteral("Doc"));
    folderA->addObject(QStringLiteral("files"), doc.get());
    EXPECT_EQ(doc->objectForKey(QStringLiteral("node")), folderA.get());
    // Setting the to-one side moves doc out of folderA's files and into folderB's.
    doc->setObjectForKey(folderB.get(), QStringLiteral("node"));
    EXPECT_TRUE(folderA->objectsForKey(QStringLiteral("files")).empty());
    EXPECT_EQ(folderB->objectsForKey(QStringLiteral("files")), std::vector<ManagedObject *> {doc.get()});
    ASSERT_TRUE(context->save());

    // The same through the store: another context moves it back.
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    ManagedObjectPtr storedA = fresh->objectWithID(folderA->objectID());
    ManagedObjectPtr storedB = fresh->objectWithID(folderB->objectID());
    ManagedObjectPtr storedDoc = fresh->objectWithID(doc->objectID());
    EXPECT_EQ(storedB->objectsForKey(QStringLiteral("files")), std::vector<ManagedObject *> {storedDoc.get()});
    // Adding from the to-many side in the other context takes the doc out of B's files, as setting
    // the to-one did above.
    storedA->addObject(QStringLiteral("files"), storedDoc.get());
    EXPECT_TRUE(storedB->objectsForKey(QStringLiteral("files")).empty());
    EXPECT_EQ(storedA->objectsForKey(QStringLiteral("files")), std::vector<ManagedObject *> {storedDoc.get()});
    // Removing from the to-many side clears the doc's to-one.
    storedA->removeObject(QStringLiteral("files"), storedDoc.get());
    EXPECT_EQ(storedDoc->objectForKey(QStringLiteral("node")), nullptr);
}

TEST_F(ManagedObjects, ManyToManyInversesStayInStepAndAnnounceChanges)
{
    ManagedObjectPtr doc = insert(QStringLiteral("Doc"));
    ManagedObjectPtr red = insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("red")}});
    ManagedObjectPtr blue = insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("blue")}});
    doc->addObject(QStringLiteral("tags"), red.get());
    doc->addObject(QStringLiteral("tags"), blue.get());
    ASSERT_TRUE(context->save());

    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    ManagedObjectPtr storedDoc = fresh->objectWithID(doc->objectID());
    ManagedObjectPtr storedRed = fresh->objectWithID(red->objectID());
    // The tags are fetched in the order they were inserted, red before blue.
    EXPECT_EQ(titles(fresh->executeFetchRequest(request(QStringLiteral("Tag"))).objects, QStringLiteral("name")),
        (QStringList {QStringLiteral("red"), QStringLiteral("blue")}));
    EXPECT_EQ(storedDoc->objectsForKey(QStringLiteral("tags")).size(), 2u);

    std::vector<KeyChangeNotice> seen;
    storedDoc->addObserver(QStringLiteral("tags"), [&](const KeyChangeNotice &notice) { seen.push_back(notice); });
    storedDoc->removeObject(QStringLiteral("tags"), storedRed.get());
    // One removal gives two notices: a prior one before the change, then one of kind Removal
    // naming the removed tag.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].prior);
    EXPECT_FALSE(seen[1].prior);
    EXPECT_EQ(seen[1].kind, KeyValueChange::Removal);
    EXPECT_EQ(seen[1].objects, std::vector<ManagedObject *> {storedRed.get()});
    // The inverse is updated at once: red lists no docs, and red counts as updated though only
    // doc's key was changed directly.
    EXPECT_TRUE(storedRed->objectsForKey(QStringLiteral("docs")).empty());
    // changedKeys lists tags alone, as no other key of doc was set.
    EXPECT_EQ(storedDoc->changedKeys(), QStringList {QStringLiteral("tags")});
    EXPECT_TRUE(storedRed->isUpdated());
    ASSERT_TRUE(fresh->save());

    // A third context confirms that both sides of the removal were saved.
    auto third = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_TRUE(third->objectWithID(red->objectID())->objectsForKey(QStringLiteral("docs")).empty());
    EXPECT_EQ(third->objectWithID(doc->objectID())->objectsForKey(QStringLiteral("tags")).size(), 1u);
}

// A tag given to a whole import: many pending links on one record, some taken
// back before the save and some after it.
TEST_F(ManagedObjects, ARecordLinkedToManyOthersKeepsEveryPendingLink)
{
    constexpr int docCount = 150;
    ManagedObjectPtr red = insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("red")}});
    std::vector<ManagedObjectPtr> docs;
    for (int i = 0; i < docCount; ++i) {
        docs.push_back(insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QString::number(i)}}));
        red->addObject(QStringLiteral("docs"), docs.back().get());
    }
    // Removes docs 0, 4, ..., 148, 38 in all, then links doc 0 again, so 113 remain linked: 150 -
    // 38 + 1.
    for (int i = 0; i < docCount; i += 4)
        red->removeObject(QStringLiteral("docs"), docs[size_t(i)].get());
    red->addObject(QStringLiteral("docs"), docs[0].get());
    ASSERT_TRUE(context->save());

    // Reads red's linked docs through the given context and returns their titles as a set, so link
    // order is not compared.
    auto tagged = [&](const std::shared_ptr<ManagedObjectContext> &in) {
        QSet<QString> names;
        for (ManagedObject *doc : in->objectWithID(red->objectID())->objectsForKey(QStringLiteral("docs")))
            names.insert(doc->valueForKey(QStringLiteral("title")).toString());
        return names;
    };
    QSet<QString> expected;
    for (int i = 0; i < docCount; ++i) {
        if (i == 0 || i % 4 != 0)
            expected.insert(QString::number(i));
    }
    EXPECT_EQ(tagged(ManagedObjectContext::create(ConcurrencyType::MainQueue, store)), expected);

    // Unlinks the odd docs from the docs' side, leaving doc 0 and those with i % 4 == 2, 38 in
    // all.
    for (int i = 1; i < docCount; i += 2) {
        docs[size_t(i)]->removeObject(QStringLiteral("tags"), red.get());
        expected.remove(QString::number(i));
    }
    // Checked first in memory before the save, then through a new context after it.
    EXPECT_EQ(tagged(context), expected);
    ASSERT_TRUE(context->save());
    EXPECT_EQ(tagged(ManagedObjectContext::create(ConcurrencyType::MainQueue, store)), expected);
}

TEST_F(ManagedObjects, ChangeStateAndChangedValues)
{
    ManagedObjectPtr doc = insert(QStringLiteral("Doc"));
    EXPECT_TRUE(doc->isInserted());
    ASSERT_TRUE(context->save());
    // After a save the record is neither inserted nor changed.
    EXPECT_FALSE(doc->isInserted());
    EXPECT_FALSE(doc->hasChanges());
    doc->setValueForKey(QStringLiteral("x"), QStringLiteral("title"));
    EXPECT_TRUE(doc->isUpdated());
    // changedValues holds only the keys set since the save, here title alone.
    EXPECT_EQ(doc->changedValues(), (QVariantMap {{QStringLiteral("title"), QStringLiteral("x")}}));
    context->deleteObject(doc.get());
    EXPECT_TRUE(doc->isDeleted());
    EXPECT_EQ(raw(context->deletedObjects()), std::vector<ManagedObject *> {doc.get()});
}

TEST_F(ManagedObjects, ValueForKeyPathFollowsToOneHops)
{
    ManagedObjectPtr doc = insert(QStringLiteral("Doc"));
    ManagedObjectPtr meta = insert(QStringLiteral("Meta"), {{QStringLiteral("comment"), QStringLiteral("hello")}});
    doc->setObjectForKey(meta.get(), QStringLiteral("metadata"));
    EXPECT_EQ(doc->valueForKeyPath(QStringLiteral("metadata.comment")).toString(), QStringLiteral("hello"));
    // From meta, doc.metadata.comment goes to doc and back through the one-to-one inverse.
    EXPECT_EQ(meta->valueForKeyPath(QStringLiteral("doc.metadata.comment")).toString(), QStringLiteral("hello"));
    // doc has no node, so a path through it gives an invalid value.
    EXPECT_FALSE(doc->valueForKeyPath(QStringLiteral("node.title")).isValid());
}

TEST_F(ManagedObjects, RecordClassesComeFromTheModelsFactories)
{
    // A record class with an accessor over the title attribute.
    struct Folder : ManagedObject {
        QString title() const { return valueForKey(QStringLiteral("title")).toString(); }
    };
    auto model = libraryModel();
    // The factory is set on Node only; inserting a SmartFolder below shows it is also used for
    // that subentity.
    model->setObjectFactory(QStringLiteral("Node"), [] { return std::make_shared<Folder>(); });
    // The changed model gets its own file, typed.db, kept apart from the fixture's store.
    auto typedStore = openStore(storePath(QStringLiteral("typed.db")), model);
    auto typedContext = ManagedObjectContext::create(ConcurrencyType::MainQueue, typedStore);
    ManagedObjectPtr smart = typedContext->insertNewObjectForEntityForName(QStringLiteral("SmartFolder"));
    smart->setValueForKey(QStringLiteral("s"), QStringLiteral("title"));
    auto *folder = dynamic_cast<Folder *>(smart.get());
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->title(), QStringLiteral("s"));
}

TEST_F(ManagedObjects, DeleteNullifiesInverses)
{
    ManagedObjectPtr folder = insert(QStringLiteral("Node"));
    ManagedObjectPtr doc = insert(QStringLiteral("Doc"));
    ManagedObjectPtr tag = insert(QStringLiteral("Tag"));
    folder->addObject(QStringLiteral("files"), doc.get());
    doc->addObject(QStringLiteral("tags"), tag.get());
    ASSERT_TRUE(context->save());
    // Deleting the folder clears doc's node at once, before any save.
    context->deleteObject(folder.get());
    EXPECT_EQ(doc->objectForKey(QStringLiteral("node")), nullptr);
    context->deleteObject(tag.get());
    EXPECT_TRUE(doc->objectsForKey(QStringLiteral("tags")).empty());
    ASSERT_TRUE(context->save());
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    ManagedObjectPtr stored = fresh->objectWithID(doc->objectID());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->objectForKey(QStringLiteral("node")), nullptr);
    EXPECT_TRUE(stored->objectsForKey(QStringLiteral("tags")).empty());
}

TEST_F(ManagedObjects, DeleteCascadesOverATree)
{
    ManagedObjectPtr root = insert(QStringLiteral("Node"), {{QStringLiteral("title"), QStringLiteral("root")}});
    std::vector<ObjectID> descendants;
    ManagedObjectPtr parent = root;
    // Builds four levels under root: at each level a Node child continues the chain and a
    // SmartFolder child is a leaf, giving 8 descendants, with parent left on the deepest Node.
    for (int depth = 0; depth < 4; ++depth) {
        for (int i = 0; i < 2; ++i) {
            ManagedObjectPtr child = insert(i ? QStringLiteral("SmartFolder") : QStringLiteral("Node"));
            child->setObjectForKey(parent.get(), QStringLiteral("parent"));
            descendants.push_back(child->objectID());
            if (i == 0)
                parent = child;
        }
    }
    ManagedObjectPtr doc = insert(QStringLiteral("Doc"));
    ManagedObjectPtr meta = insert(QStringLiteral("Meta"));
    ManagedObjectPtr index = insert(QStringLiteral("Index"));
    doc->setObjectForKey(meta.get(), QStringLiteral("metadata"));
    doc->setObjectForKey(index.get(), QStringLiteral("index"));
    // doc hangs under the deepest Node and holds meta and index through its to-one links.
    doc->setObjectForKey(parent.get(), QStringLiteral("node"));
    ManagedObjectPtr keep = insert(QStringLiteral("Node"), {{QStringLiteral("title"), QStringLiteral("keep")}});
    ASSERT_TRUE(context->save());

    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // Deleting root removes its whole tree in the context at once, leaving keep as the only Node
    // record.
    fresh->deleteObject(fresh->objectWithID(root->objectID()).get());
    EXPECT_EQ(fresh->countForFetchRequest(request(QStringLiteral("Node"))), 1);
    // doc is deleted on its own; its meta and index are then expected gone from the store as well.
    fresh->deleteObject(fresh->objectWithID(doc->objectID()).get());
    ASSERT_TRUE(fresh->save());

    auto third = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_EQ(titles(third->executeFetchRequest(request(QStringLiteral("Node"))).objects),
        QStringList {QStringLiteral("keep")});
    // Every descendant, Node and SmartFolder alike, must be gone from the store.
    for (const ObjectID &id : descendants)
        EXPECT_EQ(third->existingObjectWithID(id), nullptr);
    EXPECT_EQ(third->countForFetchRequest(request(QStringLiteral("Meta"))), 0);
    EXPECT_EQ(third->countForFetchRequest(request(QStringLiteral("Index"))), 0);
}

TEST_F(ManagedObjects, InsertedThenDeletedNeverReachesTheStore)
{
    ManagedObjectPtr tag = insert(QStringLiteral("Tag"));
    // A record never saved disappears from counts as soon as it is deleted, and the save writes
    // nothing for it.
    context->deleteObject(tag.get());
    EXPECT_EQ(context->countForFetchRequest(request(QStringLiteral("Tag"))), 0);
    ASSERT_TRUE(context->save());
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_EQ(fresh->countForFetchRequest(request(QStringLiteral("Tag"))), 0);
}

// A rollback drops every change not saved: values and links on both sides
// read what the store holds again, a deleted record comes back, and a record
// never stored leaves the context, found deleted by whoever still holds it.
TEST_F(ManagedObjects, RollbackLeavesWhatTheStoreHolds)
{
    ManagedObjectPtr doc = insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("kept")}});
    ManagedObjectPtr gone = insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("gone")}});
    ManagedObjectPtr red = insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("red")}});
    doc->addObject(QStringLiteral("tags"), red.get());
    ASSERT_TRUE(context->save());

    // Unsaved changes of each kind follow: a value, a removed and an added link, a new record and
    // a deletion.
    doc->setValueForKey(QStringLiteral("changed"), QStringLiteral("title"));
    doc->removeObject(QStringLiteral("tags"), red.get());
    ManagedObjectPtr blue = insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("blue")}});
    doc->addObject(QStringLiteral("tags"), blue.get());
    context->deleteObject(gone.get());
    context->rollback();

    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(doc->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(doc->objectsForKey(QStringLiteral("tags")), std::vector<ManagedObject *> {red.get()});
    EXPECT_EQ(red->objectsForKey(QStringLiteral("docs")), std::vector<ManagedObject *> {doc.get()});
    EXPECT_FALSE(gone->isDeleted());
    // blue was never stored, so the rollback drops it from the context: it reads as deleted and
    // has no context.
    EXPECT_TRUE(blue->isDeleted());
    EXPECT_EQ(blue->managedObjectContext(), nullptr);
    EXPECT_EQ(
        titles(fetch(request(QStringLiteral("Tag"))), QStringLiteral("name")), QStringList {QStringLiteral("red")});
    // Both Docs count again, gone included.
    EXPECT_EQ(context->countForFetchRequest(request(QStringLiteral("Doc"))), 2);
    // The save after the rollback must leave the store with red alone among the tags.
    ASSERT_TRUE(context->save());
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_EQ(titles(fresh->executeFetchRequest(request(QStringLiteral("Tag"))).objects, QStringLiteral("name")),
        QStringList {QStringLiteral("red")});
}

} // namespace
} // namespace storetest
