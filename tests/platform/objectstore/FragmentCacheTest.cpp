/*
 * Checks the store's cache of compiled SQL fragments and its cache of parsed predicates. The
 * fixture saves four Doc records with titles, sizes, nodes and a tag. A table of predicate
 * formats, each with several value forms, then runs twice against one store, and every stored
 * count is compared with the same predicate evaluated in memory over the fetched records. Further
 * tests check that shapeOf keys apart the listed changes that alter the SQL and keys alike those
 * that only change bound values, that a cached fragment binds the values of the predicate it is
 * given, and that parsing the same format with the same arguments gives equal predicates.
 */
#include "StoreFixture.h"

#include "platform/objectstore/PredicateSql.h"

namespace storetest {
namespace {

// One format with values of different forms, run one after another against
// one store, so that every form meets the statements the earlier ones left.
struct ValueFormCase {
    // Predicate format whose %@ placeholders are filled from each argument set in turn.
    const char *format;
    // Each entry builds one argument list from the IDs saved by the fixture, so entries that name
    // records resolve only after SetUp; fixed entries ignore the map.
    std::vector<std::function<QVariantList(const std::map<QString, ObjectID> &)>> argumentSets;
};

QVariantList values(const QVariantList &list)
{
    // Returns its argument unchanged; fixed() uses it to hand back the captured list.
    return list;
}

auto fixed(const QVariantList &arguments)
{
    // Captures the list by value, so the lambda held in the static table still has it after this
    // call returns.
    return [arguments](const std::map<QString, ObjectID> &) { return values(arguments); };
}

auto record(const char *name)
{
    // Captures only the pointer, so name must outlive the lambda; the table passes string
    // literals.
    return [name](const std::map<QString, ObjectID> &ids) {
        // ids.at throws std::out_of_range for a name SetUp did not register, which fails the test
        // instead of binding a default ID.
        return QVariantList {QVariant::fromValue(ids.at(QString::fromUtf8(name)))};
    };
}

const std::vector<ValueFormCase> &valueFormCases()
{
    // Built once on first use. Entries, and the value sets within each entry, reach the store in
    // the listed order: for example "title == %@" runs with text, then nil, then the empty string.
    static const std::vector<ValueFormCase> table {
        {"title == %@", {fixed({QStringLiteral("Report.pdf")}), fixed({QVariant()}), fixed({QStringLiteral("")})}},
        {"title != %@", {fixed({QStringLiteral("Report.pdf")}), fixed({QVariant()})}},
        {"title LIKE %@",
            {fixed({QStringLiteral("Rep*")}), fixed({QStringLiteral("Report.pdf")}), fixed({QStringLiteral("n?tes*")}),
                fixed({QStringLiteral("notes.txt")}), fixed({QVariant()})}},
        {"title LIKE[cd] %@", {fixed({QStringLiteral("NOTES.TXT")}), fixed({QStringLiteral("*S.T?T")})}},
        {"title IN %@",
            {fixed({QVariant(QVariantList {QStringLiteral("Report.pdf")})}),
                fixed({QVariant(
                    QVariantList {QStringLiteral("Report.pdf"), QStringLiteral("notes.TXT"), QStringLiteral("x")})}),
                fixed({QVariant(QVariantList {QVariant(), QStringLiteral("Report.pdf")})}),
                fixed({QVariant(QVariantList {})})}},
        {"node == %@", {record("Work"), record("Smart"), record("Red"), fixed({QVariant()})}},
        {"ANY tags == %@", {record("Red"), record("Blue"), record("Work")}},
        {"size == %@ OR title ==[c] %@",
            {fixed({100, QStringLiteral("NOTES.txt")}), fixed({QVariant(), QStringLiteral("x")}),
                fixed({2000.0, QVariant()})}},
        {"%@ == %@ AND isTrash == NO", {fixed({1, 1}), fixed({1, 2})}},
        {"tags.@count >= %@", {fixed({1}), fixed({0}), fixed({2}), fixed({1.0})}},
        {"tags.@count == %@", {fixed({0}), fixed({2}), fixed({1}), fixed({0.5})}},
        {"%@ < tags.@count", {fixed({0}), fixed({1}), fixed({-1})}},
    };
    return table;
}

class FragmentCacheTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // Inserts an object and records its ID under name so record() can find it later; every
        // insert stays pending until the save below.
        auto make = [&](const QString &entity, const char *name, const QVariantMap &values) {
            ManagedObjectPtr object = insert(entity, values);
            ids[QString::fromUtf8(name)] = object->objectID();
            return object;
        };
        ManagedObjectPtr work = make(QStringLiteral("Node"), "Work", {{QStringLiteral("title"), QStringLiteral("W")}});
        ManagedObjectPtr smart = make(QStringLiteral("SmartFolder"), "Smart", {});
        ManagedObjectPtr red = make(QStringLiteral("Tag"), "Red", {{QStringLiteral("name"), QStringLiteral("Red")}});
        make(QStringLiteral("Tag"), "Blue", {{QStringLiteral("name"), QStringLiteral("Blue")}});
        ManagedObjectPtr report = make(QStringLiteral("Doc"), "report",
            {{QStringLiteral("title"), QStringLiteral("Report.pdf")}, {QStringLiteral("size"), 100}});
        ManagedObjectPtr notes = make(QStringLiteral("Doc"), "notes",
            {{QStringLiteral("title"), QStringLiteral("notes.TXT")}, {QStringLiteral("size"), 2000}});
        // empty has an empty title and untitled has none at all, so text comparisons meet both ""
        // and nil.
        make(QStringLiteral("Doc"), "empty", {{QStringLiteral("title"), QStringLiteral("")}});
        make(QStringLiteral("Doc"), "untitled", {});
        // Only report gets a tag, and only report and notes get nodes, which leaves two Docs with
        // no node and three with no tags.
        report->setObjectForKey(work.get(), QStringLiteral("node"));
        notes->setObjectForKey(smart.get(), QStringLiteral("node"));
        report->addObject(QStringLiteral("tags"), red.get());
        ASSERT_TRUE(context->save());
        // A new context on the same store replaces the one that did the inserts, so the test's
        // fetches and counts start with nothing pending.
        context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    }

