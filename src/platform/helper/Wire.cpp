/*
 * Encodes and decodes the fields of helper messages. WireWriter appends little-endian integers and
 * length-prefixed byte strings to a body, and frame() puts the body's 32-bit length in front of
 * it. WireReader walks a body with a position and a sticky ok flag, and every read goes through
 * take(). Once a read runs short or a length passes its limit, every later read returns zero or
 * empty and ok() stays false. Fields must be read in the order they were written.
 */
#include "platform/helper/Wire.h"

#include <QtEndian>

namespace platform::helper {

WireWriter &WireWriter::u8(quint8 value)
{
    body_.append(char(value));
    return *this;
}

// Least significant byte first: 0x01020304 is appended as 04 03 02 01.
WireWriter &WireWriter::u32(quint32 value)
{
    char buffer[4];
    qToLittleEndian(value, buffer);
    body_.append(buffer, 4);
    return *this;
}

// A byte string is its length as a u32 followed by the bytes, so a 3-byte value takes 7 bytes of
// body.
WireWriter &WireWriter::bytes(const QByteArray &value)
{
    u32(quint32(value.size()));
    body_.append(value);
    return *this;
}

WireWriter &WireWriter::string(const QString &value)
{
    return bytes(value.toUtf8());
}

WireWriter &WireWriter::strings(const QStringList &values)
{
    u32(quint32(values.size()));
    for (const QString &value : values)
        string(value);
    return *this;
}

// The header counts only the body and not its own 4 bytes: a 10-byte body gives a 14-byte frame
// that starts 0A 00 00 00.
QByteArray WireWriter::frame() const
{
    QByteArray result(kFrameHeaderBytes, Qt::Uninitialized);
    qToLittleEndian(quint32(body_.size()), result.data());
    result.append(body_);
    return result;
}

// Only checks that `count` bytes remain and does not move position_; the caller advances it. A
// negative count, a short body or an earlier failure all clear ok_ for good.
bool WireReader::take(qsizetype count)
{
    if (!ok_ || count < 0 || body_.size() - position_ < count) {
        ok_ = false;
        return false;
    }
    return true;
}

quint8 WireReader::u8()
{
    if (!take(1))
        return 0;
    return quint8(body_[position_++]);
}

quint32 WireReader::u32()
{
    if (!take(4))
        return 0;
    const quint32 value = qFromLittleEndian<quint32>(body_.constData() + position_);
    position_ += 4;
    return value;
}

QByteArray WireReader::bytes(quint32 maxBytes)
{
    const quint32 length = u32();
    if (length > maxBytes)
        ok_ = false;
    if (!take(length))
        return {};
    QByteArray value = body_.mid(position_, length);
    position_ += length;
    return value;
}

QString WireReader::string(quint32 maxBytes)
{
    return QString::fromUtf8(bytes(maxBytes));
}

// A count above maxCount fails before any string is read, so a huge declared count cannot drive
// the loop. A failure partway through drops the strings already read.
QStringList WireReader::strings(quint32 maxCount, quint32 maxBytes)
{
    const quint32 count = u32();
    if (count > maxCount) {
        ok_ = false;
        return {};
    }
    QStringList values;
    for (quint32 i = 0; i < count && ok_; ++i)
        values.append(string(maxBytes));
    return ok_ ? values : QStringList();
}

quint32 decodeFrameLength(const char *header)
{
    return qFromLittleEndian<quint32>(header);
}

} // namespace platform::helper
