/*
 * Tests the predicate parser in three ways. Format strings with arguments must parse to a
 * canonical predicateFormat text that parses back to an equal predicate. Bad input must fail with
 * a readable message. Size limits must stop deep nesting and overlong key paths. FormatCase and
 * ErrorCase rows feed two parameterized tests through Predicate::parse, whose PredicateResult
 * holds either a predicate or an error. Further tests build compound predicates in code, call the
 * variadic predicateWithFormat, and parse text joined from pieces.
 */
#include "platform/objectstore/PredicateParser.h"
#include "platform/objectstore/Predicate.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

using namespace platform::objectstore;

namespace {

// An ObjectID passed as an argument; predicateFormat prints it as OBJECTID with the two strings
// quoted and the number last.
const ObjectID kNode {QStringLiteral("store-1"), QStringLiteral("DBNode"), 42};

struct FormatCase {
    const char *format;
    QVariantList arguments;
    const char *expected; // predicateFormat of the result
};

// Names each parameterized case by its format text in GoogleTest output.
void PrintTo(const FormatCase &c, std::ostream *os)
{
    *os << c.format;
}

class PredicateFormatTest : public testing::TestWithParam<FormatCase> { };

TEST_P(PredicateFormatTest, ParsesToExpectedFormatAndRoundTrips)
{
    const FormatCase &c = GetParam();
    const PredicateResult parsed = Predicate::parse(QString::fromUtf8(c.format), c.arguments);
    ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
    const QString text = parsed.predicate->predicateFormat();
    // Printing is canonical. && and || become AND and OR, like becomes LIKE, and single quotes
    // become double quotes. Doubles keep at least one decimal, so 726451200.000000 prints as
    // 726451200.0. The quint64 9007199254740993 keeps every digit. A key that is a reserved word
    // prints with #, as #like. Parentheses stay only where needed, as for an OR inside an AND.
    EXPECT_EQ(text.toStdString(), c.expected);

    // The printed text is parsed again without arguments. It must give an equal predicate that
    // prints the same text, so predicateFormat's output is a fixed point of parse.
    const PredicateResult again = Predicate::parse(text);
    ASSERT_TRUE(again.ok()) << again.error.toStdString();
    EXPECT_TRUE(again.predicate->isEqualTo(*parsed.predicate)) << again.predicate->predicateFormat().toStdString();
    EXPECT_EQ(again.predicate->predicateFormat(), text);
}

// The formats the system uses, as they are written in its code (format
// strings with arguments) and as they are assembled from pieces.
INSTANTIATE_TEST_SUITE_P(SystemFormats, PredicateFormatTest,
    testing::Values(FormatCase {"isTrash == NO", {}, "isTrash == NO"},
        FormatCase {"isTrash == YES && isNeedDelete == NO", {}, "isTrash == YES AND isNeedDelete == NO"},
        FormatCase {"isTrash == NO && name like[cd] %@", {"Rep*rt"}, "isTrash == NO AND name LIKE[cd] \"Rep*rt\""},
        FormatCase {"isTrash == NO && node == %@", {QVariant::fromValue(kNode)},
            "isTrash == NO AND node == OBJECTID(\"store-1\", \"DBNode\", 42)"},
        FormatCase {"isTrash == NO && tags.@count == 0", {}, "isTrash == NO AND tags.@count == 0"},
        FormatCase {"isTrash == NO && (ANY tags == %@)", {QVariant::fromValue(kNode)},
            "isTrash == NO AND ANY tags == OBJECTID(\"store-1\", \"DBNode\", 42)"},
        FormatCase {"folderID == %lu && fileInfo.isTrash == NO", {quint64(9007199254740993ULL)},
            "folderID == 9007199254740993 AND fileInfo.isTrash == NO"},
        FormatCase {
            "skDocumentID == -1 AND fileInfo.isTrash == NO", {}, "skDocumentID == -1 AND fileInfo.isTrash == NO"},
        FormatCase {
            "fileInfo.isTrash == NO && skDocumentID != -3", {}, "fileInfo.isTrash == NO AND skDocumentID != -3"},
        FormatCase {"parent == nil && (type == %d || type == %d || type == %d) && isTrash == NO", {1, 2, 3},
            "parent == nil AND (type == 1 OR type == 2 OR type == 3) AND isTrash == NO"},
        FormatCase {"SELF BEGINSWITH[cd] %@", {"/home/a"}, "SELF BEGINSWITH[cd] \"/home/a\""},
        FormatCase {"sectionIndex == %ld", {qint64(7)}, "sectionIndex == 7"},
        FormatCase {"SELF like %@", {"Mail"}, "SELF LIKE \"Mail\""},
        FormatCase {"fileInfos.@count > 0 && (ANY fileInfos.isTrash == NO)", {},
            "fileInfos.@count > 0 AND ANY fileInfos.isTrash == NO"},
        FormatCase {
            "metadata.dateLastOpen != nil && isTrash == NO", {}, "metadata.dateLastOpen != nil AND isTrash == NO"},
        FormatCase {"metadata.label == %@", {2}, "metadata.label == 2"},
        FormatCase {
            "isTrash == NO && !(type like[cd] %@)", {"Folder"}, "isTrash == NO AND NOT type LIKE[cd] \"Folder\""},
        FormatCase {"nodeID == %@ && isTrash == NO", {qint64(5)}, "nodeID == 5 AND isTrash == NO"},
        FormatCase {
            "(title CONTAINS[cd] \"abc\") AND isTrash == NO", {}, "title CONTAINS[cd] \"abc\" AND isTrash == NO"},
        FormatCase {"((ANY tags.name == \"x\") AND (metadata.dateCreated < CAST(726451200.000000, \"NSDate\") || "
                    "metadata.dateCreated > CAST(726537599.000000, \"NSDate\"))) AND isTrash == NO",
            {},
            "(ANY tags.name == \"x\" AND (metadata.dateCreated < CAST(726451200.0, \"NSDate\") OR "
            "metadata.dateCreated > CAST(726537599.0, \"NSDate\"))) AND isTrash == NO"},
        FormatCase {"(ANY authors.name != \"Bob\" AND authors.@count == 1)", {},
            "ANY authors.name != \"Bob\" AND authors.@count == 1"},
        FormatCase {"(ANY tags.name BEGINSWITH[cd] \"\")", {}, "ANY tags.name BEGINSWITH[cd] \"\""},
        FormatCase {"metadata.fileSize > 1572864.000000", {}, "metadata.fileSize > 1572864.0"},
        FormatCase {"(pathExtension like[cd] \"pdf\") || (pathExtension like[cd] \"ps\")", {},
            "pathExtension LIKE[cd] \"pdf\" OR pathExtension LIKE[cd] \"ps\""},
        FormatCase {"pathExtension == \".$#@\"", {}, "pathExtension == \".$#@\""},
        FormatCase {
            "(isIndex == YES &&  path BEGINSWITH[cd] \"/a\")", {}, "isIndex == YES AND path BEGINSWITH[cd] \"/a\""},
        FormatCase {"!(node.nodeID == 5 OR node.nodeID == 7)", {}, "NOT (node.nodeID == 5 OR node.nodeID == 7)"},
        FormatCase {"(node.nodeID >= 0 || node == nil)", {}, "node.nodeID >= 0 OR node == nil"},
        FormatCase {"(ANY tags.name like[cd] \"a\\\\\\\\b\") && (title CONTAINS[cd] \"w\" || metadata.comment "
                    "CONTAINS[cd] \"w\")",
            {},
            "ANY tags.name LIKE[cd] \"a\\\\\\\\b\" AND (title CONTAINS[cd] \"w\" OR metadata.comment "
            "CONTAINS[cd] \"w\")"},
        FormatCase {"kMDItemContentType == \"com.apple.application-bundle\" && kMDItemCFBundleIdentifier == %@",
            {"com.x"},
            "kMDItemContentType == \"com.apple.application-bundle\" AND kMDItemCFBundleIdentifier == "
            "\"com.x\""},
        FormatCase {"title CONTAINS[cd] \"100%@ \\\"quoted\\\"\"", {}, "title CONTAINS[cd] \"100%@ \\\"quoted\\\"\""}));

// The rest of the grammar: every operator spelling, modifiers, literals and
// argument kinds.
INSTANTIATE_TEST_SUITE_P(Grammar, PredicateFormatTest,
    testing::Values(FormatCase {"a = 1 and b <> 2 or not c =< 3", {}, "(a == 1 AND b != 2) OR NOT c <= 3"},
        FormatCase {"a => 1 && b < 2 || !(c > 3)", {}, "(a >= 1 AND b < 2) OR NOT c > 3"},
        FormatCase {"SOME tags.name ENDSWITH[dc] 'x' AND NONE tags.name == \"y\" AND ALL tags.isTrash == FALSE", {},
            "ANY tags.name ENDSWITH[cd] \"x\" AND NONE tags.name == \"y\" AND ALL tags.isTrash == NO"},
        FormatCase {"a IN {1, 2.5, 'x', nil, TRUE}", {}, "a IN {1, 2.5, \"x\", nil, YES}"},
        FormatCase {"a IN %@", {QStringList {"p", "q"}}, "a IN {\"p\", \"q\"}"},
        FormatCase {"%@ IN tags", {QVariant::fromValue(kNode)}, "OBJECTID(\"store-1\", \"DBNode\", 42) IN tags"},
        FormatCase {
            "tags CONTAINS %@", {QVariant::fromValue(kNode)}, "tags CONTAINS OBJECTID(\"store-1\", \"DBNode\", 42)"},
        FormatCase {"%K == %@", {"metadata.label", 3}, "metadata.label == 3"},
        FormatCase {"%K like[c] %@", {"like", "x"}, "#like LIKE[c] \"x\""},
        FormatCase {"#any.value == %f", {1.25}, "#any.value == 1.25"},
        FormatCase {"a == %i AND b == %lld AND c == %llu AND d == %f", {1, qint64(-2), quint64(3), 4.0},
            "a == 1 AND b == -2 AND c == 3 AND d == 4.0"},
        FormatCase {
            "date > %@", {QDateTime::fromMSecsSinceEpoch(978307200500LL, Qt::UTC)}, "date > CAST(0.5, \"NSDate\")"},
        FormatCase {"x == nil OR y == NULL", {}, "x == nil OR y == nil"},
        FormatCase {"s == 'tab\\there\\nnew\\u0001'", {}, "s == \"tab\\there\\nnew\\u0001\""},
        FormatCase {"SELF.name == 'x'", {}, "name == \"x\""}, FormatCase {"SELF == %@", {QVariant()}, "SELF == nil"},
        FormatCase {"TRUEPREDICATE", {}, "TRUEPREDICATE"}, FormatCase {"NOT FALSEPREDICATE", {}, "NOT FALSEPREDICATE"},
        FormatCase {"n == 1e3 AND m == -0.25", {}, "n == 1000.0 AND m == -0.25"},
        FormatCase {"NOT NOT a == 1", {}, "NOT NOT a == 1"},
        FormatCase {"(a == 1 OR b == 2) AND (c == 3 OR (d == 4 AND e == 5))", {},
            "(a == 1 OR b == 2) AND (c == 3 OR (d == 4 AND e == 5))"},
        FormatCase {"ñame ==[c] 'Ä'", {}, "ñame ==[c] \"Ä\""}));

// A row that must fail to parse; message only has to occur somewhere in the error text.
struct ErrorCase {
    const char *format;
    QVariantList arguments;
    const char *message; // part of the error text
};

void PrintTo(const ErrorCase &c, std::ostream *os)
{
    *os << c.format;
}

class PredicateErrorTest : public testing::TestWithParam<ErrorCase> { };

TEST_P(PredicateErrorTest, GivesClearError)
{
    const ErrorCase &c = GetParam();
    const PredicateResult parsed = Predicate::parse(QString::fromUtf8(c.format), c.arguments);
    // The streamed text is built only when this expectation fails, that is when parsing
    // unexpectedly succeeded, and it then shows what was accepted.
    EXPECT_FALSE(parsed.ok()) << parsed.predicate->predicateFormat().toStdString();
    EXPECT_TRUE(parsed.error.contains(QString::fromUtf8(c.message))) << parsed.error.toStdString();
}

// Positions count characters from 0: in "a b" the b is at 2, in "a ==" the end of text is at 4,
// and in "a == 'open" the quote opens at 5. Argument counts are checked in both directions. %d
// wants an integer and %K a string that is a valid key, and %% is accepted only inside quotes.
// Modifiers are limited to c, d and cd, and @count must end a key path. CAST converts only to
// NSDate and only within range.
INSTANTIATE_TEST_SUITE_P(BadInput, PredicateErrorTest,
    testing::Values(ErrorCase {"", {}, "empty predicate"}, ErrorCase {"   ", {}, "empty predicate"},
        ErrorCase {"a ==", {}, "expected a value or a key path but found end of text at position 4"},
        ErrorCase {"a b", {}, "expected a comparison operator but found 'b' at position 2"},
        ErrorCase {"(a == 1", {}, "expected ')'"}, ErrorCase {"a == 1)", {}, "unexpected ')'"},
        ErrorCase {"a == 'open", {}, "unterminated string at position 5"},
        ErrorCase {"a == %@", {}, "more than the 0 arguments"},
        ErrorCase {"a == %@", {1, 2}, "2 arguments given but the format uses 1"},
        ErrorCase {"a == %d", {"x"}, "must be a number"}, ErrorCase {"a == %d", {2.5}, "must be an integer"},
        ErrorCase {"%K == 1", {5}, "must be a string"}, ErrorCase {"%K == 1", {"a b"}, "bad key"},
        ErrorCase {"a == %@", {QVariantMap {{"k", 1}}}, "unsupported type"},
        ErrorCase {"a == %x", {1}, "unsupported format specifier"},
        ErrorCase {"a == 5%%", {}, "only allowed inside quotes"},
        ErrorCase {"a MATCHES 'x'", {}, "MATCHES is not supported"},
        ErrorCase {"a ==[x] 'x'", {}, "options c, d or cd"}, ErrorCase {"a == {1, 2}", {}, "a list can only stand"},
        ErrorCase {"a IN 'abc'", {}, "IN needs a list or a key path"}, ErrorCase {"a LIKE 5", {}, "needs strings"},
        ErrorCase {"ANY 5 == a", {}, "need a key path on the left"},
        ErrorCase {"a.@count.b == 1", {}, "@count may only end"}, ErrorCase {"@count == 1", {}, "@count may only end"},
        ErrorCase {"a.@sum == 1", {}, "bad key"}, ErrorCase {"d > CAST(5, 'NSString')", {}, "CAST takes"},
        ErrorCase {"d > CAST(1e20, 'NSDate')", {}, "date out of range"}, ErrorCase {"a == 1e999", {}, "out of range"},
        ErrorCase {"a == OBJECTID('s', 'E')", {}, "OBJECTID takes"}, ErrorCase {"a == 1 AND", {}, "found end of text"},
        ErrorCase {"a == 1 & b == 2", {}, "unexpected character '&'"},
        ErrorCase {"LIKE == 1", {}, "unexpected 'LIKE'"}));

// Deep nesting of parentheses or NOT must end in a "nested too deeply" error rather than a crash,
// and nested list braces must fail too, with any message. 100 levels parse, so the limit lies
// between 100 and 10000.
TEST(PredicateParserLimits, RefusesDeepNestingWithoutCrashing)
{
    const QString deepParentheses = QString(10000, u'(') + "a == 1" + QString(10000, u')');
    EXPECT_TRUE(Predicate::parse(deepParentheses).error.contains("nested too deeply"));
    const QString deepNot = QString("NOT ").repeated(10000) + "a == 1";
    EXPECT_TRUE(Predicate::parse(deepNot).error.contains("nested too deeply"));
    const QString deepList = "a IN " + QString(10000, u'{') + QString(10000, u'}');
    EXPECT_FALSE(Predicate::parse(deepList).ok());

    const QString fine = QString(100, u'(') + "a == 1" + QString(100, u')');
    EXPECT_TRUE(Predicate::parse(fine).ok());
}

// The loop builds kMaximumKeyPathLength + 1 dotted keys, which must be refused. Dropping one
// leaves exactly the maximum, which must parse, so the limit is inclusive.
TEST(PredicateParserLimits, RefusesOverlongKeyPaths)
{
    QStringList keys;
    for (int i = 0; i <= kMaximumKeyPathLength; ++i)
        keys.append("k");
    EXPECT_TRUE(Predicate::parse(keys.join('.') + " == 1").error.contains("key path longer"));
    keys.removeLast();
    EXPECT_TRUE(Predicate::parse(keys.join('.') + " == 1").ok());
}

// 5000 comparisons joined by OR form one flat chain, which must not count against the nesting
// limit, and its printed text must parse back to an equal predicate.
TEST(PredicateParserLimits, LongFlatChainsAreNotNesting)
{
    QStringList terms;
    for (int i = 0; i < 5000; ++i)
        terms.append(QString("node.nodeID == %1").arg(i));
    const PredicateResult parsed = Predicate::parse(terms.join(" OR "));
    ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
    EXPECT_TRUE(Predicate::parse(parsed.predicate->predicateFormat()).predicate->isEqualTo(*parsed.predicate));
}

TEST(CompoundPredicates, BuiltInCodeFormatAndParseBack)
{
    const PredicatePtr trash = Predicate::parse("isTrash == NO").predicate;
    const PredicatePtr name = Predicate::parse("name BEGINSWITH[cd] %@", {"ab"}).predicate;
    // Predicates built in code print like parsed ones: the OR inside the AND gets parentheses, and
    // the NOT of a single comparison does not.
    const PredicatePtr either = Predicate::orPredicate({trash, name});
    const PredicatePtr both = Predicate::andPredicate({either, Predicate::notPredicate(name), trash});
    EXPECT_EQ(both->predicateFormat(),
        "(isTrash == NO OR name BEGINSWITH[cd] \"ab\") AND NOT name BEGINSWITH[cd] \"ab\" AND isTrash == NO");
    const PredicateResult back = Predicate::parse(both->predicateFormat());
    ASSERT_TRUE(back.ok());
    EXPECT_TRUE(back.predicate->isEqualTo(*both));
    // The text parses back equal to the whole tree and not to one of its parts.
    EXPECT_FALSE(back.predicate->isEqualTo(*either));

    // An empty AND equals TRUEPREDICATE and an empty OR equals FALSEPREDICATE.
    EXPECT_TRUE(Predicate::andPredicate({})->isEqualTo(*Predicate::truePredicate()));
    EXPECT_TRUE(Predicate::orPredicate({})->isEqualTo(*Predicate::falsePredicate()));
    // A null member is left out, so an AND of null and trash equals trash alone;
    // notPredicate(nullptr) gives FALSEPREDICATE.
    EXPECT_TRUE(Predicate::andPredicate({nullptr, trash})->isEqualTo(*trash));
    EXPECT_TRUE(Predicate::notPredicate(nullptr)->isEqualTo(*Predicate::falsePredicate()));
}

TEST(CompoundPredicates, PredicateWithFormatTakesPlainArguments)
{
    // predicateWithFormat takes C++ values in place of a QVariantList: a C string prints quoted,
    // an int as a number and an ObjectID as OBJECTID.
    const PredicateResult parsed = predicateWithFormat("a == %@ AND b == %d AND c == %@", "text", 3, kNode);
    ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
    EXPECT_EQ(
        parsed.predicate->predicateFormat(), "a == \"text\" AND b == 3 AND c == OBJECTID(\"store-1\", \"DBNode\", 42)");
}

TEST(CompoundPredicates, TextAssembledFromPiecesParses)
{
    // Clauses formatted one by one, joined, then wrapped, as the search field
    // and the smart folders build their text.
    QStringList clauses;
    for (const char *extension : {"pdf", "ps", "djvu"})
        clauses.append(QString("pathExtension like[cd] \"%1\"").arg(extension));
    // QString::arg joins the clauses with || and wraps them; the printed form keeps the
    // parentheses because the OR group sits inside an AND.
    const QString text = QString("(%1) && (isTrash == NO)").arg(clauses.join(" || "));
    const PredicateResult parsed = Predicate::parse(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
    EXPECT_EQ(parsed.predicate->predicateFormat(),
        "(pathExtension LIKE[cd] \"pdf\" OR pathExtension LIKE[cd] \"ps\" OR pathExtension LIKE[cd] \"djvu\") "
        "AND isTrash == NO");
}

} // namespace

namespace {

// A format read again with other arguments takes the new ones, including
// arguments that change its key paths, and errors of the arguments still show.
TEST(PredicateParserRepeats, SameFormatWithOtherArguments)
{
    // The same format is parsed twice, and %K takes its key from the first argument each time, so
    // the key path changes with the arguments.
    const QString format = QStringLiteral("%K == %@ && isTrash == NO");
    EXPECT_EQ(Predicate::parse(format, {QStringLiteral("name"), QStringLiteral("a")}).predicate->predicateFormat(),
        QStringLiteral("name == \"a\" AND isTrash == NO"));
    EXPECT_EQ(Predicate::parse(format, {QStringLiteral("title"), 7}).predicate->predicateFormat(),
        QStringLiteral("title == 7 AND isTrash == NO"));
    // 7 is not a string for %K, and a single argument is too few for two placeholders, so both
    // parses fail.
    EXPECT_FALSE(Predicate::parse(format, {7, 7}).ok());
    EXPECT_FALSE(Predicate::parse(format, {QStringLiteral("name")}).ok());
}

} // namespace
