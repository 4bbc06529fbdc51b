#include "platform/searchindex/QueryParser.h"

#include <gtest/gtest.h>

#include <algorithm>

using platform::searchindex::matchExpressionForQuery;
using platform::searchindex::matchExpressionForTerms;
using platform::searchindex::QueryTerms;

namespace {

struct QueryCase {
    const char *query;
    const char *expression;
};

// Every term leaves quoted, so the engine's own operators and column
// filters are plain words; an empty answer finds nothing.
const QueryCase kCases[] = {
    {"report", "\"report\""},
    {"annual report", "(\"annual\" AND \"report\")"},
    {"\"annual plan\"", "\"annual plan\""},
    {"report \"annual plan\"", "(\"report\" AND \"annual plan\")"},
    {"a OR b", "(\"a\" OR \"b\")"},
    {"(a b) OR (c) ", "((\"a\" AND \"b\") OR \"c\")"},
    {"x a OR b", "((\"x\" AND \"a\") OR \"b\")"},
    {"repo*", "\"repo\"*"},
    {"\"annual pl\"*", "\"annual pl\"*"},
    {"東", "\"東\"*"},
    {"東京", "\"東京\""},
    {"", ""},
    {"   ", ""},
    {"- ^ * ()", ""},
    {"NEAR(a b)", "(\"NEAR\" AND (\"a\" AND \"b\"))"},
    {"title:secret", "\"title:secret\""},
    {"NOT a", "(\"NOT\" AND \"a\")"},
    {"or and", "(\"or\" AND \"and\")"},
    {"OR a OR", "\"a\""},
    {"a ) b", "(\"a\" AND \"b\")"},
    {"(a b", "(\"a\" AND \"b\")"},
    {"say \"hello", "(\"say\" AND \"hello\")"},
    {"a\"b", "(\"a\" AND \"b\")"},
    {"-a +b", "(\"-a\" AND \"+b\")"},
    {"a*b", "\"a*b\""},
    {"((((a))))", "\"a\""},
};

TEST(QueryParser, WritesEveryTermQuoted)
{
    for (const QueryCase &c : kCases) {
        EXPECT_EQ(matchExpressionForQuery(QString::fromUtf8(c.query)), QString::fromUtf8(c.expression))
            << "query: " << c.query;
    }
}

// A NUL ended the engine's reading of the expression halfway, so it refused
// it: control characters are blanks, in words and in quoted phrases alike.
TEST(QueryParser, ControlCharactersAreBlanks)
{
    const auto query = [](const char *bytes, qsizetype size) { return QString::fromUtf8(QByteArray(bytes, size)); };
    EXPECT_EQ(matchExpressionForQuery(query("(a\0\0\0(c) ", 10)), "(\"a\" AND \"c\")");
    EXPECT_EQ(matchExpressionForQuery(query("\"a\0b\x01\"", 6)), "\"a b \"");
    EXPECT_EQ(matchExpressionForTerms({{{query("x\0y", 3)}}, true}), "\"x y\"");
}

TEST(QueryParser, DeepNestingDoesNotExhaustTheStack)
{
    const QString deep = QString(20000, u'(') + QStringLiteral("a") + QString(20000, u')');
    EXPECT_EQ(matchExpressionForQuery(deep), QStringLiteral("\"a\""));
}

// The engine's parser refused an expression with more than 32 parentheses
// inside each other, as groups of alternatives inside groups of terms write.
TEST(QueryParser, NestedGroupsStayWithinTheEnginesDepth)
{
    QString query;
    for (int level = 0; level < 40; ++level)
        query += QStringLiteral("a (b OR c ");
    const QString expression = matchExpressionForQuery(query);
    int depth = 0;
    int deepest = 0;
    for (const QChar c : expression) {
        depth += c == u'(' ? 1 : c == u')' ? -1 : 0;
        deepest = std::max(deepest, depth);
    }
    EXPECT_LE(deepest, 32) << expression.toStdString();
    EXPECT_GT(deepest, 20) << "groups up to the bound are kept";
}

struct TermsCase {
    QueryTerms terms;
    const char *expression;
};

// Terms are never read as syntax: what the query words treat as operators
// is searched as written, and a quote inside a term stays inside it.
TEST(QueryParser, WritesTermsAsTheyAre)
{
    const TermsCase cases[] = {
        {{{{"report"}}, true}, "\"report\""},
        {{{{"annual report", "tax"}}, true}, "(\"annual report\" AND \"tax\")"},
        {{{{"a", "b"}, {"c"}}, false}, "((\"a\" AND \"b\") OR \"c\")"},
        {{{{"a"}, {"c"}}, true}, "(\"a\" AND \"c\")"},
        {{{{"OR"}, {"NEAR(x)"}}, true}, "(\"OR\" AND \"NEAR(x)\")"},
        {{{{"say \"hi\""}}, true}, "\"say \"\"hi\"\"\""},
        {{{{"repo*", "(a"}}, true}, "(\"repo*\" AND \"(a\")"},
        {{{{"-", "*", "  "}, {"x"}}, false}, "\"x\""},
        {{{{"東"}}, true}, "\"東\"*"},
        {{{}, true}, ""},
        {{{{}, {}}, false}, ""},
    };
    for (const TermsCase &c : cases)
        EXPECT_EQ(matchExpressionForTerms(c.terms), QString::fromUtf8(c.expression)) << c.expression;
}

} // namespace
