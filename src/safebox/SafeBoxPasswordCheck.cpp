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

// Letters and digits only, compatibility forms folded and case ignored: the
// password written with spaces, dots or other dashes instead of its own, or
// in full-width letters, still reads the same.
QString comparableForm(const QString &text)
{
    QString form;
    for (const QChar c : text.normalized(QString::NormalizationForm_KC).toCaseFolded()) {
        if (c.isLetterOrNumber() || c.isMark() || c.isSurrogate())
            form.append(c);
    }
    return form;
}

bool hintRevealsPassword(const QString &hint, const QString &password)
{
    if (password.isEmpty())
        return false;
    if (hint.contains(password, Qt::CaseInsensitive))
        return true;
    // A password of separators alone has no comparable form to look for.
    const QString comparable = comparableForm(password);
    return !comparable.isEmpty() && comparableForm(hint).contains(comparable);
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
