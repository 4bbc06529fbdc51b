#include "TextSink.h"

namespace helperprocess {

namespace {

int utf8Length(QChar c)
{
    if (c.unicode() < 0x80)
        return 1;
    if (c.unicode() < 0x800 || c.isSurrogate())
        return 2;
    return 3;
}

// Tabs and line ends separate words as they are; every other control
// character, and a byte-order mark wherever it stands, is only a blank.
QChar cleaned(QChar c)
{
    if (c == QLatin1Char('\t') || c == QLatin1Char('\n'))
        return c;
    if (c == QLatin1Char('\r'))
        return QLatin1Char('\n');
    if (c.category() == QChar::Other_Control || c.unicode() == 0xfeff)
        return QLatin1Char(' ');
    return c;
}

} // namespace

TextSink::TextSink(qsizetype maxUtf8Bytes, int timeLimitMs)
    : maxBytes_(maxUtf8Bytes)
    , deadline_(timeLimitMs)
{
}

void TextSink::append(QStringView text)
{
    for (const QChar c : text) {
        if (full_)
            return;
        const int length = utf8Length(c);
        if (bytes_ + length > maxBytes_) {
            full_ = true;
            // Half a surrogate pair is no character.
            if (!text_.isEmpty() && text_.back().isHighSurrogate())
                text_.chop(1);
            return;
        }
        text_.append(cleaned(c));
        bytes_ += length;
    }
}

QByteArray readFileStart(QFile &file, qint64 maxBytes, QString *error)
{
    const QByteArray bytes = file.read(maxBytes);
    if (file.error() != QFileDevice::NoError)
        *error = file.errorString();
    return bytes;
}

void TextSink::breakWords()
{
    if (!text_.isEmpty() && text_.back() != QLatin1Char('\n'))
        append(u"\n");
}

} // namespace helperprocess
