/*
 * Tests how NoDocumentLayout::compute places its parts and how the NoDocumentView widget that
 * draws them behaves. The layout is y-up, and each part is placed from the view's size and the
 * measured text sizes, centred across the view. The view hit-tests the link area and hands the
 * help page's address to an injected opener. The layout tests feed fixed sizes, while the widget
 * tests use the machine's fonts and record each opened address in a list instead of opening it.
 */
#include "dialogs/NoDocumentView.h"

#include "controls/ControlSupport.h"
#include "platform/foundation/Bundle.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Texts of whole sizes, so the arithmetic is plain to read: a 600 x 400 view.
const NoDocumentLayout::Sizes kSizes {{600, 400}, {150, 29}, {200, 17}, {221, 17}, {71, 16}};

// Centring across a 600-wide view puts the title at (600 - 150) / 2 = 225. It puts the first hint
// at (600 - 200) / 2 = 200 and the link at (600 - 71) / 2 = 264.5, which is rounded.
TEST(NoDocumentLayoutTest, PartsStandWhereTheyAreMeasuredFrom)
{
    const NoDocumentLayout layout = NoDocumentLayout::compute(kSizes, false);
    EXPECT_EQ(layout.title, QRectF(225, 186, 150, 29)); // round(185.5) is 186: halves away from zero
    EXPECT_EQ(layout.picture, QPointF(250, 226));
    EXPECT_EQ(layout.hint1, QRectF(200, 192 - 37, 200, 17));
    EXPECT_EQ(layout.hint2, QRectF(190, 192 - 57, 221, 17)); // round(189.5) is 190
    EXPECT_EQ(layout.plusBar, QRectF(240, 142, 13, 3));
    EXPECT_EQ(layout.plusUpright, QRectF(245, 137, 3, 13));
    EXPECT_EQ(layout.link, QRectF(265, 95, 71, 16)); // round(264.5) is 265
    // The arrow stands 2 past the link's right edge: 265 + 71 + 2 = 338.
    EXPECT_EQ(layout.arrow, QPointF(338, 93));
    // The clickable area is the link plus 22 more, so it is 93 wide and reaches x = 358, taking
    // the arrow in.
    EXPECT_EQ(layout.linkArea(), QRectF(265, 95, 93, 16));
}

TEST(NoDocumentLayoutTest, AMarkedHintLeavesThePlusSignRoomBetweenItsWords)
{
    NoDocumentLayout::Sizes sizes = kSizes;
    sizes.plusAfter = 60; // "or click", then 161 points of "to connect Cloud Folder."
    for (const bool chinese : {false, true}) {
        const NoDocumentLayout layout = NoDocumentLayout::compute(sizes, chinese);
        EXPECT_EQ(layout.hint2, QRectF(177, 135, 246, 17)); // 221 of words and 25 of room, centred
        // The lead keeps the 60 points before the mark, starting from the hint's own left edge.
        EXPECT_EQ(layout.hint2Lead, QRectF(177, 135, 60, 17));
        // The room runs from 237 to 262, so its middle is 249.5. Half of the bar's 13 less than
        // that is 243, with no Chinese shift added here.
        EXPECT_EQ(layout.plusBar, QRectF(243, 142, 13, 3)); // the room's middle, whatever the language
        // The tail starts past the lead and the room, at 177 + 60 + 25 = 262. It holds the rest of
        // the words: 221 - 60 = 161.
        EXPECT_EQ(layout.hint2Tail, QRectF(262, 135, 161, 17));
        EXPECT_EQ(layout.link.y(), 95);
    }
    // Without plusAfter the hint stays one piece: the lead is the whole line and the tail an empty
    // rect.
    const NoDocumentLayout unmarked = NoDocumentLayout::compute(kSizes, false);
    EXPECT_EQ(unmarked.hint2Lead, unmarked.hint2);
    EXPECT_TRUE(unmarked.hint2Tail.isEmpty());
}

// Texts taller than the design's push the lines apart instead of overlapping.
TEST(NoDocumentLayoutTest, TallTextsDoNotOverlap)
{
    // The sixth size, 80, is plusAfter, so the tall case is a marked hint as well.
    const NoDocumentLayout::Sizes tall {{600, 400}, {200, 44}, {260, 26}, {300, 26}, {95, 24}, 80};
    const NoDocumentLayout layout = NoDocumentLayout::compute(tall, false);
    // Each check keeps at least kLineGap between neighbours in y-up order: the picture above the
    // title, then the hints and the link below it.
    EXPECT_GE(layout.picture.y(), layout.title.bottom() + NoDocumentLayout::kLineGap);
    EXPECT_LE(layout.hint1.bottom() + NoDocumentLayout::kLineGap, layout.title.y());
    EXPECT_LE(layout.hint2.bottom() + NoDocumentLayout::kLineGap, layout.hint1.y());
    EXPECT_LE(layout.link.bottom() + NoDocumentLayout::kLineGap, layout.hint2.y());
    EXPECT_EQ(layout.plusBar.y(), layout.hint2.y() + 12); // across the line's middle
}

TEST(NoDocumentLayoutTest, TheHintSplitsAtItsPlus)
{
    // The split drops the spaces around the plus, so neither part keeps a space at the joint.
    EXPECT_EQ(NoDocumentView::splitAtPlus(QStringLiteral("or click + to connect Cloud Folder.")),
        std::make_pair(QStringLiteral("or click"), QStringLiteral("to connect Cloud Folder.")));
    EXPECT_EQ(
        NoDocumentView::splitAtPlus(QStringLiteral("no mark")), std::make_pair(QStringLiteral("no mark"), QString()));
}

