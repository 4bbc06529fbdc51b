/*
 * Checks the progress controls at two levels. First, the pure geometry in progress is checked
 * against tables of values: the fill width of a bar's track, and the line, width and opacity of
 * each spinner spoke. Then the widgets that draw with that geometry are rendered through the
 * fixture's render and probe helpers, and their colours are compared with sprite slices or with a
 * white background. The bar fixture builds its indicator in a window it never shows. The spinner
 * fixture shows a white window first, so that anything a spinner leaves undrawn reads as white.
 * The last test covers a background view that hands its painting and mouse events to closures its
 * owner sets.
 */
#include "ControlsFixture.h"

#include "controls/ProgressGeometry.h"
#include "controls/QWCoustomDrawBGView.h"
#include "controls/QWProgressIndicator.h"
#include "controls/SpriteCache.h"

#include <QMouseEvent>
#include <QTest>

#include <cmath>

using namespace progress;

// Each row gives the bar width, the range and the value. The track is the width less 14 for the
// two caps, so 200 gives 186, and the fill is the value's share of the track, truncated: 50 of
// 0..100 gives 93.
TEST(ProgressGeometry, FillWidthIsTheValuesShareOfTheTrack)
{
    struct Case {
        qreal width;
        int min, max, current, expected;
    };
    // In the last row max − min does not fit in an int. The expected 499999993 is 999999986 ×
    // 2147483648 / 4294967295 ≈ 499999993.1, truncated.
    const Case cases[] = {
        {200, 0, 100, 50, 93}, // track 186
        {200, 0, 100, 100, 186},
        {200, 0, 100, 0, 0},
        {200.9, 0, 3, 1, 62}, // track truncated to 186
        {200, 10, 10, 10, 0}, // an empty range: no fill, no division
        {200, 50, 10, 10, 0}, // a reversed range: no fill
        {200, 0, 100, 500, 186}, // out of range: held to the track
        {200, 0, 100, -5, 0},
        {10, 0, 100, 50, 0}, // narrower than the two caps
        {-20, 0, 100, 50, 0},
        {1e9, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 0, 499999993},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " " << c.min << ".." << c.max << " at " << c.current);
        EXPECT_EQ(fillWidth(c.width, c.min, c.max, c.current), c.expected);
    }
}

// Builds twelve spokes for a still spinner shown when stopped, in a 16 and in a 40 point square.
// The two sides give different ratios (4.32/16 against 9.2/40), so the radii are not one fixed
// share of the side.
TEST(ProgressGeometry, SpokesRunFromTheInnerToTheOuterRadiusHeadFirst)
{
    struct Case {
        qreal side, inner, outer, width;
    };
    const Case cases[] = {{16, 4.32, 7.68, 1.28}, {40, 9.2, 15.2, 3.2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.side);
        const std::vector<Spoke> list = spokes(QRectF(0, 0, c.side, c.side), 0, false, true);
        ASSERT_EQ(list.size(), 12u);
        const QPointF centre(c.side / 2, c.side / 2);
        EXPECT_NEAR(QLineF(centre, list[0].line.p1()).length(), c.inner, 1e-4);
        EXPECT_NEAR(QLineF(centre, list[0].line.p2()).length(), c.outer, 1e-4);
        EXPECT_NEAR(list[0].width, c.width, 1e-4);
        // Still: the head spoke points straight up (y up), at full opacity.
        EXPECT_NEAR(list[0].line.p2().x(), centre.x(), 1e-9);
        EXPECT_GT(list[0].line.p2().y(), centre.y());
        EXPECT_EQ(list[0].alpha, 1.0);
        // The opacity falls with the square root of the spoke's index: spoke 11 is 1 − 0.25·√11 ≈
        // 0.171.
        EXPECT_NEAR(list[11].alpha, 1 - 0.25 * std::sqrt(11.0), 1e-9);
    }
    // Spinning: the head moves clockwise by 30 degrees a beat, the trail
    // counter-clockwise behind it.
    const auto headAngle = [](double phase) {
        // Spinning and not shown when stopped. The angle runs from the inner to the outer end, in
        // degrees counter-clockwise from the x axis, as atan2 gives it.
        const Spoke head = spokes(QRectF(0, 0, 16, 16), phase, true, false)[0];
        const QPointF d = head.line.p2() - head.line.p1();
        return std::atan2(d.y(), d.x()) * 180 / M_PI;
    };
    EXPECT_NEAR(headAngle(0), 90, 1e-6);
    // A phase of 1/12 is one beat: the head turns from 90 to 60 degrees, 30 degrees clockwise.
    EXPECT_NEAR(headAngle(1.0 / 12), 60, 1e-6);
    const std::vector<Spoke> list = spokes(QRectF(0, 0, 16, 16), 0, true, false);
    const QPointF second = list[1].line.p2() - list[1].line.p1();
    // The spoke behind the head lies 30 degrees counter-clockwise of it, at 120.
    EXPECT_NEAR(std::atan2(second.y(), second.x()) * 180 / M_PI, 120, 1e-6);
    // With neither spinning nor shown when stopped there are no spokes at all.
    EXPECT_TRUE(spokes(QRectF(0, 0, 16, 16), 0, false, false).empty());
}

