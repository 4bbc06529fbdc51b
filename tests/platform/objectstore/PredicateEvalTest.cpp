/*
 * Parses predicate format strings and evaluates them against in-memory values, then tests the
 * text-folding helpers those comparisons use. Each EvalCase row is parsed with Predicate::parse,
 * and its evaluate result is compared with the expected answer. One suite evaluates against the
 * nested map from document(). The other evaluates against bare strings or a null QVariant as SELF.
 * The plain tests call fold, LikePattern, compareCodePoints and StringMatcher directly, including
 * a check that StringMatcher's byte path for ASCII text answers like its string path.
 */
#include "platform/objectstore/Predicate.h"
#include "platform/objectstore/TextFolding.h"

#include <QDateTime>
#include <QVariantMap>

#include <gtest/gtest.h>

using namespace platform::objectstore;

namespace {

// A table row: object is what evaluate receives, so it can be a map, a string or a null QVariant,
// and arguments fill the % placeholders of format in order.
struct EvalCase {
    const char *format;
    QVariantList arguments;
    QVariant object;
    bool expected;
};

// Makes GoogleTest label each case by its format text rather than dumping the QVariant members.
void PrintTo(const EvalCase &c, std::ostream *os)
{
    *os << c.format;
}

class PredicateEvalTest : public testing::TestWithParam<EvalCase> { };

TEST_P(PredicateEvalTest, EvaluatesInMemory)
{
    const EvalCase &c = GetParam();
    const PredicateResult parsed = Predicate::parse(QString::fromUtf8(c.format), c.arguments);
    // Stops the case on a parse error and prints the parser's message, so a bad format never
    // reaches evaluate.
    ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
    EXPECT_EQ(parsed.predicate->evaluate(c.object), c.expected);
}

// The CAST cases count seconds from 978307200000 ms after the Unix epoch: CAST(86400, "NSDate")
// equals this value, and CAST(86400.5, ...) lies half a second after it.
const QDateTime kDay = QDateTime::fromMSecsSinceEpoch(978307200000LL + 86400000LL, Qt::UTC); // 2001-01-02

// Built anew for every row, with one value of each kind the cases need: an accented mixed-case
// title, a bool, an int, a double, a date, an explicit null, a nested map for dotted paths, a list
// of maps for ANY, ALL, NONE and @count, and a QStringList.
QVariantMap document()
{
    return QVariantMap {
        {"title", QString::fromUtf8("Résumé of the STRASSE")},
        {"isTrash", false},
        {"size", 1500},
        {"score", 2.5},
        {"created", kDay},
        {"ext", "pdf"},
        {"nothing", QVariant()},
        {"metadata", QVariantMap {{"label", 2}, {"comment", "Spring"}}},
        {"tags",
            QVariantList {QVariantMap {{"name", "Work"}, {"isTrash", false}},
                QVariantMap {{"name", QString::fromUtf8("Über")}, {"isTrash", true}}}},
        {"keywords", QStringList {"alpha", "beta"}},
    };
}

// A bool equals 0 or 1 and an int equals an equal double, but a string and a number compare
// unequal. With [c], "straße" matches "STRASSE", [d] drops accents, and with no option the
// comparison is exact. LIKE must cover the whole text. A null value and a missing key both equal
// nil and fail <. A missing list has @count 0, makes ANY false and makes ALL true. ALL
// tags.isTrash == NO is false because the second tag is in the trash.
INSTANTIATE_TEST_SUITE_P(Dictionaries, PredicateEvalTest,
    testing::Values(EvalCase {"isTrash == NO", {}, document(), true}, EvalCase {"isTrash == 0", {}, document(), true},
        EvalCase {"isTrash == YES", {}, document(), false}, EvalCase {"size == 1500.0", {}, document(), true},
        EvalCase {"size > %d AND score < %f", {1000, 3.0}, document(), true},
        EvalCase {"score >= 2.5 AND score <= 2.5", {}, document(), true},
        EvalCase {"created == CAST(86400, \"NSDate\")", {}, document(), true},
        EvalCase {"created > %@", {kDay.addSecs(-1)}, document(), true},
        EvalCase {"created < CAST(86400.5, 'NSDate')", {}, document(), true},
        EvalCase {"title ==[cd] 'resume of the strasse'", {}, document(), true},
        EvalCase {"title == 'resume of the strasse'", {}, document(), false},
        EvalCase {"title ==[c] 'résumé of the straße'", {}, document(), true},
        EvalCase {"title ==[d] 'Resume of the STRASSE'", {}, document(), true},
        EvalCase {"title BEGINSWITH[cd] 'RESU'", {}, document(), true},
        EvalCase {"title BEGINSWITH 'Resu'", {}, document(), false},
        EvalCase {"title ENDSWITH[c] 'straße'", {}, document(), true},
        EvalCase {"title CONTAINS[cd] 'OF'", {}, document(), true},
        EvalCase {"title LIKE[cd] 'r?sume*'", {}, document(), true},
        EvalCase {"title LIKE 'R?sum?*E'", {}, document(), true},
        EvalCase {"title LIKE 'Résumé'", {}, document(), false},
        EvalCase {"ext IN {'pdf', 'ps'}", {}, document(), true},
        EvalCase {"ext IN[c] %@", {QStringList {"PDF"}}, document(), true},
        EvalCase {"ext IN %@", {QStringList {"PDF"}}, document(), false},
        EvalCase {"nothing == nil", {}, document(), true}, EvalCase {"missing == nil", {}, document(), true},
        EvalCase {"nothing != 5", {}, document(), true}, EvalCase {"nothing == 5", {}, document(), false},
        EvalCase {"nothing < 5", {}, document(), false}, EvalCase {"nothing != nil", {}, document(), false},
        EvalCase {"metadata.label == 2 AND metadata.comment BEGINSWITH 'Spr'", {}, document(), true},
        EvalCase {"metadata.missing.deeper == nil", {}, document(), true},
        EvalCase {"tags.@count == 2", {}, document(), true}, EvalCase {"missingList.@count == 0", {}, document(), true},
        EvalCase {"ANY tags.name == 'Work'", {}, document(), true},
        EvalCase {"ANY tags.name like[cd] 'uber'", {}, document(), true},
        EvalCase {"ALL tags.isTrash == NO", {}, document(), false},
        EvalCase {"NONE tags.name == 'Play'", {}, document(), true},
        EvalCase {"ANY missingList.name == 'x'", {}, document(), false},
        EvalCase {"ALL missingList.name == 'x'", {}, document(), true},
        EvalCase {"keywords CONTAINS 'beta'", {}, document(), true},
        EvalCase {"'alpha' IN keywords", {}, document(), true},
        EvalCase {"ANY keywords BEGINSWITH 'al'", {}, document(), true}, EvalCase {"title == 5", {}, document(), false},
        EvalCase {"size == '1500'", {}, document(), false},
        EvalCase {"NOT (isTrash == YES OR size < 10)", {}, document(), true},
        EvalCase {"TRUEPREDICATE", {}, document(), true}, EvalCase {"FALSEPREDICATE", {}, document(), false}));

// In a LIKE argument a backslash escapes the next character, so the C++ literal "a\\*" is the
// pattern a\*, which matches only the text "a*". "*" matches the empty string, but "?" needs one
// character. Under [cd], "ß" is found in "GROSS" because it folds to "ss". A null SELF equals only
// nil.
INSTANTIATE_TEST_SUITE_P(Strings, PredicateEvalTest,
    testing::Values(EvalCase {"SELF BEGINSWITH[cd] %@", {"/HOME/Réports"}, QString("/home/reports/2024"), true},
        // No path boundary: a sibling folder with the same prefix matches.
        EvalCase {"SELF BEGINSWITH[cd] %@", {"/home/Reports"}, QString("/home/Reports2/x"), true},
        EvalCase {"SELF like[cd] %@", {"untitled tag"}, QString("Untitled Tag"), true},
        EvalCase {"SELF like %@", {"a\\*"}, QString("a*"), true},
        EvalCase {"SELF like %@", {"a\\*"}, QString("ab"), false},
        EvalCase {"SELF like %@", {"a\\\\b"}, QString("a\\b"), true},
        EvalCase {"SELF like %@", {"*"}, QString(""), true}, EvalCase {"SELF like %@", {"?"}, QString(""), false},
        EvalCase {"SELF like %@", {"*a*a*a*a*b"}, QString(40, u'a'), false},
        EvalCase {"SELF CONTAINS[cd] %@", {"ß"}, QString("GROSS"), true},
        EvalCase {"SELF == 'x'", {}, QVariant(), false}, EvalCase {"SELF == nil", {}, QVariant(), true},
        EvalCase {"SELF IN {'a', 'b'}", {}, QString("b"), true}, EvalCase {"name == 'x'", {}, QString("x"), false}));

// CaseInsensitive can turn one character into several ("ß" to "ss", the "ﬁ" ligature to "fi").
// DiacriticInsensitive removes accents and keeps case. With both, the Greek word folds to plain σ
// throughout. Flags 0 leaves text unchanged.
TEST(TextFolding, FoldsCaseFullyAndDropsNonSpacingMarks)
{
    using namespace textfolding;
    EXPECT_EQ(fold(QString::fromUtf8("Straße"), CaseInsensitive), "strasse");
    EXPECT_EQ(fold(QString::fromUtf8("ﬁle"), CaseInsensitive), "file");
    EXPECT_EQ(fold(QString::fromUtf8("İstanbul"), CaseInsensitive | DiacriticInsensitive), "istanbul");
    EXPECT_EQ(fold(QString::fromUtf8("Crème Brûlée"), DiacriticInsensitive), "Creme Brulee");
    EXPECT_EQ(fold(QString::fromUtf8("ΣΊΣΥΦΟΣ"), CaseInsensitive | DiacriticInsensitive), QString::fromUtf8("σισυφοσ"));
    EXPECT_EQ(fold("Plain ASCII", 0), "Plain ASCII");
    EXPECT_EQ(fold("Plain ASCII", CaseInsensitive), "plain ascii");
}

// A pattern must cover the whole text, so "a*c" rejects a trailing d. ? consumes one character,
// even a surrogate pair. A backslash makes ? and * literal, and a lone trailing backslash matches
// itself. literalText gives the unescaped, folded text: a\*B becomes a*b.
TEST(TextFolding, LikePatternsMatchWholeText)
{
    using textfolding::LikePattern;
    EXPECT_TRUE(LikePattern("a*c", 0).matches("abbbc"));
    EXPECT_FALSE(LikePattern("a*c", 0).matches("abbbcd"));
    EXPECT_TRUE(LikePattern("*", 0).matches(""));
    EXPECT_TRUE(LikePattern("a?c", 0).matches(QString::fromUtf8("a😀c"))); // one character, two UTF-16 units
    EXPECT_TRUE(LikePattern("\\?\\*", 0).matches("?*"));
    EXPECT_TRUE(LikePattern("trailing\\", 0).matches("trailing\\"));
    EXPECT_TRUE(LikePattern(QString::fromUtf8("STRA?E"), textfolding::CaseInsensitive).matches("strase"));
    EXPECT_TRUE(LikePattern("plain", textfolding::CaseInsensitive).isLiteral());
    EXPECT_EQ(LikePattern("a\\*B", textfolding::CaseInsensitive).literalText(), "a*b");
    EXPECT_FALSE(LikePattern("a*", 0).isLiteral());
}

TEST(TextFolding, OrdersByCodePoint)
{
    // U+FF21 sorts before U+1F600 by code point, after it by UTF-16 unit.
    EXPECT_LT(textfolding::compareCodePoints(QString::fromUtf8("Ａ"), QString::fromUtf8("😀")), 0);
    // Equal strings give 0.
    EXPECT_EQ(textfolding::compareCodePoints("abc", "abc"), 0);
    // At the first differing character, d above c gives a positive result.
    EXPECT_GT(textfolding::compareCodePoints("abd", "abc"), 0);
}

// ASCII text is tested on its UTF-8 bytes; that path must agree with the
// tests on strings, and step aside for anything that is not ASCII.
TEST(TextFoldingTest, ByteTestsAgreeWithStringTests)
{
    using textfolding::StringOperator;
    const int ci = textfolding::CaseInsensitive;
    const int cd = textfolding::CaseInsensitive | textfolding::DiacriticInsensitive;
    struct Case {
        StringOperator op;
        const char *argument;
        int flags;
        const char *text;
    };
    // Every row is ASCII on both sides, so the byte path must answer and agree with matches. The
    // last byte rows use punctuation next to A–Z and a–z, which a byte case fold must leave
    // unchanged.
    const Case cases[] = {
        {StringOperator::Contains, "NOTES", ci, "my notes.TXT"},
        {StringOperator::Contains, "NOTES", 0, "my notes.TXT"},
        {StringOperator::Contains, "", cd, "anything"},
        {StringOperator::BeginsWith, "Rep", cd, "report"},
        {StringOperator::BeginsWith, "rep", 0, "Report"},
        {StringOperator::EndsWith, ".PDF", ci, "a.pdf"},
        {StringOperator::EndsWith, "[z]", ci, "A[Z]"},
        {StringOperator::Contains, "@^_`{", ci, "x@^_`{y"},
        {StringOperator::Contains, "ab", ci, ""},
    };
    for (const Case &c : cases) {
        const textfolding::StringMatcher matcher(c.op, QString::fromUtf8(c.argument), c.flags);
        // An empty optional means the byte path declines the input; a value is its answer.
        const std::optional<bool> onBytes = matcher.matchesAscii(QByteArrayView(c.text));
        ASSERT_TRUE(onBytes.has_value()) << c.argument << " in " << c.text;
        EXPECT_EQ(*onBytes, matcher.matches(QString::fromUtf8(c.text))) << c.argument << " in " << c.text;
    }
    const textfolding::StringMatcher ascii(StringOperator::Contains, "cafe", cd);
    // The text holds a non-ASCII byte sequence, so the byte path declines, while the string path
    // still finds "cafe" once the text is folded.
    EXPECT_FALSE(ascii.matchesAscii(QByteArrayView("Caf\xc3\xa9")).has_value());
    EXPECT_TRUE(ascii.matches(QString::fromUtf8("Caf\xc3\xa9")));
    // An argument that folds to ASCII ("\xc3\xa9" to "e") is tested on bytes too.
    const textfolding::StringMatcher accented(StringOperator::Contains, QString::fromUtf8("\xc3\xa9"), cd);
    EXPECT_EQ(accented.matchesAscii(QByteArrayView("cafe")), std::optional<bool>(true));
    const textfolding::StringMatcher kanji(StringOperator::Contains, QString::fromUtf8("\xe6\x97\xa5"), cd);
    // An argument that does not fold to ASCII makes the byte path decline even on ASCII text.
    EXPECT_FALSE(kanji.matchesAscii(QByteArrayView("cafe")).has_value());
    EXPECT_FALSE(textfolding::StringMatcher(StringOperator::Like, "a*", ci).matchesAscii("abc").has_value());

    // foldAsciiUtf8 writes into a caller-owned buffer and returns false when the input is not
    // ASCII; its output must equal fold's result encoded to UTF-8.
    QVarLengthArray<char, 256> folded;
    ASSERT_TRUE(textfolding::foldAsciiUtf8("MiXeD 42", ci, folded));
    EXPECT_EQ(QByteArray(folded.constData(), folded.size()), textfolding::fold("MiXeD 42", ci).toUtf8());
    EXPECT_FALSE(textfolding::foldAsciiUtf8("\xc3\x84", ci, folded));
}

} // namespace
