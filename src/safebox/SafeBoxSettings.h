#pragma once

#include <QString>

// The SafeBox's one setting: the password hint, which is public (it is shown
// after a failed login), kept in a coded form of its UTF-16 units.
namespace SafeBoxSettings {

inline const QString kSafeBoxHintKey = QStringLiteral("String_SafeBoxHint");

// Each UTF-16 unit c written as the decimal number 6 × c + 10 and "|"; the
// empty hint is the empty text.
QString encodeHint(const QString &hint);
// The units of the stored pieces up to the first empty or unreadable one, or
// one that stands for no UTF-16 unit: a damaged setting gives what came
// before the damage.
QString decodeHint(const QString &stored);

QString hint();
void setHint(const QString &hint);

} // namespace SafeBoxSettings