// A 200 by 15 bar at (10, 10) in a 300 by 40 window, which stays hidden unless a test shows it.
class ProgressBarTest : public WindowTest {
protected:
    void SetUp() override
    {
        // WindowTest has no SetUp of its own, so the theme and the defaults are reset here before
        // the bar is built.
        ControlsTest::SetUp();
        window.resize(300, 40);
        bar = new QWProgressIndicator(QRect(10, 10, 200, 15), &window);
    }
    QWProgressIndicator *bar = nullptr;
};

// A new bar starts full (0..100 at 100) and animating. Each setter clamps the current value into
// the range, so a maximum of 40 pulls 100 down to 40 and a minimum of 20 pushes 0 up to 20.
TEST_F(ProgressBarTest, ValuesStayInTheirRange)
{
    EXPECT_EQ(bar->minValue(), 0);
    EXPECT_EQ(bar->maxValue(), 100);
    EXPECT_EQ(bar->currentValue(), 100);
    EXPECT_TRUE(bar->doAnimation());
    bar->setMaxValue(40);
    EXPECT_EQ(bar->currentValue(), 40);
    bar->setCurrentValue(90);
    EXPECT_EQ(bar->currentValue(), 40);
    bar->setCurrentValue(-3);
    EXPECT_EQ(bar->currentValue(), 0);
    bar->setMinValue(20);
    EXPECT_EQ(bar->currentValue(), 20);
    // The minimum above the maximum: the maximum is applied last.
    bar->setMinValue(60);
    bar->setCurrentValue(50);
    // 50 is raised to the minimum 60, then lowered to the maximum 40.
    EXPECT_EQ(bar->currentValue(), 40);
    bar->setDoAnimation(false);
    EXPECT_FALSE(render(*bar).isNull());
}

TEST_F(ProgressBarTest, DrawsTheTrackAndTheFillFromTheSprite)
{
    // These are slices two points wide from the bar's sprite sheet: the track's middle at x 7 and
    // the fill's at x 23. Their colour half-way down is what the bar shows inside each part.
    const ThemeImage track = controls::spriteFromBundle(QStringLiteral("progressbar.png"), QRectF(7, 0, 2, 15));
    const ThemeImage fill = controls::spriteFromBundle(QStringLiteral("progressbar.png"), QRectF(23, 0, 2, 15));
    ASSERT_NE(track, nullptr);
    ASSERT_NE(fill, nullptr);
    bar->setDoAnimation(false);
    bar->setCurrentValue(50);
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // The probes take points, so at 2x the same positions check the high-resolution drawing.
        const QImage image = render(*bar, ratio);
        // The fill ends at 7 + 93, its cap then; the track beyond.
        EXPECT_TRUE(near(probe(image, 50, 7.5), fill->imageRef().pixelColor(0, 7), 4))
            << describe(probe(image, 50, 7.5));
        EXPECT_TRUE(near(probe(image, 150, 7.5), track->imageRef().pixelColor(0, 7), 4))
            << describe(probe(image, 150, 7.5));
    }
    // A range of a single value has no share to fill, so the point that was inside the fill now
    // shows the track.
    bar->setMinValue(100);
    bar->setMaxValue(100);
    EXPECT_TRUE(near(probe(render(*bar), 50, 7.5), track->imageRef().pixelColor(0, 7), 4));
}

