#include "BundleImages.h"

#include "Palette.h"

#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

const QColor kFrame(0x8A, 0x90, 0x99);
const QColor kFace(0xF4, 0xF5, 0xF7);
const QColor kPressed(0xD5, 0xD9, 0xDF);
const QColor kGlyph(0x4A, 0x52, 0x5E);
const QColor kSelectedGlyph(0x2F, 0x7B, 0xE0);

QImage blank(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// One 56 x 23 strip: a two-segment control, grid icon left, list icon right;
// `selected` is 0 or 1, `pressed` darkens the selected segment.
void drawViewModeStrip(QPainter &painter, int top, int selected, bool pressed)
{
    const QRectF frame(0.5, top + 0.5, 55, 22);
    QPainterPath outline;
    outline.addRoundedRect(frame, 4, 4);
    painter.fillPath(outline, kFace);
    painter.save();
    painter.setClipPath(outline);
    painter.fillRect(QRectF(selected * 28, top, 28, 23), pressed ? kPressed.darker(110) : kPressed);
    painter.restore();
    painter.setPen(QPen(kFrame, 1));
    painter.drawPath(outline);
    painter.drawLine(QPointF(28, top + 1), QPointF(28, top + 22));
    painter.setPen(Qt::NoPen);
    for (int segment = 0; segment < 2; ++segment) {
        painter.setBrush(segment == selected ? kSelectedGlyph : kGlyph);
        const qreal x = segment * 28 + 8, y = top + 5.5;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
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
    const int tops[] = {0, 25, 50, 75};
    for (int strip = 0; strip < 4; ++strip)
        drawViewModeStrip(painter, tops[strip], strip % 2, strip >= 2);
    return image;
}

// A 16-pixel rounded bar cut later into two 7-pixel caps and a 2-pixel tile.
void drawBar(QPainter &painter, qreal x, const QColor &top, const QColor &bottom, const QColor &edge)
{
    QLinearGradient gradient(0, 0, 0, 15);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(x + 0.5, 1.5, 15, 12), 6, 6);
    painter.fillPath(bar, gradient);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(bar);
}

QImage progressBar()
{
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
    for (int shift : {-13, 0, 13})
        painter.drawPolygon(QPolygonF {
            QPointF(32 + shift, 15), QPointF(38.5 + shift, 15), QPointF(45 + shift, 0), QPointF(38.5 + shift, 0)});
    return image;
}

QImage flagImages(const Palette &palette)
{
    QImage image = blank(126, 18);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int flag = 1; flag <= 7; ++flag) {
        const QRectF square((flag - 1) * 18 + 2.5, 2.5, 13, 13);
        painter.setPen(QPen(palette.labels[size_t(flag)].darker(125), 1));
        painter.setBrush(palette.labels[size_t(flag)]);
        painter.drawRoundedRect(square, 3, 3);
    }
    return image;
}

} // namespace

bool writePng(const QImage &image, const QString &path)
{
    QImageWriter writer(path, "png");
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "themegen: cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
}

bool writeBundleImages(const QString &folder, const QString &flagConfigPath)
{
    const Palette palette = paletteForTheme(QStringLiteral("light"), flagConfigPath);
    return writePng(viewModeButton(), folder + QStringLiteral("/QWViewModeButton.png"))
        && writePng(progressBar(), folder + QStringLiteral("/progressbar.png"))
        && writePng(flagImages(palette), folder + QStringLiteral("/flag_images.png"));
}
