/*
 * Turns log bytes back into records for tests. A file or stream is split into whole records, each
 * record's parts are read, and the common parts are copied into ReadRecord fields. Small filters
 * then pull out record types or the sequence numbers of one tag's entries. Malformed records and
 * streams ending mid-record fail the calling test through EXPECT without stopping it.
 */
#pragma once

#include "logger/LogRecord.h"

#include <QFile>

#include <gtest/gtest.h>

// What the tests look at in a record read back from a log file or a viewer's stream.
struct ReadRecord {
    // A record without a type part counts as an entry.
    uint32_t type = LogRecordEntry;
    uint32_t sequence = 0;
    QString tag;
    int level = 0;
    QString text;
    QByteArray data;
    // Every part as read, for checks on parts that have no field of their own.
    std::vector<LogRecordPart> parts;
};

inline ReadRecord readRecord(const QByteArray &record)
{
    ReadRecord result;
    const auto parts = readLogRecordParts(record);
    EXPECT_TRUE(parts) << "malformed record";
    // A malformed record yields a default ReadRecord, so the caller can carry on.
    if (!parts)
        return result;
    result.parts = *parts;
    // If a key appears more than once, its last part wins.
    for (const LogRecordPart &part : *parts) {
        switch (part.key) {
        case LogPartRecordType:
            result.type = uint32_t(part.integer);
            break;
        case LogPartSequence:
            result.sequence = uint32_t(part.integer);
            break;
        case LogPartTag:
            result.tag = QString::fromUtf8(part.bytes);
            break;
        case LogPartLevel:
            result.level = int(part.integer);
            break;
        case LogPartMessage:
            // Keeps the raw bytes for binary and image payloads as well as the UTF-8 reading.
            result.data = part.bytes;
            result.text = QString::fromUtf8(part.bytes);
            break;
        default:
            break;
        }
    }
    return result;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives empty bytes, which read back as no records.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every record of a stream of records; the stream must end with a whole record.
inline std::vector<ReadRecord> readWholeRecords(const QByteArray &bytes)
{
    qsizetype consumed = 0;
    std::vector<ReadRecord> records;
    for (const QByteArray &record : splitLogRecords(bytes, &consumed))
        records.push_back(readRecord(record));
    // consumed stops at the start of a record cut short, so any shortfall means partial bytes at
    // the end.
    EXPECT_EQ(consumed, bytes.size()) << "the stream ends in a record cut short";
    return records;
}

inline std::vector<ReadRecord> readLogFile(const QString &path)
{
    return readWholeRecords(fileBytes(path));
}

inline std::vector<uint32_t> typesOf(const std::vector<ReadRecord> &records)
{
    std::vector<uint32_t> types;
    for (const ReadRecord &record : records)
        types.push_back(record.type);
    return types;
}

inline std::vector<uint32_t> entrySequences(const std::vector<ReadRecord> &records, const QString &tag)
{
    std::vector<uint32_t> sequences;
    for (const ReadRecord &record : records) {
        // Only entries count; other record types are skipped even when they carry the same tag.
        if (record.type == LogRecordEntry && record.tag == tag)
            sequences.push_back(record.sequence);
    }
    return sequences;
}
