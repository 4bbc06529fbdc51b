#pragma once

#include <QByteArray>

// Unsigned integers stored most significant byte first, in any width from
// one to eight bytes, as the binary formats written and read here keep them.
namespace platform {

// Appends the low `byteCount` bytes of `value`.
inline void appendBigEndian(QByteArray &out, quint64 value, int byteCount)
{
    for (int shift = (byteCount - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

// The `byteCount` bytes at `data` as one number; the caller has checked that
// they are there.
inline quint64 readBigEndian(const void *data, int byteCount)
{
    const auto *bytes = static_cast<const uchar *>(data);
    quint64 value = 0;
    for (int i = 0; i < byteCount; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace platform
