#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <functional>
#include <vector>

// Small reads of the XML parts that zipped documents name themselves in.
namespace helperprocess {

class ZipArchive;

// Metadata parts are small; anything larger is not worth reading whole.
constexpr qint64 kMaxMetadataPartBytes = 1024 * 1024;
// A metadata part read as a stream is read no further than this.
constexpr qint64 kMaxStreamedMetadataBytes = 16 * 1024 * 1024;

namespace xmlns {
inline const QString kDublinCore = QStringLiteral("http://purl.org/dc/elements/1.1/");
inline const QString kOpenDocumentMeta = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
inline const QString kContainer = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:container");
inline const QString kPackage = QStringLiteral("http://www.idpf.org/2007/opf");
} // namespace xmlns

// Calls `visit` on each element named `name` in namespace `ns` until it
// answers false. A document that declares entities is not read at all, so
// none is ever expanded.
void visitElements(const QByteArray &xml, const QString &ns, const QString &name,
    const std::function<bool(QXmlStreamReader &)> &visit);
QString attributeOfFirst(const QByteArray &xml, const QString &ns, const QString &name, const QString &attribute);
QString firstOf(const QStringList &texts);
// The elements a field of a metadata part is read from.
struct MetadataField {
    QString ns;
    QString name;
};
// The simplified texts of each field's elements in the archive's member
// `part`, read as a stream: however large the part, the fields are read
// from the start of it that fits in kMaxStreamedMetadataBytes, each within
// the limits a reply gives one field (as many values as authors, each of
// as many characters as bytes), so that a huge field takes nothing from the
// others.
std::vector<QStringList> readMetadataFields(
    ZipArchive &archive, const QString &part, const std::vector<MetadataField> &fields);
// Author fields as documents write them, each possibly several names
// separated by ";", as one list without blanks or repeats.
QStringList splitAuthors(const QStringList &fields);

} // namespace helperprocess
