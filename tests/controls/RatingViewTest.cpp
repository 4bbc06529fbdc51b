/*
 * Tests the rating view's point-to-star mapping, its mouse and key input, its clamping setter and
 * its drawing. Before each test the fixture places a 90 by 20 view in the window, makes a
 * recording owner its delegate and shows the window. The owner's list holds every value the view
 * reported, in order, so a test can check both how many reports there were and what each one said.
 */
#include "ControlsFixture.h"

#include "controls/QWRatingView.h"

#include <QDir>

namespace {

// What a rating view told its owner, with the value at each call.
class RecordingRatingOwner : public QObject, public QWRatingViewDelegate {
public:
    // One entry per delegate call, holding the view's value at the moment of the call.
    QList<qint64> values;
    // Reads rateValue() inside the callback, so the entry is the value the view held when it
    // notified, not a later one.
    void onRatingViewValueChanged(QWRatingView *view) override { values.append(view->rateValue()); }
};

class RatingViewTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The window is the parent, so the window deletes the view; the test only keeps the
        // pointer.
        view = new QWRatingView(QRect(10, 10, 90, 20), &window);
        view->setDelegate(&owner);
        // ASSERT inside SetUp ends the test before its body runs if the window never shows.
        ASSERT_TRUE(showWindow(QSize(120, 40)));
    }
    QWRatingView *view = nullptr;
    RecordingRatingOwner owner;
};

struct PointCase {
    qreal x;
    int rating;
};

} // namespace

TEST(RatingViewPoints, EachPointStandsForItsStar)
{
    // The cases show a star is 16 points wide and star k covers x in (16(k-1), 16k]: 8 and 16 give
    // 1, 17 gives 2, 33 gives 3. Anything at or left of 0 gives 0, and anything past 80 stays at
    // 5.
    const PointCase cases[]
        = {{-21, 0}, {-20, 0}, {0, 0}, {8, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {79, 5}, {80, 5}, {81, 5}, {500, 5}};
    for (const PointCase &c : cases)
        EXPECT_EQ(QWRatingView::ratingByPoint(QPointF(c.x, 7)), c.rating) << "x " << c.x;
    // A NaN x counts as no stars rather than as some star.
    EXPECT_EQ(QWRatingView::ratingByPoint(QPointF(qQNaN(), 7)), 0);
}

TEST_F(RatingViewTest, APressDragAndReleaseTellsTheOwnerOnceAtTheRelease)
{
    // The press alone sets the value: x 8 lies in the first star.
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(8, 10));
    EXPECT_EQ(view->rateValue(), 1);
    for (int x : {20, 40, 60, 100}) {
        // Built by hand so that buttons() holds the left button, as it would during a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 10), view->mapToGlobal(QPointF(x, 10)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }
    // The last move, at x 100, lies past the fifth star, so the value is clamped at 5.
    EXPECT_EQ(view->rateValue(), 5);
    EXPECT_TRUE(owner.values.isEmpty()) << "told before the release";
    // The release at x 40 falls in (32, 48] and sets 3, and that is the only report of the whole
    // gesture.
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(owner.values, QList<qint64> {3});
    // A click that lands on the same value tells the owner all the same.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_EQ(owner.values, (QList<qint64> {3, 3}));
}

TEST_F(RatingViewTest, KeysSetTheValueAndTellTheOwnerOncePerKey)
{
    view->setFocus();
    // Trace: 4 sets 4, Right goes to 5, a second Right stays at 5 and still reports. Left goes to
    // 4, 0 sets 0, Left at 0 stays at 0 and still reports, and 5 sets 5.
    const std::pair<Qt::Key, qint64> keys[] = {{Qt::Key_4, 4}, {Qt::Key_Right, 5}, {Qt::Key_Right, 5},
        {Qt::Key_Left, 4}, {Qt::Key_0, 0}, {Qt::Key_Left, 0}, {Qt::Key_5, 5}};
    QList<qint64> expected;
    for (const auto &[key, value] : keys) {
        QTest::keyClick(view, key);
        expected.append(value);
    }
    EXPECT_EQ(owner.values, expected);
    QTest::keyClick(view, Qt::Key_A);
    EXPECT_EQ(owner.values.size(), expected.size()) << "another key is not the rating's";
}

TEST_F(RatingViewTest, SettingTheValueNeverTellsTheOwnerAndClamps)
{
    // 9 is clamped down to 5 and -3 up to 0; neither call reaches the owner.
    view->setRateValue(9);
    EXPECT_EQ(view->rateValue(), 5);
    view->setRateValue(-3);
    EXPECT_EQ(view->rateValue(), 0);
    EXPECT_TRUE(owner.values.isEmpty());
}

// Three stars filled, two empty, at both pixel ratios, in both themes.
TEST_F(RatingViewTest, DrawsFilledStarsUpToItsValue)
{
    view->setRateValue(3);
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        // This switches the global theme, and the loop leaves it on dark when the test ends.
        QWThemeManager::themeManager().updateThemeByName(theme);
        for (qreal ratio : {1.0, 2.0}) {
            const QImage image = render(*view, ratio);
            const QString folder = QStringLiteral(CONTROLS_GRAB_DIR "/") + theme;
            QDir().mkpath(folder);
            image.save(QStringLiteral("%1/RatingView@%2x.png").arg(folder).arg(int(ratio)));
            // x 39 lies inside the third star (32 to 48), which is filled at value 3; x 71 lies
            // inside the fifth (64 to 80), which is empty.
            const QColor filled = probe(image, 2 * 16 + 7, 10);
            const QColor empty = probe(image, 4 * 16 + 7, 10);
            EXPECT_GT(filled.alpha(), 0);
            EXPECT_FALSE(near(filled, empty, 10)) << describe(filled) << " " << describe(empty);
        }
    }
}