// The hint names watched folders as the rest of the program does.
TEST(NoDocumentLayoutTest, TheHintSpeaksOfIndexFolders)
{
    // The localized text for this key carries a plus mark, since the tail is not empty. It says
    // Index Folder where the key says Cloud Folder.
    const auto [lead, tail]
        = NoDocumentView::splitAtPlus(platform::localized(QStringLiteral("or click to connect Cloud Folder.")));
    EXPECT_EQ(lead, QStringLiteral("or click"));
    EXPECT_EQ(tail, QStringLiteral("to connect an Index Folder."));
}

struct LanguageCase {
    const char *language;
    bool shifted;
};

class NoDocumentLanguageTest : public ::testing::TestWithParam<LanguageCase> { };

TEST_P(NoDocumentLanguageTest, OnlySimplifiedChineseShiftsThePlusSign)
{
    // The empty language of the last case means no preferred language, as the widget fixture sets.
    const QString language = QString::fromLatin1(GetParam().language);
    EXPECT_EQ(NoDocumentView::isSimplifiedChinese(language), GetParam().shifted) << GetParam().language;
    const NoDocumentLayout layout = NoDocumentLayout::compute(kSizes, NoDocumentView::isSimplifiedChinese(language));
    // Only the plus sign moves, by 24 points from its unmarked place at 240.
    EXPECT_EQ(layout.plusBar.x(), 240 + (GetParam().shifted ? 24 : 0));
}

INSTANTIATE_TEST_SUITE_P(Languages, NoDocumentLanguageTest,
    ::testing::Values(LanguageCase {"zh-Hans", true}, LanguageCase {"zh-Hans-CN", true},
        LanguageCase {"zh-Hant", false}, LanguageCase {"zh-Hant-TW", false}, LanguageCase {"en-US", false},
        LanguageCase {"", false}));

class NoDocumentViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This is the same 600 x 400 size as kSizes' view, but here the texts are measured in the
        // machine's fonts.
        view.resize(600, 400);
        // No preferred language is set, so the plus is not shifted.
        view.setPreferredLanguage(QString());
        view.setHelpPage([] { return QUrl(QStringLiteral("https://127.0.0.1/help")); });
        // Addresses are recorded instead of opened, so each test can count them.
        view.setPageOpener([this](const QUrl &url) { opened.append(url); });
        view.show();
    }

    // A point of the y-up layout in the widget.
    QPoint widgetPoint(const QPointF &point) const { return controls::flipped(point, view.height()).toPoint(); }

    NoDocumentView view;
    QList<QUrl> opened;
};

TEST_F(NoDocumentViewTest, TheLinkAndItsArrowOpenTheHelpPage)
{
    const NoDocumentLayout layout = view.currentLayout();
    // In the design's sizes the link area reaches 22 past the link's right edge (93 - 71). A point
    // 20 past is therefore in, and one 25 past is out.
    const QPointF arrow(layout.link.right() + 20, layout.link.center().y());
    QTest::mouseMove(&view, widgetPoint(arrow));
    EXPECT_TRUE(view.isMouseIn());
    QTest::mouseClick(&view, Qt::LeftButton, {}, widgetPoint(arrow));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://127.0.0.1/help")));
    const QPointF pastArrow(layout.link.right() + 25, layout.link.center().y());
    QTest::mouseMove(&view, widgetPoint(pastArrow));
    EXPECT_FALSE(view.isMouseIn());
}

TEST_F(NoDocumentViewTest, AClickOnTheHintDoesNothing)
{
    const NoDocumentLayout layout = view.currentLayout();
    // Clicks on the second hint and on the title fall outside the link area, so nothing is opened.
    QTest::mouseClick(&view, Qt::LeftButton, {}, widgetPoint(layout.hint2.center()));
    QTest::mouseClick(&view, Qt::LeftButton, {}, widgetPoint(layout.title.center()));
    EXPECT_TRUE(opened.isEmpty());
}

// In the fonts this machine draws with, at the sizes a window gives it.
TEST_F(NoDocumentViewTest, NoTwoPartsOverlap)
{
    // The test uses the design's size, a smaller one and a larger one, and lays the view out again
    // after each resize.
    for (const QSize size : {QSize(600, 400), QSize(420, 300), QSize(1200, 800)}) {
        view.resize(size);
        const NoDocumentLayout layout = view.currentLayout();
        const QRectF plus = layout.plusBar.united(layout.plusUpright);
        // The picture's height is taken as 80 here; its width is the layout's constant.
        const QRectF picture(layout.picture, QSizeF(NoDocumentLayout::kPictureWidth, 80));
        const std::pair<const char *, QRectF> parts[] = {{"picture", picture}, {"title", layout.title},
            {"first hint", layout.hint1}, {"words before the plus", layout.hint2Lead}, {"plus", plus},
            {"words after the plus", layout.hint2Tail}, {"link", layout.linkArea()}};
        // The real hint must carry its plus mark, or the lead and tail checked below would not be
        // the split parts.
        EXPECT_FALSE(layout.hint2Tail.isEmpty());
        // Each pair is checked once, a before b, so seven parts give 21 checks for each size.
        for (size_t a = 0; a < std::size(parts); ++a)
            for (size_t b = a + 1; b < std::size(parts); ++b)
                EXPECT_FALSE(parts[a].second.intersects(parts[b].second))
                    << parts[a].first << " and " << parts[b].first << " at " << size.width() << "x" << size.height();
    }
}

TEST_F(NoDocumentViewTest, TheKeyboardOpensThePageToo)
{
    // Tab focus lets the keyboard reach the view, and Space then opens the help page just as a
    // click does.
    EXPECT_EQ(view.focusPolicy(), Qt::TabFocus);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(opened.size(), 1);
}

} // namespace
