/*
 * Checks the crop editor's geometry, both the free functions of editorgeometry and the
 * QWEditorImageView that uses them, with every view coordinate y up from the lower left. The pure
 * helpers come first: fitting a turned page into a view, which corner a handle drags from, and
 * where the eight handle squares sit. The view tests then drive a real widget with sent mouse and
 * key events, so signals, crop mode, drawn handles and cropped pixels come from the same paths a
 * user reaches. Crop mode is entered with beginCrop and left by crop() or Escape, and most checks
 * compare behaviour inside and outside it.
 */
#include "ScannerFixture.h"

#include "scanner/EditorGeometry.h"
#include "scanner/QWEditorImageView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

namespace eg = editorgeometry;

namespace {

// One fit: the page's pixel size, its turn in degrees, and the scale and offsets its placement
// must have.
struct FitCase {
    const char *name;
    QSizeF pixels;
    int angle;
    double scale;
    double tx;
    double ty;
};

class EditorFit : public testing::TestWithParam<FitCase> { };

// A view of 415 x 315 leaves 400 x 300 for the image.
TEST_P(EditorFit, ScalesAndCentresTheTurnedImage)
{
    const FitCase &c = GetParam();
    const eg::Placement placement = eg::fit(QSizeF(415, 315), c.pixels, c.angle, {1, 1, 2});
    EXPECT_DOUBLE_EQ(placement.scale, c.scale);
    EXPECT_DOUBLE_EQ(placement.tx, c.tx);
    EXPECT_DOUBLE_EQ(placement.ty, c.ty);
}

// Every number follows from 400 x 300 of room: an 800 x 600 page takes scale min(400/800, 300/600)
// = 0.5 and is centred with (415 - 400) / 2 = 7.5 on each side. A quarter turn makes it 600 x 800,
// so the scale is 300/800 = 0.375 and the shown width 225, centred from 95, yet tx is 95 + 225 =
// 320, while three quarters keep 95 and put ty at 7.5 + 300. At 45 degrees the offsets 1 and 2
// given in the third argument come back unchanged.
INSTANTIATE_TEST_SUITE_P(Fitting, EditorFit,
    testing::Values(FitCase {"WideToTheWidth", {800, 600}, 0, 0.5, 7.5, 7.5},
        FitCase {"SmallNeverEnlarged", {100, 50}, 0, 1, 157.5, 132.5},
        FitCase {"TallToTheHeight", {600, 1200}, 0, 0.25, 132.5, 7.5},
        FitCase {"QuarterTurn", {800, 600}, 90, 0.375, 320, 7.5},
        FitCase {"HalfTurn", {800, 600}, 180, 0.5, 407.5, 307.5},
        FitCase {"ThreeQuarterTurn", {800, 600}, 270, 0.375, 95, 307.5},
        FitCase {"FullTurnAsNone", {800, 600}, 360, 0.5, 7.5, 7.5},
        FitCase {"OddAngleKeepsOffsets", {800, 600}, 45, 0.5, 1, 2}),
    [](const testing::TestParamInfo<FitCase> &info) { return info.param.name; });

struct AnchorCase {
    int handle;
    QRectF anchored;
};

TEST(EditorAnchors, EachHandleDragsFromTheOppositeCorner)
{
    const QRectF crop(10, 20, 100, 50);
    // The crop spans x 10 to 110 and y 20 to 70; a handle on the left or bottom re-anchors the
    // rectangle at the opposite corner with a negative size, so handle 0 gives (110, 70, -100,
    // -50), while handles 3 to 5 already drag from (10, 20) and any index outside 0 to 7 leaves
    // the crop as it is.
    const AnchorCase cases[] = {{0, {110, 70, -100, -50}}, {1, {110, 70, -100, -50}}, {2, {110, 20, -100, 50}},
        {3, crop}, {4, crop}, {5, crop}, {6, {10, 70, 100, -50}}, {7, {10, 70, 100, -50}}, {-1, crop}, {9, crop}};
    for (const AnchorCase &c : cases)
        EXPECT_EQ(eg::anchoredRect(crop, c.handle), c.anchored) << "handle " << c.handle;
}

TEST(EditorHandles, SquaresSitOnCornersAndEdgeMiddles)
{
    const QRectF crop(10, 20, 100, 50);
    // Centres in index order, clockwise from the lower left with y up: corners at even indices,
    // edge middles at odd ones.
    const QPointF centres[] = {{10, 20}, {10, 45}, {10, 70}, {60, 70}, {110, 70}, {110, 45}, {110, 20}, {60, 20}};
    for (int index = 0; index < eg::kHandleCount; ++index) {
        EXPECT_EQ(eg::handleRect(crop, index), QRectF(centres[index] - QPointF(4, 4), QSizeF(8, 8)));
        // A point one unit right of and one below a centre still finds that handle, so a hit need
        // not land on the exact centre.
        EXPECT_EQ(eg::handleAt(crop, centres[index] + QPointF(1, -1)), index);
    }
    // An index past the last handle gives an 8 x 8 square at the origin, and the crop's own centre
    // (60, 45) hits no handle.
    EXPECT_EQ(eg::handleRect(crop, 8), QRectF(0, 0, 8, 8));
    EXPECT_EQ(eg::handleAt(crop, QPointF(60, 45)), -1);
}

// An editor of 415 x 315 showing an 800 x 600 page at half size; crop mode
// starts with (22.5, 22.5, 370, 270).
class EditorViewTest : public ScannerTest {
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        view.resize(415, 315);
        view.setSourceImage(fourColours(QSize(800, 600)));
        view.show();
        // Later tests grab, activate and map to global positions, which need the window exposed
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Presses at `from` and drags to `to`, both y up, with the left button.
    void drag(const QPointF &from, const QPointF &to)
    {
        // Each event is built at the widget position toWidget gives for the y-up point, with its
        // global position from mapToGlobal, and sent straight to the view rather than through the
        // window system.
        const auto send = [this](QEvent::Type type, const QPointF &yUp, Qt::MouseButton button, Qt::MouseButtons held) {
            const QPointF at = view.toWidget(yUp);
            QMouseEvent event(type, at, view.mapToGlobal(at), button, held, {});
            QCoreApplication::sendEvent(&view, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // A single move between press and release, so the result comes from one pointer position
        // and the size signal is expected exactly once.
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    QWEditorImageView view;
};

struct DragCase {
    const char *name;
    int handle; // -1: a press off every handle, at (200, 150)
    QPointF pointer;
    bool constrain;
    QRectF expected;
};

class EditorDrag : public EditorViewTest, public testing::WithParamInterface<DragCase> { };

TEST_P(EditorDrag, QuadrantAndHandleShapeTheCrop)
{
    const DragCase &c = GetParam();
    view.beginCrop();
    // Constrain is off while the starting crop, 15 inside the shown 400 x 300 image on each side,
    // is checked; then it is chosen per case and the crop set again so every case starts from the
    // same rectangle.
    view.setIsConstrain(false);
    ASSERT_EQ(view.cropObj()->cropRect(), QRectF(22.5, 22.5, 370, 270));
    view.setIsConstrain(c.constrain);
    view.cropObj()->setCropRect(QRectF(22.5, 22.5, 370, 270));
    QSignalSpy sizes(&view, &QWEditorImageView::editorImageViewCropSizeChange);
    // Presses on the chosen handle's centre, or for -1 inside the crop but away from every handle.
    const QPointF press = c.handle < 0 ? QPointF(200, 150) : eg::handleCentre(view.cropObj()->cropRect(), c.handle);
    drag(press, c.pointer);
    EXPECT_EQ(view.cropObj()->cropRect(), c.expected);
    ASSERT_EQ(sizes.size(), 1);
    EXPECT_EQ(sizes.first().first().toSizeF(), c.expected.size());
}

// With the crop from (22.5, 22.5) to (392.5, 292.5), dragging the upper right handle to (300, 200)
// gives 300 - 22.5 = 277.5 by 177.5. Once the pointer is left of or below the anchor the size is
// truncated to whole units: handle 4 dragged to (10, 10) gives 22.5 - 10 = 12.5, kept as 12.
// Constrained, the height follows the page's 600/800, so 277.5 x 0.75 = 208.125, not the crop's
// own 270/370.
INSTANTIATE_TEST_SUITE_P(Handles, EditorDrag,
    testing::Values(DragCase {"CornerRightAbove", 4, {300, 200}, false, {22.5, 22.5, 277.5, 177.5}},
        DragCase {"CornerLeftBelowTruncates", 4, {10, 10}, false, {10, 10, 12, 12}},
        DragCase {"OppositeCornerLeftBelow", 0, {100, 50}, false, {100, 50, 292, 242}},
        DragCase {"TopEdgeRightAboveKeepsWidth", 3, {200, 250}, false, {22.5, 22.5, 370, 227.5}},
        DragCase {"TopEdgeLeftAboveKeepsWidth", 3, {10, 250}, false, {22.5, 22.5, 370, 227}},
        DragCase {"RightEdgeKeepsHeight", 5, {300, 100}, false, {22.5, 22.5, 277.5, 270}},
        DragCase {"BottomEdgeKeepsWidth", 7, {200, 100}, false, {22.5, 100, 370, 192}},
        DragCase {"LeftEdgeKeepsHeight", 1, {100, 150}, false, {100, 22.5, 292, 270}},
        DragCase {"OffTheHandlesSpansFromTheCorner", -1, {250, 200}, false, {22.5, 22.5, 227.5, 177.5}},
        DragCase {"ConstrainedKeepsTheAspect", 4, {300, 200}, true, {22.5, 22.5, 277.5, 208.125}}),
    [](const testing::TestParamInfo<DragCase> &info) { return info.param.name; });

TEST_F(EditorViewTest, FourTurnsComeBackAndAFifthTurnsAgain)
{
    view.setEditorImageID(7);
    QSignalSpy turns(&view, &QWEditorImageView::editorImageAngleChange);
    // Each turn adds 90; 360 is reported before the next turn wraps to 90, whereas setAngle(360)
    // reads back as 0.
    const float expected[] = {90, 180, 270, 360, 90};
    for (float angle : expected) {
        view.rotation();
        EXPECT_EQ(view.angle(), angle);
    }
    ASSERT_EQ(turns.size(), 5);
    // The fourth signal carries the image ID set above together with the angle 360.
    EXPECT_EQ(turns.at(3).at(0).toLongLong(), 7);
    EXPECT_EQ(turns.at(3).at(1).toFloat(), 360.f);
    view.setAngle(360);
    EXPECT_EQ(view.angle(), 0.f);
}

TEST_F(EditorViewTest, ConstrainDrawsOnlyTheCorners)
{
    // A plain grey page lets a handle be told by colour alone: a pixel counts as drawn when its
    // blue beats its red by more than 40, which grey 128 never does.
    QImage grey(800, 600, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    view.setSourceImage(grey);
    view.beginCrop();
    for (const bool constrain : {true, false}) {
        view.setIsConstrain(constrain);
        view.cropObj()->setCropRect(QRectF(22.5, 22.5, 370, 270));
        const QImage image = view.grab().toImage();
        for (int index = 0; index < eg::kHandleCount; ++index) {
            const QPointF centre = view.toWidget(eg::handleCentre(view.cropObj()->cropRect(), index));
            const QColor colour = image.pixelColor(centre.toPoint());
            const bool drawn = colour.blue() > colour.red() + 40;
            // With constrain on, only the corner handles, the even indices, are drawn; with it off
            // all eight are.
            EXPECT_EQ(drawn, !constrain || index % 2 == 0) << "handle " << index << " constrain " << constrain;
        }
    }
}

TEST_F(EditorViewTest, EscapeEndsCropModeAndIsSwallowedOutsideIt)
{
    QSignalSpy cancels(&view, &QWEditorImageView::editorImageViewCropCancel);
    // Outside crop mode the view accepts Escape but emits no cancel; in crop mode the same key
    // leaves crop mode and emits one.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    QCoreApplication::sendEvent(&view, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_EQ(cancels.size(), 0);
    view.beginCrop();
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isCropMode());
    EXPECT_EQ(cancels.size(), 1);
}

TEST_F(EditorViewTest, MovingOverTheViewInCropModeBringsItsWindowForward)
{
    // Another window is made active first, so activation of the view's window can only come from
    // the move.
    QWidget other;
    other.resize(200, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    const auto move = [this] {
        QMouseEvent event(
            QEvent::MouseMove, QPointF(200, 150), view.mapToGlobal(QPointF(200, 150)), Qt::NoButton, Qt::NoButton, {});
        QCoreApplication::sendEvent(&view, &event);
        QCoreApplication::processEvents();
    };
    // Outside crop mode a move leaves the other window active; inside it the view's window is
    // activated and the cursor becomes a cross.
    move();
    EXPECT_EQ(QApplication::activeWindow(), &other);
    view.beginCrop();
    move();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
    EXPECT_EQ(view.cursor().shape(), Qt::CrossCursor);
}

TEST_F(EditorViewTest, PlainAccessorsKeepWhatTheyAreGiven)
{
    view.setScale(0.25f);
    EXPECT_EQ(view.scale(), 0.25f);
    view.setSourceImageSize(QSizeF(10, 20));
    EXPECT_EQ(view.sourceImageSize(), QSizeF(10, 20));

    // The view takes ownership of the crop object through the moved unique_ptr, and cropObj then
    // returns that same pointer.
    auto crop = std::make_unique<QWImageCropObj>();
    crop->setCropRect(QRectF(1, 2, 30, 40));
    QWImageCropObj *const given = crop.get();
    view.setCropObj(std::move(crop));
    EXPECT_EQ(view.cropObj(), given);
    EXPECT_EQ(view.cropSize(), QSizeF(30, 40));

    // A size is taken only in crop mode.
    view.setCropSize(QSizeF(5, 6));
    EXPECT_EQ(view.cropSize(), QSizeF(30, 40));
    view.setIsCropMode(true);
    EXPECT_TRUE(view.isCropMode());
    view.setCropSize(QSizeF(5, 6));
    EXPECT_EQ(view.cropSize(), QSizeF(5, 6));
    view.setIsCropMode(false);
    EXPECT_FALSE(view.isCropMode());
}

TEST_F(EditorViewTest, ADoubleClickInCropModeAsksToApply)
{
    QSignalSpy apply(&view, &QWEditorImageView::editorImageViewCropHandler);
    // Outside crop mode a double click emits nothing; after beginCrop it emits the apply signal
    // once.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(apply.size(), 0);
    view.beginCrop();
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(apply.size(), 1);
}

struct CropCase {
    const char *name;
    int angle;
    QRect turnedPixels; // the part of the turned page wanted
};

class EditorCrop : public ScannerTest, public testing::WithParamInterface<CropCase> { };

// A 400 x 300 page in a view of 1000 x 1000 is shown at its own size, centred,
// so a crop in view points is a crop in pixels of the turned page.
TEST_P(EditorCrop, EqualsThePlainTransforms)
{
    const CropCase &c = GetParam();
    const QImage page = fourColours(QSize(400, 300));
    QWEditorImageView view;
    view.resize(1000, 1000);
    view.setSourceImage(page);
    view.setAngle(float(c.angle));
    // At 1000 x 1000 a 400 x 300 page fits unscaled, so view points equal page pixels in the
    // comparisons below.
    ASSERT_EQ(view.scale(), 1.f);
    // QTransform().rotate(-angle) on y-down pixels turns the page anticlockwise, the reference the
    // view's turn is compared with.
    const QImage turned = page.transformed(QTransform().rotate(-c.angle));
    const QPointF lowerLeft((1000 - turned.width()) / 2.0, (1000 - turned.height()) / 2.0);
    const QRect &p = c.turnedPixels;
    view.beginCrop();
    // Pixel rows count down and view y counts up, so y is lowerLeft.y + turned height - p.y -
    // p.height; for Quarter the turned page is 300 x 400 at (350, 300), and p (100, 150, 100, 100)
    // becomes (450, 300 + 400 - 150 - 100 = 450, 100, 100).
    view.cropObj()->setCropRect(
        QRectF(lowerLeft.x() + p.x(), lowerLeft.y() + turned.height() - p.y() - p.height(), p.width(), p.height()));
    const QImage cropped = view.crop();
    // crop() ends crop mode as well as returning the pixels.
    EXPECT_FALSE(view.isCropMode());
    EXPECT_EQ(cropped.convertToFormat(QImage::Format_RGB32), turned.copy(p).convertToFormat(QImage::Format_RGB32));
}

INSTANTIATE_TEST_SUITE_P(Turns, EditorCrop,
    testing::Values(CropCase {"Unturned", 0, {150, 100, 100, 100}}, CropCase {"Quarter", 90, {100, 150, 100, 100}},
        CropCase {"Half", 180, {0, 0, 220, 160}}, CropCase {"ThreeQuarters", 270, {20, 30, 250, 300}},
        CropCase {"Whole", 0, {0, 0, 400, 300}}),
    [](const testing::TestParamInfo<CropCase> &info) { return info.param.name; });

TEST_F(ScannerTest, AQuarterTurnIsCounterClockwise)
{
    const QImage page = fourColours(QSize(400, 300));
    QWEditorImageView view;
    view.resize(1000, 1000);
    view.setSourceImage(page);
    view.setAngle(90);
    view.beginCrop();
    // The crop covers exactly the shown, turned image, so the result is the whole page turned, 300
    // x 400.
    view.cropObj()->setCropRect(eg::shownImageRect(page.size(), view.placement(), 90));
    const QImage turned = view.crop();
    ASSERT_EQ(turned.size(), QSize(300, 400));
    // Red, top left, goes to the bottom left; green, top right, to the top left.
    EXPECT_EQ(turned.pixelColor(5, 395), QColor(Qt::red));
    EXPECT_EQ(turned.pixelColor(5, 5), QColor(Qt::green));
}

TEST_F(ScannerTest, CroppingOutsideCropModeGivesNothing)
{
    QWEditorImageView view;
    view.resize(500, 500);
    view.setSourceImage(fourColours(QSize(100, 100)));
    // Without beginCrop, crop() returns a null image.
    EXPECT_TRUE(view.crop().isNull());
}

} // namespace
