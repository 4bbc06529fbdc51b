/*
 * Reads small pieces of metadata out of the XML parts of zipped documents and never expands
 * entities. `visitElements` and `attributeOfFirst` scan a part held in memory for matching
 * elements. `readMetadataFields` instead streams an archive member chunk by chunk into a
 * `MetadataFieldReader`, which keeps one list of texts per requested field. `firstOf` and
 * `splitAuthors` then turn such lists into a single value or a list of authors without repeats.
 */
#include "XmlReading.h"

#include "ZipArchive.h"

#include "platform/helper/Wire.h"

#include <algorithm>

namespace helperprocess {

void visitElements(
    const QByteArray &xml, const QString &ns, const QString &name, const std::function<bool(QXmlStreamReader &)> &visit)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // Reading ends at a DTD that declares entities, before any element after it is visited.
        if (token == QXmlStreamReader::DTD && !reader.entityDeclarations().isEmpty())
            return;
        if (token == QXmlStreamReader::StartElement && reader.name() == name && reader.namespaceUri() == ns
            && !visit(reader))
            return;
    }
}

namespace {

constexpr qsizetype kMaxFieldValues = platform::helper::kMaxMetadataAuthors;
constexpr qsizetype kMaxFieldCharacters = platform::helper::kMaxMetadataFieldBytes;

// Collects the texts of metadata fields from XML handed over in pieces.
class MetadataFieldReader {
public:
    explicit MetadataFieldReader(const std::vector<MetadataField> &fields)
        : fields_(fields)
        , texts_(fields.size())
    {
    }

    // Reads what `chunk` completes; false once nothing more is worth reading.
    bool feed(QByteArrayView chunk)
    {
        // A token split across chunks leaves the reader at a premature-end error, and reading
        // resumes from there once more bytes are added.
        reader_.addData(chunk.toByteArray());
        while (!reader_.atEnd())
            read(reader_.readNext());
        // True only while the reader merely waits for more bytes. A complete document, a raised
        // error or a parse error all answer false, so `readMember` stops inflating.
        return reader_.error() == QXmlStreamReader::PrematureEndOfDocumentError;
    }

    std::vector<QStringList> texts() const { return texts_; }

private:
    void read(QXmlStreamReader::TokenType token)
    {
        switch (token) {
        case QXmlStreamReader::DTD:
            // Entities are never expanded: a document that declares any is not read.
            if (!reader_.entityDeclarations().isEmpty())
                reader_.raiseError(QStringLiteral("entities declared"));
            return;
        case QXmlStreamReader::StartElement:
            // Elements inside an open field are only counted, so a field element nested in another
            // field's element adds its text to the outer one.
            if (open_ >= 0)
                ++depth_;
            else
                open(fieldOf(reader_));
            return;
        case QXmlStreamReader::Characters:
            if (open_ >= 0)
                text_.append(reader_.text().first(std::min(reader_.text().size(), kMaxFieldCharacters - text_.size())));
            return;
        case QXmlStreamReader::EndElement:
            // The post-decrement closes the field at its own end tag. For
            // `<creator><b>x</b></creator>`, the end of `b` takes the depth from 1 to 0, and the
            // end of `creator` finds 0 and closes.
            if (open_ >= 0 && depth_-- == 0)
                close();
            return;
        default:
            return;
        }
    }

    int fieldOf(const QXmlStreamReader &element) const
    {
        for (size_t i = 0; i < fields_.size(); ++i) {
            if (element.name() == fields_[i].name && element.namespaceUri() == fields_[i].ns)
                return int(i);
        }
        return -1;
    }

    void open(int field)
    {
        // Once a field holds its maximum number of values, further elements of that field are not
        // collected.
        if (field < 0 || texts_[size_t(field)].size() >= kMaxFieldValues)
            return;
        open_ = field;
        depth_ = 0;
        text_.clear();
    }

    void close()
    {
        texts_[size_t(open_)].append(text_.simplified());
        open_ = -1;
    }

    // Held by reference, so the fields must outlive the reader, as they do in
    // `readMetadataFields`.
    const std::vector<MetadataField> &fields_;
    std::vector<QStringList> texts_;
    QXmlStreamReader reader_;
    int open_ = -1; // the field whose element is being read
    int depth_ = 0; // elements open inside it
    QString text_;
};

} // namespace

std::vector<QStringList> readMetadataFields(
    ZipArchive &archive, const QString &part, const std::vector<MetadataField> &fields)
{
    MetadataFieldReader reader(fields);
    // The result of `readMember` is ignored: whatever was collected before a missing member, a
    // damaged one or a hit limit is returned, possibly empty lists.
    archive.readMember(part, kMaxStreamedMetadataBytes, [&](QByteArrayView chunk) { return reader.feed(chunk); });
    return reader.texts();
}

QString attributeOfFirst(const QByteArray &xml, const QString &ns, const QString &name, const QString &attribute)
{
    QString value;
    visitElements(xml, ns, name, [&](QXmlStreamReader &reader) {
        value = reader.attributes().value(attribute).toString();
        // Answering false stops at the first match, so the value is empty when no element matches
        // or the attribute is absent.
        return false;
    });
    return value;
}

QString firstOf(const QStringList &texts)
{
    return texts.isEmpty() ? QString() : texts.first();
}

QStringList splitAuthors(const QStringList &fields)
{
    QStringList authors;
    for (const QString &field : fields) {
        // Example: fields "A; B;A" and "B" give ["A", "B"].
        for (const QString &part : field.split(QLatin1Char(';'))) {
            const QString author = part.simplified();
            if (!author.isEmpty() && !authors.contains(author))
                authors.append(author);
        }
    }
    return authors;
}

} // namespace helperprocess
