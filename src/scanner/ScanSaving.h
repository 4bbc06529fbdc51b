#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Writes the pages of a scanner window as new files for the library.
namespace scansaving {

enum class Format { PDF, PNG };

// The folder saved scans are written to before the import takes them:
// "Scans" in the application's data folder.
QString scansFolder();
// `image` turned by the quarter turn `angle` (degrees, counter-clockwise).
QImage turnedImage(const QImage &image, int angle);
// A page as the window keeps it: its image and the quarter turn it shows.
struct Page {
    QImage image;
    int angle = 0;
};

// Told the number of pages written so far after each page; false stops the
// save.
using PageWritten = std::function<bool(int written)>;

// Writes `pages`, each turned as it shows, into `folder` as one PDF (each
// page at its image's resolution, 300 dpi when it has none) or one PNG per
// page, under names not yet taken. Pages are turned one at a time, so a save
// holds one turned copy at most. Returns the files written; empty with the
// reason on failure or when `pageWritten` stopped it, and then nothing is
// left behind.
QStringList writePages(const QList<Page> &pages, Format format, const QString &folder,
    const PageWritten &pageWritten = {}, QString *error = nullptr);

} // namespace scansaving
