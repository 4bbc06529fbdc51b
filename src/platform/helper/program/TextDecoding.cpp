#include "TextDecoding.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace helperprocess {

namespace {

// What 0x80 to 0x9f stand for in Windows-1252; the five unused bytes are
// read as their Latin-1 control characters.
constexpr char16_t kWindows1252High[32] = {0x20ac, 0x0081, 0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6,
    0x2030, 0x0160, 0x2039, 0x0152, 0x008d, 0x017d, 0x008f, 0x0090, 0x2018, 0x2019, 0x201c, 0x201d, 0x2022, 0x2013,
    0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0x009d, 0x017e, 0x0178};

QString decodeWindows1252(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes)
        *out++ = windows1252(uchar(byte));
    return text;
}

// How much of a file the NUL pattern of UTF-16 is looked for in.
constexpr qsizetype kUtf16SampleBytes = 64 * 1024;

// UTF-16 by its byte-order mark; the mark itself is dropped.
bool decodeUtf16(QByteArrayView bytes, QString *text)
{
    const bool littleEndian = bytes.startsWith("\xff\xfe");
    if (!littleEndian && !bytes.startsWith("\xfe\xff"))
        return false;
    QStringDecoder decoder(littleEndian ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    *text = decoder(bytes.sliced(2));
    return true;
}

// UTF-16 without a byte-order mark: the characters of Latin text have a
// NUL as their high byte, so NULs fill one byte of most pairs and almost
// never the other; NULs that separate the words of 8-bit text fall on
// either byte alike.
std::optional<QStringConverter::Encoding> utf16ByItsNuls(QByteArrayView bytes)
{
    if (!bytes.contains('\0'))
        return std::nullopt;
    const QByteArrayView sample = bytes.first(std::min(bytes.size(), kUtf16SampleBytes));
    const qsizetype pairs = sample.size() / 2;
    qsizetype nuls[2] = {0, 0};
    for (qsizetype i = 0; i < pairs * 2; ++i) {
        if (sample[i] == '\0')
            ++nuls[i % 2];
    }
    for (const int high : {1, 0}) {
        if (nuls[high] * 2 >= pairs && nuls[1 - high] * 16 <= nuls[high])
            return high == 1 ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
    }
    return std::nullopt;
}

// Control characters that text uses: NUL (a separator), backspace
// (overstruck manual pages), tab, line feed, vertical tab, form feed,
// carriage return and escape (terminal colours).
bool isTextControl(char16_t c)
{
    return c == 0 || c == 0x08 || (c >= 0x09 && c <= 0x0d) || c == 0x1b;
}

} // namespace

QChar windows1252(uchar byte)
{
    return byte >= 0x80 && byte < 0xa0 ? QChar(kWindows1252High[byte - 0x80]) : QChar(byte);
}

QString decodeText(QByteArrayView bytes)
{
    QString text;
    if (decodeUtf16(bytes, &text))
        return text;
    if (const std::optional<QStringConverter::Encoding> utf16 = utf16ByItsNuls(bytes))
        return QStringDecoder(*utf16)(bytes);
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes = bytes.sliced(3);
    // A decoder that keeps its state treats a sequence cut at the end as
    // unfinished, not as an error.
    QStringDecoder utf8(QStringConverter::Utf8);
    text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return decodeWindows1252(bytes);
}

bool isBinaryData(QStringView text)
{
    qsizetype characters = 0;
    qsizetype stray = 0;
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code == 0)
            continue;
        ++characters;
        const bool control = code < 0x20 || (code >= 0x7f && code < 0xa0);
        if (control && !isTextControl(code))
            ++stray;
    }
    return stray * 10 > characters;
}

} // namespace helperprocess
