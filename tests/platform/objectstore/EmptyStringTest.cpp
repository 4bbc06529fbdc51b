/*
 * Checks that the store keeps the empty string apart from nil, whether the text is unset, set to
 * null, a null QString, an empty literal or read from a property list. build() makes one Doc and
 * one linked Meta for each record. expectAnswers() then runs every predicate case by fetch, by
 * count and by in-memory evaluate(). The first test repeats this in an unsaved child, in the
 * parent after the child's save, after the parent's save and in a fresh context. The second test
 * checks an update to a null QString.
 */
#include "StoreFixture.h"

#include "platform/foundation/PropertyList.h"

#include <QSet>

namespace storetest {
namespace {

// The empty string read from a settings or backup file, as callers get it.
QVariant emptyStringFromPropertyList()
{
    // Takes the value field of the reader's result, so the record holds exactly what the
    // property-list reader returns for an empty <string> element.
    return platform::plist::readXml("<plist><string></string></plist>").value;
}

// Documents whose title and comment take every form of "no text" and of the
// empty text; only the first two are nil.
struct Record {
    // Matches the path strings in emptyOnes, nilOnes and the expected lists.
    const char *name;
    // An invalid QVariant means the attributes are never set: build() skips them.
    QVariant text;
};

// Static, so the table and its property-list read are built once and each stage sees the same
// records.
const std::vector<Record> &records()
{
    static const std::vector<Record> table {
        {"neverSet", QVariant()},
        {"setToNil", QVariant::fromValue(nullptr)},
        {"nullString", QString()},
        {"emptyString", QStringLiteral("")},
        {"fromPropertyList", emptyStringFromPropertyList()},
        {"text", QStringLiteral("text")},
    };
    return table;
}

// A null QString() counts as empty text, not as nil, and must answer like the literal "".
const QStringList emptyOnes {"nullString", "emptyString", "fromPropertyList"};
// QVariant::fromValue(nullptr) is valid, so build() does set it, unlike neverSet.
const QStringList nilOnes {"neverSet", "setToNil"};

// format goes to where(); expected lists record names (paths), not titles.
struct EmptyCase {
    const char *format;
    QStringList expected;
};

const std::vector<EmptyCase> &cases()
{
    // "!=" splits the six records differently: "title != nil" gives the three empty ones plus text
    // (4), while "title != ''" gives the two nil ones plus text (3).
    static const std::vector<EmptyCase> table {
        {"title == ''", emptyOnes},
        {"title == nil", nilOnes},
        {"title != nil", emptyOnes + QStringList {"text"}},
        {"title != ''", nilOnes + QStringList {"text"}},
        {"title ==[cd] ''", emptyOnes},
        {"title LIKE ''", emptyOnes},
        {"title IN {'', 'x'}", emptyOnes},
        {"title BEGINSWITH 't'", {"text"}},
        {"metadata.comment == ''", emptyOnes},
        {"metadata.comment == nil", nilOnes},
    };
    return table;
}

// Six records give six Docs, each with its own Meta, so the metadata.comment cases mirror the
// title cases through the relationship.
void build(ManagedObjectContext &context)
{
    for (const Record &record : records()) {
        ManagedObjectPtr doc = context.insertNewObjectForEntityForName(QStringLiteral("Doc"));
        doc->setValueForKey(QString::fromUtf8(record.name), QStringLiteral("path"));
        ManagedObjectPtr meta = context.insertNewObjectForEntityForName(QStringLiteral("Meta"));
        doc->setObjectForKey(meta.get(), QStringLiteral("metadata"));
        // Only neverSet fails this test and keeps its title and comment untouched.
        if (record.text.isValid()) {
            doc->setValueForKey(record.text, QStringLiteral("title"));
            meta->setValueForKey(record.text, QStringLiteral("comment"));
        }
    }
}

// A set ignores fetch order; a duplicate path would collapse, and the count check would then catch
// it.
QSet<QString> names(const std::vector<ManagedObjectPtr> &objects)
{
    QSet<QString> set;
    for (const ManagedObjectPtr &object : objects)
        set.insert(object->valueForKey(QStringLiteral("path")).toString());
    return set;
}

// Every case answered by the context, by count, and by evaluating each
// object in memory; `stage` names where the records are.
void expectAnswers(ManagedObjectContext &context, const char *stage)
{
    const std::vector<ManagedObjectPtr> all = context.executeFetchRequest(request(QStringLiteral("Doc"))).objects;
    // Six Docs are expected at every stage.
    ASSERT_EQ(all.size(), records().size()) << stage;
    for (const EmptyCase &emptyCase : cases()) {
        const PredicatePtr predicate = where(QString::fromUtf8(emptyCase.format));
        const QSet<QString> expected(emptyCase.expected.begin(), emptyCase.expected.end());
        FetchResult fetched = context.executeFetchRequest(request(QStringLiteral("Doc"), predicate));
        EXPECT_TRUE(fetched.ok()) << fetched.error.toStdString();
        EXPECT_EQ(names(fetched.objects), expected) << stage << ", fetch: " << emptyCase.format;
        EXPECT_EQ(context.countForFetchRequest(request(QStringLiteral("Doc"), predicate)), expected.size())
            << stage << ", count: " << emptyCase.format;
        std::vector<ManagedObjectPtr> evaluated;
        for (const ManagedObjectPtr &object : all) {
            // Tests the predicate in memory on each object, apart from the fetch and count paths.
            if (predicate->evaluate(QVariant::fromValue(ObjectHandle {object.get()})))
                evaluated.push_back(object);
        }
        EXPECT_EQ(names(evaluated), expected) << stage << ", evaluate: " << emptyCase.format;
    }
    // The stored value must also come back as a non-null QString for every empty record, including
    // the one set from QString().
    for (const ManagedObjectPtr &object : all) {
        const QVariant title = object->valueForKey(QStringLiteral("title"));
        const bool empty = emptyOnes.contains(object->valueForKey(QStringLiteral("path")).toString());
        if (empty) {
            EXPECT_EQ(title.typeId(), QMetaType::QString) << stage;
            EXPECT_FALSE(title.toString().isNull()) << stage << ": an empty title reads as a null string";
        }
    }
}

TEST(EmptyString, StaysEmptyAndNilStaysNilAtEveryStage)
{
    auto store = openStore();
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);

