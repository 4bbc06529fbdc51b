/*
 * Builds binary log records part by part and reads them back. A record is a four-byte length
 * counting everything after itself, a two-byte part count, then parts, each a key byte, a type
 * byte and either a fixed-width integer or a four-byte length followed by bytes. The make
 * functions start most records through beginRecord and add their own parts. readLogRecordParts
 * parses one record for the sequence lookup and the console text, while logRecordSizeAt and
 * splitLogRecords cut a stream into records.
 */
#include "logger/LogRecord.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ByteOrder.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <ctime>
#include <sys/time.h>
#include <unistd.h>

namespace {

using platform::appendBigEndian;
using platform::readBigEndian;

// The text of the calling thread when it has no name of its own: the main
// thread, or a number given to each thread once.
QString unnamedThreadText()
{
    // On Linux a thread's id equals the process id only for the process's first thread.
    if (gettid() == getpid())
        return QStringLiteral("Main thread");
    static std::atomic<int> nextThreadNumber {1};
    // The thread_local is set on a thread's first unnamed call, so each such thread takes the next
    // number once and keeps it. The first two unnamed worker threads that log become "Thread 1"
    // and "Thread 2", and the main thread uses no number.
    thread_local const QString text = QStringLiteral("Thread %1").arg(nextThreadNumber.fetch_add(1));
    return text;
}

QString currentThreadText()
{
    const QString name = QThread::currentThread()->objectName();
    return name.isEmpty() ? unnamedThreadText() : name;
}

void addStamp(LogRecordBuilder &builder, const LogRecordStamp &stamp)
{
    // The signed seconds are stored as an unsigned 64-bit part, so the bit pattern is kept.
    // Microseconds go in only when the clock gave them.
    builder.addInt64(LogPartSeconds, static_cast<uint64_t>(stamp.seconds));
    if (stamp.microseconds)
        builder.addInt64(LogPartMicroseconds, static_cast<uint64_t>(*stamp.microseconds));
}

void addThread(LogRecordBuilder &builder, const LogRecordStamp &stamp)
{
    // A name is written as a string part and an identifier as an integer part, under the same key.
    // consoleThreadText shows either kind.
    if (const auto *name = std::get_if<QString>(&stamp.thread))
        builder.addString(LogPartThread, *name);
    else
        builder.addInt64(LogPartThread, std::get<uint64_t>(stamp.thread));
}

// Seconds, microseconds, thread, record type and sequence: how every record
// but the marker and the client information begins.
LogRecordBuilder beginRecord(const LogRecordStamp &stamp, LogRecordType type)
{
    LogRecordBuilder builder;
    addStamp(builder, stamp);
    addThread(builder, stamp);
    // beginRecord always writes seconds, microseconds when present, thread, type and sequence, in
    // that order.
    builder.addInt32(LogPartRecordType, type);
    builder.addInt32(LogPartSequence, stamp.sequence);
    return builder;
}

void addMessage(LogRecordBuilder &builder, const LogEntryMessage &message)
{
    // None adds no message part at all, while an empty text still adds an empty string part.
    switch (message.kind) {
    case LogEntryMessage::Kind::None:
        break;
    case LogEntryMessage::Kind::Text:
        builder.addString(LogPartMessage, message.text);
        break;
    case LogEntryMessage::Kind::Binary:
        builder.addData(LogPartMessage, message.data);
        break;
    case LogEntryMessage::Kind::Image:
        builder.addImageData(LogPartMessage, message.data);
        break;
    }
}

QString machineModel()
{
    // On Linux the DMI product name is used. A missing, unreadable or blank file falls back to the
    // kernel type.
    QFile productName(QStringLiteral("/sys/devices/virtual/dmi/id/product_name"));
    if (productName.open(QIODevice::ReadOnly)) {
        const QString model = QString::fromUtf8(productName.readAll()).trimmed();
        if (!model.isEmpty())
            return model;
    }
    return QSysInfo::kernelType();
}

// Cuts a text so that its UTF-8 form fits in `limit` bytes without splitting a character.
QString truncatedToUtf8Bytes(const QString &text, qsizetype limit)
{
    QString result = text;
    // Drops one UTF-16 unit and re-encodes on each round. 64 ASCII characters with a limit of 63
    // need one chop.
    while (result.toUtf8().size() > limit)
        result.chop(1);
    return result;
}

// Fixed-width value sizes by part type; 0 for types that carry a length field.
qsizetype fixedValueSize(uint8_t type)
{
    // String, binary and image parts, and any unknown type, give 0, so readLogRecordParts reads a
    // four-byte length for them instead.
    switch (type) {
    case LogPartInt16:
        return 2;
    case LogPartInt32:
        return 4;
    case LogPartInt64:
        return 8;
    default:
        return 0;
    }
}

QString trimmedConsoleString(const QByteArray &bytes)
{
    QString text = QString::fromUtf8(bytes);
    // Only space, tab, newline and carriage return are trimmed, which is narrower than
    // QString::trimmed.
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text.at(start)))
        ++start;
    while (end > start && isBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString consoleThreadText(const LogRecordPart &part)
{
    switch (part.type) {
    case LogPartString:
        return trimmedConsoleString(part.bytes);
    case LogPartInt64:
        // Integer thread identifiers are printed in hex: 255 gives "thread 0xff" as Int64 and
        // "thread 0x000000ff" as Int32.
        return QString::asprintf("thread 0x%llx", static_cast<unsigned long long>(part.integer));
    case LogPartInt32:
        return QString::asprintf("thread 0x%08x", static_cast<unsigned>(part.integer));
    default:
        return QString();
    }
}

// What the console shows of one record, gathered from its parts.
struct ConsoleFields {
    // These defaults stand when a part is missing, so a record without a type part prints as an
    // entry.
    uint32_t type = LogRecordEntry;
    int64_t seconds = 0;
    int64_t microseconds = 0;
    QString thread;
    // Points into the parts vector and is valid only while that vector lives.
    const LogRecordPart *message = nullptr;
    int width = 0;
    int height = 0;
};

ConsoleFields consoleFields(const std::vector<LogRecordPart> &parts)
{
    ConsoleFields fields;
    for (const LogRecordPart &part : parts) {
        // A later part with the same key overwrites an earlier one, so the message is the last
        // key-7 part.
        switch (part.key) {
        case LogPartRecordType:
            fields.type = static_cast<uint32_t>(part.integer);
            break;
        case LogPartSeconds:
            fields.seconds = static_cast<int64_t>(part.integer);
            break;
        case LogPartMicroseconds:
            fields.microseconds = static_cast<int64_t>(part.integer);
            break;
        case LogPartThread:
            fields.thread = consoleThreadText(part);
            break;
        case LogPartMessage:
            fields.message = &part;
            break;
        case LogPartImageWidth:
            fields.width = static_cast<int>(part.integer);
            break;
        case LogPartImageHeight:
            fields.height = static_cast<int>(part.integer);
            break;
        default:
            break;
        }
    }
    return fields;
}

QString consoleMessageText(const ConsoleFields &fields)
{
    if (!fields.message)
        return QString();
    // Width and height come from their own parts and stay 0 when the entry left them out.
    switch (fields.message->type) {
    case LogPartString:
        return trimmedConsoleString(fields.message->bytes);
    case LogPartBinary:
        return logHexDump(fields.message->bytes);
    case LogPartImage:
        return QString::asprintf("<image width=%d height=%d>", fields.width, fields.height);
    default:
        return QString();
    }
}

QString utcClockText(int64_t seconds)
{
    const time_t time = static_cast<time_t>(seconds);
    struct tm parts { };
    gmtime_r(&time, &parts);
    char text[32] = {};
    // The time is shown in UTC, with "%T" giving hours, minutes and seconds.
    strftime(text, sizeof text, "%T", &parts);
    return QString::fromLatin1(text);
}

} // namespace

