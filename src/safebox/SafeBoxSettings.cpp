/*
 * Stores the password hint in the user settings under kSafeBoxHintKey in encodeHint's coded form,
 * and decodes it again on every read through hint().
 */
#include "safebox/SafeBoxSettings.h"

#include "platform/foundation/UserDefaults.h"

namespace SafeBoxSettings {

namespace {

constexpr qint64 kFactor = 6;
constexpr qint64 kOffset = 10;
constexpr QChar kSeparator = QLatin1Char('|');

} // namespace

QString encodeHint(const QString &hint)
{
    QString stored;
    // For example, 'A' (65) is stored as 400 followed by a separator, so "AB" becomes "400|406|".
    for (const QChar unit : hint)
        stored += QString::number(kFactor * unit.unicode() + kOffset) + kSeparator;
    return stored;
}

QString decodeHint(const QString &stored)
{
    QString hint;
    // The separator after the last unit leaves an empty final piece, which ends the loop; "400|"
    // decodes to "A".
    for (const QStringView piece : QStringView(stored).split(kSeparator)) {
        bool number = false;
        const qint64 value = piece.toLongLong(&number);
        // (v + 8) / 6 - 3 gives back c for every stored 6c + 10.
        const qint64 unit = number ? (value + 8) / kFactor - 3 : -1;
        if (piece.isEmpty() || !number || unit < 0 || unit > 0xFFFF)
            break;
        hint += QChar(char16_t(unit));
    }
    return hint;
}

QString hint()
{
    return decodeHint(platform::settings().stringForKey(kSafeBoxHintKey));
}

void setHint(const QString &hint)
{
    platform::settings().setString(encodeHint(hint), kSafeBoxHintKey);
}

} // namespace SafeBoxSettings
