#pragma once

#include <QString>

// What the SafeBox's password forms allow as the user types: whether the
// new password and its verification match, whether the form's button may be
// pressed and, when a filled form may not be sent, why.
namespace safeboxpassword {

// The longest password the forms take.
constexpr int kMaximumLength = 256;

enum class Match { Hidden, Correct, Incorrect };

struct Check {
    Match match = Match::Hidden;
    bool enabled = false;
    // Why a filled form stays disabled; empty when nothing needs saying.
    QString reason;
};

// The set-up form: password, verification and the hint, which is required.
Check checkNewPassword(const QString &password, const QString &verify, const QString &hint);
// The password sheet: the same with the old password first.
Check checkChangePassword(
    const QString &oldPassword, const QString &password, const QString &verify, const QString &hint);
// The hint is public: one that is the password or holds it would give it
// away, also with the case, the spaces and the punctuation changed.
bool hintRevealsPassword(const QString &hint, const QString &password);

} // namespace safeboxpassword
