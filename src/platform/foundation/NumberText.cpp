/*
 * Formats counts, decimals and byte sizes with the current QLocale, choosing the largest
 * 1024-based unit a size reaches.
 */
#include "platform/foundation/NumberText.h"

#include "platform/foundation/LocalizedCount.h"

#include <QLocale>

namespace platform {

namespace {

constexpr qint64 kKilobyte = 1024;
constexpr qint64 kMegabyte = kKilobyte * 1024;
constexpr qint64 kGigabyte = kMegabyte * 1024;

QString unitText(qint64 bytes, qint64 unit, int decimals, const char *name)
{
    return decimalText(double(bytes) / double(unit), decimals) + QLatin1Char(' ') + QLatin1String(name);
}

} // namespace

QString countText(qint64 count)
{
    return QLocale().toString(count);
}

QString decimalText(double value, int decimals)
{
    return QLocale().toString(value, 'f', decimals);
}

QString sizeText(qint64 bytes, SizeDecimals decimals)
{
    // Example: 1536 bytes reaches kKilobyte, so 1536/1024 = 1.5 shows with the default two
    // decimals, as 1.50 KB in an English locale.
    if (bytes >= kGigabyte)
        return unitText(bytes, kGigabyte, decimals.gigabytes, "GB");
    if (bytes >= kMegabyte)
        return unitText(bytes, kMegabyte, decimals.megabytes, "MB");
    if (bytes >= kKilobyte)
        return unitText(bytes, kKilobyte, decimals.kilobytes, "KB");
    // Below 1024 the grouped count fills %1 of the localized singular or plural text.
    return localizedCount(bytes, QStringLiteral("%1 byte"), QStringLiteral("%1 bytes")).arg(countText(bytes));
}

} // namespace platform
