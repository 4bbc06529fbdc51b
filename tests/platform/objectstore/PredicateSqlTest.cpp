/*
 * Checks that predicates turned into SQLite SQL pick the same records as evaluating the predicates
 * in memory, and that the generated SQL has the expected shape. FixtureLibrary builds a small
 * store of documents, nodes, tags and authors. Each agreement case parses a format with its
 * arguments, runs the SQL fragment through titlesBySql and the predicate itself through
 * titlesInMemory, and compares both name sets with the expectation. The other suites need only
 * predicatetest::libraryModel(); they inspect the where clause, joins, bindings and error text
 * from toSql, and the expressions keyPathSql gives for sort keys.
 */
#include "PredicateTestFixture.h"

#include "platform/objectstore/KeyPathSql.h"
#include "platform/objectstore/Predicate.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace platform::objectstore;
using predicatetest::FixtureObject;
using predicatetest::Library;

namespace {

// Fixed UTC instant. Each metadata row's dateCreated is this instant plus its file size in whole
// seconds, so date cases can be traced through the sizes.
const QDateTime kMonday = QDateTime::fromSecsSinceEpoch(978307200 + 86400 * 100, Qt::UTC);

// Eight documents in two folders with tags, authors and metadata; names that
// differ only by case, diacritics or wildcard characters.
class FixtureLibrary : public Library {
public:
    // The pk list above the agreement cases assumes pks follow the order of the add calls across
    // all entities: Root 1, Sub 2, tags 3 to 5, authors 6 and 7. The "@<pk>" arguments rely on
    // that order. Tags and authors exist before the documents that link to them.
    FixtureLibrary()
    {
        FixtureObject &root = add("DBNode").set("title", "Root").set("nodeID", 1).set("type", 2);
        // Sub is a DBFolderNode, yet cases over DBNode also see it. Its nodeID 7 differs from its
        // pk 2.
        FixtureObject &sub
            = add("DBFolderNode").set("title", "Sub").set("nodeID", 7).set("type", 2).set("watchPath", "/w");
        // Sub's parent is Root. So node.parent.title == 'Root' picks the documents filed under
        // Sub, and children.@count == 1 picks Root.
        link(sub, "parent", root);
        FixtureObject &work = add("DBTag").set("name", "Work").set("isTrash", false);
        // Über is the only tag in trash and the only tag name with a diacritic. ALL tags.isTrash
        // == NO and the [cd] tag-name tests hinge on it.
        FixtureObject &uber = add("DBTag").set("name", QString::fromUtf8("Über")).set("isTrash", true);
        // A tag name holding a wildcard character, so escaped patterns can be checked to match it
        // literally.
        FixtureObject &star = add("DBTag").set("name", "a*b").set("isTrash", false);
        FixtureObject &ann = add("DBAuthor").set("name", "Ann");
        FixtureObject &bob = add("DBAuthor").set("name", "Bob");

        // Arguments are title, path, extension, trash flag, node, tags, authors, metadata label,
        // file size and comment.
        doc("Résumé", "/lib/Resume.pdf", "pdf", false, &root, {&work, &uber}, {&ann}, 2, 1500.0, "Spring");
        // resume has metadata but no comment.
        doc("resume", "/lib/x/resume.PDF", "PDF", false, &sub, {&work}, {&ann, &bob}, 0, 20.0, nullptr);
        // STRASSE is the only trashed document and has no node. Its size of 3e6 is the largest,
        // which the sort test expects first.
        doc("STRASSE", "/lib/strasse.txt", "txt", true, nullptr, {&star}, {}, 1, 3e6, "straße");
        doc(QString::fromUtf8("Straße"), "/lib/Reports2/a.txt", "txt", false, &sub, {}, {&bob}, 3, 0.5, nullptr);
        // Its comment holds a single backslash. The case whose C++ literal has eight backslashes,
        // four in the format, matches it.
        doc("a*b?", "/lib/Reports/b.ps", "ps", false, nullptr, {&uber}, {}, 0, 7.0, "a\\b");
        // Untitled has a null title and extension. With label -1 it gets no metadata row, so every
        // metadata path reads as missing for it.
        doc(QVariant(), "/lib/untitled", QVariant(), false, &root, {}, {}, -1, -1, nullptr);
        store();
    }

    // The arguments with the stand-ins for objects, "@<pk>", replaced by
    // the fixture records they name.
    QVariantList objectsFor(const QVariantList &arguments) const
    {
        // Keeps the order and count of the arguments and replaces only those that objectFor
        // recognises.
        QVariantList objects;
        for (const QVariant &argument : arguments)
            objects.append(objectFor(argument));
        return objects;
    }

private:
    QVariant objectFor(const QVariant &argument) const
    {
        // Only strings starting with '@' are looked up. Dates, numbers and other strings pass
        // through unchanged.
        if (argument.typeId() != QMetaType::QString || !argument.toString().startsWith('@'))
            return argument;
        // A non-numeric suffix makes toLongLong return 0.
        const qint64 pk = argument.toString().mid(1).toLongLong();
        // A node becomes an ObjectHandle wrapping its fixture record. It is searched among all
        // DBNode objects, which include Sub.
        for (const FixtureObject *object : objectsOf("DBNode")) {
            if (object->pk() == pk)
                return QVariant::fromValue(ObjectHandle {object});
        }
        // Tags and authors are passed as ObjectIDs rather than handles. An "@" string whose pk
        // matches none of these records is returned as it was.
        for (const char *entity : {"DBTag", "DBAuthor"}) {
            for (const FixtureObject *object : objectsOf(entity)) {
                if (object->pk() == pk)
                    return QVariant::fromValue(object->objectID());
            }
        }
        return argument;
    }

