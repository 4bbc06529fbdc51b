/*
 * Tests the tokenizer that cuts UTF-8 text into folded words and hands each word, with its byte
 * range, to a callback; a helper collects the words for comparison.
 */
#include "platform/searchindex/Tokenizer.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace tk = platform::searchindex::tokenizer;

namespace {

// Checks that each reported range lies within the text. Returning true asks for the next word.
QStringList tokens(const QByteArray &text, tk::Purpose purpose = tk::Purpose::Document)
{
    QStringList words;
    tk::tokenize(text, purpose, [&](QByteArrayView word, int start, int end) {
        EXPECT_LE(0, start);
        EXPECT_LE(start, end);
        EXPECT_LE(end, text.size());
        words.append(QString::fromUtf8(word));
        return true;
    });
    return words;
}

struct TokenCase {
    const char *text;
    tk::Purpose purpose;
    QStringList words;
};

TEST(Tokenizer, CutsAndFoldsWords)
{
    // Worked cases: for Document, CJK text gives overlapping pairs plus its last character alone,
    // so 東京都に住む yields five pairs and む. For Query, only the pairs are kept, unless the text is a
    // single ideograph. Invalid or cut UTF-8 bytes end a word and are dropped, and a dot splits
    // 3.14.
    const TokenCase cases[] = {
        {"Hello, World!", tk::Purpose::Document, {"hello", "world"}},
        {"Crème Brûlée ÉTÉ", tk::Purpose::Document, {"creme", "brulee", "ete"}},
        {"Straße", tk::Purpose::Document, {"strasse"}},
        {"\xEF\xBB\xBFstart", tk::Purpose::Document, {"start"}},
        {"東京都に住む", tk::Purpose::Document, {"東京", "京都", "都に", "に住", "住む", "む"}},
        {"東京都", tk::Purpose::Query, {"東京", "京都"}},
        {"東", tk::Purpose::Query, {"東"}},
        {"report東京", tk::Purpose::Document, {"report", "東京", "京"}},
        {"abc\xFF\xFE"
         "def",
            tk::Purpose::Document, {"abc", "def"}},
        {"\xC0\x80x", tk::Purpose::Document, {"x"}},
        {"a\xE6\x9D", tk::Purpose::Document, {"a"}},
        {"v2 3.14", tk::Purpose::Document, {"v2", "3", "14"}},
    };
    for (const TokenCase &c : cases)
        EXPECT_EQ(tokens(c.text, c.purpose), c.words) << c.text;
}

TEST(Tokenizer, CutsLongWordsAlike)
{
    const QByteArray longWord(1000, 'x');
    const QStringList words = tokens(longWord + " y");
    // Two words means the rest of the 1000 x's is not emitted as further words.
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[0].size(), tk::kMaxWordLength);
}

TEST(Tokenizer, TellsWhetherTextHoldsWords)
{
    EXPECT_TRUE(tk::hasNoWords(QStringLiteral("-- ^ :")));
    EXPECT_FALSE(tk::hasNoWords(QStringLiteral("-a-")));
    EXPECT_TRUE(tk::isSingleIdeograph(QStringLiteral("京")));
    EXPECT_FALSE(tk::isSingleIdeograph(QStringLiteral("京都")));
    EXPECT_FALSE(tk::isSingleIdeograph(QStringLiteral("a")));
}

} // namespace