TEST_F(ProgressBarTest, TheBandMovesOnlyWhileBusyAndShown)
{
    // The timer runs only while the bar animates and is visible; in a window never shown it does
    // not run.
    EXPECT_FALSE(bar->isTicking());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(bar->isTicking());
    // A period of 13 ticks: -12 ... -1, then -13 again.
    std::vector<int> shifts;
    for (int tick = 0; tick < 14; ++tick) {
        // Ticks by hand, so the sequence of offsets can be read without waiting on the timer.
        bar->updateMainThrad();
        shifts.push_back(bar->translateX());
    }
    EXPECT_EQ(shifts.front(), -12);
    EXPECT_EQ(shifts[11], -1);
    EXPECT_EQ(shifts[12], -13);
    EXPECT_EQ(shifts[13], -12);
    const int before = bar->translateX();
    // Then the timer alone moves the band within two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->translateX() != before; }, 2000));
    bar->setDoAnimation(false);
    EXPECT_FALSE(bar->isTicking());
    bar->setDoAnimation(true);
    EXPECT_TRUE(bar->isTicking());
    // Hiding stops the timer even though animation is still on.
    bar->hide();
    EXPECT_FALSE(bar->isTicking());
}

TEST_F(ProgressBarTest, BadSizesDrawNothingOutsideTheBar)
{
    // An empty, a too-small and a very wide bar. Each sits at (10, 10) in a holder 20 points
    // larger than the bar (the bar counted as at least 1 by 1), which leaves a 10 point margin on
    // every side.
    for (const QSize size : {QSize(0, 0), QSize(5, 3), QSize(100000, 15)}) {
        SCOPED_TRACE(size.width());
        QWidget holder;
        holder.resize(size.expandedTo(QSize(1, 1)) + QSize(20, 20));
        QWProgressIndicator subject(QRect(QPoint(10, 10), size), &holder);
        subject.setDoAnimation(true);
        QImage image(holder.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        holder.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // (5, 5) lies in the margin above and to the left of the bar, so any ink there was drawn
        // outside it.
        EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);
    }
}

class SpinnerTest : public WindowTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        window.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        window.setPalette(palette);
        ASSERT_TRUE(showWindow(QSize(100, 40)));
    }
};

TEST_F(SpinnerTest, DrawsOnBeatsOnlyWhileRunningAndExpanded)
{
    // A 16 point spinner, with its centre at (18, 18) in the window.
    ProgressIndicatorCellView spinner(QRect(10, 10, 16, 16), &window);
    spinner.show();
    spinner.setSpinning(true);
    spinner.startAnimation();
    EXPECT_TRUE(NSUIHeartBeat::sharedHeartBeat().isBeating());
    // A collapsed row draws nothing, even running.
    spinner.heartBeat();
    // The beat leaves the phase at 0 while the row is collapsed.
    EXPECT_EQ(spinner.doubleValue(), 0);
    EXPECT_TRUE(near(probe(render(window), 18, 11), Qt::white));
    spinner.setExpand(true);
    spinner.heartBeat();
    // Once expanded, each beat advances the phase by a twelfth, which is one spoke.
    EXPECT_NEAR(spinner.doubleValue(), 1.0 / 12, 1e-9);
    // The phase two beats on: the head spoke points right on the screen
    // (60 degrees clockwise from up); the row shows through elsewhere.
    spinner.heartBeat();
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = render(window, ratio);
        // The probe is 5.5 right of the centre and 3.2 above it: about 30 degrees above
        // horizontal, at a radius of about 6.4. That lies between the 16 point spinner's radii of
        // 4.32 and 7.68.
        EXPECT_LT(probe(image, 10 + 8 + 5.5, 10 + 8 - 3.2).lightness(), 128);
        // (11, 11) is near the spinner's corner, outside every spoke.
        EXPECT_TRUE(near(probe(image, 11, 11), Qt::white));
    }
    spinner.stopAnimation();
    EXPECT_FALSE(NSUIHeartBeat::sharedHeartBeat().isBeating());
    spinner.heartBeat();
    // Once stopped, a beat no longer moves the phase from 2/12.
    EXPECT_NEAR(spinner.doubleValue(), 2.0 / 12, 1e-9);
}

