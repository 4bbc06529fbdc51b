/*
 * Draws the rating stars, the per-kind file icons and the import overlay sheet. It also provides
 * writeBothScales and writePictures, which the other themegen drawing code uses to save each
 * picture at 1x and 2x. Each draw function takes a scale, builds a canvas of points times scale
 * pixels and paints in points. writeDocumentImages reads the kind table, creates the fileicon
 * folder and writes the fixed images, then one icon per listed kind, stopping at the first
 * failure.
 */
#include "DocumentImages.h"

#include "BundleImages.h"

#include "platform/foundation/PropertyList.h"

#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Sizes in points of one rating star cell, one file icon and one drop zone of the import sheet.
constexpr int kStarSide = 14;
constexpr int kIconSide = 128;
constexpr int kDropZoneSide = 84;
const QColor kDropBlue(17, 179, 254);

// A transparent canvas of `size` points at `scale` pixels a point, with a
// painter that draws in points.
QImage canvas(QSize size, qreal scale)
{
    // The canvas is size * scale pixels with no pixel ratio set; beginPoints supplies the scaling
    // instead.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void beginPoints(QPainter &painter, qreal scale)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
}

QPainterPath starPath(const QRectF &box)
{
    QPainterPath path;
    const QPointF centre = box.center();
    // Half a point comes off the radius so a 1-point pen stays inside the box: a 14-point box
    // gives outer 6.5 and inner 6.5 * 0.45 = 2.925.
    const double outer = box.width() / 2 - 0.5;
    const double inner = outer * 0.45;
    for (int point = 0; point < 10; ++point) {
        const double radius = point % 2 ? inner : outer;
        // Starts straight up at π/2 and steps 36 degrees per vertex; y is subtracted because image
        // y grows downward.
        const double angle = M_PI / 2 + point * M_PI / 5;
        const QPointF at(centre.x() + radius * std::cos(angle), centre.y() - radius * std::sin(angle));
        point ? path.lineTo(at) : path.moveTo(at);
    }
    path.closeSubpath();
    return path;
}

