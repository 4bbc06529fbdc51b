#include "search/SearchTitleOverlay.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// The typed title shows near the bottom of the view, where it covers none of
// the first documents, which the jump brings into view at the top.
TEST(SearchTitleOverlay, StandsFortyAboveTheBottomCentred)
{
    QWidget view;
    view.resize(900, 600);
    auto *overlay = new SearchTitleOverlay(&view);
    overlay->showText(QStringLiteral("inv"));
    EXPECT_EQ(overlay->geometry(), QRect(250, 600 - 40 - 70, 400, 70));
    view.resize(700, 400);
    overlay->showText(QStringLiteral("invo"));
    EXPECT_EQ(overlay->geometry(), QRect(150, 400 - 40 - 70, 400, 70));
}

// While the typed text filters the view it stays, following the view as the
// window resizes, until it is told to go.
TEST(SearchTitleOverlay, AHeldTextStaysInPlaceUntilToldToGo)
{
    QWidget view;
    view.resize(900, 600);
    view.show();
    auto *overlay = new SearchTitleOverlay(&view);
    overlay->holdText(QStringLiteral("inv"));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->isHideTimerActive());
    view.resize(700, 400);
    EXPECT_EQ(overlay->geometry(), QRect(150, 400 - 40 - 70, 400, 70));
    EXPECT_TRUE(overlay->isVisible());
    overlay->onSearchTitleContentViewHideTimer();
    EXPECT_TRUE(QTest::qWaitFor([overlay] { return overlay->isHidden(); }, 5000));
}

} // namespace
