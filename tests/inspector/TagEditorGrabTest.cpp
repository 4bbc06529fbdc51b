/*
 * Renders the tag editor pop-over, in normal and import mode, under each theme at 1x and 2x. It
 * saves the images under a per-theme folder and checks sampled pixels for lightness that matches
 * the theme. The fixture resets the theme manager, applies the parameter theme and adds four tags,
 * three of which begin with "ph", so typing "ph" gives the completion list something to show.
 */
#include "InspectorFixture.h"

#include "controls/MAAttachedWindow.h"
#include "testsupport/WidgetGrab.h"
#include "theme/QWThemeManager.h"
#include "theme/ThemeNames.h"

#include <QDir>
#include <QPainter>

using namespace inspectortest;

namespace {

using testsupport::renderAt;

void keepGrab(const QString &theme, const QString &name, qreal ratio, const QImage &grab)
{
    const QString folder = QStringLiteral(INSPECTOR_GRAB_DIR "/") + theme;
    QDir().mkpath(folder);
    grab.save(QStringLiteral("%1/%2@%3x.png").arg(folder, name).arg(int(ratio)));
}

class TagEditorGrabTest : public TagLibraryTest, public testing::WithParamInterface<QString> {
protected:
    void SetUp() override
    {
        TagLibraryTest::SetUp();
        // Resetting before and after the test keeps one parameter's theme from carrying into the
        // next test.
        QWThemeManager::themeManager().resetForTesting();
        QWThemeManager::themeManager().updateThemeByName(GetParam());
        addTags({"Photo", "phone", "Photography", "Alpha"});
    }
    void TearDown() override
    {
        QWThemeManager::themeManager().resetForTesting();
        TagLibraryTest::TearDown();
    }
};

// The pop-over with its title, tags and the completion list under the
// typed text, and the import form with its buttons.
TEST_P(TagEditorGrabTest, PopoverAndCompletionList)
{
    for (bool importMode : {false, true}) {
        auto *controller = new TagEditorViewController(importMode);
        controller->setTagObjects({"Receipts", "2024"});
        // The pop-over is owned here and destroyed at the end of each mode's pass, after close().
        std::unique_ptr<MAAttachedWindow> popover(MAAttachedWindow::create(controller, QPointF(400, 100)));
        TagEditorViewController::stylePopover(popover.get());
        controller->setParentPopover(popover.get());
        popover->show();
        // Typing and rendering wait until the window is actually exposed; otherwise keys could
        // reach an unmapped widget.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover.get()));
        // End puts the caret after the existing tags, so "ph" is typed as new text.
        play(controller->tagEditView()->textView(), QStringLiteral("<End>ph"));
        const QString name = importMode ? QStringLiteral("TagPopoverImport") : QStringLiteral("TagPopover");
        // Sample coordinates are multiplied by the ratio, so each ratio reads the same logical
        // point.
        for (qreal ratio : {1.0, 2.0}) {
            const QImage grab = renderAt(*popover, ratio);
            keepGrab(GetParam(), name, ratio, grab);
            const QImage view = renderAt(*controller, ratio);
            EXPECT_NE(view.pixelColor(int(110 * ratio), int(15 * ratio)).alpha(), 0) << "title strip";
            // The title strip and the window's body wear the theme: light
            // art in a dark theme glares.
            const bool dark = GetParam() == QLatin1String("dark");
            const QColor strip = view.pixelColor(int(6 * ratio), int(15 * ratio));
            // The bottom-left of the view frame, scaled, then moved 2 pixels right and 2 up, so
            // the sample falls inside the body rather than on its edge.
            const QColor body = grab.pixelColor(popover->viewFrame().bottomLeft() * ratio + QPoint(2, -2));
            EXPECT_EQ(strip.lightness() < 128, dark) << strip.name().toStdString();
            EXPECT_EQ(body.lightness() < 128, dark) << body.name().toStdString();
            // Import mode is only grabbed and checked for theme; the completion list checks below
            // apply to the normal pop-over.
            if (importMode)
                continue;
            ASSERT_TRUE(controller->isAutoCompletedWindowOpen());
            QWidget *list = controller->autoCompletedVCWindow();
            const QImage listGrab = renderAt(*list, ratio);
            keepGrab(GetParam(), QStringLiteral("CompletionList"), ratio, listGrab);
            // The first row is selected: the highlight fills it.
            const QColor selected = listGrab.pixelColor(int(100 * ratio), int(10 * ratio));
            EXPECT_EQ(selected.blue(), 249) << selected.name().toStdString();
            const QColor unselected = listGrab.pixelColor(int(130 * ratio), int(29 * ratio));
            EXPECT_EQ(unselected.lightness() < 128, dark) << unselected.name().toStdString();
        }
        popover->close();
    }
}

// One instance per theme name, with the theme name as the test-name suffix.
INSTANTIATE_TEST_SUITE_P(BothThemes, TagEditorGrabTest, testing::ValuesIn(themenames::themeNames()),
    [](const testing::TestParamInfo<QString> &info) { return info.param.toStdString(); });

} // namespace