    // Record name to ObjectID, filled by SetUp and read through record().
    std::map<QString, ObjectID> ids;
};

// Each count from the store (through whatever statement an earlier value
// form left behind) equals the in-memory answer for the same predicate.
TEST_F(FragmentCacheTest, EveryValueFormGetsItsOwnStatement)
{
    const std::vector<ManagedObjectPtr> all = fetch(request(QStringLiteral("Doc")));
    // The four Docs are report, notes, empty and untitled.
    ASSERT_EQ(all.size(), 4u);
    // The second round reruns every form after the whole table has gone through once, so each form
    // also follows the forms listed after it.
    for (int round = 0; round < 2; ++round) {
        for (const ValueFormCase &formCase : valueFormCases()) {
            for (size_t i = 0; i < formCase.argumentSets.size(); ++i) {
                // Resolves record names to IDs: for example record("Red") gives a one-element list
                // holding Red's ObjectID.
                const PredicatePtr predicate = where(QString::fromUtf8(formCase.format), formCase.argumentSets[i](ids));
                ASSERT_TRUE(predicate);
                // The in-memory count evaluates the predicate on each fetched Doc; "title LIKE %@"
                // with "Rep*" should count 1 (report).
                qint64 expected = 0;
                for (const ManagedObjectPtr &object : all)
                    expected += predicate->evaluate(QVariant::fromValue(ObjectHandle {object.get()})) ? 1 : 0;
                QString error;
                // The message names the format, the value set and the round, so a failure shows
                // which earlier statement it followed.
                EXPECT_EQ(context->countForFetchRequest(request(QStringLiteral("Doc"), predicate), &error), expected)
                    << formCase.format << " with value set " << i << " in round " << round << ": "
                    << error.toStdString();
            }
        }
    }
}

