/*
 * Classifies a file for the helper. It first makes sure the path names a regular file that can be
 * opened. It then asks Qt's MIME database for the type, judged by content and name, and maps that
 * type to a DocumentKind.
 */
#include "DocumentKind.h"

#include <QFile>
#include <QMimeDatabase>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace helperprocess {

namespace {

// Opening a FIFO or a device would block or read forever, so the file is
// opened without blocking and checked before anything reads it.
bool isReadableRegularFile(const QString &path, QString *error)
{
    // O_NONBLOCK keeps open() from waiting on a FIFO that has no writer; the descriptor is used
    // only for fstat and is closed at once.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *error = qt_error_string(errno);
        return false;
    }
    struct stat status { };
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    close(fd);
    if (!regular)
        *error = QStringLiteral("not a regular file");
    return regular;
}

} // namespace

DocumentKind documentKind(const QString &path, QString *error)
{
    if (!isReadableRegularFile(path, error))
        return DocumentKind::Unreadable;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    const QString name = type.name();
    // The checks run in order and the first match wins. PDF and plain text match by inheritance,
    // so subtypes of text/plain count as PlainText. The office formats match by name prefix, and
    // EPUB by its exact name.
    if (type.inherits(QStringLiteral("application/pdf")))
        return DocumentKind::Pdf;
    if (name.startsWith(QLatin1String("application/vnd.openxmlformats-officedocument.")))
        return DocumentKind::OfficeOpenXml;
    if (name.startsWith(QLatin1String("application/vnd.oasis.opendocument.")))
        return DocumentKind::OpenDocument;
    if (name == QLatin1String("application/epub+zip"))
        return DocumentKind::Epub;
    if (type.inherits(QStringLiteral("text/plain")))
        return DocumentKind::PlainText;
    // A readable file of any other type lands here, and `error` is left untouched.
    return DocumentKind::Other;
}

} // namespace helperprocess