LogRecordBuilder::LogRecordBuilder()
{
    // These six bytes are the empty record's header: the four-byte length and the two-byte part
    // count at offset 4, which endPart rewrites after every part.
    bytes_ = QByteArray::fromRawData("\x00\x00\x00\x02\x00\x00", 6);
    // fromRawData wraps the literal without copying, so detach gives the builder its own bytes
    // before appends and memcpy write into them.
    bytes_.detach();
}

void LogRecordBuilder::addString(uint8_t key, const QString &text)
{
    addBytes(key, LogPartString, text.toUtf8());
}

void LogRecordBuilder::addCString(uint8_t key, const char *text)
{
    // Each byte is widened as Latin-1 and then encoded as UTF-8, so bytes above 0x7F take two
    // bytes in the record.
    if (!text || !*text)
        return;
    addBytes(key, LogPartString, QString::fromLatin1(text).toUtf8());
}

void LogRecordBuilder::addData(uint8_t key, const QByteArray &data)
{
    // Only a null array is skipped; an empty non-null one adds a zero-length part.
    if (!data.isNull())
        addBytes(key, LogPartBinary, data);
}

void LogRecordBuilder::addImageData(uint8_t key, const QByteArray &data)
{
    if (!data.isNull())
        addBytes(key, LogPartImage, data);
}

