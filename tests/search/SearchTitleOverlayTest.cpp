#include "search/SearchTitleOverlay.h"

#include <QImage>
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

// In a view narrower than the overlay it keeps clear of both sides, and a
// text too long for it keeps clear of its rounded ends.
TEST(SearchTitleOverlay, FitsTheNarrowestViewWithItsText)
{
    const struct {
        int viewWidth;
        QRect expected;
    } cases[] = {{900, QRect(250, 490, 400, 70)}, {420, QRect(10, 490, 400, 70)}, {316, QRect(10, 490, 296, 70)},
        {200, QRect(10, 490, 180, 70)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.viewWidth);
        QWidget view;
        view.resize(c.viewWidth, 600);
        auto *overlay = new SearchTitleOverlay(&view);
        overlay->holdText(QString(60, QLatin1Char('w')));
        EXPECT_EQ(overlay->geometry(), c.expected);
        QImage image(overlay->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        overlay->render(&image);
        const QColor fill = image.pixelColor(4, image.height() / 2);
        for (int y = 8; y < image.height() - 8; ++y)
            for (const int x : {4, 5, image.width() - 6, image.width() - 5})
                ASSERT_EQ(image.pixelColor(x, y), fill) << "text at " << x << "," << y;
    }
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