    void doc(const QVariant &title, const QString &path, const QVariant &extension, bool isTrash, FixtureObject *node,
        const QList<FixtureObject *> &tags, const QList<FixtureObject *> &authors, int label, double size,
        const char *comment)
    {
        // isIndex is set for any path containing "/Reports", so both /lib/Reports/b.ps and
        // /lib/Reports2/a.txt carry it.
        FixtureObject &d = add("DBFileInfo")
                               .set("title", title)
                               .set("path", path)
                               .set("pathExtension", extension)
                               .set("isTrash", isTrash)
                               .set("isIndex", path.contains("/Reports"));
        if (node)
            link(d, "node", *node);
        for (FixtureObject *tag : tags)
            link(d, "tags", *tag);
        for (FixtureObject *author : authors)
            link(d, "authors", *author);
        // A negative label means no DBFileMetadata row at all, not a row with null fields.
        if (label < 0)
            return;
        FixtureObject &m = add("DBFileMetadata").set("label", label).set("fileSize", size);
        // qint64 truncates the size to whole seconds: 0.5 gives kMonday itself, 7 gives plus 7, 20
        // plus 20 and 1500 plus 1500. So dateCreated > kMonday plus 100 picks Résumé and STRASSE.
        // Only Straße and a*b? fall below plus 8.
        m.set("dateCreated", kMonday.addSecs(qint64(size)));
        // Without a comment the row exists with a nil comment. The expectation of metadata.comment
        // != 'Spring' still lists such records.
        if (comment)
            m.set("comment", QString::fromUtf8(comment));
        link(d, "metadata", m);
    }
};

// The key that names a record of the entity in the expectations.
QString nameKey(const QString &entity)
{
    // Documents are named by path because paths are distinct and always set, while one title is
    // null.
    if (entity == "DBFileInfo")
        return "path";
    return entity == "DBTag" || entity == "DBAuthor" ? "name" : "title";
}

// Runs the fragment against the fixture database and maps each returned pk back to that entity's
// fixture record, so results compare by name with the in-memory side. The std::set would hide a pk
// returned twice by a join.
std::set<QString> titlesBySql(const Library &library, const SqlFragment &fragment, const QString &entity)
{
    std::set<QString> titles;
    // The joins follow the root alias t0 directly, and the where text goes unchanged after WHERE.
    const QString sql = QString("SELECT t0.pk FROM %1 t0%2 WHERE %3")
                            .arg(schema::tableName(library.model(), entity), fragment.joins, fragment.where);
    sqlite3_stmt *statement = nullptr;
    // EXPECT rather than ASSERT: if prepare fails, the statement stays null and sqlite3_step on it
    // never returns SQLITE_ROW. The test then reports an empty set next to the prepare error.
    EXPECT_EQ(sqlite3_prepare_v2(library.db(), sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(library.db()) << " in " << sql.toStdString();
    // SQLite parameters are 1-based, so the fragment's i-th binding goes to slot i + 1.
    for (int i = 0; i < fragment.bindings.size(); ++i)
        Library::bindValue(statement, i + 1, fragment.bindings[i]);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const qint64 pk = sqlite3_column_int64(statement, 0);
        // A pk that is not among the entity's records adds no name.
        for (const FixtureObject *object : library.objectsOf(entity)) {
            if (object->pk() == pk)
                titles.insert(object->valueForKey(nameKey(entity)).toString());
        }
    }
    sqlite3_finalize(statement);
    return titles;
}

// Evaluates the predicate on a handle to each record of the entity, the same records titlesBySql
// maps its rows to.
std::set<QString> titlesInMemory(const Library &library, const Predicate &predicate, const QString &entity)
{
    std::set<QString> titles;
    for (const FixtureObject *object : library.objectsOf(entity)) {
        if (predicate.evaluate(QVariant::fromValue(ObjectHandle {object})))
            titles.insert(object->valueForKey(nameKey(entity)).toString());
    }
    return titles;
}

// One agreement case: a format, its arguments, where a string "@<pk>" names a fixture record, and
// the names both evaluations must give.
struct AgreementCase {
    const char *format;
    QVariantList arguments;
    std::set<QString> expected; // paths of documents (titles of nodes)
    // Entity that is queried and named by nameKey. Cases over nodes, tags or authors set it.
    const char *entity = "DBFileInfo";
};

// Used by gtest to print a case by its format alone when a parameterised test fails.
void PrintTo(const AgreementCase &c, std::ostream *os)
{
    *os << c.format;
}

class PredicateAgreementTest : public testing::TestWithParam<AgreementCase> { };

// Both sides must reach the same expected set. A case failing only in SQL also prints the where
// clause.
TEST_P(PredicateAgreementTest, SqlAndMemoryGiveTheSameRecords)
{
    const AgreementCase &c = GetParam();
    // Each case gets a fresh library, so no case sees another's state.
    FixtureLibrary library;
    // Arguments are resolved against this library before parsing, since the records exist only
    // once it is built.
    const PredicateResult parsed = Predicate::parse(QString::fromUtf8(c.format), library.objectsFor(c.arguments));
    ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
    const SqlFragment fragment = parsed.predicate->toSql(library.model(), c.entity);
    ASSERT_TRUE(fragment.ok()) << fragment.error.toStdString();
    EXPECT_EQ(titlesInMemory(library, *parsed.predicate, c.entity), c.expected);
    EXPECT_EQ(titlesBySql(library, fragment, c.entity), c.expected) << fragment.where.toStdString();
}

// Résumé, under Root with tags Work and Über and author Ann. Nested cases count every leaf. ANY
// tags.fileInfos.authors == Bob picks Résumé and resume, because both carry Work and resume has
// Bob. ALL fileInfos.authors.name == 'Ann' holds for Über, and holds for a*b because its one
// document has no authors.
const QString kResume = "/lib/Resume.pdf";
// resume, under Sub with tag Work and authors Ann and Bob. title == 'resume' and title ==[c]
// 'RESUME' match only it; [cd] also folds the accent of Résumé.
const QString kLower = "/lib/x/resume.PDF";
// STRASSE, trashed, with tag a*b and no node or authors. Its comment straße is what
// metadata.comment like[cd] 'STRASSE' matches.
const QString kStrasse = "/lib/strasse.txt";
// Straße, under Sub with author Bob and no tags. like[c] 'STRASSE' matches it by case folding
// alone, so that folding maps ß onto ss.
const QString kStrasse2 = "/lib/Reports2/a.txt";
// a*b?, with tag Über and no node. Only the pattern with escaped wildcards, or the pattern a*,
// matches its title.
const QString kStar = "/lib/Reports/b.ps";
// Untitled, under Root with no tags or authors. It passes title == nil and pathExtension IN
// {'pdf', nil}. It fails metadata.label > 0, yet passes metadata.comment != 'Spring'.
const QString kUntitled = "/lib/untitled";
// TRUEPREDICATE and node.nodeID >= 0 || node == nil both expect all six. The second needs its nil
// test for STRASSE and a*b?, which have no node.
const std::set<QString> kAll {kResume, kLower, kStrasse, kStrasse2, kStar, kUntitled};

// pks: 1 Root, 2 Sub, 3 Work, 4 Über, 5 a*b, 6 Ann, 7 Bob.
INSTANTIATE_TEST_SUITE_P(Library, PredicateAgreementTest,
    testing::Values(AgreementCase {"isTrash == NO", {}, {kResume, kLower, kStrasse2, kStar, kUntitled}},
        AgreementCase {"isTrash == YES", {}, {kStrasse}}, AgreementCase {"title == 'resume'", {}, {kLower}},
        AgreementCase {"title ==[c] 'RESUME'", {}, {kLower}},
        AgreementCase {"title ==[cd] 'RESUME'", {}, {kResume, kLower}},
        AgreementCase {"title like[cd] 'strasse'", {}, {kStrasse, kStrasse2}},
        AgreementCase {"title like[c] 'STRASSE'", {}, {kStrasse, kStrasse2}},
        AgreementCase {"title like 'Stra?e'", {}, {kStrasse2}},
        AgreementCase {"title like 'a\\\\*b\\\\?'", {}, {kStar}}, AgreementCase {"title like 'a*'", {}, {kStar}},
        AgreementCase {"title like[cd] '*E'", {}, {kResume, kLower, kStrasse, kStrasse2}},
        AgreementCase {"title != 'resume'", {}, {kResume, kStrasse, kStrasse2, kStar, kUntitled}},
        AgreementCase {"title == nil", {}, {kUntitled}},
        AgreementCase {"title != nil AND pathExtension IN[c] {'PDF', 'ps'}", {}, {kResume, kLower, kStar}},
        AgreementCase {"pathExtension IN {'pdf', nil}", {}, {kResume, kUntitled}},
        AgreementCase {"path BEGINSWITH[cd] '/LIB/reports'", {}, {kStrasse2, kStar}},
        AgreementCase {"path ENDSWITH '.txt'", {}, {kStrasse, kStrasse2}},
        AgreementCase {"path CONTAINS[c] 'RESUME'", {}, {kResume, kLower}},
        AgreementCase {"isIndex == YES &&  path BEGINSWITH[cd] \"/lib/Reports\"", {}, {kStrasse2, kStar}},
        AgreementCase {"node == %@", {"@2"}, {kLower, kStrasse2}}, AgreementCase {"node == nil", {}, {kStrasse, kStar}},
        AgreementCase {"node != %@", {"@2"}, {kResume, kStrasse, kStar, kUntitled}},
        AgreementCase {"node.nodeID == 7 OR node.nodeID == 1", {}, {kResume, kLower, kStrasse2, kUntitled}},
        AgreementCase {"(node.nodeID >= 0 || node == nil)", {}, kAll},
        // An indexed attribute one hop away is looked up through the foreign
        // key; documents without the row still fail the test, and pass its
        // negation.
        AgreementCase {"node.nodeID IN {7, 1}", {}, {kResume, kLower, kStrasse2, kUntitled}},
        AgreementCase {"NOT node.nodeID IN {7, 1}", {}, {kStrasse, kStar}},
        AgreementCase {"NOT (node.nodeID == 7) AND NOT (node.nodeID == 1)", {}, {kStrasse, kStar}},
        AgreementCase {"node.nodeID IN {}", {}, {}},
        AgreementCase {"node.parent.title == 'Root'", {}, {kLower, kStrasse2}},
        AgreementCase {"watchPath == '/w' AND parent.title == 'Root'", {}, {"Sub"}, "DBFolderNode"},
        AgreementCase {"metadata.label > 0 && isTrash == NO", {}, {kResume, kStrasse2}},
        AgreementCase {"metadata.fileSize > 1572864.000000", {}, {kStrasse}},
        AgreementCase {"metadata.comment like[cd] 'STRASSE'", {}, {kStrasse}},
        AgreementCase {"metadata.comment like 'a\\\\\\\\b'", {}, {kStar}},
        AgreementCase {"metadata.dateCreated > %@", {kMonday.addSecs(100)}, {kResume, kStrasse}},
        AgreementCase {"metadata.dateCreated < CAST(%f, 'NSDate')", {86400.0 * 100 + 8}, {kStrasse2, kStar}},
        AgreementCase {"metadata.comment != 'Spring'", {}, {kLower, kStrasse, kStrasse2, kStar, kUntitled}},
        AgreementCase {"tags.@count == 0", {}, {kStrasse2, kUntitled}},
        AgreementCase {"tags.@count >= 2", {}, {kResume}}, AgreementCase {"ANY tags == %@", {"@3"}, {kResume, kLower}},
        AgreementCase {"isTrash == NO && (ANY tags == %@)", {"@5"}, {}},
        AgreementCase {"%@ IN tags", {"@4"}, {kResume, kStar}},
        AgreementCase {"tags CONTAINS %@", {"@4"}, {kResume, kStar}},
        AgreementCase {"ANY tags.name like[cd] 'uber'", {}, {kResume, kStar}},
        AgreementCase {"ANY tags.name like 'a\\\\*b'", {}, {kStrasse}},
        AgreementCase {"ALL tags.isTrash == NO", {}, {kLower, kStrasse, kStrasse2, kUntitled}},
        AgreementCase {"NONE tags.name BEGINSWITH 'W'", {}, {kStrasse, kStrasse2, kStar, kUntitled}},
        AgreementCase {"NOT ANY tags.name BEGINSWITH 'W'", {}, {kStrasse, kStrasse2, kStar, kUntitled}},
        AgreementCase {"(ANY authors.name != \"Bob\" AND authors.@count == 1)", {}, {kResume}},
        AgreementCase {"(ANY authors.name BEGINSWITH[cd] \"\")", {}, {kResume, kLower, kStrasse2}},
        AgreementCase {"ANY tags.fileInfos.node.nodeID == 7", {}, {kResume, kLower}},
        AgreementCase {"!(title CONTAINS[cd] 'SS')", {}, {kResume, kLower, kStar, kUntitled}},
        AgreementCase {"NOT (title == 'resume')", {}, {kResume, kStrasse, kStrasse2, kStar, kUntitled}},
        AgreementCase {"pathExtension == \".$#@\"", {}, {}}, AgreementCase {"TRUEPREDICATE", {}, kAll},
        AgreementCase {"1 == 2 OR title == 'STRASSE'", {}, {kStrasse}},
        AgreementCase {"files.@count > 0", {}, {"Root", "Sub"}, "DBNode"},
        AgreementCase {"ANY files.isTrash == NO AND parent == nil", {}, {"Root"}, "DBNode"},
        AgreementCase {"children.@count == 1", {}, {"Root"}, "DBNode"},
        AgreementCase {"SELF == %@", {"@2"}, {"Sub"}, "DBNode"},
        AgreementCase {
            "ANY fileInfos.isTrash == NO AND fileInfos.@count > 0", {}, {"Work", QString::fromUtf8("Über")}, "DBTag"},
        // Quantified tests whose elements an index picks (tags by name,
        // exactly or by [cd]; elements by key) and tests read per owner, with
        // the same answers.
        AgreementCase {"ANY tags.name == 'Work'", {}, {kResume, kLower}},
        AgreementCase {"ANY tags.name ==[cd] 'uber'", {}, {kResume, kStar}},
        AgreementCase {"ANY tags.name ==[c] 'WORK'", {}, {kResume, kLower}},
        AgreementCase {"ANY tags.name IN {'Work', 'a*b'}", {}, {kResume, kLower, kStrasse}},
        AgreementCase {"ANY tags.name IN {'Work', nil}", {}, {kResume, kLower}},
        AgreementCase {"ANY tags.name == nil", {}, {}},
        AgreementCase {"ANY tags IN {%@, %@}", {"@4", "@5"}, {kResume, kStar, kStrasse}},
        AgreementCase {"NONE tags == %@", {"@3"}, {kStrasse, kStrasse2, kStar, kUntitled}},
        AgreementCase {"NONE tags.isTrash == YES", {}, {kLower, kStrasse, kStrasse2, kUntitled}},
        AgreementCase {"ALL tags.name ==[cd] 'WORK'", {}, {kLower, kStrasse2, kUntitled}},
        AgreementCase {"ALL tags == %@", {"@3"}, {kLower, kStrasse2, kUntitled}},
        AgreementCase {"tags.@count > 0 AND ALL tags.isTrash == NO", {}, {kLower, kStrasse}},
        AgreementCase {
            "authors.@count == 0 OR ANY authors == %@", {"@7"}, {kStrasse, kStar, kUntitled, kLower, kStrasse2}},
        AgreementCase {"NONE fileInfos.node == %@", {"@1"}, {"Bob"}, "DBAuthor"},
        AgreementCase {"ANY files.title ==[c] 'RESUME'", {}, {"Sub"}, "DBNode"},
        // Nested to-many paths: every leaf counts, also for ALL.
        AgreementCase {"ANY tags.fileInfos.authors == %@", {"@7"}, {kResume, kLower}},
        AgreementCase {"ANY tags.fileInfos.isTrash == YES", {}, {kStrasse}},
        AgreementCase {"NONE tags.fileInfos.authors.name ==[c] 'ann'", {}, {kStrasse, kStrasse2, kUntitled}},
        AgreementCase {"ANY files.tags == %@", {"@4"}, {"Root"}, "DBNode"},
        AgreementCase {"ANY children.files.authors.name ==[c] 'bob'", {}, {"Root"}, "DBNode"},
        AgreementCase {"NONE files.tags.name ==[cd] 'uber'", {}, {"Sub"}, "DBNode"},
        AgreementCase {"ALL files.tags.isTrash == NO", {}, {"Sub"}, "DBNode"},
        AgreementCase {"ALL fileInfos.authors.name == 'Ann'", {}, {QString::fromUtf8("Über"), "a*b"}, "DBTag"},
        // A to-many of a missing row is empty: ANY fails, ALL and NONE hold.
        AgreementCase {"ANY node.files.title ==[cd] 'resume'", {}, {kResume, kUntitled, kLower, kStrasse2}},
        AgreementCase {"ANY node.children == %@", {"@2"}, {kResume, kUntitled}},
        AgreementCase {"NONE node.children == %@", {"@2"}, {kLower, kStrasse2, kStrasse, kStar}},
        AgreementCase {"ALL node.files.title != nil", {}, {kLower, kStrasse2, kStrasse, kStar}},
        // Counts compared so that only zero differs ask whether a to-many is
        // empty; other counts are counted.
        AgreementCase {"tags.@count > 0", {}, {kResume, kLower, kStrasse, kStar}},
        AgreementCase {"tags.@count != 0 AND authors.@count < 1", {}, {kStrasse, kStar}},
        AgreementCase {"0 < authors.@count", {}, {kResume, kLower, kStrasse2}},
        AgreementCase {"1 > authors.@count OR 2 <= tags.@count", {}, {kResume, kStrasse, kStar, kUntitled}},
        AgreementCase {"tags.@count <= 0.0", {}, {kStrasse2, kUntitled}},
        AgreementCase {"tags.@count > 0.5 AND tags.@count < 1.5", {}, {kLower, kStrasse, kStar}},
        AgreementCase {"NOT (authors.@count >= 1)", {}, {kStrasse, kStar, kUntitled}},
        AgreementCase {"node.files.@count == 0", {}, {kStrasse, kStar}},
        AgreementCase {"node.children.@count > 0", {}, {kResume, kUntitled}}));

// A format whose quantified test must compile either to a correlated EXISTS per owner or to a
// one-time IN (SELECT ...) membership set.
struct QuantifiedShapeCase {
    const char *format;
    QVariantList arguments;
    const char *entity;
    // True when the where clause must use EXISTS and must not use IN (SELECT.
    bool correlated;
};

void PrintTo(const QuantifiedShapeCase &c, std::ostream *os)
{
    *os << c.format;
}

class QuantifiedShapeTest : public testing::TestWithParam<QuantifiedShapeCase> { };

// A membership set is built once from an index when the condition picks few
// elements by key; any other condition would put most elements in the set,
// so it is tested per owner and stops at the first element that passes.
TEST_P(QuantifiedShapeTest, IsCorrelatedUnlessAnIndexPicksTheElements)
{
    const QuantifiedShapeCase &c = GetParam();
    // Arguments are used as given. Only the SQL text is checked, so no library is built.
    const PredicateResult parsed = Predicate::parse(QString::fromUtf8(c.format), c.arguments);
    ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
    const SqlFragment fragment = parsed.predicate->toSql(predicatetest::libraryModel(), c.entity);
    ASSERT_TRUE(fragment.ok()) << fragment.error.toStdString();
    // Together, the two checks require exactly one of the two shapes.
    EXPECT_EQ(fragment.where.contains("EXISTS"), c.correlated) << fragment.where.toStdString();
    EXPECT_EQ(fragment.where.contains(" IN (SELECT"), !c.correlated) << fragment.where.toStdString();
}

// ObjectID for the DBTag with pk 3, passed directly since nothing here resolves "@" strings.
const QVariant kTag = QVariant::fromValue(ObjectID {"s", "DBTag", 3});

// Membership sets are expected for: object equality or IN, exact or [cd] name equality, like
// without wildcards, the nested tags.fileInfos.tags test, IN over children.nodeID, and NONE tags
// == %@. Correlated EXISTS is expected for: [c] equality, wildcard like, nil, !=, ALL, the exact
// test over files, and ANY fileInfos combined with @count.
INSTANTIATE_TEST_SUITE_P(Library, QuantifiedShapeTest,
    testing::Values(QuantifiedShapeCase {"ANY tags == %@", {kTag}, "DBFileInfo", false},
        QuantifiedShapeCase {"isTrash == NO && ANY tags IN %@", {QVariantList {kTag}}, "DBFileInfo", false},
        QuantifiedShapeCase {"NONE tags == %@", {kTag}, "DBFileInfo", false},
        QuantifiedShapeCase {"ANY tags.name ==[cd] %@", {"work"}, "DBFileInfo", false},
        QuantifiedShapeCase {"ANY tags.name like 'Work'", {}, "DBFileInfo", false},
        QuantifiedShapeCase {"ANY tags.fileInfos.tags == %@", {kTag}, "DBFileInfo", false},
        QuantifiedShapeCase {"ANY children.nodeID IN {1, 7}", {}, "DBNode", false},
        QuantifiedShapeCase {"ANY tags.name ==[c] %@", {"work"}, "DBFileInfo", true},
        QuantifiedShapeCase {"ANY tags.name like[cd] 'w*'", {}, "DBFileInfo", true},
        QuantifiedShapeCase {"ANY tags.name == nil", {}, "DBFileInfo", true},
        QuantifiedShapeCase {"ANY tags.name != 'Work'", {}, "DBFileInfo", true},
        QuantifiedShapeCase {"ALL tags == %@", {kTag}, "DBFileInfo", true},
        QuantifiedShapeCase {"ANY files.title == 'x'", {}, "DBNode", true},
        QuantifiedShapeCase {"fileInfos.@count > 0 && (ANY fileInfos.isTrash == NO)", {}, "DBAuthor", true}));

// Whether a to-many is empty is answered at its first element.
TEST(PredicateSql, EmptinessOfAToManyIsNotCounted)
{
    // Each format only asks whether tags is empty, so it must become EXISTS with no COUNT.
    // tags.@count > 1 needs the real count.
    const Model model = predicatetest::libraryModel();
    for (const char *format : {"tags.@count > 0", "tags.@count == 0", "0 < tags.@count", "tags.@count >= 1"}) {
        const SqlFragment fragment = Predicate::parse(format).predicate->toSql(model, "DBFileInfo");
        EXPECT_TRUE(fragment.where.contains("EXISTS")) << fragment.where.toStdString();
        EXPECT_FALSE(fragment.where.contains("COUNT")) << fragment.where.toStdString();
    }
    const SqlFragment counted = Predicate::parse("tags.@count > 1").predicate->toSql(model, "DBFileInfo");
    EXPECT_TRUE(counted.where.contains("COUNT")) << counted.where.toStdString();
}

TEST(PredicateSql, ExactMatchIsAPlainIndexableComparison)
{
    const Model model = predicatetest::libraryModel();
    const SqlFragment fragment = Predicate::parse("isTrash == NO").predicate->toSql(model, "DBFileInfo");
    ASSERT_TRUE(fragment.ok());
    // The boolean NO is bound as integer 0 and compared by plain equality on the column.
    EXPECT_EQ(fragment.where, "t0.a_isTrash = ?");
    EXPECT_EQ(fragment.bindings, QVariantList {qint64(0)});

    // A [cd] like without wildcards becomes equality on the f_name column. Its argument is
    // lowercased and stripped of its diacritic before binding: Wörk is bound as work.
    const SqlFragment tag = Predicate::parse("name like[cd] %@", {"Wörk"}).predicate->toSql(model, "DBTag");
    EXPECT_EQ(tag.where, "t0.f_name = ?");
    EXPECT_EQ(tag.bindings, QVariantList {"work"});
}

TEST(PredicateSql, ValuesAreBoundNeverSpliced)
{
    const Model model = predicatetest::libraryModel();
    // A value that would end the statement and add another if it were spliced into the SQL text.
    const QString hostile = "x'; DROP TABLE t_DBFileInfo; --";
    const SqlFragment fragment
        = Predicate::parse("title == %@ OR path like %@ OR ANY tags.name CONTAINS[cd] %@", {hostile, hostile, hostile})
              .predicate->toSql(model, "DBFileInfo");
    ASSERT_TRUE(fragment.ok()) << fragment.error.toStdString();
    // The text never appears in the where clause; each of the three values becomes one binding
    // instead.
    EXPECT_FALSE(fragment.where.contains("DROP"));
    EXPECT_EQ(fragment.bindings.size(), 3);
}

// A format that parses, that toSql must reject for the entity, and a substring of the error it
// must give.
struct SqlErrorCase {
    const char *format;
    QVariantList arguments;
    const char *entity;
    const char *message;
};

void PrintTo(const SqlErrorCase &c, std::ostream *os)
{
    *os << c.format;
}

class PredicateSqlErrorTest : public testing::TestWithParam<SqlErrorCase> { };

TEST_P(PredicateSqlErrorTest, GivesClearError)
{
    const SqlErrorCase &c = GetParam();
    const PredicateResult parsed = Predicate::parse(c.format, c.arguments);
    ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
    const SqlFragment fragment = parsed.predicate->toSql(predicatetest::libraryModel(), c.entity);
    EXPECT_FALSE(fragment.ok());
    // A failed fragment carries only the error, no where text.
    EXPECT_TRUE(fragment.where.isEmpty());
    EXPECT_TRUE(fragment.error.contains(c.message)) << fragment.error.toStdString();
}

// Rejections cover: unknown entities, and unknown keys named with the entity searched
// (DBFileMetadata for metadata.bogus). Also keys past an attribute, a to-many without ANY, ALL,
// NONE or @count, and quantifiers or @count on the wrong kind of key. The rest are type
// mismatches, order comparisons on objects, and IN against a key instead of a list.
INSTANTIATE_TEST_SUITE_P(BadInput, PredicateSqlErrorTest,
    testing::Values(SqlErrorCase {"isTrash == NO", {}, "DBNothing", "unknown entity \"DBNothing\""},
        SqlErrorCase {"bogus == 1", {}, "DBFileInfo", "unknown key \"bogus\" for entity DBFileInfo"},
        SqlErrorCase {"metadata.bogus == 1", {}, "DBFileInfo", "unknown key \"bogus\" for entity DBFileMetadata"},
        SqlErrorCase {"title.length == 1", {}, "DBFileInfo", "is an attribute"},
        SqlErrorCase {"tags.name == 'x'", {}, "DBFileInfo", "needs ANY, ALL, NONE or @count"},
        SqlErrorCase {"ANY title == 'x'", {}, "DBFileInfo", "need a to-many relationship"},
        SqlErrorCase {"title == 5", {}, "DBFileInfo", "cannot compare \"title\" (a string) with a number"},
        SqlErrorCase {"isTrash == 'NO'", {}, "DBFileInfo", "cannot compare"},
        SqlErrorCase {"node == 5", {}, "DBFileInfo", "cannot compare"},
        SqlErrorCase {
            "node < %@", {QVariant::fromValue(ObjectID {"s", "DBNode", 1})}, "DBFileInfo", "objects have no order"},
        SqlErrorCase {"metadata.fileSize BEGINSWITH '1'", {}, "DBFileInfo", "cannot take"},
        SqlErrorCase {"data == 'x'", {}, "DBFileInfo", "cannot compare"},
        SqlErrorCase {"title IN path", {}, "DBFileInfo", "IN needs a list"},
        SqlErrorCase {"title.@count == 1", {}, "DBFileInfo", "is an attribute"},
        SqlErrorCase {"node.@count == 1", {}, "DBFileInfo", "@count needs a to-many"}));

TEST(KeyPathSql, ResolvesSortKeysOverTheRootAlias)
{
    const Model model = predicatetest::libraryModel();
    // A sort key is one scalar expression over the root alias t0, with no joins.
    KeyPathSqlResult title = keyPathSql(model, "DBFileInfo", "title");
    ASSERT_TRUE(title.ok());
    EXPECT_EQ(title.expression, "t0.a_title");
    EXPECT_EQ(title.type, AttributeType::String);

    KeyPathSqlResult date = keyPathSql(model, "DBFileInfo", "metadata.dateCreated");
    ASSERT_TRUE(date.ok()) << date.error.toStdString();
    // A to-one hop becomes a sub-select on the foreign key r_metadata. It yields NULL when the
    // document has no metadata row.
    EXPECT_EQ(date.expression, "(SELECT t1.a_dateCreated FROM t_DBFileMetadata t1 WHERE t1.pk = t0.r_metadata)");
    EXPECT_EQ(date.type, AttributeType::Date);

    // Two hops nest: the inner sub-select reads the node's r_parent and the outer looks up that
    // node's title. Aliases follow path order, t1 for node and t2 for parent.
    KeyPathSqlResult twoHops = keyPathSql(model, "DBFileInfo", "node.parent.title");
    ASSERT_TRUE(twoHops.ok());
    EXPECT_EQ(twoHops.expression,
        "(SELECT t2.a_title FROM t_DBNode t2 WHERE t2.pk = "
        "(SELECT t1.r_parent FROM t_DBNode t1 WHERE t1.pk = t0.r_node))");
    // An attribute inherited from DBNode resolves on DBFolderNode to the same t0 column.
    // node.watchPath is still an unknown key, although folder nodes have watchPath.
    KeyPathSqlResult inherited = keyPathSql(model, "DBFolderNode", "title");
    EXPECT_EQ(inherited.expression, "t0.a_title");
    EXPECT_TRUE(keyPathSql(model, "DBFileInfo", "node.watchPath").error.contains("unknown key \"watchPath\""));

    EXPECT_TRUE(keyPathSql(model, "DBFileInfo", "metadata.nothing").error.contains("unknown key \"nothing\""));
    // A to-many step cannot give one sort value, so it is an error.
    EXPECT_TRUE(keyPathSql(model, "DBFileInfo", "tags.name").error.contains("to-many"));
    EXPECT_TRUE(keyPathSql(model, "Nope", "title").error.contains("unknown entity"));
}

// A rule set reads the same to-one row many times; each path is joined once
// and read through its alias, also from inside a quantified sub-select.
TEST(KeyPathSql, PredicatesJoinEachToOnePathOnce)
{
    const Model model = predicatetest::libraryModel();
    // Reads metadata four times, once inside ANY, and node and node.parent once each.
    const PredicateResult parsed = Predicate::parse("metadata.label > 1 AND metadata.fileSize < 9 AND "
                                                    "NOT (metadata.comment == nil) AND node.parent.title == 'Root' "
                                                    "AND node.title != 'Sub' AND ANY tags.name == metadata.comment");
    ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
    const SqlFragment fragment = parsed.predicate->toSql(model, "DBFileInfo");
    ASSERT_TRUE(fragment.ok()) << fragment.error.toStdString();
    // One LEFT JOIN per distinct to-one path, numbered j1, j2, j3 in order of first use;
    // node.parent joins from j2, not t0. LEFT keeps documents whose row is missing, and their
    // columns read as NULL.
    EXPECT_EQ(fragment.joins,
        " LEFT JOIN t_DBFileMetadata j1 ON j1.pk = t0.r_metadata"
        " LEFT JOIN t_DBNode j2 ON j2.pk = t0.r_node"
        " LEFT JOIN t_DBNode j3 ON j3.pk = j2.r_parent");
    // No sub-select on the metadata table remains. j1.a_comment appears twice, once for the nil
    // test and once inside the quantified sub-select over tags.
    EXPECT_FALSE(fragment.where.contains("t_DBFileMetadata")) << fragment.where.toStdString();
    EXPECT_EQ(fragment.where.count("j1.a_comment"), 2) << fragment.where.toStdString();

    // An indexed attribute one hop away is found by its index, then the
    // documents that refer to those rows.
    const SqlFragment lookUp = Predicate::parse("node.nodeID IN {3, 4}").predicate->toSql(model, "DBFileInfo");
    // No join is added. The foreign key is tested against the pks of nodes picked by nodeID, so a
    // document without a node is never in the set.
    EXPECT_EQ(lookUp.where, "t0.r_node IN (SELECT t1.pk FROM t_DBNode t1 WHERE t1.a_nodeID IN (?, ?))");
    EXPECT_TRUE(lookUp.joins.isEmpty());

    // A key path that ends on a to-one relationship compares its foreign key.
    const SqlFragment object = Predicate::parse("node == nil").predicate->toSql(model, "DBFileInfo");
    // Comparing a to-one with nil tests its foreign key column directly.
    EXPECT_EQ(object.where, "t0.r_node IS NULL");
    EXPECT_TRUE(object.joins.isEmpty());
}

TEST(KeyPathSql, SortExpressionRunsInSqlite)
{
    FixtureLibrary library;
    // Runs the expression inside real SQL on the fixture. Untitled has no metadata, so its
    // expression is NULL and it is filtered out. The largest size, 3e6, puts /lib/strasse.txt
    // first.
    const KeyPathSqlResult size = keyPathSql(library.model(), "DBFileInfo", "metadata.fileSize");
    ASSERT_TRUE(size.ok());
    const QString sql = "SELECT t0.a_path FROM t_DBFileInfo t0 WHERE " + size.expression + " IS NOT NULL ORDER BY "
        + size.expression + " DESC LIMIT 1";
    sqlite3_stmt *statement = nullptr;
    // Assertions stop the test before stepping or reading a statement that failed to prepare.
    ASSERT_EQ(sqlite3_prepare_v2(library.db(), sql.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)), "/lib/strasse.txt");
    sqlite3_finalize(statement);
}

} // namespace
