// The writer of XML property lists: one value per line, tabs for nesting,
// dictionaries in key order.

#include "platform/foundation/PlistWriter.h"

#include <cmath>

namespace platform::plist::detail {

namespace {

// Written once at the start of every document, before the root value.
const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n";

// Whether XML 1.0 can carry every character of `text`.
bool isXmlText(const QString &text)
{
    // Walks UTF-16 code units, taking a high surrogate followed by a low one as a single
    // character.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A valid pair stands for a character beyond U+FFFF, which XML allows; a lone surrogate
        // falls through and is refused.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            ++i;
            continue;
        }
        // The characters XML 1.0 allows: tab, line feed, carriage return, U+0020 to U+D7FF and
        // U+E000 to U+FFFD. U+0001, U+FFFE and U+FFFF are refused.
        const bool allowed
            = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c < 0xD800) || (c >= 0xE000 && c <= 0xFFFD);
        if (!allowed)
            return false;
    }
    return true;
}

QString escaped(const QString &text)
{
    // Escapes &, <, > and the double quote, leaving other text as it is.
    QString out = text.toHtmlEscaped();
    // A reader turns a raw carriage return into a line feed.
    out.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    return out;
}

QString realText(double value)
{
    // These spellings are names that the XML reader's table accepts.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
    // The shortest digits that parse back to the same double, so 0.1 prints as "0.1".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

class XmlWriter {
public:
    // Builds the whole document as a QString and encodes it as UTF-8 only once it is complete; on
    // failure the caller gets an empty array and the first reason.
    QByteArray write(const QVariant &value, QString *error)
    {
        // Assigning the header also resets any output from an earlier call.
        out_ = QString::fromLatin1(kHeader);
        if (!writeValue(value, 0)) {
            *error = error_;
            return {};
        }
        out_ += QLatin1String("</plist>\n");
        return out_.toUtf8();
    }

private:
    // Returns false so that one failure unwinds the whole recursive write.
    bool fail(const QString &reason)
    {
        error_ = reason;
        return false;
    }

    // Each nesting level is one tab at the start of the line.
    void line(int indent, const QString &text)
    {
        out_ += QString(indent, QLatin1Char('\t'));
        out_ += text;
        out_ += QLatin1Char('\n');
    }

    void element(int indent, const char *name, const QString &text)
    {
        line(indent, QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), text));
    }

    // Used for keys as well as strings, so a key holding a control character fails the same way.
    bool writeText(int indent, const char *name, const QString &text)
    {
        if (!isXmlText(text))
            return fail(QStringLiteral("XML cannot carry the control characters in \"%1\"").arg(text.left(40)));
        element(indent, name, escaped(text));
        return true;
    }

    bool writeDate(int indent, const QDateTime &date)
    {
        // Only years 1 to 9999 are written.
        if (date.date().year() < 1 || date.date().year() > 9999)
            return fail(QStringLiteral("XML cannot carry the date %1").arg(date.toString(Qt::ISODate)));
        element(indent, "date", date.toString(Qt::ISODate));
        return true;
    }

    bool writeValue(const QVariant &value, int indent)
    {
        switch (kindOf(value)) {
        case ValueKind::String:
            return writeText(indent, "string", value.toString());
        case ValueKind::Integer: {
            const IntegerBits integer = integerOf(value);
            // A negative value is cast back to qint64 to print its sign: bits 0xFFFFFFFFFFFFFFFF
            // with negative set print "-1".
            element(indent, "integer",
                integer.negative ? QString::number(qint64(integer.bits)) : QString::number(integer.bits));
            return true;
        }
        case ValueKind::Real:
            element(indent, "real", realText(value.toDouble()));
            return true;
        case ValueKind::Boolean:
            // Booleans are written as empty elements, which the reader accepts as they are.
            line(indent, value.toBool() ? QStringLiteral("<true/>") : QStringLiteral("<false/>"));
            return true;
        case ValueKind::Date:
            return writeDate(indent, dateOf(value));
        case ValueKind::Data:
            // Base64 is plain ASCII, so reading it as Latin-1 loses nothing.
            element(indent, "data", QString::fromLatin1(value.toByteArray().toBase64()));
            return true;
        case ValueKind::Array:
            return writeArray(value, indent);
        case ValueKind::Dictionary:
        // A UID is written as the dictionary {"CF$UID": n} it is held as.
        case ValueKind::Uid:
            return writeDictionary(value, indent);
        }
        return true;
    }

    bool writeArray(const QVariant &value, int indent)
    {
        const QVariantList elements = elementsOf(value);
        // An empty array is one self-closing line rather than an open and close tag.
        if (elements.isEmpty()) {
            line(indent, QStringLiteral("<array/>"));
            return true;
        }
        line(indent, QStringLiteral("<array>"));
        for (const QVariant &child : elements)
            if (!writeValue(child, indent + 1))
                return false;
        line(indent, QStringLiteral("</array>"));
        return true;
    }

    bool writeDictionary(const QVariant &value, int indent)
    {
        const auto entries = entriesOf(value);
        if (entries.isEmpty()) {
            line(indent, QStringLiteral("<dict/>"));
            return true;
        }
        line(indent, QStringLiteral("<dict>"));
        // entriesOf gives the keys in order, so equal values produce byte-identical output; each
        // key line is followed by its value at the same indent.
        for (const auto &[key, child] : entries)
            if (!writeText(indent + 1, "key", key) || !writeValue(child, indent + 1))
                return false;
        line(indent, QStringLiteral("</dict>"));
        return true;
    }

    QString out_;
    QString error_;
};

} // namespace

QByteArray writeXml(const QVariant &value, QString *error)
{
    return XmlWriter().write(value, error);
}

} // namespace platform::plist::detail