QImage ratingImage(qreal scale)
{
    // 14 by 28 points: the empty outlined star on top and the filled star below it at y 14.
    QImage image = canvas(QSize(kStarSide, 2 * kStarSide), scale);
    QPainter painter(&image);
    beginPoints(painter, scale);
    painter.setPen(QPen(QColor(0x9a, 0x9a, 0x9a), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(starPath(QRectF(0, 0, kStarSide, kStarSide)));
    painter.setPen(QPen(QColor(0xd8, 0x9a, 0x12), 1));
    painter.setBrush(QColor(0xf5, 0xb8, 0x2e));
    painter.drawPath(starPath(QRectF(0, kStarSide, kStarSide, kStarSide)));
    return image;
}

// A page with a folded corner and the kind's first extension on a band in
// a colour of its own.
QImage fileIcon(int kindID, const QString &label, qreal scale)
{
    QImage image = canvas(QSize(kIconSide, kIconSide), scale);
    QPainter painter(&image);
    beginPoints(painter, scale);
    const QRectF page(20, 8, 88, 112);
    QPainterPath outline;
    outline.moveTo(page.topLeft());
    // Cuts a 24-point corner off the top right to show the fold.
    outline.lineTo(page.right() - 24, page.top());
    outline.lineTo(page.right(), page.top() + 24);
    outline.lineTo(page.bottomRight());
    outline.lineTo(page.bottomLeft());
    outline.closeSubpath();
    painter.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 2));
    painter.setBrush(Qt::white);
    painter.drawPath(outline);
    // Each kind gets hue (kindID * 47) mod 360, so ID 3 gives 141 and ID 8 gives 16. Negative IDs,
    // used for the unknown icon, get grey, which also keeps the modulo away from negative values.
    const QColor band = kindID < 0 ? QColor(0x90, 0x90, 0x90) : QColor::fromHsv((kindID * 47) % 360, 170, 200);
    // The band overhangs the page by 6 points on each side and spans y 76 to 102.
    const QRectF bandRect(page.left() - 6, page.bottom() - 44, page.width() + 12, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(band);
    painter.drawRoundedRect(bandRect, 3, 3);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // At most five characters, upper-cased; an empty extension leaves the band blank.
    painter.drawText(bandRect, Qt::AlignCenter, label.left(5).toUpper());
    return image;
}

QPainterPath tagGlyph(const QRectF &box)
{
    QPainterPath tag;
    tag.moveTo(box.left(), box.top() + box.height() * 0.3);
    tag.lineTo(box.left() + box.width() * 0.3, box.top());
    tag.lineTo(box.right(), box.top());
    tag.lineTo(box.right(), box.bottom());
    tag.lineTo(box.left() + box.width() * 0.3, box.bottom());
    tag.lineTo(box.left(), box.bottom() - box.height() * 0.3);
    tag.closeSubpath();
    // The hole is added as a second subpath. The drop zone strokes it with no brush, so it shows
    // as a ring.
    tag.addEllipse(QPointF(box.left() + box.width() * 0.28, box.center().y()), 3.5, 3.5);
    return tag;
}

QPainterPath folderGlyph(const QRectF &box)
{
    QPainterPath folder;
    // The tab starts 6 points below the box top, and the body steps down to 12 points.
    folder.moveTo(box.left(), box.top() + 6);
    folder.lineTo(box.left() + box.width() * 0.38, box.top() + 6);
    folder.lineTo(box.left() + box.width() * 0.46, box.top() + 12);
    folder.lineTo(box.right(), box.top() + 12);
    folder.lineTo(box.right(), box.bottom());
    folder.lineTo(box.left(), box.bottom());
    folder.closeSubpath();
    return folder;
}

// One drop zone of the import overlay: a dashed rounded square around a
// tag (zone 0) or a folder with a plus (zone 1); highlighted, the square is
// filled in the overlay's blue and the line is solid.
void drawDropZone(QPainter &painter, int zone, bool highlighted)
{
    // Inset by 4, this is a 76-point square centred in the 84-point zone.
    const QRectF square(4, 4, kDropZoneSide - 8, kDropZoneSide - 8);
    QPen outline(highlighted ? QColor(Qt::white) : QColor(255, 255, 255, 170), 2.5);
    if (!highlighted)
        outline.setDashPattern({3, 2});
    painter.setPen(outline);
    painter.setBrush(highlighted ? kDropBlue : QColor(255, 255, 255, 25));
    painter.drawRoundedRect(square, 12, 12);
    const QRectF glyphBox(22, 26, 40, 30);
    painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    if (zone == 0) {
        // Translating, rotating and translating back turns the tag 30 degrees about the glyph
        // box's centre rather than about the origin.
        QTransform tilt;
        tilt.translate(glyphBox.center().x(), glyphBox.center().y());
        tilt.rotate(-30);
        tilt.translate(-glyphBox.center().x(), -glyphBox.center().y());
        // The tag box is shrunk by 4 points top and bottom before it is tilted.
        painter.drawPath(tilt.map(tagGlyph(glyphBox.adjusted(0, 4, 0, -4))));
        return;
    }
    painter.drawPath(folderGlyph(glyphBox));
    // The plus is centred 6 points below the glyph centre, inside the folder's body, with 7-point
    // arms.
    const QPointF plus(glyphBox.center().x(), glyphBox.center().y() + 6);
    painter.drawLine(plus - QPointF(7, 0), plus + QPointF(7, 0));
    painter.drawLine(plus - QPointF(0, 7), plus + QPointF(0, 7));
}

// The import overlay's sheet: zone 0 and zone 1 side by side, normal in the
// top row and highlighted in the bottom one, each 84 points square.
QImage importingIcons(qreal scale)
{
    // 168 points square: two zones across and two rows down.
    QImage image = canvas(QSize(2 * kDropZoneSide, 2 * kDropZoneSide), scale);
    QPainter painter(&image);
    beginPoints(painter, scale);
    for (int zone = 0; zone < 2; ++zone) {
        for (int row = 0; row < 2; ++row) {
            // save and restore undo each translate, so every cell is offset from the origin.
            painter.save();
            painter.translate(zone * kDropZoneSide, row * kDropZoneSide);
            drawDropZone(painter, zone, row == 1);
            painter.restore();
        }
    }
    return image;
}

} // namespace

