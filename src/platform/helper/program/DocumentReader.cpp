/*
 * Holds the default behaviour of DocumentReader and the registry that maps a file to the reader of
 * its format. Each ReaderRegistration inserts its reader into a static list kept sorted by rank.
 * readerFor first checks that the path is a readable regular file. It then walks that list in
 * order and returns the first reader whose reads() accepts the file's MIME type.
 */
#include "DocumentReader.h"

#include <QFile>
#include <QMimeDatabase>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace helperprocess {

namespace {

struct RankedReader {
    int rank;
    std::unique_ptr<DocumentReader> reader;
};

// A function-local static, so the list exists before the first registration object in any file
// uses it, whatever the order of static initialisation.
std::vector<RankedReader> &registeredReaders()
{
    static std::vector<RankedReader> readers;
    return readers;
}

// Opening a FIFO or a device would block or read forever, so the file is
// opened without blocking and checked before anything reads it.
bool isReadableRegularFile(const QString &path, QString *error)
{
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

QImage DocumentReader::preview(const QString &, const QSize &, QString *error) const
{
    *error = QStringLiteral("no preview for this kind of file");
    return {};
}

DocumentMetadata DocumentReader::metadata(const QString &) const
{
    return {};
}

// The default makes two separate calls, preview then metadata. A reader whose files are costly to
// parse overrides it to parse once for both.
PreviewWithMetadata DocumentReader::previewAndMetadata(const QString &path, const QSize &size, QString *error) const
{
    QImage image = preview(path, size, error);
    return {std::move(image), metadata(path)};
}

bool DocumentReader::extractText(const QString &, TextSink &, QString *error) const
{
    *error = QStringLiteral("no text in this kind of file");
    return false;
}

// An image already within `size` is returned unscaled and never enlarged. Otherwise it is shrunk
// to fit: 300x200 fitted in 100x100 gives 100x66.
QImage fittedImage(const QImage &image, const QSize &size)
{
    if (image.width() <= size.width() && image.height() <= size.height())
        return image;
    return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

const DocumentReader *readerFor(const QString &path, QString *error)
{
    if (!isReadableRegularFile(path, error))
        return nullptr;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    for (const RankedReader &entry : registeredReaders()) {
        if (entry.reader->reads(path, type))
            return entry.reader.get();
    }
    // When no reader matches, null is returned and `error` is not written here.
    return nullptr;
}

ReaderRegistration::ReaderRegistration(int rank, std::unique_ptr<DocumentReader> reader)
{
    std::vector<RankedReader> &readers = registeredReaders();
    // upper_bound places the new reader after any reader of equal rank, so readers of the same
    // rank are asked in the order they registered.
    const auto position = std::upper_bound(
        readers.begin(), readers.end(), rank, [](int value, const RankedReader &entry) { return value < entry.rank; });
    readers.insert(position, {rank, std::move(reader)});
}

} // namespace helperprocess
