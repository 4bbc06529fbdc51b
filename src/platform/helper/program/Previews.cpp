/*
 * Renders a preview of one file, choosing a renderer by the document kind. A PDF's first page is
 * drawn through poppler, plain text is typeset on the top of a white portrait page, and anything
 * else Qt's image plugins read is decoded within the declared size limits. Each renderer returns a
 * null image with `error` set when it fails. Every image returned fits in `size` and is never
 * enlarged.
 */
#include "Previews.h"

#include "DocumentKind.h"

#include <QFile>
#include <QFontDatabase>
#include <QImageReader>
#include <QPainter>
#include <QTextOption>

#include <poppler-qt6.h>

#include <cmath>

namespace helperprocess {

namespace {

// Plain text is shown as the start of a page: only what fits is read.
constexpr qint64 kTextPreviewBytes = 8192;
// The portrait width-to-height ratio of the ISO A page sizes, about 0.707.
constexpr double kPageAspect = 210.0 / 297.0;
constexpr double kMaxRenderDpi = 2400.0;

QImage fitted(const QImage &image, const QSize &size)
{
    // Images that already fit are returned unchanged, never scaled up.
    if (image.width() <= size.width() && image.height() <= size.height())
        return image;
    return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage renderImage(const QString &path, const QSize &size, QString *error)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.isEmpty()) {
        *error = QStringLiteral("the image has no readable size");
        return {};
    }
    // Widths are multiplied in 64 bits, so 65535 by 65535 (about 4.3 billion pixels) is refused
    // rather than overflowing.
    if (declared.width() > kMaxDeclaredSide || declared.height() > kMaxDeclaredSide
        || qint64(declared.width()) * declared.height() > kMaxDeclaredPixels) {
        *error = QStringLiteral("the image declares %1 by %2 pixels").arg(declared.width()).arg(declared.height());
        return {};
    }
    if (declared.width() > size.width() || declared.height() > size.height())
        reader.setScaledSize(declared.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = reader.read();
    if (image.isNull()) {
        *error = reader.errorString();
        return {};
    }
    return fitted(image, size);
}

QImage renderPdf(const QString &path, const QSize &size, QString *error)
{
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
    // Locked documents and documents with no pages are reported like files that fail to load.
    if (!document || document->isLocked() || document->numPages() < 1) {
        *error = QStringLiteral("the PDF cannot be opened");
        return {};
    }
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    // A missing page gives an invalid size, refused by the negated test that also refuses NaN.
    const QSizeF points = page ? page->pageSizeF() : QSizeF();
    if (!(points.width() > 0 && points.height() > 0)) {
        *error = QStringLiteral("the PDF's first page has no size");
        return {};
    }
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    // Points are 1/72 inch. A4, 595 by 842 points, in 400 by 400 gives scale 0.475 and about 34
    // dpi.
    const double scale = std::min(size.width() / points.width(), size.height() / points.height());
    const double dpi = std::min(72.0 * scale, kMaxRenderDpi);
    const QImage image = page->renderToImage(dpi, dpi);
    if (image.isNull()) {
        *error = QStringLiteral("the PDF's first page cannot be drawn");
        return {};
    }
    return fitted(image, size);
}

QImage renderText(const QString &path, const QSize &size, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    // Only the first 8192 bytes are read, always as UTF-8. A character cut by that limit, or bytes
    // in another encoding, become replacement characters.
    const QString text = QString::fromUtf8(file.read(kTextPreviewBytes));
    // The page is as tall as `size` and 0.707 times as wide, narrowed to fit. 400 by 400 gives 283
    // by 400, while 200 by 600 gives 200 by 600. A zero size still gives 1 by 1.
    const QSize page = QSize(qRound(size.height() * kPageAspect), size.height()).boundedTo(size).expandedTo({1, 1});
    QImage image(page, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A 283 pixel page gets 5 pixel type; the floor of 4 keeps tiny pages from asking for a zero
    // size.
    font.setPixelSize(std::max(4, page.width() / 48));
    painter.setFont(font);
    painter.setPen(Qt::black);
    // At 283 pixels wide the margin is 14 pixels on each side.
    const int margin = std::max(1, page.width() / 20);
    const QRectF area = QRectF(image.rect()).adjusted(margin, margin, -margin, -margin);
    // Text that does not fit runs off the bottom and is cut at the margin instead of spilling over
    // it.
    painter.setClipRect(area);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(area, text, option);
    return image;
}

} // namespace

QImage renderPreview(const QString &path, const QSize &size, QString *error)
{
    switch (documentKind(path, error)) {
    case DocumentKind::Pdf:
        return renderPdf(path, size, error);
    case DocumentKind::PlainText:
        return renderText(path, size, error);
    // `error` is not set here; it is left as documentKind left it.
    case DocumentKind::Unreadable:
        return {};
    // Other kinds fall through to the image plugins.
    default:
        break;
    }
    if (QImageReader(path).canRead())
        return renderImage(path, size, error);
    *error = QStringLiteral("no preview for this kind of file");
    return {};
}

} // namespace helperprocess
