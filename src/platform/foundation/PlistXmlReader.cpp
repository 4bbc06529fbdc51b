// The reader of XML property lists. It accepts only the predefined entities
// and character references: a document type with declarations of its own is
// refused before anything in it could be expanded, and a reference to an
// undeclared entity is an error rather than silently dropped text.

#include "platform/foundation/PlistCommon.h"

#include <QXmlStreamReader>

#include <cmath>
#include <limits>

namespace platform::plist {

namespace {

// The real numbers spelled out in words, as other writers spell them.
const QHash<QString, double> &namedReals()
{
    // Looked up by the lowercased text, so "NaN", "Inf" and "-Infinity" all match; the writer's
    // "nan", "+infinity" and "-infinity" are among these names.
    static const QHash<QString, double> names {
        {QStringLiteral("nan"), std::numeric_limits<double>::quiet_NaN()},
        {QStringLiteral("inf"), std::numeric_limits<double>::infinity()},
        {QStringLiteral("+inf"), std::numeric_limits<double>::infinity()},
        {QStringLiteral("infinity"), std::numeric_limits<double>::infinity()},
        {QStringLiteral("+infinity"), std::numeric_limits<double>::infinity()},
        {QStringLiteral("-inf"), -std::numeric_limits<double>::infinity()},
        {QStringLiteral("-infinity"), -std::numeric_limits<double>::infinity()},
    };
    return names;
}

// Walks the document with a QXmlStreamReader one token at a time, each method leaving the reader
// at the end tag of what it consumed. Every method returns false after fail(); objects_ counts
// values across the whole document against maxObjects.
class XmlReader {
public:
    // Only a reference to the limits is kept, so they must outlive the reader; readXml passes its
    // own argument for a reader that lives within the call.
    XmlReader(const QByteArray &data, const Limits &limits)
        : xml_(data)
        , limits_(limits)
    {
    }

    ReadResult read()
    {
        QVariant value;
        if (readDocument(&value))
            return {value, {}};
        return detail::failure(error_);
    }

private:
    // Returns false so callers can write "return fail(...)". Only the first reason is kept: the
    // innermost failure is recorded and outer methods that fail in turn cannot overwrite it.
    bool fail(const QString &reason)
    {
        if (error_.isEmpty())
            error_ = QStringLiteral("XML property list, line %1: %2").arg(xml_.lineNumber()).arg(reason);
        return false;
    }

    bool readDocument(QVariant *value)
    {
        if (!advance())
            return false;
        if (!xml_.isStartElement())
            return fail(QStringLiteral("no root element"));
        // A document whose root is not <plist> is read as a bare value, for example a lone
        // <string> element.
        if (xml_.name() != QLatin1StringView("plist"))
            return readValue(0, value) && expectEndOfDocument();
        // Moves from <plist> to its single child; reaching </plist> instead means there is no
        // value.
        if (!advance())
            return false;
        if (!xml_.isStartElement())
            return fail(QStringLiteral("empty property list"));
        // After the value, the next boundary must be </plist>; a second start element means a
        // second value.
        if (!readValue(0, value) || !advance())
            return false;
        if (!xml_.isEndElement())
            return fail(QStringLiteral("more than one value in <plist>"));
        return expectEndOfDocument();
    }

    bool expectEndOfDocument()
    {
        if (!advance())
            return false;
        // Only comments, processing instructions and whitespace may follow the root.
        return xml_.isEndDocument() || fail(QStringLiteral("content after the property list"));
    }

