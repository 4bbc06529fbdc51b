/*
 * Tests the zoom slider's mapping between values and knob positions, and how it answers outside
 * setters, mouse presses, drags and arrow keys. A fixture builds a 170-point slider ranged 25 to
 * 100 and set to 40. Its helpers turn a value into the expected knob x, and an x into a press
 * point at mid-height. The setter tests check that held values are never reported through
 * sliderChange, while the input tests count those reports with a spy. A second suite builds its
 * own slider per row, for frames and ranges that leave no track to divide.
 */
#include "dialogs/QWSlider.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The main window's zoom slider: 170 points wide, 25 to 100.
class QWSliderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        slider.setMinValue(25);
        slider.setMaxValue(100);
        slider.setCurrentValue(40);
    }

    // The x is rounded to the nearest whole point, so the knob for 40, at 45.4, is pressed at 45.
    QPoint at(double x) const { return QPoint(int(std::lround(x)), slider.height() / 2); }
    // The knob runs from 19 to 151, which is 19 in from each side of the 170-point frame; 40 gives
    // 19 + 15 / 75 × 132 = 45.4.
    double knobFor(double value) const { return 19 + (value - 25) / 75 * 132; }

    QWSlider slider {QRect(0, 0, 170, 20), 1};
};

TEST_F(QWSliderTest, A170PointSliderHasA132PointTrack)
{
    EXPECT_EQ(slider.countPixel(), 132);
    // Each track point is worth 75 / 132 of a value, about 0.57.
    EXPECT_DOUBLE_EQ(slider.pixelValue(), 75.0 / 132);
    slider.setCurrentValue(25);
    EXPECT_DOUBLE_EQ(slider.sliderButtonX(), 19);
    slider.setCurrentValue(100);
    EXPECT_DOUBLE_EQ(slider.sliderButtonX(), 151);
}

struct SetCase {
    const char *name;
    double value;
    double expected;
};

// gtest prints a row by its name alone when it reports a failing parameter.
void PrintTo(const SetCase &row, std::ostream *out)
{
    *out << row.name;
}

class QWSliderSetTest : public QWSliderTest, public ::testing::WithParamInterface<SetCase> { };

// Values set from outside are held to the range and never reported.
TEST_P(QWSliderSetTest, SettingHoldsTheValueWithoutAReport)
{
    QSignalSpy reports(&slider, &QWSlider::sliderChange);
    slider.setCurrentValue(GetParam().value);
    EXPECT_DOUBLE_EQ(slider.currentValue(), GetParam().expected);
    // The knob must move with the held value, so 150, held at 100, puts it at 151, the track's
    // right end.
    EXPECT_DOUBLE_EQ(slider.sliderButtonX(), knobFor(GetParam().expected));
    EXPECT_EQ(reports.count(), 0);
}

// The NaN row expects the fixture's 40 to stay in place; the lambda names each instance after its
// row.
INSTANTIATE_TEST_SUITE_P(Values, QWSliderSetTest,
    ::testing::Values(SetCase {"InRange", 70, 70}, SetCase {"AboveTheMaximum", 150, 100},
        SetCase {"BelowTheMinimum", -3, 25}, SetCase {"Infinite", std::numeric_limits<double>::infinity(), 100},
        SetCase {"MinusInfinite", -std::numeric_limits<double>::infinity(), 25},
        SetCase {"NotANumberIsIgnored", std::numeric_limits<double>::quiet_NaN(), 40}),
    [](const ::testing::TestParamInfo<SetCase> &info) { return std::string(info.param.name); });

TEST_F(QWSliderTest, NarrowingTheRangeHoldsTheValue)
{
    // Lowering the maximum to 30 pulls 40 down to 30; raising the minimum to 35 then pulls the
    // value up to 35.
    slider.setMaxValue(30);
    EXPECT_DOUBLE_EQ(slider.currentValue(), 30);
    slider.setMinValue(35);
    EXPECT_DOUBLE_EQ(slider.currentValue(), 35);
}

TEST_F(QWSliderTest, PressesAtTheTracksEndsGiveItsEnds)
{
    QSignalSpy reports(&slider, &QWSlider::sliderChange);
    // x = 151 is the track's right end and gives 100; x = 2 lies left of the track's start at 19
    // and still gives 25, so presses outside the track are pinned to its ends.
    QTest::mousePress(&slider, Qt::LeftButton, {}, at(151));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at(151));
    QTest::mousePress(&slider, Qt::LeftButton, {}, at(2));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at(2));
    ASSERT_EQ(reports.count(), 2);
    EXPECT_DOUBLE_EQ(reports.at(0).at(0).toDouble(), 100);
    EXPECT_DOUBLE_EQ(reports.at(1).at(0).toDouble(), 25);
}