// Two predicates that shapeOf should key alike when sameShape is true and apart when it is false.
struct ShapePair {
    const char *name;
    QString a;
    QVariantList aArguments;
    QString b;
    QVariantList bArguments;
    bool sameShape;
};

TEST(FragmentCacheShape, KeysTellApartWhatChangesTheSql)
{
    // IDs are built directly, with no stored records; node and otherNode differ only in primary
    // key, and node and tag only in entity.
    const ObjectID node {QStringLiteral("s"), QStringLiteral("Node"), 1};
    const ObjectID otherNode {QStringLiteral("s"), QStringLiteral("Node"), 2};
    const ObjectID tag {QStringLiteral("s"), QStringLiteral("Tag"), 1};
    const QString title = QStringLiteral("title == %@");
    const QString like = QStringLiteral("title LIKE %@");
    const QString in = QStringLiteral("title IN %@");
    const std::vector<ShapePair> pairs {
        {"OtherText", title, {QStringLiteral("a")}, title, {QStringLiteral("b")}, true},
        {"TextAndNil", title, {QStringLiteral("a")}, title, {QVariant()}, false},
        {"TextAndNumber", title, {QStringLiteral("a")}, title, {1}, false},
        {"TwoLiteralPatterns", like, {QStringLiteral("a")}, like, {QStringLiteral("b")}, true},
        {"LiteralAndWildcard", like, {QStringLiteral("a")}, like, {QStringLiteral("a*")}, false},
        {"EscapedWildcardIsLiteral", like, {QStringLiteral("a\\*")}, like, {QStringLiteral("a*")}, false},
        {"ListsOfOneLength", in, {QVariant(QVariantList {QStringLiteral("a")})}, in,
            {QVariant(QVariantList {QStringLiteral("b")})}, true},
        {"ListsOfTwoLengths", in, {QVariant(QVariantList {QStringLiteral("a")})}, in,
            {QVariant(QVariantList {QStringLiteral("a"), QStringLiteral("b")})}, false},
        {"ListWithNil", in, {QVariant(QVariantList {QStringLiteral("a")})}, in, {QVariant(QVariantList {QVariant()})},
            false},
        {"ObjectsOfOneEntity", QStringLiteral("node == %@"), {QVariant::fromValue(node)}, QStringLiteral("node == %@"),
            {QVariant::fromValue(otherNode)}, true},
        {"ObjectsOfTwoEntities", QStringLiteral("node == %@"), {QVariant::fromValue(node)},
            QStringLiteral("node == %@"), {QVariant::fromValue(tag)}, false},
        {"OtherNumbers", QStringLiteral("size == %@"), {2}, QStringLiteral("size == %@"), {3.5}, true},
        {"ZeroAndNumber", QStringLiteral("tags.@count > %@"), {0}, QStringLiteral("tags.@count > %@"), {2}, false},
        {"OneAndNumber", QStringLiteral("tags.@count >= %@"), {1}, QStringLiteral("tags.@count >= %@"), {2}, false},
        {"Options", QStringLiteral("title ==[c] 'a'"), {}, QStringLiteral("title ==[d] 'a'"), {}, false},
        {"KeyPaths", QStringLiteral("title == 'a'"), {}, QStringLiteral("path == 'a'"), {}, false},
        {"Grouping", QStringLiteral("(size == 1 OR size == 2) AND size == 3"), {},
            QStringLiteral("size == 1 OR (size == 2 AND size == 3)"), {}, false},
    };
    // Both shapes are taken for entity Doc. ListsOfTwoLengths must differ because a one-element
    // and a two-element IN list give different SQL, while OtherNumbers must keep 2 and 3.5 alike.
    for (const ShapePair &pair : pairs) {
        const PredicatePtr a = where(pair.a, pair.aArguments);
        const PredicatePtr b = where(pair.b, pair.bArguments);
        ASSERT_TRUE(a && b) << pair.name;
        EXPECT_EQ(SqlFragmentCache::shapeOf(*a, QStringLiteral("Doc"))
                == SqlFragmentCache::shapeOf(*b, QStringLiteral("Doc")),
            pair.sameShape)
            << pair.name;
    }
}