    // Moves to the next element boundary, text or end of document, passing
    // over comments, processing instructions and whitespace between elements.
    bool advance()
    {
        while (true) {
            switch (xml_.readNext()) {
            case QXmlStreamReader::Invalid:
                return fail(xml_.errorString());
            // The document type is checked as it is met, before the parser could act on
            // declarations inside it.
            case QXmlStreamReader::DTD:
                if (!checkDocumentType())
                    return false;
                break;
            // The parser reports a reference it cannot resolve as its own token; treating it as an
            // error keeps its text from vanishing.
            case QXmlStreamReader::EntityReference:
                return fail(QStringLiteral("undeclared entity &%1;").arg(xml_.name()));
            case QXmlStreamReader::Characters:
                // Whitespace between elements is layout; any other text there is an error.
                if (!xml_.isWhitespace())
                    return fail(QStringLiteral("text outside a value"));
                break;
            case QXmlStreamReader::StartElement:
            case QXmlStreamReader::EndElement:
            case QXmlStreamReader::EndDocument:
                return true;
            default:
                break;
            }
        }
    }

    bool checkDocumentType()
    {
        // A '[' in the DTD's text marks an internal subset, refused even if it declares no entity
        // or notation.
        if (!xml_.entityDeclarations().isEmpty() || !xml_.notationDeclarations().isEmpty()
            || xml_.text().contains(QLatin1Char('[')))
            return fail(QStringLiteral("document type with declarations of its own"));
        return true;
    }

    // Reads the text of the current element up to its end tag.
    bool readText(QString *text)
    {
        // Copied, because name() refers to the current token and changes once readNext moves on.
        const QString element = xml_.name().toString();
        while (true) {
            switch (xml_.readNext()) {
            case QXmlStreamReader::Characters:
                // Text split into several tokens, for example around a comment, is joined:
                // "a<!--x-->b" reads as "ab".
                text->append(xml_.text());
                break;
            case QXmlStreamReader::EndElement:
                return true;
            // A value element holds text only; a nested element is an error, not skipped.
            case QXmlStreamReader::StartElement:
                return fail(QStringLiteral("element <%1> inside <%2>").arg(xml_.name(), element));
            case QXmlStreamReader::EntityReference:
                return fail(QStringLiteral("undeclared entity &%1;").arg(xml_.name()));
            case QXmlStreamReader::Invalid:
                return fail(xml_.errorString());
            default:
                break;
            }
        }
    }

    bool readValue(int depth, QVariant *value)
    {
        // Each value, container or scalar, counts as one object; dictionary keys do not.
        if (++objects_ > limits_.maxObjects)
            return fail(QStringLiteral("more than %1 objects").arg(limits_.maxObjects));
        // The view is only compared before readText moves the reader; element keeps a copy for use
        // after.
        const QStringView name = xml_.name();
        if (name == QLatin1StringView("dict"))
            return enterContainer(depth) && readDictionary(depth, value);
        if (name == QLatin1StringView("array"))
            return enterContainer(depth) && readArray(depth, value);
        QString text;
        const QString element = name.toString();
        if (!readText(&text))
            return false;
        // A string is kept as its text, untrimmed, so leading and trailing spaces survive.
        if (element == QLatin1StringView("string"))
            *value = detail::textValue(text);
        else if (element == QLatin1StringView("integer"))
            return parseInteger(text.trimmed(), value);
        else if (element == QLatin1StringView("real"))
            return parseReal(text.trimmed(), value);
        else if (element == QLatin1StringView("true") || element == QLatin1StringView("false"))
            return parseBoolean(element, text, value);
        else if (element == QLatin1StringView("date"))
            return parseDate(text.trimmed(), value);
        else if (element == QLatin1StringView("data"))
            return parseData(text, value);
        else
            return fail(QStringLiteral("unknown element <%1>").arg(element));
        return true;
    }

    // A container at depth d is allowed while d < maxDepth, so with 512 the deepest accepted
    // container sits at depth 511.
    bool enterContainer(int depth)
    {
        return depth < limits_.maxDepth || fail(QStringLiteral("nested deeper than %1").arg(limits_.maxDepth));
    }