TEST_F(SpinnerTest, TheTwoWaysOfMakingOneDifferWhenStopped)
{
    // Built with only a parent, a spinner gets these defaults. Built with a rectangle, it is
    // hidden when stopped and has no colour of its own.
    ProgressIndicatorCellView ready(&window);
    EXPECT_EQ(ready.geometry(), QRect(0, 0, 16, 16));
    EXPECT_TRUE(ready.isDisplayedWhenStopped());
    EXPECT_EQ(ready.animationDelay(), 0.2);
    EXPECT_EQ(ready.color(), QColor(Qt::black));
    ProgressIndicatorCellView bare(QRect(30, 0, 16, 16), &window);
    EXPECT_FALSE(bare.isDisplayedWhenStopped());
    EXPECT_FALSE(bare.color().isValid());
    for (ProgressIndicatorCellView *spinner : {&ready, &bare}) {
        spinner->show();
        spinner->setExpand(true);
        spinner->startAnimation();
    }
    const QImage image = render(window);
    // Still spokes, the head one straight up, for the ready-made one only.
    EXPECT_LT(probe(image, 8, 2.5).lightness(), 100);
    EXPECT_TRUE(near(probe(image, 38, 2.5), Qt::white));
    // A bare spinner still paints its background colour while stopped.
    bare.setBackgroundColor(Qt::red);
    EXPECT_TRUE(near(probe(render(window), 38, 2.5), Qt::red));
    bare.setObjectValue(QVariant(true));
    EXPECT_TRUE(bare.isSpinning());
    // The object value is read as a flag: true sets spinning, and a null QVariant clears it.
    bare.setObjectValue(QVariant());
    EXPECT_FALSE(bare.isSpinning());
    bare.setDoubleValue(7);
    // The value is held to at most 1.
    EXPECT_EQ(bare.doubleValue(), 1);
}

TEST_F(SpinnerTest, ADeletedSpinnerLeavesTheHeartBeat)
{
    auto *spinner = new ProgressIndicatorCellView(&window);
    spinner->startAnimation();
    delete spinner;
    // Deleting a running spinner takes it off the shared heart beat, which then stops beating.
    EXPECT_FALSE(NSUIHeartBeat::sharedHeartBeat().isBeating());
    // One more beat runs after the delete, with the spinner no longer on the heart beat.
    NSUIHeartBeat::sharedHeartBeat().beat();
}

// ---------------------------------------------------------------------------

TEST_F(SpinnerTest, TheBackgroundViewHandsDrawingAndMouseToItsOwner)
{
    // A 60 by 30 view at the window's origin, so window and view coordinates agree.
    QWCoustomDrawBGView view(QRect(0, 0, 60, 30), &window);
    view.show();
    // Neither colour nor drawing: nothing drawn.
    EXPECT_TRUE(near(probe(render(window), 30, 15), Qt::white));
    view.setBgColor(Qt::blue);
    EXPECT_TRUE(near(probe(render(window), 30, 15), Qt::blue));
    QRect dirty;
    // The closure gets the view and the area to paint. It draws over the colour: its green corner
    // shows while the rest stays blue.
    view.setDrawBackgroudWithSelector([&](QWCoustomDrawBGView *, QPainter &painter, const QRect &rect) {
        dirty = rect;
        painter.fillRect(QRect(0, 0, 10, 10), Qt::green);
    });
    const QImage image = render(window);
    EXPECT_TRUE(near(probe(image, 5, 5), Qt::green));
    EXPECT_TRUE(near(probe(image, 30, 15), Qt::blue));
    // A full render hands the whole view over as the area.
    EXPECT_EQ(dirty, QRect(0, 0, 60, 30));

    QList<QEvent::Type> events;
    view.setMouseEventSelector([&](QEvent *event) { events << event->type(); });
    // Without move tracking, this move reaches the owner as no event; only the click's press and
    // release do.
    QTest::mouseMove(&window, QPoint(20, 10));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(events, (QList<QEvent::Type> {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}));
    events.clear();
    view.setTrackMouseMoveEvent(true);
    // The pointer goes out of the view, since (90, 35) lies beyond 60 by 30, and back in, so the
    // owner sees the leave, the enter and the moves.
    QTest::mouseMove(&window, QPoint(90, 35));
    QTest::mouseMove(&window, QPoint(20, 12));
    QTest::mouseMove(&window, QPoint(25, 12));
    EXPECT_TRUE(events.contains(QEvent::Leave));
    EXPECT_TRUE(events.contains(QEvent::Enter));
    EXPECT_TRUE(events.contains(QEvent::MouseMove));
    // A resize: moves over the new area reach the owner too.
    view.resize(100, 40);
    events.clear();
    // (80, 35) was outside the old 60 by 30 area and is inside the new 100 by 40 one.
    QTest::mouseMove(&window, QPoint(80, 35));
    EXPECT_TRUE(events.contains(QEvent::MouseMove));
    view.setTrackMouseMoveEvent(false);
    events.clear();
    QTest::mouseMove(&window, QPoint(70, 30));
    EXPECT_TRUE(events.isEmpty());
}
