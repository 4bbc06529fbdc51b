#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

// The binary log record: every log call becomes one record, and the log file
// and the viewer connection carry nothing but records back to back. All
// integers are big-endian.

enum LogPartKey : uint8_t {
    LogPartRecordType = 0,
    LogPartSeconds = 1,
    LogPartMicroseconds = 3,
    LogPartThread = 4,
    LogPartTag = 5,
    LogPartLevel = 6,
    LogPartMessage = 7,
    LogPartImageWidth = 8,
    LogPartImageHeight = 9,
    LogPartSequence = 10,
    LogPartFile = 11,
    LogPartLine = 12,
    LogPartFunction = 13,
    LogPartClientName = 20,
    LogPartClientVersion = 21,
    LogPartOSName = 22,
    LogPartOSVersion = 23,
    LogPartMachine = 24,
};

enum LogPartType : uint8_t {
    LogPartString = 0,
    LogPartBinary = 1,
    LogPartInt16 = 2,
    LogPartInt32 = 3,
    LogPartInt64 = 4,
    LogPartImage = 5,
};

enum LogRecordType : uint32_t {
    LogRecordEntry = 0,
    LogRecordGroupStart = 1,
    LogRecordGroupEnd = 2,
    LogRecordClientInfo = 3,
    LogRecordMarker = 5,
};

// Size of the length field that starts every record.
constexpr qsizetype LogRecordLengthFieldSize = 4;

// Grows one record part by part, keeping its length and part count current.
class LogRecordBuilder {
public:
    LogRecordBuilder();

    void addString(uint8_t key, const QString &text);
    // Source file and function names: bytes above 0x7F are taken as Latin-1.
    // A null or empty name adds nothing.
    void addCString(uint8_t key, const char *text);
    // A null byte array adds nothing.
    void addData(uint8_t key, const QByteArray &data);
    void addImageData(uint8_t key, const QByteArray &data);
    void addInt32(uint8_t key, uint32_t value);
    void addInt64(uint8_t key, uint64_t value);

    const QByteArray &record() const { return bytes_; }

private:
    void addBytes(uint8_t key, uint8_t type, const QByteArray &bytes);
    void beginPart(uint8_t key, uint8_t type);
    void endPart();
    QByteArray bytes_;
};

// When a record was made and by whom; the parts every record but the client
// information begins with.
struct LogRecordStamp {
    int64_t seconds = 0;
    // Missing when the clock could give whole seconds only.
    std::optional<int64_t> microseconds;
    // A thread's name, or its numeric identifier when it has none.
    std::variant<QString, uint64_t> thread;
    uint32_t sequence = 0;

    // The current time and thread, with the given sequence number.
    static LogRecordStamp now(uint32_t sequence);
};

// Where in the source a record was logged from; zero values are left out.
struct LogLocation {
    const char *file = nullptr;
    int line = 0;
    const char *function = nullptr;
};

// The message of a log entry.
struct LogEntryMessage {
    enum class Kind { None, Text, Binary, Image };
    Kind kind = Kind::None;
    QString text;
    QByteArray data;
    int width = 0;
    int height = 0;

    // Always gives a message part; a null text gives an empty one.
    static LogEntryMessage fromText(const QString &text);
    // Gives a message part only when formatting produced a text.
    static LogEntryMessage fromFormatted(const QString &text);
    static LogEntryMessage fromBinary(const QByteArray &data);
    static LogEntryMessage fromImage(int width, int height, const QByteArray &data);
};

// What the client-information record says about the program and the machine.
struct LogClientInfo {
    QString name;
    QString version;
    QString osName;
    QString osVersion;
    QString machine;

    // The running program and the real operating system and machine.
    static LogClientInfo current();
};

QByteArray makeLogEntryRecord(const LogRecordStamp &stamp, const QString &tag, int level, const LogLocation &location,
    const LogEntryMessage &message);
// A null title gives a group start without a message.
QByteArray makeLogGroupStartRecord(const LogRecordStamp &stamp, const QString &title);
QByteArray makeLogGroupEndRecord(const LogRecordStamp &stamp);
QByteArray makeLogMarkerRecord(const LogRecordStamp &stamp, const QString &text);
// Client information carries no thread and no sequence number.
QByteArray makeLogClientInfoRecord(const LogRecordStamp &stamp, const LogClientInfo &info);

// One part read back from a record.
struct LogRecordPart {
    uint8_t key = 0;
    uint8_t type = 0;
    uint64_t integer = 0;
    QByteArray bytes;
};

// The parts of one whole record; nothing when the bytes are not a well-formed
// record (any length or count that runs past the end).
std::optional<std::vector<LogRecordPart>> readLogRecordParts(QByteArrayView record);
// The record's key-10 value; 0 when it has none.
uint32_t logRecordSequenceNumber(QByteArrayView record);
// The line printed for a record when logging to the console; empty for
// records that are not printed (group starts and ends, client information).
QString logRecordConsoleText(const QByteArray &record);
// The hexadecimal dump used for binary messages on the console.
QString logHexDump(const QByteArray &data);

// The size of the whole record starting at `offset`, or 0 when the bytes
// there do not hold a whole record.
qsizetype logRecordSizeAt(QByteArrayView bytes, qsizetype offset);
// Splits records that follow one another; `consumed` receives the number of
// bytes taken, which stops before a record cut short.
std::vector<QByteArray> splitLogRecords(QByteArrayView bytes, qsizetype *consumed = nullptr);
