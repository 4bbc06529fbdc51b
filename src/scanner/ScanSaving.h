#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Writes the pages of a scanner window as new files for the library.
namespace scansaving {

enum class Format { PDF, PNG };

// The folder saved scans are written to before the import takes them:
// "Scans" in the application's data folder.
QString scansFolder();
// `image` turned by the quarter turn `angle` (degrees, counter-clockwise).
QImage turnedImage(const QImage &image, int angle);
// Writes `pages` into `folder` as one PDF (each page at its image's
// resolution, 300 dpi when it has none) or one PNG per page, under names not
// yet taken. Returns the files written; empty with the reason on failure, and
// then nothing is left behind.
QStringList writePages(const QList<QImage> &pages, Format format, const QString &folder, QString *error = nullptr);

} // namespace scansaving