// A cached fragment binds the values of the predicate it is asked for.
TEST(FragmentCacheShape, CachedFragmentEqualsAFreshCompile)
{
    // Starts empty. The second argument set reaches the cache after the first, so the cache must
    // bind the second set's values and not the first's.
    SqlFragmentCache cache;
    const auto model = libraryModel();
    const QString format
        = QStringLiteral("title LIKE[cd] %@ AND size IN %@ AND path ==[c] %@ AND metadata.comment BEGINSWITH %@");
    const std::vector<QVariantList> argumentSets {
        {QStringLiteral("RÉSUMÉ"), QVariant(QVariantList {1, 2}), QStringLiteral("/A"), QStringLiteral("x")},
        {QStringLiteral("Plan"), QVariant(QVariantList {3, 4}), QStringLiteral("/b"), QStringLiteral("y")},
    };
    for (const QVariantList &arguments : argumentSets) {
        const PredicatePtr predicate = where(format, arguments);
        const SqlFragment fresh = compileSql(*predicate, *model, QStringLiteral("Doc"));
        const SqlFragment cached = cache.compile(*predicate, *model, QStringLiteral("Doc"));
        // where, joins and bindings are each compared with compileSql's output, so a fragment
        // reused with the first set's bindings fails here.
        EXPECT_EQ(cached.where, fresh.where);
        EXPECT_EQ(cached.joins, fresh.joins);
        // Keeps the joins check from passing trivially when both sides have empty joins.
        EXPECT_FALSE(cached.joins.isEmpty());
        EXPECT_EQ(cached.bindings, fresh.bindings);
    }
}

} // namespace
} // namespace storetest

namespace storetest {
namespace {

// Parsed predicates are shared between calls with the same format and the
// same plain arguments; arguments that differ in value or in type never
// share one.
TEST(PredicateCache, SameArgumentsShareDifferentOnesDoNot)
{
    // Nine argument sets that differ in type (1, 1.0, true, "1") or in the value or entity of an
    // object ID; no two may share a parsed predicate.
    const ObjectID node {QStringLiteral("s"), QStringLiteral("Node"), 1};
    const std::vector<QVariantList> argumentSets {
        {1},
        {1.0},
        {true},
        {QStringLiteral("1")},
        {QStringLiteral("1\x01:1")},
        {QVariant()},
        {QVariant::fromValue(node)},
        {QVariant::fromValue(ObjectID {QStringLiteral("s"), QStringLiteral("Node"), 2})},
        {QVariant::fromValue(ObjectID {QStringLiteral("s"), QStringLiteral("Tag"), 1})},
    };
    const QString format = QStringLiteral("size == %@");
    QStringList formats;
    for (const QVariantList &arguments : argumentSets) {
        const PredicatePtr first = where(format, arguments);
        // Parses the same format and arguments a second time; both results must be equal.
        const PredicatePtr again = where(format, arguments);
        ASSERT_TRUE(first && again);
        EXPECT_TRUE(first->isEqualTo(*again));
        formats.append(first->predicateFormat());
    }
    // Checks all 36 pairs of the nine formats, so that, for example, 1 and 1.0 must print
    // differently.
    for (qsizetype i = 0; i < formats.size(); ++i) {
        for (qsizetype j = i + 1; j < formats.size(); ++j)
            EXPECT_NE(formats[i], formats[j]) << i << " and " << j;
    }
}

} // namespace
} // namespace storetest
