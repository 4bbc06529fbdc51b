/*
 * Draws text as the top of a white portrait page in the system's fixed-width font, scaled to the
 * requested size. `textFilePreview` feeds it the file's first bytes as UTF-8.
 */
#include "TextPreview.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>
#include <QTextOption>

namespace helperprocess {

namespace {

// Text is shown as the start of a page: only what fits is read.
constexpr qint64 kTextPreviewBytes = 8192;
constexpr double kPageAspect = 210.0 / 297.0;

} // namespace

QImage textPreview(const QString &text, const QSize &size)
{
    // The page is as tall as `size` and about 0.707 as wide, then clipped to `size` and kept at
    // least 1x1. For 512x512 this gives 362x512, a font of max(4, 362/48) = 7 px and a margin of
    // 18 px.
    const QSize page = QSize(qRound(size.height() * kPageAspect), size.height()).boundedTo(size).expandedTo({1, 1});
    QImage image(page, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(std::max(4, page.width() / 48));
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int margin = std::max(1, page.width() / 20);
    const QRectF area = QRectF(image.rect()).adjusted(margin, margin, -margin, -margin);
    painter.setClipRect(area);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(area, text, option);
    return image;
}

QImage textFilePreview(const QString &path, const QSize &size, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    // A UTF-8 sequence cut by the byte limit decodes as a replacement character at the end.
    return textPreview(QString::fromUtf8(file.read(kTextPreviewBytes)), size);
}

} // namespace helperprocess
