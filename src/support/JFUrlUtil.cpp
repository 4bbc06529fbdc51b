/*
 * Escapes text for the analytics hit in two ways. encodeUrl walks the UTF-16 units once, using a
 * wider escape set after the first "?" and letting valid %XX escapes through via isPercentAtIndex.
 * urlEncodeUsingEncoding encodes the text to bytes first and percent-escapes those bytes.
 */
#include "support/JFUrlUtil.h"

#include <QStringEncoder>
#include <QUrl>

namespace {

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString escaped(char16_t c)
{
    // Two upper-case hex digits of the code unit: "%" becomes %25 and " " becomes %20.
    return QStringLiteral("%%1").arg(unsigned(c), 2, 16, QLatin1Char('0')).toUpper();
}

bool escapedEverywhere(char16_t c)
{
    return c == u' ' || c == u';' || c == u'@' || c == u'^' || c == u'|' || c == u'~';
}

bool escapedInQuery(char16_t c)
{
    return c == u'-' || c == u'.' || c == u'/' || c == u':' || c == u'?' || c == u'{' || c == u'}';
}

} // namespace

QString JFUrlUtil::encodeUrl(const QString &text)
{
    QString encoded;
    encoded.reserve(text.size() * 2);
    bool inQuery = false;
    const QChar *characters = text.constData();
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t c = characters[index].unicode();
        // Only the first "?" opens the query and is kept; any later one is escaped with the query
        // characters.
        if (c == u'?' && !inQuery) {
            inQuery = true;
            encoded += QChar(c);
        } else if (c == u'%') {
            encoded += isPercentAtIndex(index, characters, text.size()) ? QStringLiteral("%") : escaped(c);
        } else if (escapedEverywhere(c) || (inQuery && escapedInQuery(c))) {
            encoded += escaped(c);
        } else {
            encoded += QChar(c);
        }
    }
    return encoded;
}

bool JFUrlUtil::isPercentAtIndex(qsizetype index, const QChar *characters, qsizetype length)
{
    // In "a%4", the "%" at index 1 with length 3 fails, because 1 + 3 exceeds 3, so it is escaped
    // as %25.
    return index + 3 <= length && isHexDigit(characters[index + 1]) && isHexDigit(characters[index + 2]);
}

QString urlEncodeUsingEncoding(const QString &text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding);
    const QByteArray bytes = encoder.encode(text);
    // Bytes, not characters, are escaped: "é" in UTF-8 becomes %C3%A9, while "(", ")" and "*" stay
    // literal.
    return QString::fromLatin1(bytes.toPercentEncoding("()*"));
}
