#include "safebox/SafeBoxPasswordCheck.h"

#include "platform/foundation/Bundle.h"

#include <algorithm>

namespace safeboxpassword {

namespace {

bool holdsControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

Match matchOf(const QString &password, const QString &verify)
{
    if (password.isEmpty() || verify.isEmpty())
        return Match::Hidden;
    return password == verify ? Match::Correct : Match::Incorrect;
}

// Why a password and hint that are all filled in may not be used.
QString refusalOf(const QString &password, const QString &hint)
{
    if (holdsControlCharacter(password) || holdsControlCharacter(hint))
        return platform::localized(QStringLiteral("The password and the hint may not hold control characters."));
    if (password.size() > kMaximumLength)
        return platform::localized(QStringLiteral("The password is too long."));
    if (hintRevealsPassword(hint, password))
        return platform::localized(QStringLiteral("The hint is shown to anyone: it may not hold the password."));
    return {};
}

} // namespace

bool hintRevealsPassword(const QString &hint, const QString &password)
{
    return !password.isEmpty() && hint.contains(password, Qt::CaseInsensitive);
}

Check checkNewPassword(const QString &password, const QString &verify, const QString &hint)
{
    Check check;
    check.match = matchOf(password, verify);
    if (check.match != Match::Correct || hint.isEmpty())
        return check;
    check.reason = refusalOf(password, hint);
    check.enabled = check.reason.isEmpty();
    return check;
}

Check checkChangePassword(
    const QString &oldPassword, const QString &password, const QString &verify, const QString &hint)
{
    Check check = checkNewPassword(password, verify, hint);
    check.enabled = check.enabled && !oldPassword.isEmpty();
    return check;
}

} // namespace safeboxpassword
