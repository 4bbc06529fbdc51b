#include "SmartFolderFixture.h"

#include "platform/foundation/Bundle.h"
#include "search/QWSearchTextEditor.h"
#include "search/SearchResultViewController.h"
#include "testsupport/WidgetGrab.h"
#include "theme/QWThemeManager.h"

#include <QDir>
#include <QPainter>
#include <QTest>

namespace {

using testsupport::renderAt;

void keepGrab(const QString &theme, const QString &name, qreal ratio, const QImage &grab)
{
    const QString folder = QStringLiteral(SEARCH_GRAB_DIR "/") + theme;
    QDir().mkpath(folder);
    grab.save(QStringLiteral("%1/%2@%3x.png").arg(folder, name).arg(int(ratio)));
}

class SearchGrabTest : public smarttest::LibraryFixture, public testing::WithParamInterface<QString> {
protected:
    void SetUp() override
    {
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(SEARCH_RESOURCE_DIR));
        LibraryFixture::SetUp();
        QWThemeManager::themeManager().resetForTesting();
        QWThemeManager::themeManager().updateThemeByName(GetParam());
        for (const char *name : {"Invoice", "inbox", "Índice", "Insurance"})
            engine().createTagByContext(QString::fromUtf8(name));
    }
    void TearDown() override
    {
        QWThemeManager::themeManager().resetForTesting();
        LibraryFixture::TearDown();
    }
};

// Each kind of token is drawn in its own colour, with white text.
TEST_P(SearchGrabTest, TokensOfEachKind)
{
    QWSearchTextEditor editor(QRect(0, 0, 520, 23));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    for (const char *word : {"annual report", "#tax", ".pdf", "@Ann"}) {
        QTest::keyClicks(editor.textView(), QString::fromUtf8(word));
        QTest::keyClick(editor.textView(), Qt::Key_Return);
    }
    ASSERT_EQ(editor.searchValues().size(), 4);
    for (qreal ratio : {1.0, 2.0}) {
        const QImage grab = renderAt(editor, ratio);
        keepGrab(GetParam(), QStringLiteral("SearchField"), ratio, grab);
        QSet<QRgb> chipColours;
        for (const QWTokenTextView::Run &run : editor.textView()->runs()) {
            const QRectF rect = editor.textView()->tokenRect(run.start);
            const QPoint inside
                = (editor.textView()->mapTo(&editor, rect.topLeft().toPoint()) + QPoint(4, int(rect.height() / 2)))
                * ratio;
            chipColours.insert(grab.pixelColor(inside).rgb());
        }
        EXPECT_EQ(chipColours.size(), 4) << "one look per kind";
    }
}

TEST_P(SearchGrabTest, SuggestionPopover)
{
    SearchResultViewController popover;
    popover.doSearchValue(QStringLiteral("#in"));
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    EXPECT_EQ(popover.size(), QSize(300, 32 * 5 + 37)) << "the typed row and four tags";
    for (qreal ratio : {1.0, 2.0})
        keepGrab(GetParam(), QStringLiteral("SuggestionPopover"), ratio, renderAt(popover, ratio));
}

INSTANTIATE_TEST_SUITE_P(Themes, SearchGrabTest, testing::Values(QStringLiteral("light"), QStringLiteral("dark")));

} // namespace
