/*
 * Draws the themegen tool's fixed bitmaps with QPainter on transparent premultiplied-ARGB canvases
 * and writes them as PNG files. writeBundleImages renders the view-mode button strips, the
 * progress bar slices and the colour-flag squares at a single scale. writeInspectorImages renders
 * the inspector pictures through writeBothScales, so each gets a 1x and an @2x file. Each writer
 * chains its files with &&, so the first failure stops the rest, and writePng reports the reason
 * on standard error.
 */
#include "BundleImages.h"

#include "DocumentImages.h"

#include "Palette.h"

#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>

namespace {

const QColor kFrame(0x8A, 0x90, 0x99);
const QColor kFace(0xF4, 0xF5, 0xF7);
const QColor kPressed(0xD5, 0xD9, 0xDF);
const QColor kGlyph(0x4A, 0x52, 0x5E);
const QColor kSelectedGlyph(0x2F, 0x7B, 0xE0);

QImage blank(int width, int height)
{
    // A new QImage holds undefined pixels, so it is filled transparent before anything is drawn.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// One 56 x 23 strip: a two-segment control, grid icon left, list icon right;
// `selected` is 0 or 1, `pressed` darkens the selected segment.
void drawViewModeStrip(QPainter &painter, int top, int selected, bool pressed)
{
    // The 0.5 offsets put the 1-pixel frame pen on pixel centres, and 55 by 22 keeps the stroke
    // inside the 56 by 23 strip.
    const QRectF frame(0.5, top + 0.5, 55, 22);
    QPainterPath outline;
    outline.addRoundedRect(frame, 4, 4);
    painter.fillPath(outline, kFace);
    painter.save();
    // Clipping to the rounded outline stops the square fill of the selected half from covering the
    // rounded corners.
    painter.setClipPath(outline);
    // Each segment is 28 pixels wide, so selected 0 fills x 0 to 28 and selected 1 fills x 28 to
    // 56.
    painter.fillRect(QRectF(selected * 28, top, 28, 23), pressed ? kPressed.darker(110) : kPressed);
    painter.restore();
    painter.setPen(QPen(kFrame, 1));
    painter.drawPath(outline);
    // The divider sits at x 28 and stops one pixel short of the frame at each end.
    painter.drawLine(QPointF(28, top + 1), QPointF(28, top + 22));
    painter.setPen(Qt::NoPen);
    for (int segment = 0; segment < 2; ++segment) {
        painter.setBrush(segment == selected ? kSelectedGlyph : kGlyph);
        // Glyphs start 8 pixels into their segment. The grid's three 3-pixel squares at a 4.5
        // pitch end at x 20, and the list's bars are 12 wide as well.
        const qreal x = segment * 28 + 8, y = top + 5.5;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                // Segment 0 draws all nine grid cells. Segment 1 draws a bar only for column 0,
                // which gives three full-width rows.
                if (segment == 0)
                    painter.drawRect(QRectF(x + column * 4.5, y + row * 4.5, 3, 3));
                else if (column == 0)
                    painter.drawRect(QRectF(x, y + row * 4.5, 12, 3));
            }
    }
}

QImage viewModeButton()
{
    QImage image = blank(56, 98);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Strips are 23 high with a 2-pixel gap, so the last one ends at 75 + 23 = 98, the image
    // height.
    const int tops[] = {0, 25, 50, 75};
    for (int strip = 0; strip < 4; ++strip)
        drawViewModeStrip(painter, tops[strip], strip % 2, strip >= 2);
    return image;
}

// A 16-pixel rounded bar cut later into two 7-pixel caps and a 2-pixel tile.
void drawBar(QPainter &painter, qreal x, const QColor &top, const QColor &bottom, const QColor &edge)
{
    // The gradient runs over image rows and ignores x, so both bars get the same vertical shading.
    QLinearGradient gradient(0, 0, 0, 15);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    QPainterPath bar;
    // A 15 by 12 rect at a half-pixel offset keeps the pen inside the 16-pixel slot that starts at
    // x. A radius of 6 gives caps that fit within the 7-pixel end slices.
    bar.addRoundedRect(QRectF(x + 0.5, 1.5, 15, 12), 6, 6);
    painter.fillPath(bar, gradient);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(bar);
}

QImage progressBar()
{
    // The 45 pixels hold the empty track at 0 to 16, the filled bar at 16 to 32 and the 13-pixel
    // stripe tile at 32 to 45.
    QImage image = blank(45, 15);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBar(painter, 0, QColor(0xD8, 0xDB, 0xE0), QColor(0xEE, 0xF0, 0xF3), kFrame);
    drawBar(painter, 16, QColor(0x5A, 0x9B, 0xF0), QColor(0x2F, 0x7B, 0xE0), QColor(0x24, 0x62, 0xB5));
    // The stripe tile: one 13-pixel period of a diagonal band.
    painter.setClipRect(QRect(32, 0, 13, 15));
    painter.fillRect(QRect(32, 0, 13, 15), QColor(0x2F, 0x7B, 0xE0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x8F, 0xBD, 0xF6));
    // Copies shifted one period to each side cover the parts of the 6.5-pixel band that wrap past
    // the tile's edges, so the tile repeats without a seam; the clip cuts off the rest.
    for (int shift : {-13, 0, 13})
        painter.drawPolygon(QPolygonF {
            QPointF(32 + shift, 15), QPointF(38.5 + shift, 15), QPointF(45 + shift, 0), QPointF(38.5 + shift, 0)});
    return image;
}

QImage flagImages(const Palette &palette)
{
    // Seven 18-pixel cells in a row: 7 * 18 = 126.
    QImage image = blank(126, 18);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Flags are numbered 1 to 7, so palette.labels must hold at least eight entries; entry 0 is
    // not drawn here.
    for (int flag = 1; flag <= 7; ++flag) {
        // The 13-pixel square sits 2.5 pixels into its cell so its 1-pixel edge falls on pixel
        // centres; flag 3, for example, starts at x 38.5.
        const QRectF square((flag - 1) * 18 + 2.5, 2.5, 13, 13);
        painter.setPen(QPen(palette.labels[size_t(flag)].darker(125), 1));
        painter.setBrush(palette.labels[size_t(flag)]);
        painter.drawRoundedRect(square, 3, 3);
    }
    return image;
}

// A transparent canvas of `size` points, with a painter in points.
QImage pointCanvas(QSize size, qreal scale)
{
    // The pixel size is size * scale. Callers pair this with inPoints so they can keep drawing in
    // points.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void inPoints(QPainter &painter, qreal scale)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // After this scale one unit is one point, so the same coordinates fill both the 1x and the 2x
    // canvas.
    painter.scale(scale, scale);
}

void verticalGradient(QPainter &painter, const QRectF &rect, const QColor &top, const QColor &bottom)
{
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    painter.fillRect(rect, gradient);
}

// The title bar (0, 0, 280, 30), then the details panel's top and bottom
// strips (8 high each).
QImage propertyViewImages(qreal scale)
{
    // 46 points tall: 30 for the title bar and two 8-point strips.
    QImage image = pointCanvas(QSize(280, 46), scale);
    QPainter painter(&image);
    inPoints(painter, scale);
    verticalGradient(painter, QRectF(0, 0, 280, 30), QColor(0xF3, 0xF4, 0xF6), QColor(0xDD, 0xE1, 0xE6));
    // Drawn after the gradient, this line replaces the title bar's last row with a separator.
    painter.fillRect(QRectF(0, 29, 280, 1), QColor(0xC2, 0xC7, 0xCE));
    verticalGradient(painter, QRectF(0, 30, 280, 8), QColor(0xBF, 0xC5, 0xCE), QColor(0xD3, 0xD8, 0xE0));
    verticalGradient(painter, QRectF(0, 38, 280, 8), QColor(0xD3, 0xD8, 0xE0), QColor(0xC4, 0xCA, 0xD3));
    return image;
}

// Draws icon `index` in a 16-point cell at the origin, using the pen and brush the caller set.
// Index 6 and any higher index fall to the default case.
void drawSectionIcon(QPainter &painter, int index)
{
    const QRectF box(2.5, 2.5, 11, 11);
    switch (index) {
    case 0: { // folder
        QPainterPath path;
        path.moveTo(2.5, 4.5);
        path.lineTo(6.5, 4.5);
        path.lineTo(7.5, 6);
        path.lineTo(13.5, 6);
        path.lineTo(13.5, 12.5);
        path.lineTo(2.5, 12.5);
        path.closeSubpath();
        painter.drawPath(path);
        break;
    }
    case 1: // modified date: a clock
        painter.drawEllipse(box);
        painter.drawLine(QPointF(8, 8), QPointF(8, 4.5));
        painter.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
        break;
    case 2: // colour label
        painter.drawRoundedRect(QRectF(3.5, 3.5, 9, 9), 2, 2);
        break;
    case 3: { // rating: a star
        QPainterPath star;
        for (int point = 0; point < 10; ++point) {
            // The ten vertices alternate between radius 6 and 2.6, starting straight up at π/2 and
            // stepping 36 degrees. y is subtracted because image y grows downward.
            const qreal radius = point % 2 ? 2.6 : 6;
            const qreal angle = M_PI / 2 + point * M_PI / 5;
            const QPointF at(8 + radius * std::cos(angle), 8.5 - radius * std::sin(angle));
            // The first vertex starts the path and each later one joins it.
            point ? star.lineTo(at) : star.moveTo(at);
        }
        star.closeSubpath();
        painter.drawPath(star);
        break;
    }
    case 4: // authors: a head and shoulders
        painter.drawEllipse(QRectF(5.5, 2.5, 5, 5));
        // Qt arc angles are in sixteenths of a degree, so 0 to 180 * 16 is the upper half of the
        // ellipse, which forms the shoulders.
        painter.drawArc(QRectF(3, 8.5, 10, 9), 0, 180 * 16);
        break;
    case 5: { // tags: a label with a hole
        QPainterPath tag;
        tag.moveTo(2.5, 2.5);
        tag.lineTo(8, 2.5);
        tag.lineTo(13.5, 8);
        tag.lineTo(8, 13.5);
        tag.lineTo(2.5, 8);
        tag.closeSubpath();
        painter.drawPath(tag);
        painter.drawEllipse(QRectF(4.5, 4.5, 2, 2));
        break;
    }
    default: // description: lines of text
        for (qreal y : {4.5, 7.5, 10.5})
            painter.drawLine(QPointF(3, y), QPointF(y > 10 ? 9 : 13, y));
        break;
    }
}

// The seven section icons, 16 points apart, in a grey that reads on both
// themes' sections.
QImage propertyViewButtons(qreal scale)
{
    // 112 points: seven 16-point cells stacked.
    QImage image = pointCanvas(QSize(16, 112), scale);
    QPainter painter(&image);
    inPoints(painter, scale);
    painter.setPen(QPen(QColor(0x7E, 0x86, 0x90), 1.2));
    painter.setBrush(Qt::NoBrush);
    for (int index = 0; index < 7; ++index) {
        // save and restore undo each translate, so every icon is offset from the top rather than
        // from the previous icon.
        painter.save();
        painter.translate(0, 16 * index);
        drawSectionIcon(painter, index);
        painter.restore();
    }
    return image;
}

// A rounded field: caps of `cap` points and a middle of 2.
QImage roundedField(qreal scale, QSize size, const QColor &fill, const QColor &edge)
{
    QImage image = pointCanvas(size, scale);
    QPainter painter(&image);
    inPoints(painter, scale);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    // Inset by half a point and made one point smaller, so the 1-point edge lies wholly inside the
    // canvas.
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 5, 5);
    return image;
}

