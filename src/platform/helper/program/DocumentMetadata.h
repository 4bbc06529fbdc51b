#pragma once

#include <QString>
#include <QStringList>

namespace helperprocess {

// The authors and title a document names for itself.
struct DocumentMetadata {
    QStringList authors;
    QString title;
};

// Reads the metadata of a PDF, an Office Open XML or OpenDocument file or an
// EPUB. Other kinds have none, which is not an error; `error` is set only
// when the file cannot be read at all.
DocumentMetadata readMetadata(const QString &path, QString *error);

} // namespace helperprocess
