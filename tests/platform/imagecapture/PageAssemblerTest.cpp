/*
 * Tests PageAssembler: beginFrame takes a frame's parameters, append its bytes and endFrame its
 * end, and image or takeImage then yields the page. As the cases bear out, the parameters run
 * format, a flag true on the last frame, bytes per line, pixels per line, lines and bits per
 * sample. A line count of -1 leaves the height to the data. Further cases cover three
 * single-colour passes, parameters beginFrame refuses, and the byte cap given to the constructor.
 */
#include "platform/imagecapture/PageAssembler.h"

#include <gtest/gtest.h>

#include <memory>

using platform::imagecapture::FrameParameters;
using platform::imagecapture::PageAssembler;

namespace {

// One frame to build, and what the image must be: its format, its size and the colours at its two
// corners.
struct FrameCase {
    const char *name;
    FrameParameters parameters;
    QByteArray data;
    QImage::Format format;
    QSize size;
    // The colours of the first and last pixel.
    QRgb first;
    QRgb last;
};

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray data;
    for (int value : values)
        data.append(char(value));
    return data;
}

// Appends each 16-bit value in the machine's own byte order, as the 16-bit cases need.
QByteArray words(std::initializer_list<quint16> values)
{
    QByteArray data;
    for (quint16 value : values)
        data.append(reinterpret_cast<const char *>(&value), 2);
    return data;
}

class PageAssemblerFrames : public testing::TestWithParam<FrameCase> { };

// Gray8Padded declares 4 bytes per line for 3 pixels, so the 9 ending each line is padding and the
// last pixel reads 30. UnknownHeight's 7 bytes make three whole 2-byte lines, with the 7th byte
// dropped, for a 2 by 3 image. FewerLinesThanDeclared stops at the 2 lines its 4 bytes fill.
// MoreBytesThanDeclared keeps its single declared line, which ends at 2.
TEST_P(PageAssemblerFrames, BuildTheDeclaredImage)
{
    const FrameCase &c = GetParam();
    PageAssembler page;
    QString error;
    ASSERT_TRUE(page.beginFrame(c.parameters, &error)) << error.toStdString();
    ASSERT_TRUE(page.append(c.data.constData(), c.data.size(), &error));
    EXPECT_TRUE(page.endFrame());
    const QImage image = page.image(&error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    EXPECT_EQ(image.format(), c.format);
    EXPECT_EQ(image.size(), c.size);
    // In Gray1 the first line's 0x80 sets the first bit, giving a black pixel, and the second
    // line's 0xfe leaves the last bit clear, giving a white one. In Rgb1 the byte's bits from the
    // top are 100 then 001, one bit each for red, green and blue, giving red then blue with two
    // bits left over.
    EXPECT_EQ(image.pixel(0, 0), c.first);
    EXPECT_EQ(image.pixel(image.width() - 1, image.height() - 1), c.last);
}

// Taking the page gives the same pixels as building it, for every kind of
// frame; the taken image lives on, and can be changed, after its assembler
// is gone, which then holds no page.
TEST_P(PageAssemblerFrames, TakeTheSameImageThatOutlivesTheAssembler)
{
    const FrameCase &c = GetParam();
    // Builds a fresh assembler on each call, so the built and the taken image come from separate
    // assemblers fed the same frame.
    const auto filled = [&c] {
        auto page = std::make_unique<PageAssembler>();
        EXPECT_TRUE(page->beginFrame(c.parameters));
        EXPECT_TRUE(page->append(c.data.constData(), c.data.size()));
        page->endFrame();
        return page;
    };
    // This assembler is a temporary that is gone at the end of the statement; the image copied out
    // of it lives on.
    const QImage built = filled()->image();
    auto page = filled();
    QString error;
    QImage taken = page->takeImage(&error);
    ASSERT_FALSE(taken.isNull()) << error.toStdString();
    EXPECT_TRUE(page->isEmpty());
    page.reset();
    EXPECT_EQ(taken, built);
    // before shares taken's pixels only until taken changes. The resolution and pixel changes must
    // then leave before, and so its match with built, untouched. A mono image's setPixel takes a
    // colour index, hence 1 rather than an RGB value.
    const QImage before = taken;
    taken.setDotsPerMeterX(11811);
    taken.setPixel(0, 0, taken.format() == QImage::Format_Mono ? 1 : qRgb(7, 7, 7));
    EXPECT_EQ(before, built) << "a copy made before a change keeps the pixels taken";
}

// Gray lines padded to 4 bytes; 1-bit gray, where a set bit is black; 16-bit
// samples in the machine's order; a height learnt only from the data; fewer
// lines than declared; bytes past the declared height.
INSTANTIATE_TEST_SUITE_P(Frames, PageAssemblerFrames,
    testing::Values(
        FrameCase {"Gray8Padded", {FrameParameters::Gray, true, 4, 3, 2, 8}, bytes({0, 128, 255, 9, 10, 20, 30, 9}),
            QImage::Format_Grayscale8, {3, 2}, qRgb(0, 0, 0), qRgb(30, 30, 30)},
        FrameCase {"Gray1", {FrameParameters::Gray, true, 1, 8, 2, 1}, bytes({0x80, 0xfe}), QImage::Format_Mono, {8, 2},
            qRgb(0, 0, 0), qRgb(255, 255, 255)},
        FrameCase {"Gray16", {FrameParameters::Gray, true, 4, 2, 1, 16}, words({0, 0xffff}), QImage::Format_Grayscale16,
            {2, 1}, qRgb(0, 0, 0), qRgb(255, 255, 255)},
        FrameCase {"Rgb8", {FrameParameters::RGB, true, 6, 2, 1, 8}, bytes({255, 0, 0, 0, 0, 255}),
            QImage::Format_RGB888, {2, 1}, qRgb(255, 0, 0), qRgb(0, 0, 255)},
        FrameCase {"Rgb16", {FrameParameters::RGB, true, 12, 2, 1, 16}, words({0xffff, 0, 0, 0, 0xffff, 0}),
            QImage::Format_RGBX64, {2, 1}, qRgb(255, 0, 0), qRgb(0, 255, 0)},
        FrameCase {"Rgb1", {FrameParameters::RGB, true, 1, 2, 1, 1}, bytes({0b100'001'00}), QImage::Format_RGB888,
            {2, 1}, qRgb(255, 0, 0), qRgb(0, 0, 255)},
        FrameCase {"UnknownHeight", {FrameParameters::Gray, true, 2, 2, -1, 8}, bytes({1, 2, 3, 4, 5, 6, 7}),
            QImage::Format_Grayscale8, {2, 3}, qRgb(1, 1, 1), qRgb(6, 6, 6)},
        FrameCase {"FewerLinesThanDeclared", {FrameParameters::Gray, true, 2, 2, 10, 8}, bytes({1, 2, 3, 4}),
            QImage::Format_Grayscale8, {2, 2}, qRgb(1, 1, 1), qRgb(4, 4, 4)},
        FrameCase {"MoreBytesThanDeclared", {FrameParameters::Gray, true, 2, 2, 1, 8}, bytes({1, 2, 3, 4, 5}),
            QImage::Format_Grayscale8, {2, 1}, qRgb(1, 1, 1), qRgb(2, 2, 2)}),
    [](const testing::TestParamInfo<FrameCase> &info) { return info.param.name; });

// Red, green and blue arrive as separate frames of one sample per pixel. Only the blue frame is
// flagged last, and endFrame returns true only for it. Red 255,0 with blue 0,255 then merge into a
// red pixel and a blue one.
TEST(PageAssembler, ThreePassesMakeOneColourImage)
{
    PageAssembler page;
    const std::pair<FrameParameters::Format, QByteArray> passes[] = {{FrameParameters::Red, bytes({255, 0})},
        {FrameParameters::Green, bytes({0, 0})}, {FrameParameters::Blue, bytes({0, 255})}};
    for (const auto &[format, data] : passes) {
        ASSERT_TRUE(page.beginFrame({format, format == FrameParameters::Blue, 2, 2, 1, 8}));
        ASSERT_TRUE(page.append(data.constData(), data.size()));
        EXPECT_EQ(page.endFrame(), format == FrameParameters::Blue);
    }
    const QImage image = page.image();
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 255));
}

