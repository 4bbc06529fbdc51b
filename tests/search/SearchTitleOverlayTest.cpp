#include "search/SearchTitleOverlay.h"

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

} // namespace
