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

// How a run of bytes reads as UTF-8: the characters of more than one byte
// that are well formed, and the bytes where a character cannot begin or is
// broken off. A character cut by the end of the bytes counts as neither.
struct Utf8Tally {
    qsizetype wideCharacters = 0;
    qsizetype badBytes = 0;
};

// The range the byte after `lead` must fall in, and how many bytes follow
// it; none for a byte that no character begins with.
struct Utf8Lead {
    int following = -1;
    uchar secondLow = 0x80;
    uchar secondHigh = 0xbf;
};

Utf8Lead utf8Lead(uchar lead)
{
    if (lead >= 0xc2 && lead <= 0xdf)
        return {1};
    if (lead == 0xe0)
        return {2, 0xa0};
    if (lead == 0xed)
        return {2, 0x80, 0x9f};
    if (lead >= 0xe1 && lead <= 0xef)
        return {2};
    if (lead == 0xf0)
        return {3, 0x90};
    if (lead >= 0xf1 && lead <= 0xf3)
        return {3};
    if (lead == 0xf4)
        return {3, 0x80, 0x8f};
    return {};
}

Utf8Tally tallyUtf8(QByteArrayView bytes)
{
    Utf8Tally tally;
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const uchar lead = uchar(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const Utf8Lead expected = utf8Lead(lead);
        int taken = 0;
        while (taken < expected.following && i + 1 + taken < size) {
            const uchar next = uchar(bytes[i + 1 + taken]);
            const uchar low = taken == 0 ? expected.secondLow : 0x80;
            const uchar high = taken == 0 ? expected.secondHigh : 0xbf;
            if (next < low || next > high)
                break;
            ++taken;
        }
        if (expected.following > 0 && taken == expected.following) {
            ++tally.wideCharacters;
            i += 1 + taken;
        } else if (expected.following > 0 && i + 1 + taken == size) {
            break;
        } else {
            ++tally.badBytes;
            i += 1 + taken;
        }
    }
    return tally;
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
    if (QString text; decodeUtf16(bytes, &text))
        return text;
    if (const std::optional<QStringConverter::Encoding> utf16 = utf16ByItsNuls(bytes))
        return QStringDecoder(*utf16)(bytes);
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes = bytes.sliced(3);
    // Text in UTF-8 with a stray byte or two (a damaged or badly joined
    // file) still reads as UTF-8, those bytes replaced: read as Windows-1252
    // its every accented letter would turn into two others. Windows-1252
    // text almost never holds a well-formed UTF-8 character of more than
    // one byte: text is taken for Windows-1252 only when its bad bytes
    // outnumber those characters.
    const Utf8Tally tally = tallyUtf8(bytes);
    if (tally.badBytes > tally.wideCharacters)
        return decodeWindows1252(bytes);
    // A decoder that keeps its state treats a sequence cut at the end as
    // unfinished, not as an error.
    return QStringDecoder(QStringConverter::Utf8)(bytes);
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