void LogRecordBuilder::addInt32(uint8_t key, uint32_t value)
{
    beginPart(key, LogPartInt32);
    appendBigEndian(bytes_, value, 4);
    endPart();
}

void LogRecordBuilder::addInt64(uint8_t key, uint64_t value)
{
    beginPart(key, LogPartInt64);
    appendBigEndian(bytes_, value, 8);
    endPart();
}

void LogRecordBuilder::addBytes(uint8_t key, uint8_t type, const QByteArray &bytes)
{
    beginPart(key, type);
    // The value is preceded by its byte count as a 32-bit length.
    appendBigEndian(bytes_, static_cast<uint32_t>(bytes.size()), 4);
    bytes_.append(bytes);
    endPart();
}

void LogRecordBuilder::beginPart(uint8_t key, uint8_t type)
{
    bytes_.append(static_cast<char>(key));
    bytes_.append(static_cast<char>(type));
}

void LogRecordBuilder::endPart()
{
    // Every part rewrites the length from the current size and adds one to the count. After a
    // first addInt32 the record is 6 + 2 + 4 = 12 bytes, with a length of 8 and a count of 1.
    const uint32_t length = qToBigEndian(static_cast<uint32_t>(bytes_.size() - LogRecordLengthFieldSize));
    const uint16_t count = qToBigEndian(static_cast<uint16_t>(qFromBigEndian<uint16_t>(bytes_.constData() + 4) + 1));
    memcpy(bytes_.data(), &length, sizeof length);
    memcpy(bytes_.data() + 4, &count, sizeof count);
}

LogRecordStamp LogRecordStamp::now(uint32_t sequence)
{
    LogRecordStamp stamp;
    struct timeval clock { };
    if (gettimeofday(&clock, nullptr) == 0) {
        stamp.seconds = clock.tv_sec;
        stamp.microseconds = clock.tv_usec;
    } else {
        stamp.seconds = time(nullptr);
    }
    // currentThreadText always gives a string, so a stamp made here never holds a numeric thread.
    stamp.thread = currentThreadText();
    stamp.sequence = sequence;
    return stamp;
}

LogEntryMessage LogEntryMessage::fromText(const QString &text)
{
    LogEntryMessage message;
    message.kind = Kind::Text;
    message.text = text;
    return message;
}

LogEntryMessage LogEntryMessage::fromFormatted(const QString &text)
{
    // Only a null text gives no message; an empty non-null text still gives an empty message part.
    return text.isNull() ? LogEntryMessage() : fromText(text);
}

LogEntryMessage LogEntryMessage::fromBinary(const QByteArray &data)
{
    LogEntryMessage message;
    message.kind = Kind::Binary;
    message.data = data;
    return message;
}

LogEntryMessage LogEntryMessage::fromImage(int width, int height, const QByteArray &data)
{
    LogEntryMessage message;
    message.kind = Kind::Image;
    message.data = data;
    message.width = width;
    message.height = height;
    return message;
}

LogClientInfo LogClientInfo::current()
{
    LogClientInfo info;
    info.name = QCoreApplication::applicationName();
    info.version = platform::Bundle::mainBundle().shortVersionString();
    info.osName = QSysInfo::prettyProductName();
    // Takes the form "<product version> (<kernel type> <kernel version>)".
    info.osVersion = QStringLiteral("%1 (%2 %3)")
                         .arg(QSysInfo::productVersion(), QSysInfo::kernelType(), QSysInfo::kernelVersion());
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // Takes the form "<model> - <processors> * <architecture>", cut to 63 UTF-8 bytes. A failing
    // sysconf shows up as -1 in the processor count.
    info.machine = truncatedToUtf8Bytes(
        QStringLiteral("%1 - %2 * %3").arg(machineModel()).arg(processors).arg(QSysInfo::currentCpuArchitecture()), 63);
    return info;
}

