/*
 * Checks that predicate fetches give the same Docs from unsaved in-memory objects, from the saved
 * SQL store and from evaluate() on fetched objects. Fixture builds nodes, tags, four Docs and
 * their Meta and Index records, and keeps each ObjectID under a short name. Each AgreementCase
 * pairs a format with a function that builds its arguments from that Fixture, plus the expected
 * titles. The first test parses every case once and reuses each predicate for all paths. The
 * second test saves, changes some records, notes each case's answer from the mixed context, then
 * saves and compares with a fresh context.
 */
#include "StoreFixture.h"

#include <QSet>

namespace storetest {
namespace {

// Base for every "added" time; the offsets below are in seconds.
const QDateTime referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

// A small library whose records every case below is checked against.
struct Fixture {
    // Keyed by the names given to make(), so "blue" is lowercase and "Grün" keeps its umlaut.
    std::map<QString, ObjectID> ids;

    void build(ManagedObjectContext &context)
    {
        // Sets each attribute from the map and records the object's ID at insertion, for the cases
        // that pass objects as %@ arguments.
        auto make = [&](const QString &entity, const QString &name, const QVariantMap &values) {
            ManagedObjectPtr object = context.insertNewObjectForEntityForName(entity);
            for (auto it = values.begin(); it != values.end(); ++it)
                object->setValueForKey(it.value(), it.key());
            ids[name] = object->objectID();
            return object;
        };
        ManagedObjectPtr inbox = make(QStringLiteral("Node"), QStringLiteral("Inbox"),
            {{QStringLiteral("title"), QStringLiteral("Inbox")}, {QStringLiteral("type"), 1}});
        ManagedObjectPtr work = make(QStringLiteral("Node"), QStringLiteral("Work"),
            {{QStringLiteral("title"), QStringLiteral("Work")}, {QStringLiteral("type"), 2}});
        // Gives Docs under Work a node.parent of Inbox.
        work->setObjectForKey(inbox.get(), QStringLiteral("parent"));
        // Not a Doc, so it never appears in the Doc fetches.
        make(QStringLiteral("SmartFolder"), QStringLiteral("Smart"),
            {{QStringLiteral("title"), QStringLiteral("Smart")}, {QStringLiteral("type"), 3}});
        ManagedObjectPtr red
            = make(QStringLiteral("Tag"), QStringLiteral("Red"), {{QStringLiteral("name"), QStringLiteral("Red")}});
        ManagedObjectPtr blue
            = make(QStringLiteral("Tag"), QStringLiteral("blue"), {{QStringLiteral("name"), QStringLiteral("blue")}});
        // The umlaut lets "==[cd] 'grun'" and "like[cd] 'gr*'" check diacritic-insensitive
        // matching.
        ManagedObjectPtr green
            = make(QStringLiteral("Tag"), QStringLiteral("Grün"), {{QStringLiteral("name"), QStringLiteral("Grün")}});

        ManagedObjectPtr d1 = make(QStringLiteral("Doc"), QStringLiteral("d1"),
            {{QStringLiteral("title"), QStringLiteral("Report.pdf")},
                {QStringLiteral("path"), QStringLiteral("/Documents/a/Report.pdf")}, {QStringLiteral("size"), 100},
                {QStringLiteral("rating"), 4.5}, {QStringLiteral("added"), referenceDate.addSecs(384000000)}});
        ManagedObjectPtr d2 = make(QStringLiteral("Doc"), QStringLiteral("d2"),
            {{QStringLiteral("title"), QStringLiteral("notes.TXT")},
                {QStringLiteral("path"), QStringLiteral("/Documents/b/notes.TXT")}, {QStringLiteral("isTrash"), true},
                {QStringLiteral("size"), 2000}, {QStringLiteral("rating"), 1.0},
                {QStringLiteral("added"), referenceDate.addSecs(300000000)}});
        // d3 sets no isTrash, size, rating or added; the cases expect it to count as isTrash ==
        // NO, size == nil and no date.
        ManagedObjectPtr d3 = make(QStringLiteral("Doc"), QStringLiteral("d3"),
            {{QStringLiteral("title"), QStringLiteral("résumé")},
                {QStringLiteral("path"), QStringLiteral("/Other/résumé")}});
        ManagedObjectPtr d4 = make(QStringLiteral("Doc"), QStringLiteral("d4"),
            {{QStringLiteral("title"), QStringLiteral("Plan*?")},
                {QStringLiteral("path"), QStringLiteral("/Documents/a/Plan*?")}, {QStringLiteral("size"), 50},
                {QStringLiteral("rating"), 3.0}, {QStringLiteral("added"), referenceDate.addSecs(600000000)}});
        d1->setObjectForKey(work.get(), QStringLiteral("node"));
        d4->setObjectForKey(work.get(), QStringLiteral("node"));
        // d2 joins Inbox from the node's side through "files"; "node == nil" then leaves only
        // résumé, and "isTrash == NO && node == Inbox" is empty because d2 is in the trash.
        inbox->addObject(QStringLiteral("files"), d2.get());
        d1->addObject(QStringLiteral("tags"), red.get());
        d1->addObject(QStringLiteral("tags"), blue.get());
        d2->addObject(QStringLiteral("tags"), green.get());
        // Added from the tag's side through "docs", so d4 gets the Red tag: "ANY tags == Red"
        // gives d1 and d4.
        red->addObject(QStringLiteral("docs"), d4.get());
        // d4 gets no Meta at all, yet "metadata.comment == nil" expects it beside d2, whose
        // comment is an invalid QVariant; d3's empty string is not nil.
        const std::vector<std::pair<ManagedObjectPtr, QVariant>> comments {
            {d1, QStringLiteral("Café notes")}, {d2, QVariant()}, {d3, QString(QLatin1String(""))}};
        for (const auto &[doc, comment] : comments) {
            ManagedObjectPtr meta = context.insertNewObjectForEntityForName(QStringLiteral("Meta"));
            meta->setValueForKey(comment, QStringLiteral("comment"));
            doc->setObjectForKey(meta.get(), QStringLiteral("metadata"));
        }
        // d4 gets no Index, and d1 and d3 no skDocumentID. The case "index.skDocumentID == -1"
        // expects d1 and d3, so an unset ID reads as -1; d2's 5 excludes it.
        for (const auto &[doc, skID] :
            std::vector<std::pair<ManagedObjectPtr, QVariant>> {{d1, QVariant()}, {d2, 5}, {d3, QVariant()}}) {
            ManagedObjectPtr index = context.insertNewObjectForEntityForName(QStringLiteral("Index"));
            if (skID.isValid())
                index->setValueForKey(skID, QStringLiteral("skDocumentID"));
            doc->setObjectForKey(index.get(), QStringLiteral("index"));
        }
    }
};

// arguments takes the Fixture because ObjectIDs exist only after build().
struct AgreementCase {
    const char *format;
    std::function<QVariantList(const Fixture &)> arguments;
    QStringList expected; // titles
};

// For cases with no substitutions.
QVariantList none(const Fixture &)
{
    return {};
}

// Relationship traces: "tags.@count > 0 AND NONE tags.docs.isTrash == YES" keeps d1 (Red and blue,
// whose docs d1 and d4 are not trash) and d4, but drops d2, whose Grün tag lists d2 itself. "ALL
// tags.docs.isTrash == NO" also keeps résumé, which has no tags.
const std::vector<AgreementCase> &cases()
{
    // Date traces: 350000000 lies between d2's 300000000 and d1's 384000000, so "added >" gives d1
    // and d4 and "added <" gives d2; the expected titles read the CAST number as seconds after
    // referenceDate. The doubled backslashes make * and ? literal in "like"; "like 'report*'" is
    // case-sensitive and matches nothing.
    static const std::vector<AgreementCase> table {
        {"isTrash == NO", none, {"Report.pdf", "résumé", "Plan*?"}},
        {"isTrash == YES", none, {"notes.TXT"}},
        {"ANY tags == %@", [](const Fixture &f) { return QVariantList {QVariant::fromValue(f.ids.at("Red"))}; },
            {"Report.pdf", "Plan*?"}},
        {"isTrash == NO && ANY tags == %@",
            [](const Fixture &f) { return QVariantList {QVariant::fromValue(f.ids.at("Grün"))}; }, {}},
        {"ANY tags.name ==[c] 'BLUE'", none, {"Report.pdf"}},
        {"ANY tags.name like[cd] 'gr*'", none, {"notes.TXT"}},
        {"NONE tags.name == 'Red'", none, {"notes.TXT", "résumé"}},
        {"ANY tags.name ==[cd] 'grun'", none, {"notes.TXT"}},
        {"ALL tags.docs.isTrash == NO", none, {"Report.pdf", "résumé", "Plan*?"}},
        {"tags.@count > 0 AND NONE tags.docs.isTrash == YES", none, {"Report.pdf", "Plan*?"}},
        {"tags.@count == 0", none, {"résumé"}},
        {"tags.@count >= 2", none, {"Report.pdf"}},
        {"title CONTAINS[c] 'NOTES'", none, {"notes.TXT"}},
        {"title ENDSWITH '.pdf'", none, {"Report.pdf"}},
        {"title ENDSWITH[c] '.txt'", none, {"notes.TXT"}},
        {"title BEGINSWITH[cd] 'RESUME'", none, {"résumé"}},
        {"NOT (title CONTAINS 'o')", none, {"résumé", "Plan*?"}},
        {"!(isTrash == NO) || size < 60", none, {"notes.TXT", "Plan*?"}},
        {"%K == %@",
            [](const Fixture &) {
                // %K substitutes the key path "path", not a value.
                return QVariantList {QStringLiteral("path"), QStringLiteral("/Other/résumé")};
            },
            {"résumé"}},
        {"%K BEGINSWITH %@",
            [](const Fixture &) {
                // Only d1 and d4 have paths under this folder.
                return QVariantList {QStringLiteral("path"), QStringLiteral("/Documents/a/")};
            },
            {"Report.pdf", "Plan*?"}},
        {"added > CAST(%f, \"NSDate\")", [](const Fixture &) { return QVariantList {350000000.0}; },
            {"Report.pdf", "Plan*?"}},
        {"added < %@", [](const Fixture &) { return QVariantList {referenceDate.addSecs(350000000)}; }, {"notes.TXT"}},
        {"title like[cd] 'RESUME'", none, {"résumé"}},
        {"title like 'Plan\\\\*\\\\?'", none, {"Plan*?"}},
        {"title like '?otes*'", none, {"notes.TXT"}},
        {"title like 'report*'", none, {}},
        {"size == nil", none, {"résumé"}},
        {"size != nil", none, {"Report.pdf", "notes.TXT", "Plan*?"}},
        {"size != 100", none, {"notes.TXT", "résumé", "Plan*?"}},
        {"node == nil", none, {"résumé"}},
        {"node == %@", [](const Fixture &f) { return QVariantList {QVariant::fromValue(f.ids.at("Work"))}; },
            {"Report.pdf", "Plan*?"}},
        {"isTrash == NO && node == %@",
            [](const Fixture &f) { return QVariantList {QVariant::fromValue(f.ids.at("Inbox"))}; }, {}},
        {"node.title == 'Work'", none, {"Report.pdf", "Plan*?"}},
        {"node.parent.title == 'Inbox'", none, {"Report.pdf", "Plan*?"}},
        {"metadata.comment CONTAINS[cd] 'cafe'", none, {"Report.pdf"}},
        {"metadata.comment == nil", none, {"notes.TXT", "Plan*?"}},
        {"index.skDocumentID == -1 AND index.doc.isTrash == NO", none, {"Report.pdf", "résumé"}},
        {"size > %d OR rating >= %f",
            [](const Fixture &) {
                // d2 passes by size (2000 > 1000), d1 by rating (4.5 >= 4.0).
                return QVariantList {1000, 4.0};
            },
            {"Report.pdf", "notes.TXT"}},
        {"title IN {'résumé', 'Plan*?'}", none, {"résumé", "Plan*?"}},
        {"TRUEPREDICATE", none, {"Report.pdf", "notes.TXT", "résumé", "Plan*?"}},
        {"FALSEPREDICATE", none, {}},
    };
    return table;
}

// Titles are unique among the Docs, so the set names each Doc once.
QSet<QString> titleSet(const std::vector<ManagedObjectPtr> &objects)
{
    QSet<QString> set;
    for (const auto &object : objects)
        set.insert(object->valueForKey(QStringLiteral("title")).toString());
    return set;
}

QSet<QString> expectedSet(const AgreementCase &agreementCase)
{
    return QSet<QString>(agreementCase.expected.begin(), agreementCase.expected.end());
}

// The same cases through the SQL back end (a fetch from the saved store),
// the in-memory back end (a fetch of unsaved records, and evaluate() over
// fetched objects); every answer must be the expected one.
TEST(FetchPredicateAgreement, SqlAndMemoryAgreeOnEveryCase)
{
    auto store = openStore();
    auto pending = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    Fixture fixture;
    fixture.build(*pending);

    // Parsing every case before any fetch stops the test at the first format that fails to parse.
    std::vector<std::pair<const AgreementCase *, PredicatePtr>> predicates;
    for (const AgreementCase &agreementCase : cases()) {
        PredicateResult parsed
            = Predicate::parse(QString::fromUtf8(agreementCase.format), agreementCase.arguments(fixture));
        ASSERT_TRUE(parsed.ok()) << agreementCase.format << ": " << parsed.error.toStdString();
        predicates.emplace_back(&agreementCase, parsed.predicate);
    }
    for (const auto &[agreementCase, predicate] : predicates) {
        FetchResult inMemory = pending->executeFetchRequest(request(QStringLiteral("Doc"), predicate));
        EXPECT_TRUE(inMemory.ok()) << agreementCase->format << ": " << inMemory.error.toStdString();
        EXPECT_EQ(titleSet(inMemory.objects), expectedSet(*agreementCase)) << "unsaved: " << agreementCase->format;
    }
    // Only this save puts the records in the store.
    ASSERT_TRUE(pending->save());

    // A new context holds no objects, so its fetches and counts go through the SQL store.
    auto stored = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    const std::vector<ManagedObjectPtr> everything
        = stored->executeFetchRequest(request(QStringLiteral("Doc"))).objects;
    for (const auto &[agreementCase, predicate] : predicates) {
        FetchResult fromSql = stored->executeFetchRequest(request(QStringLiteral("Doc"), predicate));
        EXPECT_TRUE(fromSql.ok()) << agreementCase->format << ": " << fromSql.error.toStdString();
        EXPECT_EQ(titleSet(fromSql.objects), expectedSet(*agreementCase)) << "SQL: " << agreementCase->format;
        // Compares with the length of the expected list, which assumes that list has no
        // duplicates.
        EXPECT_EQ(
            stored->countForFetchRequest(request(QStringLiteral("Doc"), predicate)), agreementCase->expected.size())
            << "count: " << agreementCase->format;
        std::vector<ManagedObjectPtr> evaluated;
        for (const ManagedObjectPtr &object : everything) {
            if (predicate->evaluate(QVariant::fromValue(ObjectHandle {object.get()})))
                evaluated.push_back(object);
        }
        EXPECT_EQ(titleSet(evaluated), expectedSet(*agreementCase)) << "evaluate: " << agreementCase->format;
    }
}

// A context with some changes of its own mixes both back ends in one fetch.
TEST(FetchPredicateAgreement, OverlayOfChangedRecordsMatchesTheStoreAfterSaving)
{
    auto store = openStore();
    auto context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    Fixture fixture;
    fixture.build(*context);
    ASSERT_TRUE(context->save());
    // Three saved Docs change without a save: d3 goes to the trash, d2 loses Grün, and d4 loses
    // its node.
    context->objectWithID(fixture.ids.at("d3"))->setValueForKey(true, QStringLiteral("isTrash"));
    context->objectWithID(fixture.ids.at("d2"))
        ->removeObject(QStringLiteral("tags"), context->objectWithID(fixture.ids.at("Grün")).get());
    context->objectWithID(fixture.ids.at("d4"))->setObjectForKey(nullptr, QStringLiteral("node"));
    // A new unsaved Doc with only a title and the blue tag, so fetches mix saved rows with pending
    // ones.
    ManagedObjectPtr added = context->insertNewObjectForEntityForName(QStringLiteral("Doc"));
    added->setValueForKey(QStringLiteral("added.pdf"), QStringLiteral("title"));
    added->addObject(QStringLiteral("tags"), context->objectWithID(fixture.ids.at("blue")).get());

    // No expected sets here: the answers from the mixed context are the reference for the store
    // after saving.
    std::vector<std::pair<QString, QSet<QString>>> before;
    for (const AgreementCase &agreementCase : cases()) {
        PredicatePtr predicate
            = Predicate::parse(QString::fromUtf8(agreementCase.format), agreementCase.arguments(fixture)).predicate;
        before.emplace_back(QString::fromUtf8(agreementCase.format),
            titleSet(context->executeFetchRequest(request(QStringLiteral("Doc"), predicate)).objects));
    }
    ASSERT_TRUE(context->save());
    auto fresh = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    // Indexes match before because both loops walk the same static table in order.
    for (size_t i = 0; i < cases().size(); ++i) {
        PredicatePtr predicate
            = Predicate::parse(QString::fromUtf8(cases()[i].format), cases()[i].arguments(fixture)).predicate;
        EXPECT_EQ(
            titleSet(fresh->executeFetchRequest(request(QStringLiteral("Doc"), predicate)).objects), before[i].second)
            << before[i].first.toStdString();
    }
}

} // namespace
} // namespace storetest
