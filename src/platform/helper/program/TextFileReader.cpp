#include "TextFileReader.h"

#include "TextPreview.h"

#include <QFile>

namespace helperprocess {

QImage TextFileReader::preview(const QString &path, const QSize &size, QString *error) const
{
    return textFilePreview(path, size, error);
}

bool TextFileReader::extractText(const QString &path, TextSink &sink, QString *error) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray source = file.read(sourceLimit());
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return false;
    }
    return extractFromSource(source, sink, error);
}

} // namespace helperprocess
