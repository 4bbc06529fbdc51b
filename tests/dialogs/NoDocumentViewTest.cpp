#include "dialogs/NoDocumentView.h"

#include "controls/ControlSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Texts of whole sizes, so the arithmetic is plain to read: a 600 x 400 view.
const NoDocumentLayout::Sizes kSizes {{600, 400}, {150, 29}, {200, 17}, {221, 17}, {71, 16}};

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
    EXPECT_EQ(layout.arrow, QPointF(338, 93));
    EXPECT_EQ(layout.linkArea(), QRectF(265, 95, 93, 16));
}

struct LanguageCase {
    const char *language;
    bool shifted;
};

class NoDocumentLanguageTest : public ::testing::TestWithParam<LanguageCase> { };

TEST_P(NoDocumentLanguageTest, OnlySimplifiedChineseShiftsThePlusSign)
{
    const QString language = QString::fromLatin1(GetParam().language);
    EXPECT_EQ(NoDocumentView::isSimplifiedChinese(language), GetParam().shifted) << GetParam().language;
    const NoDocumentLayout layout = NoDocumentLayout::compute(kSizes, NoDocumentView::isSimplifiedChinese(language));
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
        view.resize(600, 400);
        view.setPreferredLanguage(QString());
        view.setHelpPage([] { return QUrl(QStringLiteral("https://127.0.0.1/help")); });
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
    QTest::mouseClick(&view, Qt::LeftButton, {}, widgetPoint(layout.hint2.center()));
    QTest::mouseClick(&view, Qt::LeftButton, {}, widgetPoint(layout.title.center()));
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(NoDocumentViewTest, TheKeyboardOpensThePageToo)
{
    EXPECT_EQ(view.focusPolicy(), Qt::TabFocus);
    QTest::keyClick(&view, Qt::Key_Space);
    EXPECT_EQ(opened.size(), 1);
}

} // namespace