QByteArray makeLogEntryRecord(const LogRecordStamp &stamp, const QString &tag, int level, const LogLocation &location,
    const LogEntryMessage &message)
{
    LogRecordBuilder builder = beginRecord(stamp, LogRecordEntry);
    // An empty tag, a zero level and a zero line are left out; readers then see no part for them.
    if (!tag.isEmpty())
        builder.addString(LogPartTag, tag);
    if (level != 0)
        builder.addInt32(LogPartLevel, static_cast<uint32_t>(level));
    // Image size parts are added only for image messages and only when both sides are nonzero; a
    // zero in either drops both.
    if (message.kind == LogEntryMessage::Kind::Image && message.width != 0 && message.height != 0) {
        builder.addInt32(LogPartImageWidth, static_cast<uint32_t>(message.width));
        builder.addInt32(LogPartImageHeight, static_cast<uint32_t>(message.height));
    }
    builder.addCString(LogPartFile, location.file);
    if (location.line != 0)
        builder.addInt32(LogPartLine, static_cast<uint32_t>(location.line));
    builder.addCString(LogPartFunction, location.function);
    addMessage(builder, message);
    return builder.record();
}

QByteArray makeLogGroupStartRecord(const LogRecordStamp &stamp, const QString &title)
{
    LogRecordBuilder builder = beginRecord(stamp, LogRecordGroupStart);
    if (!title.isNull())
        builder.addString(LogPartMessage, title);
    return builder.record();
}

QByteArray makeLogGroupEndRecord(const LogRecordStamp &stamp)
{
    return beginRecord(stamp, LogRecordGroupEnd).record();
}

QByteArray makeLogMarkerRecord(const LogRecordStamp &stamp, const QString &text)
{
    // Markers put the message before the sequence, unlike beginRecord's order. A null text still
    // adds an empty message part.
    LogRecordBuilder builder;
    addStamp(builder, stamp);
    addThread(builder, stamp);
    builder.addInt32(LogPartRecordType, LogRecordMarker);
    builder.addString(LogPartMessage, text);
    builder.addInt32(LogPartSequence, stamp.sequence);
    return builder.record();
}

QByteArray makeLogClientInfoRecord(const LogRecordStamp &stamp, const LogClientInfo &info)
{
    // No thread or sequence is written. Version comes before name, and the operating system and
    // machine parts are added even when empty.
    LogRecordBuilder builder;
    addStamp(builder, stamp);
    builder.addInt32(LogPartRecordType, LogRecordClientInfo);
    if (!info.version.isEmpty())
        builder.addString(LogPartClientVersion, info.version);
    if (!info.name.isEmpty())
        builder.addString(LogPartClientName, info.name);
    builder.addString(LogPartOSVersion, info.osVersion);
    builder.addString(LogPartOSName, info.osName);
    builder.addString(LogPartMachine, info.machine);
    return builder.record();
}