TEST_F(QWSliderTest, APressOnTheKnobChangesNothingUntilItMoves)
{
    QSignalSpy reports(&slider, &QWSlider::sliderChange);
    const double knob = slider.sliderButtonX();
    // One point right of the knob's rounded start still hits the knob, so the press only starts a
    // drag and leaves 40 unchanged.
    QTest::mousePress(&slider, Qt::LeftButton, {}, at(knob + 1));
    EXPECT_TRUE(slider.isMouseDown());
    EXPECT_DOUBLE_EQ(slider.currentValue(), 40);
    EXPECT_EQ(reports.count(), 0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at(knob + 1));
    EXPECT_FALSE(slider.isMouseDown());
}

TEST_F(QWSliderTest, DraggingPastAnEndReportsTheEndOnce)
{
    QSignalSpy reports(&slider, &QWSlider::sliderChange);
    const double knob = slider.sliderButtonX();
    QTest::mousePress(&slider, Qt::LeftButton, {}, at(knob));
    // Every move lies far right of the frame and pins the value at 100, so only the first changes
    // it and a single report follows.
    for (const int x : {300, 400, 500}) {
        // The move is sent directly with the left button marked as held, so the slider takes it as
        // part of the drag the press began.
        QMouseEvent move(QEvent::MouseMove, at(x), slider.mapToGlobal(at(x)), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(&slider, &move);
    }
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, at(500));
    ASSERT_EQ(reports.count(), 1);
    EXPECT_DOUBLE_EQ(reports.at(0).at(0).toDouble(), 100);
    EXPECT_DOUBLE_EQ(slider.sliderButtonX(), 151);
}

TEST_F(QWSliderTest, ArrowKeysStepByOne)
{
    QSignalSpy reports(&slider, &QWSlider::sliderChange);
    // From 40, Right, Right and Left pass through 41, 42 and 41, with one report per key.
    QTest::keyClick(&slider, Qt::Key_Right);
    QTest::keyClick(&slider, Qt::Key_Right);
    QTest::keyClick(&slider, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(slider.currentValue(), 41);
    ASSERT_EQ(reports.count(), 3);
    EXPECT_DOUBLE_EQ(reports.at(2).at(0).toDouble(), 41);
    // Keys reach the slider only if it can take focus, which StrongFocus allows by tab or by
    // click.
    EXPECT_EQ(slider.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(slider.accessibleRole(), QAccessible::Slider);
}

} // namespace

namespace {

struct DegenerateCase {
    const char *name;
    int width;
    double minimum;
    double maximum;
};

void PrintTo(const DegenerateCase &row, std::ostream *out)
{
    *out << row.name;
}

class QWSliderDegenerateTest : public ::testing::TestWithParam<DegenerateCase> { };

// A range of one value or a frame too narrow for a track leaves nothing to
// divide by: the knob stays at the left end and presses give the minimum.
TEST_P(QWSliderDegenerateTest, TheKnobStaysAtTheLeftEnd)
{
    const DegenerateCase &row = GetParam();
    QWSlider slider(QRect(0, 0, row.width, 20), 1);
    slider.setMinValue(row.minimum);
    slider.setMaxValue(row.maximum);
    slider.setCurrentValue(row.maximum);
    // A frame of 38, 20 or 0 points leaves a track of zero points or less, and a range with equal
    // ends has zero width; either way the knob stays at the inset, even though the value set is
    // the maximum.
    EXPECT_DOUBLE_EQ(slider.sliderButtonX(), QWSlider::kTrackInset);
    EXPECT_TRUE(std::isfinite(slider.pixelValue()));
    QSignalSpy reports(&slider, &QWSlider::sliderChange);
    // The press lands 10 points past the frame or past 30, whichever is wider, well right of any
    // track, yet it must give the minimum.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(std::max(row.width, 30) + 10, 10));
    EXPECT_TRUE(std::isfinite(slider.currentValue()));
    EXPECT_DOUBLE_EQ(slider.currentValue(), row.minimum);
}

INSTANTIATE_TEST_SUITE_P(Frames, QWSliderDegenerateTest,
    ::testing::Values(DegenerateCase {"MinimumEqualsMaximum", 170, 50, 50},
        DegenerateCase {"FrameOf38Points", 38, 25, 100}, DegenerateCase {"FrameOf20Points", 20, 25, 100},
        DegenerateCase {"NoWidth", 0, 25, 100}),
    [](const ::testing::TestParamInfo<DegenerateCase> &info) { return std::string(info.param.name); });

} // namespace
