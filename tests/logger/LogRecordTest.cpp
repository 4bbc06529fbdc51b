/*
 * Checks the log record codec: the bytes each builder and record maker writes, reading sequence
 * numbers and parts back, and refusing malformed records. It also checks splitting a stream into
 * records, the one-line console rendering, hex dumps and UTF-8 reassembly across chunk cuts.
 * Expected records are written as spaced hex strings and compared as hex text, so a failure shows
 * which byte differs. fixedStamp() gives every stamped record the same leading parts, spelled out
 * once in the constants and in entryPrefix().
 */
#include "logger/LogRecord.h"

#include "logger/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray hex(const char *text)
{
    // The spaces only group the digits for reading and are dropped before decoding.
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// 1 000 000 000 seconds, 5 microseconds, thread "T", sequence 1.
LogRecordStamp fixedStamp()
{
    LogRecordStamp stamp;
    stamp.seconds = 1000000000;
    stamp.microseconds = 5;
    stamp.thread = QStringLiteral("T");
    stamp.sequence = 1;
    return stamp;
}

// The parts every entry, group start and group end begins with, for fixedStamp().
constexpr const char *Seconds = "01 04 00000000 3B9ACA00 ";
constexpr const char *Micros = "03 04 00000000 00000005 ";
constexpr const char *ThreadT = "04 00 00000001 54 ";
constexpr const char *Sequence1 = "0A 03 00000001 ";

QByteArray entryPrefix(const char *type)
{
    // The record-type part sits between the thread part and the sequence part in every record
    // built on this prefix.
    return hex(Seconds) + hex(Micros) + hex(ThreadT) + hex(type) + hex(Sequence1);
}

struct EncodingCase {
    const char *name;
    // make builds the record under test, and expected builds the bytes it must equal.
    std::function<QByteArray()> make;
    std::function<QByteArray()> expected;
};

class LogRecordEncoding : public testing::TestWithParam<EncodingCase> { };

TEST_P(LogRecordEncoding, MatchesTheWireFormatByteForByte)
{
    EXPECT_EQ(GetParam().make().toHex(' '), GetParam().expected().toHex(' '));
}

const EncodingCase encodingCases[] = {
    {"SecondsThenType",
        [] {
            // A bare builder shows the framing with no stamp parts around the two values.
            LogRecordBuilder builder;
            builder.addInt64(LogPartSeconds, 1000000000);
            builder.addInt32(LogPartRecordType, 0);
            return builder.record();
        },
        [] { return hex("00000012 0002 01 04 00000000 3B9ACA00 00 03 00000000"); }},
    {"OneLetterText",
        [] {
            // An empty tag, a zero level and a default location add nothing beyond the common
            // prefix and the message part.
            return makeLogEntryRecord(
                fixedStamp(), QString(), 0, LogLocation(), LogEntryMessage::fromText(QStringLiteral("x")));
        },
        [] { return hex("00000030 0006") + entryPrefix("00 03 00000000") + hex("07 00 00000001 78"); }},
    {"TagLevelLocationAndEmptyText",
        [] {
            // Unlike the empty formatted message in the next case, empty text still adds a final
            // part after the location parts.
            return makeLogEntryRecord(fixedStamp(), QStringLiteral("main"), 1, LogLocation {"f\xE9.c", 12, "fn"},
                LogEntryMessage::fromText(QString()));
        },
        [] {
            return hex("00000058 000B") + entryPrefix("00 03 00000000")
                + hex("05 00 00000004 6D61696E  06 03 00000001  0B 00 00000005 66C3A92E63  0C 03 0000000C"
                      "  0D 00 00000002 666E  07 00 00000000");
        }},
    {"FormattingWithoutText",
        [] {
            // An empty formatted message adds nothing after the common prefix.
            return makeLogEntryRecord(
                fixedStamp(), QString(), 0, LogLocation(), LogEntryMessage::fromFormatted(QString()));
        },
        [] { return hex("00000029 0005") + entryPrefix("00 03 00000000"); }},
    {"Binary",
        [] {
            return makeLogEntryRecord(
                fixedStamp(), QString(), 0, LogLocation(), LogEntryMessage::fromBinary(QByteArray("\x01\x02", 2)));
        },
        [] { return hex("00000031 0006") + entryPrefix("00 03 00000000") + hex("07 01 00000002 0102"); }},
    {"Image",
        [] {
            return makeLogEntryRecord(
                fixedStamp(), QString(), 0, LogLocation(), LogEntryMessage::fromImage(2, 3, QByteArray("\xAB", 1)));
        },
        [] {
            return hex("0000003C 0008") + entryPrefix("00 03 00000000")
                + hex("08 03 00000002  09 03 00000003  07 05 00000001 AB");
        }},
    {"GroupStartWithTitle", [] { return makeLogGroupStartRecord(fixedStamp(), QStringLiteral("g")); },
        [] { return hex("00000030 0006") + entryPrefix("00 03 00000001") + hex("07 00 00000001 67"); }},
    {"GroupStartWithoutTitle", [] { return makeLogGroupStartRecord(fixedStamp(), QString()); },
        [] { return hex("00000029 0005") + entryPrefix("00 03 00000001"); }},
    {"GroupEnd", [] { return makeLogGroupEndRecord(fixedStamp()); },
        [] { return hex("00000029 0005") + entryPrefix("00 03 00000002"); }},
    {"MarkerPutsTheTextBeforeTheSequence", [] { return makeLogMarkerRecord(fixedStamp(), QStringLiteral("m")); },
        [] {
            return hex("00000030 0006") + hex(Seconds) + hex(Micros) + hex(ThreadT) + hex("00 03 00000005")
                + hex("07 00 00000001 6D") + hex(Sequence1);
        }},
    {"NumericThreadWithoutMicroseconds",
        [] {
            LogRecordStamp stamp = fixedStamp();
            // Resetting microseconds drops that part, so the record goes from Seconds straight to
            // the numeric thread part.
            stamp.microseconds.reset();
            stamp.thread = uint64_t(0x1234);
            return makeLogGroupEndRecord(stamp);
        },
        [] {
            return hex("00000022 0004") + hex(Seconds) + hex("04 04 00000000 00001234") + hex("00 03 00000002")
                + hex(Sequence1);
        }},
    {"ClientInformation",
        [] {
            const LogClientInfo info {QStringLiteral("N"), QStringLiteral("V"), QStringLiteral("O"),
                QStringLiteral("1"), QStringLiteral("M")};
            // The expected bytes use only Seconds and Micros from the stamp, with no thread or
            // sequence part. This is why the sequence test reads 0 for such a record.
            return makeLogClientInfoRecord(fixedStamp(), info);
        },
        [] {
            return hex("0000003F 0008") + hex(Seconds) + hex(Micros)
                + hex("00 03 00000003  15 00 00000001 56  14 00 00000001 4E  17 00 00000001 31"
                      "  16 00 00000001 4F  18 00 00000001 4D");
        }},
};

INSTANTIATE_TEST_SUITE_P(Records, LogRecordEncoding, testing::ValuesIn(encodingCases),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LogRecord, TextThatCannotBeEncodedBecomesQuestionMarks)
{
    LogRecordBuilder builder;
    // A lone high surrogate has no UTF-8 form, so the builder writes a single '?' in its place.
    builder.addString(LogPartMessage, QString(QChar(0xD800)));
    EXPECT_EQ(builder.record().toHex(' '), hex("00000009 0001 07 00 00000001 3F").toHex(' '));
}

TEST(LogRecord, ReadsSequenceNumbers)
{
    const QByteArray entry = makeLogEntryRecord(
        fixedStamp(), QStringLiteral("tag"), 1, LogLocation(), LogEntryMessage::fromText(QStringLiteral("x")));
    EXPECT_EQ(logRecordSequenceNumber(entry), 1u);
    LogRecordStamp later = fixedStamp();
    later.sequence = 0xFFFFFFF0;
    EXPECT_EQ(logRecordSequenceNumber(makeLogGroupEndRecord(later)), 0xFFFFFFF0u);
    // Records without a sequence part read as 0, and so does the record cut one byte short below.
    EXPECT_EQ(logRecordSequenceNumber(makeLogClientInfoRecord(fixedStamp(), LogClientInfo::current())), 0u);
    EXPECT_EQ(logRecordSequenceNumber(entry.left(entry.size() - 1)), 0u);
}

TEST(LogRecord, PartsOfMalformedRecordsAreRefused)
{
    const QByteArray entry = makeLogEntryRecord(
        fixedStamp(), QString(), 0, LogLocation(), LogEntryMessage::fromText(QStringLiteral("hello")));
    ASSERT_TRUE(readLogRecordParts(entry));
    // Six parts: the five that entryPrefix() spells out, plus the message.
    EXPECT_EQ(readLogRecordParts(entry)->size(), 6u);
    QByteArray overlong = entry;
    overlong[overlong.size() - 6] = '\x7F'; // message length far beyond the record
    EXPECT_FALSE(readLogRecordParts(overlong));
    QByteArray tooManyParts = entry;
    tooManyParts[5] = '\x09';
    EXPECT_FALSE(readLogRecordParts(tooManyParts));
}

TEST(LogRecord, ClientInformationNamesThisMachine)
{
    const auto parts = readLogRecordParts(makeLogClientInfoRecord(LogRecordStamp::now(0), LogClientInfo::current()));
    ASSERT_TRUE(parts);
    QString osName, machine;
    for (const LogRecordPart &part : *parts) {
        if (part.key == LogPartOSName)
            osName = QString::fromUtf8(part.bytes);
        if (part.key == LogPartMachine) {
            machine = QString::fromUtf8(part.bytes);
            // The machine text is kept to at most 63 bytes.
            EXPECT_LE(part.bytes.size(), 63);
        }
    }
    EXPECT_FALSE(osName.isEmpty());
    EXPECT_NE(osName, QStringLiteral("Mac OS X"));
    // The machine text is expected to join its pieces with " * ".
    EXPECT_TRUE(machine.contains(QStringLiteral(" * "))) << machine.toStdString();
}

struct ConsoleCase {
    const char *name;
    std::function<QByteArray()> record;
    std::string line;
};

class LogRecordConsole : public testing::TestWithParam<ConsoleCase> { };

TEST_P(LogRecordConsole, RendersOneLine)
{
    EXPECT_EQ(logRecordConsoleText(GetParam().record()).toStdString(), GetParam().line);
}

LogRecordStamp consoleStamp(std::variant<QString, uint64_t> thread)
{
    LogRecordStamp stamp = fixedStamp();
    stamp.microseconds = 123456;
    stamp.thread = std::move(thread);
    return stamp;
}

const ConsoleCase consoleCases[] = {
    {"TrimmedTextAndPaddedThread",
        [] {
            // Leading spaces and tab and the trailing CR LF are trimmed. The time of day follows
            // from 1 000 000 000 seconds, which leaves 6400 seconds past a whole day, that is
            // 01:46:40. After a space, the thread is right-aligned in 16 characters, so T gets 15
            // spaces before it.
            return makeLogEntryRecord(consoleStamp(QStringLiteral("T")), QStringLiteral("tag"), 1, LogLocation(),
                LogEntryMessage::fromText(QStringLiteral(" \t hello\r\n")));
        },
        "01:46:40.0123" + std::string(16, ' ') + "T | hello"},
    {"LongThreadNameIsNotPadded",
        [] {
            // The 23-character name is longer than the 16-character column, so it follows a single
            // space with no padding.
            return makeLogMarkerRecord(consoleStamp(QStringLiteral("A thread of a long name")), QStringLiteral("mark"));
        },
        "01:46:40.0123 A thread of a long name | mark"},
    {"NumericThread",
        [] {
            // A numeric thread prints as "thread 0x" with lowercase hex. That is 13 characters,
            // padded to 16.
            return makeLogEntryRecord(consoleStamp(uint64_t(0xBEEF)), QString(), 0, LogLocation(),
                LogEntryMessage::fromText(QStringLiteral("n")));
        },
        "01:46:40.0123    thread 0xbeef | n"},
    {"Image",
        [] {
            // Image payloads print only their size, never the bytes.
            return makeLogEntryRecord(consoleStamp(QStringLiteral("T")), QString(), 0, LogLocation(),
                LogEntryMessage::fromImage(4, 5, QByteArray("img")));
        },
        "01:46:40.0123" + std::string(16, ' ') + "T | <image width=4 height=5>"},
    {"Binary",
        [] {
            // Binary payloads print as the multi-line logHexDump text.
            return makeLogEntryRecord(consoleStamp(QStringLiteral("T")), QString(), 0, LogLocation(),
                LogEntryMessage::fromBinary(QByteArray("A")));
        },
        "01:46:40.0123" + std::string(16, ' ') + "T | " + logHexDump(QByteArray("A")).toStdString()},
    {"GroupStartIsNotPrinted", [] { return makeLogGroupStartRecord(consoleStamp(QStringLiteral("T")), "g"); }, ""},
    {"NullRecord", [] { return QByteArray(); }, "LoggerLogToConsole: data is NULL"},
};

INSTANTIATE_TEST_SUITE_P(Records, LogRecordConsole, testing::ValuesIn(consoleCases),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LogRecord, HexDumpPadsTheLastLine)
{
    QByteArray data;
    // Bytes 0x30 to 0x3F fill exactly one 16-byte line, so the newline and 0xE9 spill onto a
    // second line at offset 0010.
    for (int byte = 0x30; byte < 0x30 + 16; ++byte)
        data.append(char(byte));
    data.append('\n');
    data.append('\xE9');
    // The last line pads its hex column so the quoted text lines up, and both unprintable bytes
    // show as spaces there.
    EXPECT_EQ(logHexDump(data).toStdString(),
        "Raw data, 18 bytes:\n"
        " 0000: 30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f '0123456789:;<=>?'\n"
        " 0010: 0a e9                                           '                '\n");
}

TEST(LogRecord, SplitsRecordsThatFollowOneAnotherAndStopsBeforeACutOne)
{
    const QByteArray first = makeLogGroupEndRecord(fixedStamp());
    const QByteArray second = makeLogMarkerRecord(fixedStamp(), QStringLiteral("second"));
    qsizetype consumed = 0;
    // second.left(9) is a record cut short, which splitLogRecords must leave unconsumed.
    const auto records = splitLogRecords(first + second + second.left(9), &consumed);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], first);
    EXPECT_EQ(records[1], second);
    EXPECT_EQ(consumed, first.size() + second.size());
}

