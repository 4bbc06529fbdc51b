/*
 * Saves scanned pages as files in a folder. writePages either renders every page into one PDF
 * through writePdf or writes one PNG per page, and it turns each page with turnedImage just before
 * writing it. freshPath builds each name from the current time and counts up until a name is free.
 * After each page, goOn asks the optional PageWritten callback whether to continue. On any failure
 * or stop, the lambda fail removes every file recorded so far and reports the reason.
 */
#include "scanner/ScanSaving.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace scansaving {

namespace {

// Used when an image's resolution is missing or outside 10 to 10000 dpi.
constexpr double kDefaultDpi = 300;
// Turns Qt's dots per metre into dots per inch.
constexpr double kInchesPerMetre = 39.3700787;

// A name in `folder` that is not taken: "Scan <time>[ n].<suffix>".
QString freshPath(const QString &folder, const QString &suffix)
{
    const QString stem
        = QStringLiteral("Scan %1").arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")));
    // The loop ends only when it finds a free name. The stem is fixed once, so two saves in the
    // same second get " 2", " 3" and so on.
    for (int n = 1;; ++n) {
        // Only the first try has no number, e.g. "Scan <time>.png", then "Scan <time> 2.png".
        const QString name = n == 1 ? QStringLiteral("%1.%2").arg(stem, suffix)
                                    : QStringLiteral("%1 %2.%3").arg(stem).arg(n).arg(suffix);
        const QString path = QDir(folder).filePath(name);
        if (!QFileInfo::exists(path))
            return path;
    }
}

int dotsPerInch(const QImage &image)
{
    // For example, 11811 dots per metre / 39.37 gives about 300 dpi. An image with no resolution
    // gives 0 and so falls back to 300.
    const double dpi = image.dotsPerMeterX() / kInchesPerMetre;
    return dpi >= 10 && dpi <= 10000 ? int(std::lround(dpi)) : int(kDefaultDpi);
}

bool goOn(const PageWritten &pageWritten, int written)
{
    // Without a callback the save always goes on.
    return !pageWritten || pageWritten(written);
}

QString cancelledText()
{
    return QObject::tr("The save was cancelled.");
}

bool writePdf(const QList<Page> &pages, const QString &path, const PageWritten &pageWritten, QString *error)
{
    QPdfWriter writer(path);
    writer.setCreator(QStringLiteral("Paperloft 2"));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const QImage page = turnedImage(pages[i].image, pages[i].angle);
        const int dpi = dotsPerInch(page);
        // Resolution and page size are set for each page before begin or newPage. Each page's size
        // in inches is its pixel size over its dpi, e.g. 2550×3300 pixels at 300 dpi is 8.5×11
        // inches.
        writer.setResolution(dpi);
        writer.setPageSize(QPageSize(QSizeF(double(page.width()) / dpi, double(page.height()) / dpi), QPageSize::Inch));
        // The first page opens the painter on the writer; later pages ask for a new page. Either
        // failure ends the save with the same message.
        if (i == 0 ? !painter.begin(&writer) : !writer.newPage()) {
            platform::setError(error, QObject::tr("The PDF file could not be written."));
            return false;
        }
        // Because the resolution matches the dpi, one device unit is one image pixel, so the image
        // fills the page exactly.
        painter.drawImage(QRect(0, 0, page.width(), page.height()), page);
        if (!goOn(pageWritten, int(i) + 1)) {
            // The painter is ended before returning on a stop; the caller removes the partial
            // file.
            painter.end();
            platform::setError(error, cancelledText());
            return false;
        }
    }
    // The PDF as a whole succeeds or fails with painter.end(). A false result leaves error unset,
    // so the caller supplies its own message.
    return painter.end();
}

} // namespace

QString scansFolder()
{
    return QStringLiteral("%1/%2/Scans")
        .arg(platform::paths::applicationSupport(), platform::Bundle::mainBundle().bundleIdentifier());
}

QImage turnedImage(const QImage &image, int angle)
{
    // Only a whole number of turns skips the transform. The angle is negated because QTransform
    // rotates clockwise on a y-down screen, and `angle` counts counter-clockwise.
    return angle % 360 ? image.transformed(QTransform().rotate(-angle)) : image;
}

QStringList writePages(
    const QList<Page> &pages, Format format, const QString &folder, const PageWritten &pageWritten, QString *error)
{
    if (pages.isEmpty()) {
        platform::setError(error, QObject::tr("There are no pages with images to save."));
        return {};
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        platform::setError(error, QObject::tr("The folder %1 could not be made.").arg(folder));
        return {};
    }
    QStringList written;
    // Removes every file in written, so a failed or stopped save leaves nothing behind. It returns
    // the empty list the caller gets.
    const auto fail = [&written, error](const QString &why) {
        for (const QString &path : written)
            QFile::remove(path);
        platform::setError(error, why);
        return QStringList();
    };
    if (format == Format::PDF) {
        const QString path = freshPath(folder, QStringLiteral("pdf"));
        // The path is recorded before writing, so fail also removes a partly written PDF.
        written.append(path);
        QString why;
        if (!writePdf(pages, path, pageWritten, &why))
            return fail(why.isEmpty() ? QObject::tr("The PDF file could not be written.") : why);
        return written;
    }
    for (const Page &page : pages) {
        const QString path = freshPath(folder, QStringLiteral("png"));
        QImageWriter writer(path, "png");
        if (!writer.write(turnedImage(page.image, page.angle))) {
            // A failed PNG is not yet in written, so it is removed here on its own.
            QFile::remove(path);
            return fail(writer.errorString());
        }
        written.append(path);
        // The callback gets the count including this page, e.g. 1 after the first.
        if (!goOn(pageWritten, int(written.size())))
            return fail(cancelledText());
    }
    return written;
}

} // namespace scansaving
