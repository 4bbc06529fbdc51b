/*
 * Checks the drawing helpers: bitmap contexts whose rows are padded to a multiple of 16 bytes,
 * rounded-rectangle paths whose radius is capped by the rectangle, and images loaded from files or
 * the bundle or given reduced alpha. Missing files and unknown names give null images rather than
 * errors.
 */
#include "support/ImageUtilities.h"

#include "BundleFolder.h"
#include "testsupport/TempHome.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageUtilities, bitmapContextRowsArePaddedTo16Bytes)
{
    const auto context = CreateBitmapContext(10, 5);
    ASSERT_TRUE(context);
    // 10 pixels at 4 bytes are 40 bytes, rounded up to 48; a width of 16.7 gives 64, so the
    // fraction is dropped to 16 pixels rather than rounded up.
    EXPECT_EQ(context->bytesPerRow(), 48);
    EXPECT_EQ(context->image().size(), QSize(10, 5));
    // New pixels start as 0, fully transparent.
    EXPECT_EQ(context->image().pixel(9, 4), 0u);
    EXPECT_EQ(CreateBitmapContext(16.7, 1)->bytesPerRow(), 64);
    EXPECT_FALSE(CreateBitmapContext(0, 5));
}

TEST(ImageUtilities, roundRectRadiusIsLimitedToHalfTheSmallerSide)
{
    // Radius 40 is more than half of the 30-wide side, so it is limited to 15.
    const QPainterPath path = CreateRoundRectPath(QRectF(0, 0, 30, 60), 40);
    EXPECT_EQ(path.boundingRect(), QRectF(0, 0, 30, 60));
    // With radius 15 the short sides are whole half circles: the path
    // starts at (0, 15) and reaches (15, 0) and (15, 60).
    EXPECT_EQ(path.elementAt(0).x, 0);
    EXPECT_EQ(path.elementAt(0).y, 15);
    EXPECT_TRUE(path.contains(QPointF(15, 1)));
    EXPECT_FALSE(path.contains(QPointF(1, 1)));
    // RoundRectBezierPath builds the same path.
    EXPECT_EQ(RoundRectBezierPath(QRectF(0, 0, 30, 60), 40), path);
}

TEST(ImageUtilities, imagesFromFilesAndAlpha)
{
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString path = testsupport::homePath() + QStringLiteral("/red.png");
    ASSERT_TRUE(red.save(path));
    const QImage loaded = CGImageFromFile(path);
    // Loaded images come back premultiplied, whatever format was saved.
    EXPECT_EQ(loaded.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(QColor(loaded.pixel(1, 1)), QColor(Qt::red));
    // Alpha factor 0.5 on an opaque 255 gives 127.5, stored as 128.
    EXPECT_EQ(qAlpha(ImageWithAlpha(loaded, 0.5).pixel(1, 1)), 128);
    EXPECT_TRUE(CGImageFromFile(path + QStringLiteral(".missing")).isNull());
    EXPECT_TRUE(CGImageFromBundle(QStringLiteral("no-such-image")).isNull());
    EXPECT_EQ(CGImageToNSImage(loaded).size(), QSize(4, 4));
}

TEST(ImageUtilities, imagesFromTheBundleByNameWithOrWithoutExtension)
{
    const BundleFolder bundle;
    QImage blue(3, 2, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(bundle.path() + QStringLiteral("/badge.png")));
    // The bundle image is found by its name with or without the .png extension.
    for (const QString &name : {QStringLiteral("badge"), QStringLiteral("badge.png")}) {
        const QImage image = NSImageFromBundle(name);
        EXPECT_EQ(image.size(), QSize(3, 2)) << name.toStdString();
        EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::blue));
    }
    EXPECT_TRUE(NSImageFromBundle(QStringLiteral("no-such-image")).isNull());
}

} // namespace
