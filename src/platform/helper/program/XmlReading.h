#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

#include <functional>

// Small reads of the XML parts that zipped documents name themselves in.
namespace helperprocess {

// Metadata parts are small; anything larger is not worth reading.
constexpr qint64 kMaxMetadataPartBytes = 1024 * 1024;

namespace xmlns {
inline const QString kDublinCore = QStringLiteral("http://purl.org/dc/elements/1.1/");
inline const QString kOpenDocumentMeta = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:meta:1.0");
inline const QString kContainer = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:container");
} // namespace xmlns

// Calls `visit` on each element named `name` in namespace `ns` until it
// answers false.
void visitElements(const QByteArray &xml, const QString &ns, const QString &name,
    const std::function<bool(QXmlStreamReader &)> &visit);
// The simplified text of every element named `name` in namespace `ns`.
QStringList elementTexts(const QByteArray &xml, const QString &ns, const QString &name);
QString attributeOfFirst(const QByteArray &xml, const QString &ns, const QString &name, const QString &attribute);
QString firstOf(const QStringList &texts);
// Author fields as documents write them, each possibly several names
// separated by ";", as one list without blanks or repeats.
QStringList splitAuthors(const QStringList &fields);

} // namespace helperprocess