std::optional<std::vector<LogRecordPart>> readLogRecordParts(QByteArrayView record)
{
    // The length field must match the view exactly: a 12-byte record needs a length of 8, and
    // trailing extra bytes also fail.
    if (record.size() < 6 || readBigEndian(record.data(), 4) != static_cast<uint32_t>(record.size() - 4))
        return std::nullopt;
    const auto count = static_cast<unsigned>(readBigEndian(record.data() + 4, 2));
    std::vector<LogRecordPart> parts;
    qsizetype offset = 6;
    // Each read is checked against the bytes that remain, and any overrun gives nullopt. Bytes
    // after the last counted part are not looked at.
    for (unsigned index = 0; index < count; ++index) {
        if (record.size() - offset < 2)
            return std::nullopt;
        LogRecordPart part;
        part.key = static_cast<uint8_t>(record[offset]);
        part.type = static_cast<uint8_t>(record[offset + 1]);
        offset += 2;
        const qsizetype fixedSize = fixedValueSize(part.type);
        if (fixedSize > 0) {
            if (record.size() - offset < fixedSize)
                return std::nullopt;
            part.integer = readBigEndian(record.data() + offset, int(fixedSize));
            offset += fixedSize;
        } else {
            if (record.size() - offset < 4)
                return std::nullopt;
            const qsizetype length = qsizetype(readBigEndian(record.data() + offset, 4));
            offset += 4;
            if (record.size() - offset < length)
                return std::nullopt;
            part.bytes = record.sliced(offset, length).toByteArray();
            offset += length;
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

uint32_t logRecordSequenceNumber(QByteArrayView record)
{
    const auto parts = readLogRecordParts(record);
    // 0 also comes back for a malformed record, so 0 cannot tell the two cases apart.
    if (!parts)
        return 0;
    for (const LogRecordPart &part : *parts) {
        if (part.key == LogPartSequence)
            return static_cast<uint32_t>(part.integer);
    }
    return 0;
}

QString logRecordConsoleText(const QByteArray &record)
{
    // Only a null array gives this notice; an empty non-null one fails to parse and gives empty
    // text.
    if (record.isNull())
        return QStringLiteral("LoggerLogToConsole: data is NULL");
    const auto parts = readLogRecordParts(record);
    if (!parts)
        return QString();
    const ConsoleFields fields = consoleFields(*parts);
    if (fields.type != LogRecordEntry && fields.type != LogRecordMarker)
        return QString();
    // The thread is right-aligned to 16 columns and never cut. "Main thread" (11 characters) gets
    // 5 spaces, and no thread gets no padding.
    const qsizetype padding = fields.thread.isEmpty() ? 0 : qMax<qsizetype>(0, 16 - fields.thread.size());
    // Microseconds become milliseconds shown with four digits: 123456 µs gives ".0123".
    return utcClockText(fields.seconds) + QString::asprintf(".%04d ", static_cast<int>(fields.microseconds / 1000))
        + QString(padding, u' ') + fields.thread + QStringLiteral(" | ") + consoleMessageText(fields);
}

QString logHexDump(const QByteArray &data)
{
    QString dump = data.size() == 1 ? QStringLiteral("Raw data, 1 byte:\n")
                                    : QString::asprintf("Raw data, %u bytes:\n", static_cast<unsigned>(data.size()));
    for (qsizetype offset = 0; offset < data.size(); offset += 16) {
        const qsizetype count = qMin<qsizetype>(16, data.size() - offset);
        // Each row holds a four-digit hex offset and up to 16 bytes. A short last row is padded so
        // the quoted characters column lines up.
        QString hex = QString::asprintf(" %04x: ", static_cast<unsigned>(offset));
        QString characters;
        for (qsizetype index = 0; index < 16; ++index) {
            if (index >= count) {
                hex += QStringLiteral("   ");
                characters += u' ';
                continue;
            }
            const auto byte = static_cast<unsigned char>(data[offset + index]);
            hex += QString::asprintf("%02x ", byte);
            // Bytes below 0x20 or above 0x7F show as spaces in the characters column.
            characters += (byte < 0x20 || byte > 0x7F) ? QChar(u' ') : QChar(byte);
        }
        dump += hex + u'\'' + characters + QStringLiteral("'\n");
    }
    return dump;
}

qsizetype logRecordSizeAt(QByteArrayView bytes, qsizetype offset)
{
    // The same rule as the file reader uses, applied to memory: six bytes must remain, and a
    // length below 2 or past the end gives 0.
    if (bytes.size() - offset < LogRecordLengthFieldSize + 2)
        return 0;
    const qsizetype size = LogRecordLengthFieldSize + static_cast<qsizetype>(readBigEndian(bytes.data() + offset, 4));
    return size < 6 || bytes.size() - offset < size ? 0 : size;
}

std::vector<QByteArray> splitLogRecords(QByteArrayView bytes, qsizetype *consumed)
{
    std::vector<QByteArray> records;
    qsizetype offset = 0;
    // Stops at the first record cut short, so `consumed` tells the caller where to resume once
    // more bytes arrive.
    while (const qsizetype size = logRecordSizeAt(bytes, offset)) {
        records.push_back(bytes.sliced(offset, size).toByteArray());
        offset += size;
    }
    if (consumed)
        *consumed = offset;
    return records;
}