    bool readArray(int depth, QVariant *value)
    {
        QVariantList list;
        // The loop ends either on a failed advance or on a boundary that is not a start element,
        // so the two cases are told apart below.
        while (advance() && xml_.isStartElement()) {
            QVariant element;
            if (!readValue(depth + 1, &element))
                return false;
            list.append(std::move(element));
        }
        // An error here came from advance, which already recorded it.
        if (!error_.isEmpty())
            return false;
        *value = std::move(list);
        // Anything but an end tag, such as the end of the document, means the array never closed.
        return xml_.isEndElement() || fail(QStringLiteral("unclosed <array>"));
    }

    bool readDictionary(int depth, QVariant *value)
    {
        QVariantMap map;
        while (advance() && xml_.isStartElement()) {
            QString key;
            QVariant element;
            if (xml_.name() != QLatin1StringView("key"))
                return fail(QStringLiteral("<%1> where a <key> belongs").arg(xml_.name()));
            // readText leaves the reader at </key>, so advance moves on to the value's start tag.
            if (!readText(&key) || !advance())
                return false;
            if (!xml_.isStartElement())
                return fail(QStringLiteral("key \"%1\" without a value").arg(key));
            if (!readValue(depth + 1, &element))
                return false;
            // A key that occurs twice keeps the value read last.
            map.insert(detail::textValue(key), std::move(element));
        }
        if (!error_.isEmpty())
            return false;
        *value = std::move(map);
        return xml_.isEndElement() || fail(QStringLiteral("unclosed <dict>"));
    }

    bool parseInteger(const QString &text, QVariant *value)
    {
        bool ok = false;
        // Signed parsing comes first; only a number beyond qint64, up to 18446744073709551615, is
        // kept as an unsigned value. Base 10 is fixed, so "0x10" is refused.
        if (const qlonglong number = text.toLongLong(&ok, 10); ok)
            *value = number;
        else if (const qulonglong number = text.toULongLong(&ok, 10); ok)
            *value = number;
        // The quoted text is cut to 40 characters to bound the message's size.
        return ok || fail(QStringLiteral("bad integer \"%1\"").arg(text.left(40)));
    }

    bool parseReal(const QString &text, QVariant *value)
    {
        // Named values are tried before numeric parsing, so spellings such as "infinity" are taken
        // from the table.
        const auto named = namedReals().constFind(text.toLower());
        if (named != namedReals().constEnd()) {
            *value = *named;
            return true;
        }
        bool ok = false;
        *value = text.toDouble(&ok);
        return ok || fail(QStringLiteral("bad real \"%1\"").arg(text.left(40)));
    }

    bool parseBoolean(const QString &element, const QString &text, QVariant *value)
    {
        *value = element == QLatin1StringView("true");
        return text.trimmed().isEmpty() || fail(QStringLiteral("text inside <%1/>").arg(element));
    }

    bool parseDate(const QString &text, QVariant *value)
    {
        // The ISO text may carry an offset or a Z; the date is stored in UTC either way.
        const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return fail(QStringLiteral("bad date \"%1\"").arg(text.left(40)));
        *value = date.toUTC();
        return true;
    }

    bool parseData(const QString &text, QVariant *value)
    {
        // Characters outside Latin-1 become '?', which strict decoding then refuses.
        QByteArray base64 = text.toLatin1();
        // Base64 in a property list is usually wrapped over lines and indented, so spaces, tabs
        // and line breaks are removed before decoding.
        base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        // AbortOnBase64DecodingErrors makes any other stray character a failure rather than being
        // skipped.
        auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return fail(QStringLiteral("bad base64 data"));
        *value = *decoded;
        return true;
    }

    QXmlStreamReader xml_;
    const Limits &limits_;
    // Shared by all nesting levels, so the object limit holds for the document as a whole.
    qint64 objects_ = 0;
    QString error_;
};

} // namespace

ReadResult readXml(const QByteArray &data, const Limits &limits)
{
    // The size is checked before any parsing, so oversized input costs no parser work.
    if (const QString error = detail::checkInputSize(data, limits); !error.isEmpty())
        return detail::failure(error);
    return XmlReader(data, limits).read();
}

} // namespace platform::plist
