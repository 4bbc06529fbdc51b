/*
 * Tests a pool that copies each picture it is handed into pages of its own and takes back the
 * pages of a copy once that copy is dropped. The pages it takes back wait as spares, and the next
 * picture needing the same number of pages reuses them. Spares are kept only up to a byte bound
 * given when the pool is made. A copy may also outlive the pool that made it.
 */
#include "browser/ThumbnailPages.h"

#include <QColorSpace>

#include <gtest/gtest.h>

namespace {

// One corner pixel differs from the fill and the colour space is set, so an equality check
// compares more than a flat colour and the held copy must carry the colour space too.
QImage picture(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    image.setPixel(0, 0, qRgb(1, 2, 3));
    image.setColorSpace(QColorSpace::SRgb);
    return image;
}

TEST(ThumbnailPages, HeldCopyShowsTheSamePicture)
{
    const auto pages = std::make_shared<ThumbnailPages>(1 << 20);
    const QImage original = picture({130, 65}, qRgb(40, 90, 200));
    const QImage held = pages->hold(original);
    EXPECT_EQ(held, original);
    // Different pixel addresses show that the held image is a copy in the pool's pages, not shared
    // data.
    EXPECT_NE(held.constBits(), original.constBits());
    EXPECT_EQ(held.colorSpace(), original.colorSpace());
}

TEST(ThumbnailPages, DroppedPagesServeTheNextPictureOfTheirSize)
{
    const auto pages = std::make_shared<ThumbnailPages>(1 << 20);
    QImage first = pages->hold(picture({130, 65}, qRgb(255, 0, 0)));
    const uchar *firstPixels = first.constBits();
    // Dropping the only copy hands its pages back, so the spares equal the page count of any
    // picture of that size; the colour is irrelevant here.
    first = QImage();
    EXPECT_EQ(pages->spareBytes(), ThumbnailPages::pagesFor(picture({130, 65}, 0)));

    // 65x130 needs the same pixel bytes as 130x65: 4 bytes a pixel in RGB32, so 65*520 = 130*260 =
    // 33800.
    const QImage other = picture({65, 130}, qRgb(0, 255, 0));
    const QImage second = pages->hold(other);
    EXPECT_EQ(second.constBits(), firstPixels) << "same page count, so the spare is reused";
    EXPECT_EQ(second, other) << "nothing of the earlier picture shows";
    EXPECT_EQ(pages->spareBytes(), 0u);
}

TEST(ThumbnailPages, SparesOfAnotherSizeAreNotTaken)
{
    const auto pages = std::make_shared<ThumbnailPages>(1 << 20);
    // The returned copy is a temporary and drops at once, leaving its pages spare.
    pages->hold(picture({300, 300}, qRgb(255, 0, 0)));
    const std::size_t spare = pages->spareBytes();
    ASSERT_GT(spare, 0u);
    // A 20x20 picture needs fewer pages, so it takes fresh ones and the spare stays.
    const QImage small = pages->hold(picture({20, 20}, qRgb(0, 0, 255)));
    EXPECT_EQ(pages->spareBytes(), spare);
}

TEST(ThumbnailPages, SparesStayWithinTheirBound)
{
    const QImage one = picture({130, 65}, qRgb(9, 9, 9));
    const std::size_t block = ThumbnailPages::pagesFor(one);
    // The bound is two blocks. Five copies are dropped, but only two blocks' worth is kept as
    // spare.
    const auto pages = std::make_shared<ThumbnailPages>(2 * block);
    std::vector<QImage> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(pages->hold(one));
    held.clear();
    EXPECT_EQ(pages->spareBytes(), 2 * block);
}

TEST(ThumbnailPages, PicturesMayOutliveTheirPool)
{
    auto pages = std::make_shared<ThumbnailPages>(1 << 20);
    const QImage original = picture({64, 64}, qRgb(7, 8, 9));
    QImage held = pages->hold(original);
    // The pool goes while the copy lives. The copy must still read the same and be droppable
    // afterwards.
    pages.reset();
    EXPECT_EQ(held, original);
    held = QImage();
}

} // namespace