struct BadFrame {
    const char *name;
    FrameParameters parameters;
};

class PageAssemblerRefuses : public testing::TestWithParam<BadFrame> { };

TEST_P(PageAssemblerRefuses, AbsurdParametersWithAReason)
{
    // A cap of 1024*1024 makes PastTheCap's 30000 bytes per line by 100 lines, 3,000,000 bytes,
    // too large. Every refusal must give a reason and leave no image.
    PageAssembler page(1024 * 1024);
    QString error;
    // LineShorterThanItsPixels: 10 RGB pixels at 8 bits need 30 bytes, but only 10 are declared
    // per line.
    EXPECT_FALSE(page.beginFrame(GetParam().parameters, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(page.image().isNull());
}

INSTANTIATE_TEST_SUITE_P(Frames, PageAssemblerRefuses,
    testing::Values(BadFrame {"DepthSeven", {FrameParameters::Gray, true, 10, 10, 10, 7}},
        BadFrame {"NoPixels", {FrameParameters::Gray, true, 10, 0, 10, 8}},
        BadFrame {"NoLines", {FrameParameters::Gray, true, 10, 10, 0, 8}},
        BadFrame {"NegativeLines", {FrameParameters::Gray, true, 10, 10, -7, 8}},
        BadFrame {"LineShorterThanItsPixels", {FrameParameters::RGB, true, 10, 10, 10, 8}},
        BadFrame {"PastTheCap", {FrameParameters::RGB, true, 30000, 10000, 100, 8}},
        BadFrame {"UnknownFormat", {FrameParameters::Other, true, 10, 10, 10, 8}}),
    [](const testing::TestParamInfo<BadFrame> &info) { return info.param.name; });

TEST(PageAssembler, AnEndlessHandScanStopsAtTheCapKeepingNothingHuge)
{
    // A cap of 4096 with 64-byte lines and no declared height: 64 lines fill it, and the 65th
    // append fails with a reason.
    PageAssembler page(4096);
    ASSERT_TRUE(page.beginFrame({FrameParameters::Gray, true, 64, 64, -1, 8}));
    const QByteArray line(64, 'x');
    QString error;
    int accepted = 0;
    // The accepted < 1000 check ends the loop should the cap never bite.
    while (page.append(line.constData(), line.size(), &error) && accepted < 1000)
        ++accepted;
    EXPECT_EQ(accepted, 64);
    EXPECT_FALSE(error.isEmpty());
}

TEST(PageAssembler, NoLinesAtAllIsAnError)
{
    PageAssembler page;
    // Only 3 of the 100 bytes a line needs arrive, so there is no whole line and image fails with
    // a reason.
    ASSERT_TRUE(page.beginFrame({FrameParameters::Gray, true, 100, 100, 10, 8}));
    page.append("abc", 3);
    page.endFrame();
    QString error;
    EXPECT_TRUE(page.image(&error).isNull());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