    auto child = ManagedObjectContext::createChild(context);
    // The child's save hands its changes to the parent context, not to the store, so the parent's
    // own save is still needed.
    child->performAndWait([&] {
        build(*child);
        expectAnswers(*child, "unsaved in a child");
        child->save();
    });
    expectAnswers(*context, "pushed to the parent");
    ASSERT_TRUE(context->save());
    expectAnswers(*context, "saved");
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // The fresh context has no objects of its own, so its answers come only from stored rows.
    expectAnswers(*fresh, "stored");
}

// A value changed to the empty string by an update (not an insert) is kept
// as the empty string too.
TEST(EmptyString, UpdatedToEmptyIsStoredEmpty)
{
    auto store = openStore();
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    ManagedObjectPtr doc = context->insertNewObjectForEntityForName(QStringLiteral("Doc"));
    doc->setValueForKey(QStringLiteral("text"), QStringLiteral("title"));
    ASSERT_TRUE(context->save());
    // A null QString set by an update must be stored like the empty string, as the counts of 1 and
    // 0 below require.
    doc->setValueForKey(QString(), QStringLiteral("title"));
    ASSERT_TRUE(context->save());
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    EXPECT_EQ(fresh->countForFetchRequest(request(QStringLiteral("Doc"), where(QStringLiteral("title == ''")))), 1);
    EXPECT_EQ(fresh->countForFetchRequest(request(QStringLiteral("Doc"), where(QStringLiteral("title == nil")))), 0);
}

} // namespace
} // namespace storetest
