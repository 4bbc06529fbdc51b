/*
 * Checks grouped counts of Doc records against counts made one object at a time. The fixture saves
 * twelve Docs whose titles, trash flags, nodes and tags follow their index.
 * expectGroupsAsCountedByHand compares the store's grouped result with countedByHand over the same
 * fetch, for four keys and with and without a filter. The tests cover a fresh context over saved
 * records, a context with unsaved edits and a child of it, and keys that must be rejected.
 */
#include "StoreFixture.h"

#include <QMap>

namespace storetest {
namespace {

using Groups = QMap<QString, qint64>;

// A group's value in a readable, comparable form.
QString label(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("nil");
    if (value.typeId() == qMetaTypeId<ObjectID>()) {
        const ObjectID id = value.value<ObjectID>();
        return id.entity + u'#' + QString::number(id.primaryKey);
    }
    return value.toString();
}

Groups groupsOf(const GroupedCountResult &result)
{
    Groups groups;
    for (const GroupCount &group : result.groups) {
        // A label seen twice means the result held the same group twice; without this check the
        // insert would silently overwrite it.
        EXPECT_FALSE(groups.contains(label(group.value))) << "group twice: " << label(group.value).toStdString();
        groups.insert(label(group.value), group.count);
    }
    return groups;
}

// The same counts worked out one object at a time.
Groups countedByHand(ManagedObjectContext &context, const PredicatePtr &predicate, const QString &key)
{
    Groups groups;
    for (const ManagedObjectPtr &object :
        context.executeFetchRequest(request(QStringLiteral("Doc"), predicate)).objects) {
        const QVariant value = object->valueForKey(key);
        // A list value is a to-many relationship: each related object adds one to its own group,
        // so a Doc with two tags counts twice and one with none counts nowhere.
        if (value.typeId() == QMetaType::QVariantList) {
            for (const QVariant &element : value.toList())
                ++groups[label(QVariant::fromValue(element.value<ObjectHandle>().object->objectID()))];
        } else if (value.typeId() == qMetaTypeId<ObjectHandle>()) {
            const KeyValueObject *related = value.value<ObjectHandle>().object;
            // An unset to-one relationship counts under "nil", matching what label() gives an
            // invalid value.
            ++groups[related ? label(QVariant::fromValue(related->objectID())) : QStringLiteral("nil")];
        } else {
            ++groups[label(value)];
        }
    }
    return groups;
}

class GroupedCountTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        ManagedObjectPtr work = insert(QStringLiteral("Node"), {{QStringLiteral("title"), QStringLiteral("Work")}});
        ManagedObjectPtr smart
            = insert(QStringLiteral("SmartFolder"), {{QStringLiteral("title"), QStringLiteral("S")}});
        std::vector<ManagedObjectPtr> tags;
        for (const char *name : {"red", "blue", "green"})
            tags.push_back(insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QString::fromUtf8(name)}}));
        // For index i: the title is nil when i%4==0 and otherwise t(i%3); the Doc is trashed when
        // i%5==0; its node is Work for i%3==1, SmartFolder for 2 and none for 0; it gets tag t
        // when bit t of i is set. For example, i=6 gives title t0, not trashed, no node, tags blue
        // and green.
        for (int i = 0; i < 12; ++i) {
            ManagedObjectPtr doc = insert(QStringLiteral("Doc"),
                {{QStringLiteral("title"), i % 4 == 0 ? QVariant() : QVariant(QStringLiteral("t%1").arg(i % 3))},
                    {QStringLiteral("isTrash"), i % 5 == 0}});
            if (i % 3 != 0)
                doc->setObjectForKey((i % 3 == 1 ? work : smart).get(), QStringLiteral("node"));
            for (size_t t = 0; t < tags.size(); ++t) {
                if ((i >> t) & 1)
                    doc->addObject(QStringLiteral("tags"), tags[t].get());
            }
        }
        ASSERT_TRUE(context->save());
    }

    void expectGroupsAsCountedByHand(ManagedObjectContext &counting, const char *stage)
    {
        for (const QString &key :
            {QStringLiteral("title"), QStringLiteral("isTrash"), QStringLiteral("node"), QStringLiteral("tags")}) {
            // A null PredicatePtr means no filter, and the second predicate keeps only Docs that
            // are not trashed. A failed ASSERT_TRUE returns from this helper and skips the
            // remaining keys.
            for (const PredicatePtr &predicate : {PredicatePtr(), where(QStringLiteral("isTrash == NO"))}) {
                const GroupedCountResult result
                    = counting.countForFetchRequestGroupedBy(request(QStringLiteral("Doc"), predicate), key);
                ASSERT_TRUE(result.ok()) << result.error.toStdString();
                EXPECT_EQ(groupsOf(result), countedByHand(counting, predicate, key))
                    << stage << ": " << key.toStdString() << (predicate ? " of live documents" : "");
            }
        }
    }
};

TEST_F(GroupedCountTest, StoredRecordsGroupAsCountedOneByOne)
{
    // A new context holds no pending changes, so its groups come from saved records only.
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    expectGroupsAsCountedByHand(*fresh, "stored");
}

TEST_F(GroupedCountTest, PendingChangesAreCounted)
{
    std::vector<ManagedObjectPtr> docs = fetch(request(QStringLiteral("Doc")));
    std::vector<ManagedObjectPtr> tags = fetch(request(QStringLiteral("Tag")));
    // These edits (trashing, adding a tag, clearing a node, deleting, inserting) stay unsaved, so
    // the grouped counts must take pending state into account.
    docs[1]->setValueForKey(true, QStringLiteral("isTrash"));
    docs[2]->addObject(QStringLiteral("tags"), tags[0].get());
    docs[3]->setObjectForKey(nullptr, QStringLiteral("node"));
    context->deleteObject(docs[4].get());
    insert(QStringLiteral("Doc"), {{QStringLiteral("title"), QStringLiteral("new")}})
        ->addObject(QStringLiteral("tags"), tags[2].get());
    expectGroupsAsCountedByHand(*context, "pending");

    // The child is checked on its own queue through performAndWait and must also see the parent's
    // unsaved edits.
    auto child = ManagedObjectContext::createChild(context);
    child->performAndWait([&] { expectGroupsAsCountedByHand(*child, "child over a changed parent"); });
}

TEST_F(GroupedCountTest, UnknownOrOneToManyKeyIsAnError)
{
    // Each of these keys, and files on Node, must make the grouped count fail and return no
    // groups.
    for (const QString &key : {QStringLiteral("nothing"), QStringLiteral("metadata.comment")}) {
        const GroupedCountResult result = context->countForFetchRequestGroupedBy(request(QStringLiteral("Doc")), key);
        EXPECT_FALSE(result.ok()) << key.toStdString();
        EXPECT_TRUE(result.groups.empty());
    }
    EXPECT_FALSE(context->countForFetchRequestGroupedBy(request(QStringLiteral("Node")), QStringLiteral("files")).ok());
}

} // namespace
} // namespace storetest
