#include "ScannerFixture.h"

#include "scanner/EditorGeometry.h"
#include "scanner/QWEditorImageView.h"

namespace {

struct ClampCase {
    const char *name;
    QRectF crop; // in the view, y up
    QRect expected; // in the page's pixels; null: no image at all
};

class CropClamp : public ScannerTest, public testing::WithParamInterface<ClampCase> { };

// A 400 x 300 page shown at its own size in a view of 1000 x 1000: its lower
// left corner is at (300, 350).
TEST_P(CropClamp, NormalisesClampsAndNeverGivesAnEmptyOrHugeImage)
{
    const ClampCase &c = GetParam();
    const QImage page = fourColours(QSize(400, 300));
    QWEditorImageView view;
    view.resize(1000, 1000);
    view.setSourceImage(page);
    view.beginCrop();
    view.cropObj()->setCropRect(c.crop);
    const QImage cropped = view.crop();
    if (c.expected.isNull()) {
        EXPECT_TRUE(cropped.isNull()) << cropped.width() << "x" << cropped.height();
        return;
    }
    ASSERT_FALSE(cropped.isNull());
    EXPECT_EQ(cropped.convertToFormat(QImage::Format_RGB32), page.copy(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Rectangles, CropClamp,
    testing::Values(ClampCase {"NoWidth", {400, 400, 0, 50}, {}}, ClampCase {"NoSizeAtAll", {400, 400, 0, 0}, {}},
        ClampCase {"NegativeSize", {500, 450, -100, -50}, {100, 200, 100, 50}},
        ClampCase {"PastThePage", {200, 300, 400, 200}, {0, 150, 300, 150}},
        ClampCase {"OffThePage", {0, 0, 100, 100}, {}},
        ClampCase {"UnderAPixel", {400.2, 400.2, 0.3, 0.3}, {100, 249, 1, 1}}),
    [](const testing::TestParamInfo<ClampCase> &info) { return info.param.name; });

TEST_F(ScannerTest, AViewNarrowerThanItsMarginStillShowsAndCropsSafely)
{
    QWEditorImageView view;
    view.resize(10, 300);
    view.setSourceImage(fourColours(QSize(400, 300)));
    EXPECT_GT(view.scale(), 0.f);
    view.beginCrop();
    view.cropObj()->setCropRect(QRectF(0, 0, 10, 300));
    const QImage cropped = view.crop();
    EXPECT_LE(cropped.width(), 400);
    EXPECT_LE(cropped.height(), 300);
    view.grab(); // draws without dividing by nothing
}

} // namespace
