/*
 * Checks how the SafeBox hint is coded for storage and read back, and how the password forms
 * decide whether their button is enabled. encodeHint writes each UTF-16 unit u as the number 6 * u
 * + 10 followed by a bar. decodeHint reverses this and stops at the first field it cannot read.
 * setHint and hint go through the pair against the user defaults. The password checks report
 * whether the two entries match, whether the button may be enabled, and a reason when the input is
 * refused.
 */
#include "safebox/SafeBoxPasswordCheck.h"
#include "safebox/SafeBoxSettings.h"

#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeBoxHint, codedUnitByUnitAndReadBack)
{
    struct Case {
        QString hint;
        QString stored;
    };
    const QString outsideBasicPlane = QString::fromUcs4(U"\U0001F512");
    // 'A' is unit 65, giving 6 * 65 + 10 = 400; 'b' is 98, giving 598. An empty hint codes to an
    // empty string.
    const std::vector<Case> cases = {
        {QStringLiteral("Ab"), QStringLiteral("400|598|")},
        {QString(), QString()},
        // One number per UTF-16 unit: the two halves of the pair.
        {outsideBasicPlane,
            QStringLiteral("%1|%2|")
                .arg(6 * outsideBasicPlane.at(0).unicode() + 10)
                .arg(6 * outsideBasicPlane.at(1).unicode() + 10)},
    };
    for (const Case &one : cases) {
        EXPECT_EQ(SafeBoxSettings::encodeHint(one.hint), one.stored);
        EXPECT_EQ(SafeBoxSettings::decodeHint(one.stored), one.hint);
    }
}

TEST(SafeBoxHint, aDamagedSettingGivesWhatCameBeforeTheDamage)
{
    struct Case {
        const char *stored;
        const char *hint;
    };
    // A missing final bar still reads fully. A field that is not a number, is empty, is negative,
    // overflows, or decodes past 65535 ends the hint there, so only the A before it remains;
    // 3932170 decodes to 655360. With no readable field the hint is empty.
    const std::vector<Case> cases = {
        {"400|598", "Ab"},
        {"400|x|598|", "A"},
        {"400||598|", "A"},
        {"400|3932170|598|", "A"}, // beyond a UTF-16 unit
        {"400|-50|598|", "A"},
        {"400|99999999999999999999999|", "A"},
        {"garbage", ""},
    };
    for (const Case &one : cases)
        EXPECT_EQ(SafeBoxSettings::decodeHint(QString::fromLatin1(one.stored)), QString::fromLatin1(one.hint))
            << one.stored;
}

TEST(SafeBoxHint, isStoredCodedAndAMissingOneReadsEmpty)
{
    // Reading with nothing stored gives an empty hint.
    EXPECT_EQ(SafeBoxSettings::hint(), QString());
    SafeBoxSettings::setHint(QStringLiteral("Ab"));
    // The raw setting holds the coded form 400|598|, not the plain Ab.
    EXPECT_EQ(platform::settings().stringForKey(SafeBoxSettings::kSafeBoxHintKey), QStringLiteral("400|598|"));
    EXPECT_EQ(SafeBoxSettings::hint(), QStringLiteral("Ab"));
}

TEST(SafeBoxPasswordForms, enableTheirButtonOnlyForAMatchingPasswordAndASafeHint)
{
    using safeboxpassword::Match;
    struct Case {
        const char *old;
        const char *password;
        const char *verify;
        const char *hint;
        Match match;
        bool createEnabled;
        bool changeEnabled;
        bool reason;
    };
    // Match is Hidden while verify is empty and Incorrect for a case difference. An empty hint
    // disables both buttons without a reason, and the change form also needs an old password. A
    // hint holding the password in any case, or the same words joined by other separators, is
    // refused with a reason, while the same words in another order pass. A tab in the password
    // gives a reason even with an unrelated hint.
    const std::vector<Case> cases = {
        {"", "", "", "", Match::Hidden, false, false, false},
        {"o", "secret", "", "h", Match::Hidden, false, false, false},
        {"o", "secret", "secreT", "h", Match::Incorrect, false, false, false},
        {"o", "secret", "secret", "", Match::Correct, false, false, false},
        {"o", "secret", "secret", "my cat", Match::Correct, true, true, false},
        {"", "secret", "secret", "my cat", Match::Correct, true, false, false},
        {"o", "secret", "secret", "secret", Match::Correct, false, false, true},
        {"o", "secret", "secret", "it is SECRET!", Match::Correct, false, false, true},
        {"o", "tab\tin", "tab\tin", "hint", Match::Correct, false, false, true},
        // The password written otherwise is still the password.
        {"o", "correct-horse", "correct-horse", "Correct Horse", Match::Correct, false, false, true},
        {"o", "correct horse", "correct horse", "it's correct_horse.", Match::Correct, false, false, true},
        {"o", "correct-horse", "correct-horse", "a horse, correct", Match::Correct, true, true, false},
        {"o", "---", "---", "three dashes", Match::Correct, true, true, false},
    };
    for (const Case &one : cases) {
        const auto text = [](const char *s) { return QString::fromLatin1(s); };
        const safeboxpassword::Check created
            = safeboxpassword::checkNewPassword(text(one.password), text(one.verify), text(one.hint));
        const safeboxpassword::Check changed
            = safeboxpassword::checkChangePassword(text(one.old), text(one.password), text(one.verify), text(one.hint));
        EXPECT_EQ(created.match, one.match) << one.password << "/" << one.verify;
        EXPECT_EQ(created.enabled, one.createEnabled) << one.password << "/" << one.hint;
        EXPECT_EQ(changed.enabled, one.changeEnabled) << one.old << "/" << one.hint;
        // Only the create form's reason is checked.
        EXPECT_EQ(!created.reason.isEmpty(), one.reason) << one.hint;
    }
    // Full-width letters read as their plain forms.
    EXPECT_TRUE(safeboxpassword::hintRevealsPassword(QStringLiteral("\uFF41\uFF42\uFF43 1"), QStringLiteral("abc-1")));
    // One character past kMaximumLength keeps the create button disabled, even with matching
    // entries and a hint.
    const QString tooLong(safeboxpassword::kMaximumLength + 1, QLatin1Char('x'));
    EXPECT_FALSE(safeboxpassword::checkNewPassword(tooLong, tooLong, QStringLiteral("h")).enabled);
}

} // namespace
