/*
 * Draws the zoom slider's sprite, 64 by 29 points, and hands it to writeBothScales as "slider".
 * drawRow lays out one 14-point row from a RowColours set. From x 0 it holds the small picture
 * button (11 points), a track cap at 12, the fill at 14, a cap at 17, the large picture button at
 * 20, the knob at 32 and the pressed knob at 48. The two rows differ only in colours.
 */
#include "SliderImage.h"

#include "DocumentImages.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 29;
// The second row starts at 15, leaving a one-point gap; 15 + 14 gives kHeight.
constexpr int kRowHeight = 14;

// One set per row. glyph is used for both picture buttons, and pressed is the pressed knob's fill;
// both knobs share knobEdge.
struct RowColours {
    QColor glyph;
    QColor track;
    QColor trackEdge;
    QColor knob;
    QColor knobEdge;
    QColor pressed;
};

// The small and the large picture at the ends: the zoom's "less" and "more".
void drawPictureButton(QPainter &painter, qreal x, qreal top, qreal side, const QColor &colour)
{
    // Centres a square of `side` in an 11-point column and in the row. Side 7 at x 0 gives a frame
    // at (2, top + 3.5); side 11 at x 20 gives (20, top + 1.5).
    const QRectF frame(x + (11 - side) / 2, top + (kRowHeight - side) / 2, side, side);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    // Inset by half a point so the one-point pen lies inside the frame.
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 1, 1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    QPainterPath hill;
    hill.moveTo(frame.left() + 1, frame.bottom() - 1);
    hill.lineTo(frame.center().x() - 0.5, frame.center().y());
    hill.lineTo(frame.right() - 1, frame.bottom() - 1);
    painter.drawPath(hill);
}

void drawTrack(QPainter &painter, qreal x, qreal width, qreal top, const RowColours &colours)
{
    // The band is 4 points tall around the row's middle (top + 5 to top + 9). The inner 2 points
    // get the track colour, leaving one-point edges above and below.
    const QRectF band(x, top + kRowHeight / 2.0 - 2, width, 4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colours.trackEdge);
    painter.drawRect(band);
    painter.setBrush(colours.track);
    painter.drawRect(band.adjusted(0, 1, 0, -1));
}

void drawKnob(QPainter &painter, qreal x, qreal top, const QColor &fill, const QColor &edge)
{
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    // A 13-point circle offset to sit inside the 16-point column and the 14-point row (y 0.5 to
    // 13.5).
    painter.drawEllipse(QRectF(x + 1.5, top + 0.5, 13, 13));
}

void drawRow(QPainter &painter, qreal top, const RowColours &colours)
{
    drawPictureButton(painter, 0, top, 7, colours.glyph);
    // The caps round the band's ends; the fill between them is tiled.
    drawTrack(painter, 12, 2, top, colours);
    // Widths 2, 3 and 2 put the caps at 12–14 and 17–19 and the tileable fill at 14–17.
    drawTrack(painter, 14, 3, top, colours);
    drawTrack(painter, 17, 2, top, colours);
    drawPictureButton(painter, 20, top, 11, colours.glyph);
    drawKnob(painter, 32, top, colours.knob, colours.knobEdge);
    drawKnob(painter, 48, top, colours.pressed, colours.knobEdge);
}

QImage sliderSprite(qreal scale)
{
    QImage image(QSize(kWidth, kHeight) * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    drawRow(painter, 0,
        {QColor(0x6B, 0x70, 0x78), QColor(0xB4, 0xB9, 0xC1), QColor(0x8E, 0x94, 0x9D), QColor(0xFA, 0xFA, 0xFB),
            QColor(0x7D, 0x83, 0x8C), QColor(0xD6, 0xD9, 0xDE)});
    // This row's top at 15 matches the layout in kHeight.
    drawRow(painter, 15,
        {QColor(0x9C, 0xA0, 0xA8), QColor(0x5F, 0x64, 0x6C), QColor(0x44, 0x48, 0x4F), QColor(0xE9, 0xEB, 0xEE),
            QColor(0x3A, 0x3D, 0x43), QColor(0xB9, 0xBD, 0xC4)});
    return image;
}

} // namespace

bool writeSliderImage(const QString &folder)
{
    // The sprite is one image, so a single write decides the result.
    return writeBothScales(sliderSprite, folder + QStringLiteral("/slider"));
}
