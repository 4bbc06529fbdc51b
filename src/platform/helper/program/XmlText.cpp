/*
 * Pulls the text of XML parts of a zip archive into a `TextSink`. `readXmlParts` reads each named
 * member in turn through `readMember`, feeds its chunks to an `XmlTextReader` and breaks words
 * between parts. The reader counts open skipped, text and body elements, and those counts decide
 * which character data reaches the sink. Break elements separate words, and character elements add
 * the character they stand for. Reading ends when the sink is done, the part ends, or the part is
 * refused for declaring entities or nesting too deeply.
 */
#include "XmlText.h"

#include "TextSink.h"
#include "ZipArchive.h"

namespace helperprocess {

namespace {

constexpr int kMaxDepth = 10000;
// The most one XML part of a document may inflate to.
constexpr qint64 kMaxPartBytes = 64LL * 1024 * 1024;

// In a test build, a parsable value of the environment variable replaces the limit; otherwise the
// fixed limit holds.
qint64 maxPartBytes()
{
#ifdef PAPERLOFT_HELPER_TEST_REQUESTS
    // Lets the tests end a zip bomb at this limit without inflating 64 MiB.
    bool set = false;
    const qint64 overridden = qEnvironmentVariable("PAPERLOFT_HELPER_PART_LIMIT_BYTES").toLongLong(&set);
    if (set)
        return overridden;
#endif
    return kMaxPartBytes;
}

} // namespace

XmlTextReader::XmlTextReader(const XmlTextRules &rules, TextSink &sink)
    : rules_(rules)
    , sink_(sink)
{
    // With namespaces processed, `name()` is the local name, which is what the rules match.
    reader_.setNamespaceProcessing(true);
}

bool XmlTextReader::addData(QByteArrayView bytes)
{
    reader_.addData(bytes.toByteArray());
    // Answering false once the sink is done lets `readMember` stop inflating the rest of the part.
    while (!sink_.done()) {
        switch (reader_.readNext()) {
        case QXmlStreamReader::Invalid:
            // The part so far is read; a premature end only means more
            // bytes are to come.
            return reader_.error() == QXmlStreamReader::PrematureEndOfDocumentError;
        case QXmlStreamReader::EndDocument:
            return false;
        case QXmlStreamReader::DTD:
            if (!reader_.entityDeclarations().isEmpty()) {
                error_ = QStringLiteral("the document declares entities");
                return false;
            }
            break;
        case QXmlStreamReader::StartElement:
            if (++depth_ > kMaxDepth) {
                error_ = QStringLiteral("the document is nested too deeply");
                return false;
            }
            startElement();
            break;
        case QXmlStreamReader::EndElement:
            --depth_;
            endElement();
            break;
        case QXmlStreamReader::Characters:
            if (wantsCharacters())
                sink_.append(reader_.text());
            break;
        default:
            break;
        }
    }
    return false;
}

void XmlTextReader::startElement()
{
    const QString name = reader_.name().toString();
    // Inside a skipped element every descendant is counted, whatever its name, so end tags pair up
    // with `skippedDepth_` alone.
    if (skippedDepth_ > 0 || rules_.skippedElements.contains(name)) {
        ++skippedDepth_;
        return;
    }
    if (rules_.breakElements.contains(name))
        sink_.breakWords();
    // When the rules name text elements, a character element adds its character wherever it
    // stands; when they rely on `body`, it does so only inside the body.
    if (const auto character = rules_.characterElements.constFind(name);
        character != rules_.characterElements.cend() && (!rules_.textElements.isEmpty() || bodyDepth_ > 0))
        sink_.append(*character);
    if (rules_.textElements.contains(name))
        ++textDepth_;
    if (name == rules_.body)
        ++bodyDepth_;
}

void XmlTextReader::endElement()
{
    if (skippedDepth_ > 0) {
        --skippedDepth_;
        return;
    }
    const QString name = reader_.name().toString();
    if (rules_.textElements.contains(name))
        --textDepth_;
    if (name == rules_.body)
        --bodyDepth_;
    // Breaks at both ends of an element add only one newline when nothing comes between them,
    // since `breakWords` checks the last character.
    if (rules_.breakElements.contains(name))
        sink_.breakWords();
}

bool XmlTextReader::wantsCharacters() const
{
    if (skippedDepth_ > 0)
        return false;
    // Example: with no text elements and `body` "body", text in `<body><p>x</p></body>` is kept
    // and text outside the body is not.
    return rules_.textElements.isEmpty() ? bodyDepth_ > 0 : textDepth_ > 0;
}

namespace {

bool readXmlPart(ZipArchive &archive, const QString &name, const XmlTextRules &rules, TextSink &sink, QString *error)
{
    XmlTextReader reader(rules, sink);
    const bool read
        = archive.readMember(name, maxPartBytes(), [&](QByteArrayView chunk) { return reader.addData(chunk); });
    // A stop by the reader answers false to `readMember`, which then reports success, so the
    // reader's own error is checked first. A malformed part stops without an error, and the text
    // read up to that point stands.
    if (!reader.error().isEmpty())
        *error = reader.error();
    else if (!read)
        *error = QStringLiteral("the part %1 is missing, damaged or over the size limit").arg(name);
    // Relies on `error` being empty on entry.
    return error->isEmpty();
}

} // namespace

bool readXmlParts(
    ZipArchive &archive, const QStringList &parts, const XmlTextRules &rules, TextSink &sink, QString *error)
{
    if (!archive.isOpen(error))
        return false;
    for (const QString &part : parts) {
        // Parts after the first one that fails are not read; a sink that is done ends the loop
        // with success.
        if (sink.done() || !readXmlPart(archive, part, rules, sink, error))
            break;
        sink.breakWords();
    }
    return error->isEmpty();
}

} // namespace helperprocess
