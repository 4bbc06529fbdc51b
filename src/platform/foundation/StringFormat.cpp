/*
 * Formats text in the manner of printf over a QVariantList, with %@ printing a value's
 * description. formatString copies text, turns %% into a percent sign and, at each other '%', has
 * parseConversion read flags, width, precision, length and letter; convert renders the next
 * argument for that letter and pad fits it to the width. Arguments are used strictly in order, one
 * per conversion; when they run out an invalid QVariant stands in, which %@ prints as "(null)".
 * Length modifiers are read but change nothing.
 */
#include "platform/foundation/StringFormat.h"

#include <QDateTime>
#include <QStringList>

namespace platform {

namespace {

// Declared ahead because describe and the list and map describers call each other for nested
// values.
QString describe(const QVariant &value);

// Items appear one per line, each indented four spaces, separated by commas, inside parentheses.
QString describeList(const QVariantList &list)
{
    QStringList items;
    for (const QVariant &item : list)
        items << QStringLiteral("    ") + describe(item);
    return QStringLiteral("(\n") + items.join(QStringLiteral(",\n")) + QStringLiteral("\n)");
}

// QVariantMap iterates in key order, so the entries appear sorted by key, each written as "key =
// value;".
QString describeMap(const QVariantMap &map)
{
    QStringList items;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        items << QStringLiteral("    %1 = %2;").arg(it.key(), describe(it.value()));
    return QStringLiteral("{\n") + items.join(QLatin1Char('\n')) + QStringLiteral("\n}");
}

// The text %@ prints for a value, in the manner of an object's description.
QString describe(const QVariant &value)
{
    // Types not listed fall back to QVariant::toString, which gives numbers and strings their
    // plain text.
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("(null)");
    case QMetaType::Bool:
        // Booleans print as 1 and 0.
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDateTime:
        // Dates are converted to UTC first, so the fixed "+0000" suffix is accurate.
        return value.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    case QMetaType::QByteArray:
        // Bytes print as lowercase hex in angle brackets, so the bytes 0x0a 0x0b give <0a0b>.
        return QStringLiteral("<%1>").arg(QString::fromLatin1(value.toByteArray().toHex()));
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return describeList(value.toList());
    case QMetaType::QVariantMap:
        return describeMap(value.toMap());
    default:
        return value.toString();
    }
}

// One parsed conversion; -1 for width or precision means none was given.
struct Conversion {
    QString flags;
    int width = -1;
    int precision = -1;
    QString length;
    QChar letter;
};

// Parses one conversion after '%'; returns the index after it, or -1.
qsizetype parseConversion(const QString &format, qsizetype i, Conversion &conversion)
{
    // Reads from i onward and leaves i after the last character consumed, which becomes the return
    // value.
    const qsizetype n = format.size();
    auto readNumber = [&](int &out) {
        int value = 0;
        bool any = false;
        // Digits stop being read once the value reaches 10000, which bounds the padding width.
        while (i < n && format[i].isDigit() && value < 10000) {
            value = value * 10 + format[i].digitValue();
            ++i;
            any = true;
        }
        if (any)
            out = value;
    };
    // Any mix of these flags, in any order, is collected.
    while (i < n && QStringLiteral("-+ #0").contains(format[i]))
        conversion.flags += format[i++];
    readNumber(conversion.width);
    if (i < n && format[i] == QLatin1Char('.')) {
        ++i;
        // A '.' with no digits means precision 0, so "%.f" prints no decimals.
        conversion.precision = 0;
        readNumber(conversion.precision);
    }
    // Accepted so that forms such as %ld or %lld parse; convert ignores them.
    while (i < n && QStringLiteral("hlqLzjt").contains(format[i]))
        conversion.length += format[i++];
    // The format ended before a conversion letter was found.
    if (i >= n)
        return -1;
    conversion.letter = format[i];
    return i + 1;
}

QString pad(QString text, const Conversion &conversion)
{
    // A width of -1 or one already met leaves the text as it is.
    if (conversion.width <= text.size())
        return text;
    if (conversion.flags.contains(QLatin1Char('-')))
        return text.leftJustified(conversion.width, QLatin1Char(' '));
    // Zero padding is ignored for %@ and %s, which pad with spaces.
    const bool zero = conversion.flags.contains(QLatin1Char('0')) && conversion.letter != QLatin1Char('@')
        && conversion.letter != QLatin1Char('s');
    // The sign stays in front of the zeros: "-5" at width 4 becomes "-005".
    if (zero && (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))))
        return text.left(1) + text.mid(1).rightJustified(conversion.width - 1, QLatin1Char('0'));
    return text.rightJustified(conversion.width, zero ? QLatin1Char('0') : QLatin1Char(' '));
}

QString convert(const Conversion &conversion, const QVariant &arg)
{
    const char c = conversion.letter.toLatin1();
    switch (c) {
    case '@':
        return describe(arg);
    case 's':
        // Precision limits the string's length: "%.3s" of "abcdef" gives "abc".
        return conversion.precision >= 0 ? arg.toString().left(conversion.precision) : arg.toString();
    case 'c':
        // A string argument gives its first character; anything else is taken as a character code.
        return arg.typeId() == QMetaType::QString ? arg.toString().left(1) : QString(QChar(arg.toInt()));
    case 'd':
    case 'i': {
        const QString text = QString::number(arg.toLongLong());
        // The '+' flag adds a sign only to non-negative numbers, since negative ones carry their
        // own.
        return conversion.flags.contains(QLatin1Char('+')) && arg.toLongLong() >= 0 ? QStringLiteral("+") + text : text;
    }
    case 'u':
        return QString::number(arg.toULongLong());
    case 'x':
        return QString::number(arg.toULongLong(), 16);
    case 'X':
        return QString::number(arg.toULongLong(), 16).toUpper();
    case 'o':
        return QString::number(arg.toULongLong(), 8);
    case 'f':
    case 'F':
        // Without a precision, six decimals, as in C.
        return QString::number(arg.toDouble(), 'f', conversion.precision >= 0 ? conversion.precision : 6);
    case 'e':
    case 'E':
        return QString::number(arg.toDouble(), c, conversion.precision >= 0 ? conversion.precision : 6);
    case 'g':
    case 'G':
        return QString::number(arg.toDouble(), c, conversion.precision >= 0 ? conversion.precision : 6);
    default:
        return QString();
    }
}

} // namespace

QString formatString(const QString &format, const QVariantList &arguments)
{
    QString out;
    // A guess of 16 characters per argument, only to cut reallocations.
    out.reserve(format.size() + 16 * arguments.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size();) {
        const QChar ch = format[i];
        if (ch != QLatin1Char('%')) {
            out += ch;
            ++i;
            continue;
        }
        // "%%" prints one '%' and uses no argument.
        if (i + 1 < format.size() && format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i += 2;
            continue;
        }
        Conversion conversion;
        const qsizetype end = parseConversion(format, i + 1, conversion);
        if (end < 0) { // a lone '%' at the end prints as itself
            out += format.mid(i);
            break;
        }
        // The argument index advances even past the end of the list, so every later conversion
        // also gets an invalid QVariant.
        const QVariant arg = next < arguments.size() ? arguments.at(next) : QVariant();
        ++next;
        out += pad(convert(conversion, arg), conversion);
        i = end;
    }
    return out;
}

} // namespace platform
