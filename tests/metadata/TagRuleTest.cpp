/*
 * Checks the tag rules against one shared table of hostile inputs, where each row gives the raw
 * tag, the verdict tagrule::check must reach and the trimmed text it must return. The same rows
 * drive three views of the rule: a single tag, a list that is refused whole when any member is
 * refused, and a stored list that keeps only the accepted tags. A last test covers the length
 * limit, which only checkNew and acceptNewList apply: they measure a new tag in decomposed form,
 * while check accepts any length.
 */
#include "metadata/TagRule.h"

#include <gtest/gtest.h>

namespace {

using tagrule::Verdict;

// Puts `character` between the two letters of `around` so it sits inside the tag, where trimming
// cannot reach it. For example, 0x1B with the default gives a, ESC, b. `around` must hold at least
// two characters.
QString withChar(char16_t character, const char *around = "ab")
{
    return QString(QLatin1Char(around[0])) + QChar(character) + QLatin1Char(around[1]);
}

// One table row. `accepted` is the text expected back and stays empty for Blank and Refused rows,
// because check returns no tag for those.
struct HostileTag {
    const char *name;
    QString tag;
    Verdict verdict;
    QString accepted;
};

// Built once on the first call and shared by three tests, so a row added here is checked as a
// single tag, inside a list and inside a stored list.
const std::vector<HostileTag> &hostileTags()
{
    // The rows fall into three groups. In the first, the ends are trimmed, including a zero-width
    // space and U+FEFF, but inner spaces, accents and emoji are kept. In the second, nothing is
    // left after trimming, so the verdict is Blank; no-break, ideographic and zero-width
    // characters count as blank. In the third, a control character, a line or paragraph separator,
    // or an unpaired surrogate anywhere in the tag gives Refused.
    static const std::vector<HostileTag> cases {
        {"plain", QStringLiteral("invoice"), Verdict::Accepted, QStringLiteral("invoice")},
        {"spaces around", QStringLiteral("  tax "), Verdict::Accepted, QStringLiteral("tax")},
        {"tabs and line ends around", QStringLiteral("\t\ntax\r\n"), Verdict::Accepted, QStringLiteral("tax")},
        {"zero-width space around", QString(QChar(0x200B)) + QStringLiteral("tax") + QChar(0xFEFF), Verdict::Accepted,
            QStringLiteral("tax")},
        {"inner space kept", QStringLiteral("to do"), Verdict::Accepted, QStringLiteral("to do")},
        {"accents and emoji", QStringLiteral("caf\u00e9 \U0001F600"), Verdict::Accepted,
            QStringLiteral("caf\u00e9 \U0001F600")},
        {"empty", QString(), Verdict::Blank, {}},
        {"spaces", QStringLiteral("   "), Verdict::Blank, {}},
        {"tabs", QStringLiteral("\t\t"), Verdict::Blank, {}},
        {"no-break space", QString(QChar(0x00A0)), Verdict::Blank, {}},
        {"ideographic space", QString(QChar(0x3000)), Verdict::Blank, {}},
        {"zero-width characters", QString(QChar(0x200B)) + QChar(0x200D) + QChar(0x2060), Verdict::Blank, {}},
        {"NUL inside", withChar(0x0000), Verdict::Refused, {}},
        {"ESC inside", withChar(0x001B), Verdict::Refused, {}},
        {"line feed inside", withChar(0x000A), Verdict::Refused, {}},
        {"carriage return inside", withChar(0x000D), Verdict::Refused, {}},
        {"tab inside", withChar(0x0009), Verdict::Refused, {}},
        {"DEL inside", withChar(0x007F), Verdict::Refused, {}},
        {"C1 control inside", withChar(0x0085), Verdict::Refused, {}},
        {"line separator inside", withChar(0x2028), Verdict::Refused, {}},
        {"paragraph separator inside", withChar(0x2029), Verdict::Refused, {}},
        {"lone high surrogate", withChar(0xD800), Verdict::Refused, {}},
        {"lone low surrogate", withChar(0xDC00), Verdict::Refused, {}},
        {"swapped surrogates", withChar(0xDC00) + QChar(0xD800), Verdict::Refused, {}},
        {"trailing high surrogate", QStringLiteral("ab") + QChar(0xD83D), Verdict::Refused, {}},
        {"only a lone surrogate", QString(QChar(0xDFFF)), Verdict::Refused, {}},
    };
    return cases;
}

TEST(TagRuleTest, HostileTagsAreTrimmedDroppedOrRefused)
{
    for (const HostileTag &hostile : hostileTags()) {
        SCOPED_TRACE(hostile.name);
        const tagrule::Checked checked = tagrule::check(hostile.tag);
        EXPECT_EQ(checked.verdict, hostile.verdict);
        EXPECT_EQ(checked.tag, hostile.accepted);
        // A reason is required exactly when the verdict is Refused. Accepted and Blank tags come
        // back with an empty reason.
        EXPECT_EQ(checked.reason.isEmpty(), hostile.verdict != Verdict::Refused);
    }
}

// The hostile tag sits between two accepted tags, and the last one is padded, so the test also
// shows that the other members are trimmed. A Blank member is dropped without refusing the list.
// One Refused member makes acceptList return no list and fill `reason`.
TEST(TagRuleTest, ListIsTakenWholeOrRefused)
{
    for (const HostileTag &hostile : hostileTags()) {
        SCOPED_TRACE(hostile.name);
        QString reason;
        const std::optional<QStringList> list
            = tagrule::acceptList({QStringLiteral("first"), hostile.tag, QStringLiteral(" last ")}, &reason);
        if (hostile.verdict == Verdict::Refused) {
            EXPECT_FALSE(list);
            EXPECT_FALSE(reason.isEmpty());
            continue;
        }
        ASSERT_TRUE(list);
        QStringList expected {QStringLiteral("first")};
        // Only Accepted rows add their trimmed text, so a Blank row leaves just "first" and
        // "last".
        if (hostile.verdict == Verdict::Accepted)
            expected << hostile.accepted;
        expected << QStringLiteral("last");
        EXPECT_EQ(*list, expected);
    }
}

// All rows go in at once. acceptedOnly returns a list rather than refusing, so the expected result
// is the Accepted rows' trimmed text in table order, with Blank and Refused tags left out.
TEST(TagRuleTest, StoredListsKeepOnlyTheAcceptedTags)
{
    QStringList stored;
    QStringList expected;
    for (const HostileTag &hostile : hostileTags()) {
        stored << hostile.tag;
        if (hostile.verdict == Verdict::Accepted)
            expected << hostile.accepted;
    }
    EXPECT_EQ(tagrule::acceptedOnly(stored, QStringLiteral("a test")), expected);
}

// A new tag is measured as files keep it, decomposed; tags already stored
// are not measured.
TEST(TagRuleTest, NewTagsAreMeasuredAsFilesKeepThem)
{
    // `fits` tells whether the trimmed tag stays within kMaximumTagLength as checkNew measures it.
    // In the accented case each é is one code unit but decomposes into two. Half the maximum plus
    // one letters therefore measures at least one unit over the limit, although the string itself
    // is shorter than the limit.
    const struct {
        const char *name;
        QString tag;
        bool fits;
    } cases[] {
        {"the longest", QString(tagrule::kMaximumTagLength, QLatin1Char('x')), true},
        {"one more", QString(tagrule::kMaximumTagLength + 1, QLatin1Char('x')), false},
        {"ten thousand", QString(10000, QLatin1Char('x')), false},
        {"spaces around are not counted", QStringLiteral("  ") + QString(tagrule::kMaximumTagLength, QLatin1Char('x')),
            true},
        {"accented letters decompose", QString(tagrule::kMaximumTagLength / 2 + 1, QChar(0x00E9)), false},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const tagrule::Checked checked = tagrule::checkNew(each.tag);
        EXPECT_EQ(checked.verdict, each.fits ? Verdict::Accepted : Verdict::Refused);
        EXPECT_EQ(checked.reason.isEmpty(), each.fits);
        // lengthProblem on the trimmed tag must give exactly the reason checkNew returned, empty
        // when the tag fits. check never refuses these tags, since it does not measure length.
        EXPECT_EQ(tagrule::lengthProblem(each.tag.trimmed()), checked.reason);
        EXPECT_EQ(tagrule::check(each.tag).verdict, Verdict::Accepted);
        EXPECT_EQ(bool(tagrule::acceptNewList({each.tag})), each.fits);
    }
}

} // namespace