bool writeBothScales(const std::function<QImage(qreal)> &draw, const QString &pathWithoutExtension)
{
    return writePng(draw(1), pathWithoutExtension + QStringLiteral(".png"))
        && writePng(draw(2), pathWithoutExtension + QStringLiteral("@2x.png"));
}

bool writePictures(const std::vector<NamedPicture> &pictures, const QString &resourceFolder)
{
    for (const NamedPicture &picture : pictures) {
        const auto drawn = [&picture](qreal scale) {
            QImage image(picture.points * scale, QImage::Format_ARGB32_Premultiplied);
            // With the pixel ratio set, QPainter on this image works in points. The same draw code
            // therefore fills 20 by 20 or 40 by 40 pixels for a 20-point picture.
            image.setDevicePixelRatio(scale);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            picture.draw(painter);
            return image;
        };
        // The path is the folder, a slash and the picture's name. Any failure stops the loop, and
        // the files already written stay in place.
        if (!writeBothScales(drawn, resourceFolder + QLatin1Char('/') + QLatin1String(picture.name)))
            return false;
    }
    return true;
}

bool writeDocumentImages(const QString &resourceFolder, const QString &kindTablePath)
{
    const platform::plist::ReadResult table = platform::plist::readFile(kindTablePath);
    // A kind table that cannot be read stops everything before any file is written, and the
    // reader's error goes to standard error.
    if (!table.ok()) {
        std::fprintf(stderr, "themegen: cannot read %s: %s\n", qPrintable(kindTablePath), qPrintable(table.error));
        return false;
    }
    const QString iconFolder = resourceFolder + QStringLiteral("/fileicon");
    // The fileicon folder is created first, with any missing parents, and then the rating and
    // import sheets are written.
    if (!QDir().mkpath(iconFolder) || !writeBothScales(ratingImage, resourceFolder + QStringLiteral("/rating"))
        || !writeBothScales(importingIcons, resourceFolder + QStringLiteral("/importing_icons")))
        return false;
    // The unknown-kind icon is saved as -1: a grey band with a question mark.
    const auto unknownIcon = [](qreal scale) { return fileIcon(-1, QStringLiteral("?"), scale); };
    if (!writeBothScales(unknownIcon, iconFolder + QStringLiteral("/-1")))
        return false;
    // A missing SupportList or a value that is not a list gives an empty list, so only the fixed
    // images are written.
    for (const QVariant &entry : table.value.toMap().value(QStringLiteral("SupportList")).toList()) {
        const QVariantMap kind = entry.toMap();
        // A missing or non-numeric ID reads as 0. Two kinds with the same ID write the same file,
        // and the later one wins.
        const int kindID = kind.value(QStringLiteral("ID")).toInt();
        // Only the first extension of a comma-separated list is drawn; a list such as jpg,jpeg
        // gives jpg.
        const QString extension = kind.value(QStringLiteral("Extension")).toString().section(QLatin1Char(','), 0, 0);
        // Capturing by reference is enough here because writeBothScales calls the lambda before
        // this iteration ends.
        const auto icon = [&](qreal scale) { return fileIcon(kindID, extension, scale); };
        if (!writeBothScales(icon, iconFolder + QStringLiteral("/%1").arg(kindID)))
            return false;
    }
    return true;
}