// The "more" button, normal then highlighted: a disclosure chevron.
QImage moreButton(qreal scale)
{
    // Two 24-point cells side by side: normal at x 0, highlighted at x 24.
    QImage image = pointCanvas(QSize(48, 24), scale);
    QPainter painter(&image);
    inPoints(painter, scale);
    for (int state = 0; state < 2; ++state) {
        const qreal x = 24 * state;
        if (state == 1) {
            painter.setPen(Qt::NoPen);
            // The highlighted state gets a faint dark disc behind the chevron.
            painter.setBrush(QColor(0, 0, 0, 30));
            painter.drawEllipse(QRectF(x + 3, 3, 18, 18));
        }
        painter.setPen(QPen(state ? kSelectedGlyph : kGlyph, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        QPainterPath chevron;
        // The three points form a downward chevron 8 wide and 4 tall near the middle of the cell.
        chevron.moveTo(x + 8, 10);
        chevron.lineTo(x + 12, 14);
        chevron.lineTo(x + 16, 10);
        painter.drawPath(chevron);
    }
    return image;
}

} // namespace

bool writeInspectorImages(const QString &folder)
{
    // The lambdas bind the size and colours so that roundedField fits the draw(scale) shape
    // writeBothScales expects.
    const auto filenameField = [](qreal scale) {
        return roundedField(scale, QSize(22, 25), QColor(255, 255, 255, 200), QColor(0xB5, 0xBC, 0xC6));
    };
    const auto popupField = [](qreal scale) {
        return roundedField(scale, QSize(32, 23), QColor(255, 255, 255, 150), QColor(0xB5, 0xBC, 0xC6));
    };
    // && short-circuits, so after the first failed file none of the later images is written.
    return writeBothScales(propertyViewImages, folder + QStringLiteral("/property_view_images"))
        && writeBothScales(propertyViewButtons, folder + QStringLiteral("/property_view_buttons"))
        && writeBothScales(filenameField, folder + QStringLiteral("/property_view_filename_bg"))
        && writeBothScales(moreButton, folder + QStringLiteral("/property_view_button_more"))
        && writeBothScales(popupField, folder + QStringLiteral("/property_view_button_popup_bg"));
}

bool writePng(const QImage &image, const QString &path)
{
    // The format is given explicitly, so the PNG encoder is used whatever the path's suffix.
    QImageWriter writer(path, "png");
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "themegen: cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
}

bool writeBundleImages(const QString &folder, const QString &flagConfigPath)
{
    // Flag colours come from the light theme's palette, which is read with the flag configuration
    // at flagConfigPath.
    const Palette palette = paletteForTheme(QStringLiteral("light"), flagConfigPath);
    // These three images are written at one scale only, with no @2x twin.
    return writePng(viewModeButton(), folder + QStringLiteral("/QWViewModeButton.png"))
        && writePng(progressBar(), folder + QStringLiteral("/progressbar.png"))
        && writePng(flagImages(palette), folder + QStringLiteral("/flag_images.png"));
}
