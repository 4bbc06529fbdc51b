#pragma once

#include <QString>
#include <QStringConverter>

// The escaping rules of the analytics hit's values.
class JFUrlUtil {
public:
    // Escapes spaces, lone percent signs and ";@^|~" (and, after the first
    // "?", also "-./:?{}"); existing %XX escapes are kept.
    static QString encodeUrl(const QString &text);
    // True when `index` + 3 does not pass `length` and the two characters
    // after `index` are hexadecimal digits.
    static bool isPercentAtIndex(qsizetype index, const QChar *characters, qsizetype length);
};

// Percent-escapes `text` in `encoding`, escaping every character outside
// the unreserved set and "()*".
QString urlEncodeUsingEncoding(const QString &text, QStringConverter::Encoding encoding);
