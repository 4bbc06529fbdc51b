#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

// Identifiers, keys, well-known paths, colours from text and calendar
// arithmetic shared by the whole system.

// A new UUID in its standard 36-character text form.
QString CreateUUIDString();

// Whether the key is held now. Command is Ctrl and Option is Alt; without
// a GUI application no key is held.
bool IsCommandKeyDown();
bool IsShiftKeyDown();
bool IsOptionKeyDown();

// The per-user temporary folder "Paperloft 2" (mode 0700); empty when it
// cannot be made safely.
QString TemporaryFolderPath();
// "<application support>/<bundle identifier>/Logs/Paperloft 2.log".
QString LogFilePath();
// The home folder that the user database records for the current user;
// empty when the user is not found.
QString RealHomeDirectory();
// The standard CRC-32 (reflected polynomial 0xEDB88320); 0 for no bytes.
quint32 CRC32OfBytes(const char *bytes, qsizetype length);
// The machine's identifier as an upper-case UUID (36 characters): the
// systemd machine id, else the firmware's product UUID; empty when neither
// can be read.
QString PlatformUUID();

// Red, green and blue from six hexadecimal digits (an optional "0x" before
// them); black for empty text or text that does not scan.
QColor ColorFromHexString(const QString &text);

bool IsLeapYear(qint32 year);
// Days of `month` (1 to 12) in `year`; 0 for month 0.
int DaysInMonth(qint32 year, int month);

// A date in the file system's classic catalog form: seconds since
// 1904-01-01 UTC in 48 bits, and a 1/65536-second fraction.
struct UTCDateTime {
    quint16 highSeconds = 0;
    quint32 lowSeconds = 0;
    quint16 fraction = 0;
};
// The moment of a catalog date; invalid for a zero value.
QDateTime DateFromUTCDateTime(const UTCDateTime &value);
