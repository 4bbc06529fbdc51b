// After a save, a context lets go of the records no one else holds, so that a
// long-lived context (the main one, which takes in every import) does not
// keep every record it ever saved. Records someone holds, observes or has
// changed again stay as they are.
#include "StoreFixture.h"

#include "platform/foundation/Dispatch.h"

namespace storetest {
namespace {

namespace dispatch = platform::dispatch;

const QString doc = QStringLiteral("Doc");
const QString title = QStringLiteral("title");

bool isRegistered(ManagedObjectContext &context, const ObjectID &id)
{
    for (const ManagedObjectPtr &object : context.registeredObjects()) {
        if (object->objectID() == id)
            return true;
    }
    return false;
}

// How the test keeps a saved record after the save.
enum class Keeping { Nothing, Holding, Observing, ChangingAgain };

struct KeepingCase {
    const char *name;
    Keeping keeping;
    bool staysRegistered;

    friend void PrintTo(const KeepingCase &c, std::ostream *out) { *out << c.name; }
};

class RegistryRelease : public StoreTest, public ::testing::WithParamInterface<KeepingCase> { };

TEST_P(RegistryRelease, ASavedRecordLeavesTheRegistryOnlyWhenNoOneKeepsIt)
{
    const KeepingCase &c = GetParam();
    ObjectID id;
    std::weak_ptr<ManagedObject> weak;
    ManagedObjectPtr held;
    {
        ManagedObjectPtr record = insert(doc, {{title, QStringLiteral("saved")}});
        id = record->objectID();
        weak = record;
        if (c.keeping == Keeping::Holding)
            held = record;
        if (c.keeping == Keeping::Observing)
            record->addObserver(title, [](const KeyChangeNotice &) {});
    }
    ManagedObject *raw = context->existingObjectWithID(id).get();
    ASSERT_TRUE(context->save());
    // Until the block that saved is over, its raw pointers stay good.
    EXPECT_EQ(raw->valueForKey(title).toString(), QStringLiteral("saved"));
    if (c.keeping == Keeping::ChangingAgain)
        raw->setValueForKey(QStringLiteral("changed again"), title);

    dispatch::drainMainQueue();

    EXPECT_EQ(isRegistered(*context, id), c.staysRegistered);
    EXPECT_EQ(weak.expired(), !c.staysRegistered);
    EXPECT_EQ(context->hasChanges(), c.keeping == Keeping::ChangingAgain);
    const ManagedObjectPtr again = context->existingObjectWithID(id);
    ASSERT_TRUE(again);
    if (c.staysRegistered) {
        EXPECT_EQ(again, weak.lock()) << "a kept record keeps its identity";
    }
    EXPECT_EQ(again->valueForKey(title).toString(),
        c.keeping == Keeping::ChangingAgain ? QStringLiteral("changed again") : QStringLiteral("saved"));
}

INSTANTIATE_TEST_SUITE_P(Keeping, RegistryRelease,
    ::testing::Values(KeepingCase {"Nothing", Keeping::Nothing, false}, KeepingCase {"Holding", Keeping::Holding, true},
        KeepingCase {"Observing", Keeping::Observing, true},
        KeepingCase {"ChangingAgain", Keeping::ChangingAgain, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The import's path: a child inserts and saves into the main context, which
// saves to the store. Neither keeps the records afterwards; both still read
// them, the child through the main context and the main context through the
// store.
TEST_F(StoreTest, RecordsSavedThroughAChildAreReleasedByBothContexts)
{
    const ManagedObjectPtr tag = insert(QStringLiteral("Tag"), {{QStringLiteral("name"), QStringLiteral("blue")}});
    ASSERT_TRUE(context->save());
    auto child = ManagedObjectContext::createChild(context);
    ObjectID id;
    child->performAndWait([&] {
        ManagedObject *record = nullptr;
        {
            const ManagedObjectPtr inserted = child->insertNewObjectForEntityForName(doc);
            inserted->setValueForKey(QStringLiteral("imported"), title);
            inserted->addObject(QStringLiteral("tags"), child->existingObjectWithID(tag->objectID()).get());
            id = inserted->objectID();
            record = inserted.get();
        }
        ASSERT_TRUE(child->save());
        // Its values went to the main context; it reads them back from there.
        EXPECT_EQ(record->valueForKey(title).toString(), QStringLiteral("imported"));
        const std::vector<ManagedObject *> tags = record->objectsForKey(QStringLiteral("tags"));
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(tags.front()->valueForKey(QStringLiteral("name")).toString(), QStringLiteral("blue"));
    });
    child->performAndWait([&] { EXPECT_FALSE(isRegistered(*child, id)); });

    EXPECT_TRUE(isRegistered(*context, id)) << "an unsaved insert stays until the main context saves it";
    ASSERT_TRUE(context->save());
    dispatch::drainMainQueue();
    EXPECT_FALSE(isRegistered(*context, id));

    const ManagedObjectPtr stored = context->existingObjectWithID(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->valueForKey(title).toString(), QStringLiteral("imported"));
    EXPECT_EQ(titles(fetch(request(doc, where(QStringLiteral("ANY tags.name == 'blue'"))))),
        QStringList {QStringLiteral("imported")});
}

// A record the child's caller still holds keeps its own values after the
// child's save, so the main context must not have taken them away.
TEST_F(StoreTest, ARecordHeldInTheChildKeepsItsValuesAfterTheChildSaves)
{
    auto child = ManagedObjectContext::createChild(context);
    ManagedObjectPtr held;
    child->performAndWait([&] {
        held = child->insertNewObjectForEntityForName(doc);
        held->setValueForKey(QStringLiteral("kept"), title);
        ASSERT_TRUE(child->save());
        EXPECT_FALSE(held->isFault());
    });
    ASSERT_TRUE(context->save());
    dispatch::drainMainQueue();
    child->performAndWait([&] {
        EXPECT_TRUE(isRegistered(*child, held->objectID()));
        EXPECT_EQ(held->valueForKey(title).toString(), QStringLiteral("kept"));
    });
}

} // namespace
} // namespace storetest
