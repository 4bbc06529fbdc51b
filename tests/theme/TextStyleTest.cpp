/*
 * Checks drawStyledText by painting onto a white 200 x 24 image and counting exact pixel colours.
 * Black text appears, and red appears only once shadowColor is set. With each elide mode, a long
 * text in a 60-wide rectangle leaves no black from column 62 on.
 */
#include "theme/TextStyle.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Counts the pixels of `colour` in the columns from `fromX` on.
int pixelsOf(const QImage &image, QRgb colour, int fromX = 0)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < image.width(); ++x)
            count += image.pixel(x, y) == colour;
    return count;
}

QImage drawn(const TextStyle &style, const QString &text, const QRectF &rect)
{
    // RGB32 has no alpha channel, so pixel() matches the opaque values that qRgb gives.
    QImage image(200, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    drawStyledText(painter, rect, text, style);
    return image;
}

TEST(TextStyle, ShadowIsDrawnOnlyWhenGivenAndLongTextStaysInItsRectangle)
{
    TextStyle style;
    style.font = FontRegistry::font(QStringLiteral("OpenSans-Bold"), 14, 12);
    style.color = Qt::black;
    const QString longText = QStringLiteral("A title far too long for the sixty points it is given here");

    const QImage plain = drawn(style, QStringLiteral("Shadow"), QRectF(0, 0, 200, 24));
    EXPECT_GT(pixelsOf(plain, qRgb(0, 0, 0)), 0);
    EXPECT_EQ(pixelsOf(plain, qRgb(255, 0, 0)), 0);

    style.shadowColor = QColor(Qt::red);
    const QImage shadowed = drawn(style, QStringLiteral("Shadow"), QRectF(0, 0, 200, 24));
    EXPECT_GT(pixelsOf(shadowed, qRgb(255, 0, 0)), 0);

    for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideMiddle}) {
        style.elideMode = mode;
        const QImage elided = drawn(style, longText, QRectF(0, 0, 60, 24));
        // Counting from column 62 rather than 60 leaves two columns of slack past the rectangle's
        // right edge.
        EXPECT_EQ(pixelsOf(elided, qRgb(0, 0, 0), 62), 0) << int(mode);
    }
}

} // namespace
