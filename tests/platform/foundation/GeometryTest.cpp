/*
 * Checks that rectangle and size texts in brace form parse leniently, and that written texts parse
 * back to the same value. The cases pin the lenient rules: leading blanks and trailing text are
 * ignored, and missing numbers count as 0. A non-finite or overly large number yields an empty
 * result.
 */
#include "platform/foundation/Geometry.h"

#include <gtest/gtest.h>

using platform::NSRectFromString;
using platform::NSSizeFromString;

namespace {

struct RectCase {
    const char *text;
    QRectF expected;
};

TEST(Geometry, RectTextsReadLeniently)
{
    // A width of 100000000 is finite yet gives an empty rectangle, so the size limit lies below
    // it. A nan after the closing braces is ignored because reading stops at them.
    const RectCase cases[] = {
        {"{{0, 0}, {20, 20}}", QRectF(0, 0, 20, 20)},
        {"{{1.5,-2},{3e1, 4}}", QRectF(1.5, -2, 30, 4)},
        {"  {{7, 8}, {9, 10}} trailing {11}", QRectF(7, 8, 9, 10)},
        {"{{7, 8}}", QRectF(7, 8, 0, 0)},
        {"5", QRectF(5, 0, 0, 0)},
        {"", QRectF()},
        {"not a rectangle", QRectF()},
        {"{{nan, 0}, {1, 1}}", QRectF()},
        {"{{0, 0}, {inf, 1}}", QRectF()},
        {"{{0, 0}, {1e999, 1}}", QRectF()},
        {"{{0, 0}, {100000000, 1}}", QRectF()},
        {"{{0, 0}, {1, 1}} nan", QRectF(0, 0, 1, 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NSRectFromString(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(Geometry, SizeTextsReadLeniently)
{
    // A size needs only its first number; {6} reads as a height of 0, and {} reads as empty.
    EXPECT_EQ(NSSizeFromString(QStringLiteral("{6, 0}")), QSizeF(6, 0));
    EXPECT_EQ(NSSizeFromString(QStringLiteral("{6}")), QSizeF(6, 0));
    EXPECT_EQ(NSSizeFromString(QStringLiteral("{}")), QSizeF());
    EXPECT_EQ(NSSizeFromString(QStringLiteral("{NaN, 2}")), QSizeF());
}

// Writing puts no decimals on whole numbers, and 4.25 and 0.5 must read back exactly.
TEST(Geometry, WrittenTextsReadBack)
{
    const QRectF rect(3, 4.25, 18, 0.5);
    EXPECT_EQ(NSRectFromString(platform::NSStringFromRect(rect)), rect);
    EXPECT_EQ(platform::NSStringFromRect(QRectF(0, 0, 20, 20)), QStringLiteral("{{0, 0}, {20, 20}}"));
    EXPECT_EQ(NSSizeFromString(platform::NSStringFromSize(QSizeF(6, 2))), QSizeF(6, 2));
}

} // namespace
