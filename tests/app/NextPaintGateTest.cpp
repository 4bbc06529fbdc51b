/*
 * Checks that NextPaintGate either runs work at once or, after holdUntilNextPaint, keeps it until
 * its widget next paints. A widget that has not been shown holds nothing back. While held, each
 * run call replaces the work still waiting. Once the paint has passed, later work runs at once.
 */
#include "app/NextPaintGate.h"

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Waits until `done` holds, running events, for at most five seconds.
bool waitUntil(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 5000);
}

TEST(NextPaintGate, RunsAtOnceUnlessHeldForAShownWidgetsPaint)
{
    QWidget hidden;
    NextPaintGate hiddenGate(&hidden);
    hiddenGate.holdUntilNextPaint();
    int ran = 0;
    hiddenGate.run([&] { ++ran; });
    EXPECT_EQ(ran, 1) << "a widget never painted holds nothing back";

    QWidget shown;
    shown.resize(100, 100);
    shown.show();
    // Waiting for exposure gives the gate a widget that will actually paint, so a hold has a paint
    // to wait for.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    NextPaintGate gate(&shown);
    gate.run([&] { ++ran; });
    EXPECT_EQ(ran, 2) << "without a hold the work runs at once";
}

TEST(NextPaintGate, HeldWorkRunsAfterThePaintAndOnlyTheLatest)
{
    QWidget shown;
    shown.resize(100, 100);
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    NextPaintGate gate(&shown);
    gate.holdUntilNextPaint();
    QStringList ran;
    gate.run([&] { ran << QStringLiteral("first"); });
    // While held, this replaces the first closure, so only "second" is ever recorded.
    gate.run([&] { ran << QStringLiteral("second"); });
    EXPECT_TRUE(ran.isEmpty());
    EXPECT_TRUE(gate.hasHeldWork());
    ASSERT_TRUE(waitUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList {QStringLiteral("second")});
    EXPECT_FALSE(gate.hasHeldWork());

    gate.run([&] { ran << QStringLiteral("after"); });
    EXPECT_EQ(ran.last(), QStringLiteral("after")) << "after the paint nothing waits";
}

} // namespace
