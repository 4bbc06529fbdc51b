/*
 * Tests the flag picker pop-up: the row order and geometry for each shown label index, the pointer
 * sliding a row's image in and out, what trackForEvent returns on a release, escape or close, and
 * that names fit and the pop-up stays on screen. trackForEvent blocks, so each test queues its
 * action on a zero-delay timer that runs inside the tracking loop. A ten-second timer closes the
 * picker if the loop does not end.
 */
#include "browser/QWFlagPickerView.h"

#include "support/FlagConfig.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>

#include <gtest/gtest.h>

namespace {

// Collects each row's flag in display order, so that whole orderings can be compared at once.
QList<int> flagsOf(const QWFlagPickerView &picker)
{
    QList<int> flags;
    for (const QWFlagPickerView::Row &row : picker.rows())
        flags.append(row.flag);
    return flags;
}

// The widget point in the middle of the row at `y` (y upward).
QPoint rowCentre(const QWFlagPickerView &picker, double y, double x = 50)
{
    // Flips y-upward to Qt's downward y: height minus y is the row's lower edge in widget
    // coordinates, and subtracting half the row height moves the point to the row's middle.
    return QPoint(int(x), int(picker.height() - y - QWFlagPickerView::kRowHeight / 2));
}

TEST(FlagPicker, RowsInTheirFixedOrder)
{
    struct Case {
        int shown;
        QList<int> flags;
        double lastY;
    };
    // Showing 3 or 6 leaves that flag out, so seven rows end at y 20; showing 0 keeps all eight
    // rows, ending at y 0.
    const QList<Case> cases {
        {0, {6, 7, 5, 2, 4, 3, 1, 0}, 0},
        {3, {6, 7, 5, 2, 4, 1, 0}, 20},
        {6, {7, 5, 2, 4, 3, 1, 0}, 20},
    };
    for (const Case &c : cases) {
        QWFlagPickerView picker({6, 6});
        picker.showLayerByLabelIndex(c.shown);
        EXPECT_EQ(flagsOf(picker), c.flags) << c.shown;
        EXPECT_EQ(picker.rows().first().y, 140) << c.shown;
        EXPECT_EQ(picker.rows().last().y, c.lastY) << c.shown;
        EXPECT_EQ(picker.width(), int(std::ceil(QWFlagPickerView::maxWidth(&picker))));
        EXPECT_EQ(picker.height(), 160);
    }
}

TEST(FlagPicker, PointerSlidesTheRowImageIn)
{
    QWFlagPickerView picker({0, 0});
    picker.showLayerByLabelIndex(0);
    picker.show();
    ASSERT_EQ(picker.layerWithPoint({40, 145})->flag, 6);
    // x -1 lies left of the picker, so no row is hit even at a row's height.
    EXPECT_EQ(picker.layerWithPoint({-1, 145}), nullptr);
    QTest::mouseMove(&picker, rowCentre(picker, 140));
    EXPECT_EQ(picker.rows()[0].imageX, 0);
    QTest::mouseMove(&picker, rowCentre(picker, 120));
    EXPECT_EQ(picker.rows()[0].imageX, QWFlagPickerView::kHiddenImageX);
    EXPECT_EQ(picker.rows()[1].imageX, 0);
    // Off every row: past the right edge, where a pop-up still gets the moves.
    QMouseEvent away(QEvent::MouseMove, QPointF(picker.width() + 5, 10),
        picker.mapToGlobal(QPointF(picker.width() + 5, 10)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&picker, &away);
    EXPECT_EQ(picker.rows()[1].imageX, QWFlagPickerView::kHiddenImageX);
}

TEST(FlagPicker, TrackingReturnsTheChosenFlagOrNone)
{
    struct Case {
        const char *what;
        std::function<void(QWFlagPickerView &)> act;
        int expected;
    };
    const QList<Case> cases {
        {"release on the name of flag 5",
            [](QWFlagPickerView &p) { QTest::mouseRelease(&p, Qt::LeftButton, {}, rowCentre(p, 100, 60)); }, 5},
        {"release on no flag",
            [](QWFlagPickerView &p) { QTest::mouseRelease(&p, Qt::LeftButton, {}, rowCentre(p, 0)); }, 0},
        {"escape", [](QWFlagPickerView &p) { QTest::keyClick(&p, Qt::Key_Escape); }, QWFlagPickerView::kNotFound},
        {"closed from outside", [](QWFlagPickerView &p) { p.close(); }, QWFlagPickerView::kNotFound},
    };
    for (const Case &c : cases) {
        QWFlagPickerView picker({0, 0});
        picker.showLayerByLabelIndex(0);
        // The zero delay lets the action run only after trackForEvent has entered its loop.
        QTimer::singleShot(0, &picker, [&] { c.act(picker); });
        // Ends a hung loop so that a failure cannot stall the run.
        QTimer::singleShot(10000, &picker, [&] { picker.close(); });
        // A release over a row returns that row's flag (0 for the row at y 0); escape or an
        // outside close returns kNotFound.
        EXPECT_EQ(picker.trackForEvent(nullptr), c.expected) << c.what;
    }
}

// Each name is drawn whole in the picker, measured with the font and on the
// device it is drawn with, and the list stays on the screen even when the
// tab it drops from is at the screen's corner.
TEST(FlagPicker, NamesAreWholeAndTheListStaysOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The anchor sits 20 and 30 pixels inside the bottom-right corner of the available area, so
    // the pop-up has to be moved to fit.
    QWFlagPickerView picker(QPointF(screen.right() - 20, screen.bottom() - 30));
    picker.showLayerByLabelIndex(0);
    const QFontMetricsF metrics(QWFlagPickerView::nameFont(), &picker);
    for (const QWFlagPickerView::Row &row : picker.rows()) {
        const QString name = FlagNameForFlag(row.flag);
        // Eliding to this width returns the name unchanged only when it fits, so equality means
        // the whole name is drawn.
        EXPECT_EQ(metrics.elidedText(name, Qt::ElideRight, picker.width() - 36), name);
    }
    QRect shown;
    // The geometry is read inside the tracking loop, after the pop-up has been placed; closing the
    // picker then ends the loop.
    QTimer::singleShot(0, &picker, [&] {
        shown = picker.geometry();
        picker.close();
    });
    QTimer::singleShot(10000, &picker, [&] { picker.close(); });
    picker.trackForEvent(nullptr);
    EXPECT_TRUE(screen.contains(shown)) << shown.x() << "," << shown.y() << " " << shown.width() << "x"
                                        << shown.height();
}

} // namespace
