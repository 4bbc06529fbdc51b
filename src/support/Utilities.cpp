/*
 * Stand-alone helpers used across the program: UUIDs and the machine identifier, modifier-key
 * state, well-known paths, CRC-32, colours parsed from hexadecimal text and calendar arithmetic
 * for catalog dates. Only the three key functions share a helper, and only the date functions
 * share the constants below.
 */
#include "support/Utilities.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cctype>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

Qt::KeyboardModifiers currentKeyModifiers()
{
    // Asking for modifiers needs a QGuiApplication. With a core application, or none, no key is
    // reported instead.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return Qt::NoModifier;
    return QGuiApplication::queryKeyboardModifiers();
}

// Indexed by month number. Element 0 makes DaysInMonth(year, 0) return 0, and February's 28 is
// raised for leap years by the caller.
constexpr std::array<int, 13> kDaysInMonth = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const QDateTime kCatalogEpoch(QDate(1904, 1, 1), QTime(0, 0), Qt::UTC);

// The hexadecimal-integer scan of the colour text: leading space, an
// optional "0x", then as many hexadecimal digits as there are; a value that
// overflows 32 bits saturates.
quint32 scanHexInteger(const QString &text)
{
    // Space at both ends is dropped. Only "0x" or "0X" is skipped, so "#ff0000" stops at "#" and
    // scans to 0.
    QStringView rest = QStringView(text).trimmed();
    if (rest.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        rest = rest.mid(2);
    quint64 value = 0;
    for (const QChar character : rest) {
        const qsizetype digit = QLatin1String("0123456789abcdef").indexOf(character.toLower());
        if (digit < 0)
            break;
        // Clamping at 2^32 keeps the 64-bit value from overflowing on long input. A clamped value
        // returns 0xFFFFFFFF, which ColorFromHexString reads as white.
        value = std::min<quint64>(value * 16 + quint64(digit), 0xFFFFFFFFull + 1);
    }
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : quint32(value);
}

} // namespace

QString CreateUUIDString()
{
    // QUuid's text form without braces is 36 characters with hyphens, and toUpper capitalises the
    // hexadecimal letters.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool IsCommandKeyDown()
{
    return currentKeyModifiers().testFlag(Qt::ControlModifier);
}

bool IsShiftKeyDown()
{
    return currentKeyModifiers().testFlag(Qt::ShiftModifier);
}

bool IsOptionKeyDown()
{
    return currentKeyModifiers().testFlag(Qt::AltModifier);
}

QString TemporaryFolderPath()
{
    return platform::paths::temporaryFolder();
}

QString LogFilePath()
{
    const QString folder
        = QStringLiteral("%1/%2/Logs")
              .arg(platform::paths::applicationSupport(), platform::Bundle::mainBundle().bundleIdentifier());
    return folder + QStringLiteral("/Paperloft 2.log");
}

QString RealHomeDirectory()
{
    // 16 KiB holds the strings getpwuid_r fills in. A record needing more makes the call fail, and
    // the function then returns empty without retrying.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd *found = nullptr;
    // A failed call, no matching user and a null directory all give an empty string.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return QFile::decodeName(found->pw_dir);
}

quint32 CRC32OfBytes(const char *bytes, qsizetype length)
{
    if (length <= 0)
        return 0;
    // The table is rebuilt on every call. With it, the bytes "123456789" give the standard check
    // value 0xCBF43926.
    std::array<quint32, 256> table {};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    // Starting from all ones and inverting at the end make leading zero bytes count. Started at 0,
    // the byte "\0" would give 0 too.
    quint32 crc = 0xFFFFFFFFu;
    for (qsizetype i = 0; i < length; ++i)
        crc = table[(crc ^ quint8(bytes[i])) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

namespace {

bool isHexDigits(const QByteArray &text)
{
    // The cast keeps isxdigit defined for bytes above 0x7F.
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// A machine id (32 hexadecimal digits) or a UUID in its text form, as an
// upper-case UUID; empty for anything else.
QString uuidFromIdText(const QByteArray &text)
{
    const QByteArray trimmed = text.trimmed();
    QUuid id;
    // 32 hexadecimal digits are taken as the UUID's 16 bytes in order, and 36 characters go to
    // QUuid's text parser. Any other length, or text the parser rejects, yields the null UUID and
    // so an empty result.
    if (trimmed.size() == 32 && isHexDigits(trimmed))
        id = QUuid::fromRfc4122(QByteArray::fromHex(trimmed));
    else if (trimmed.size() == 36)
        id = QUuid::fromString(QLatin1StringView(trimmed));
    return id.isNull() ? QString() : id.toString(QUuid::WithoutBraces).toUpper();
}

QString uuidFromFile(const QString &path)
{
    QFile file(path);
    // 64 bytes hold either form with a trailing newline. A file that cannot be opened, such as a
    // product UUID readable only by root, gives empty.
    return file.open(QIODevice::ReadOnly) ? uuidFromIdText(file.read(64)) : QString();
}

} // namespace

QString PlatformUUID()
{
    // The systemd machine id names this installation; the firmware's product
    // UUID, which most systems let only root read, is the fallback.
    for (const char *path : {"/etc/machine-id", "/sys/class/dmi/id/product_uuid"}) {
        const QString id = uuidFromFile(QString::fromLatin1(path));
        if (!id.isEmpty())
            return id;
    }
    return {};
}

QColor ColorFromHexString(const QString &text)
{
    if (text.isEmpty())
        return QColor(0, 0, 0);
    // Text that scans to 0 gives black as well, so "xyz" and "" look the same.
    const quint32 value = scanHexInteger(text);
    // Only the low 24 bits are used: 0x11223344 gives red 0x22, green 0x33 and blue 0x44. Alpha is
    // always 1.
    return QColor::fromRgbF(
        float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f, float(value & 0xFF) / 255.0f, 1.0f);
}

bool IsLeapYear(qint32 year)
{
    // Gregorian rule: 2000 is a leap year, 1900 is not.
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

int DaysInMonth(qint32 year, int month)
{
    if (month < 0 || month > 12)
        return 0;
    // Month 0 reads element 0 and gives 0. February gives 29 only in leap years, so
    // DaysInMonth(1900, 2) is 28.
    return month == 2 && IsLeapYear(year) ? 29 : kDaysInMonth[size_t(month)];
}

QDateTime DateFromUTCDateTime(const UTCDateTime &value)
{
    // The two halves form a 48-bit count: highSeconds 1 and lowSeconds 0 is 4294967296 seconds.
    const qint64 seconds = (qint64(value.highSeconds) << 32) | value.lowSeconds;
    // Only an all-zero value is "no date". Zero seconds with a nonzero fraction still gives a
    // moment just after the epoch.
    if (seconds == 0 && value.fraction == 0)
        return {};
    // The fraction becomes milliseconds by truncation: 32768 adds 500 ms, and 1 adds 0.
    return kCatalogEpoch.addMSecs(seconds * 1000 + (qint64(value.fraction) * 1000) / 65536);
}