TEST(Utf8TextAssembler, KeepsCharactersCutAtEveryPosition)
{
    // The text mixes 1-, 2-, 3- and 4-byte UTF-8 characters, so the cuts fall inside each kind.
    const QByteArray text = QStringLiteral("añ€😀z été").toUtf8();
    // Cuts run from 0 to the full size, which also covers an empty first or second chunk.
    for (qsizetype cut = 0; cut <= text.size(); ++cut) {
        Utf8TextAssembler assembler;
        // take returns only whole characters and keeps trailing partial bytes for the next call,
        // and finish hands over whatever is still held.
        QString joined = assembler.take(text.left(cut));
        joined += assembler.take(text.mid(cut));
        joined += assembler.finish();
        EXPECT_EQ(joined, QString::fromUtf8(text)) << "cut at " << cut;
    }
}

TEST(Utf8TextAssembler, HandsOverAnUnfinishedCharacterAtTheEnd)
{
    Utf8TextAssembler assembler;
    // The trailing incomplete character is held back, so only "ab" comes out.
    EXPECT_EQ(assembler.take(QByteArray("ab\xE2\x82")), QStringLiteral("ab"));
    // finish returns the held bytes decoded as they stand and empties the assembler. The next lone
    // continuation byte is therefore decoded on its own.
    EXPECT_EQ(assembler.finish(), QString::fromUtf8("\xE2\x82"));
    EXPECT_EQ(assembler.take(QByteArray("\x80")), QString::fromUtf8("\x80"));
}

} // namespace
