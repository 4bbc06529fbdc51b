#include "controls/ThemePalette.h"
#include "dialogs/DialogsSettings.h"
#include "dialogs/ExportWindowController.h"
#include "dialogs/NoDocumentView.h"
#include "dialogs/QWSlider.h"
#include "dialogs/RateAppViewController.h"
#include "dialogs/WelcomeWindowController.h"
#include "platform/foundation/UserDefaults.h"
#include "testsupport/InkContrast.h"
#include "testsupport/TempHome.h"
#include "testsupport/WidgetGrab.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testsupport::renderAt;

// The dialogs drawn offscreen in both themes at one and two pixels per
// point; each grab is kept in the build's dialogs-grabs folder.
class DialogsGrabTest : public ::testing::TestWithParam<QString> {
protected:
    void SetUp() override
    {
        platform::UserDefaults::resetStandardUserDefaults();
        DialogsSettings::registerDefaults();
        QWThemeManager::themeManager().resetForTesting();
        QWThemeManager::themeManager().updateThemeByName(GetParam());
    }
    void TearDown() override
    {
        QWThemeManager::themeManager().resetForTesting();
        platform::UserDefaults::resetStandardUserDefaults();
    }

    // Grabs at both ratios; the grab at ratio 2.
    QImage keep(QWidget &widget, const QString &name)
    {
        const QString folder = QStringLiteral(DIALOGS_GRAB_DIR "/") + GetParam();
        QDir().mkpath(folder);
        QImage twice;
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage grab = renderAt(widget, ratio);
            EXPECT_TRUE(grab.save(QStringLiteral("%1/%2@%3x.png").arg(folder, name).arg(int(ratio))));
            twice = grab;
        }
        return twice;
    }
};

TEST_P(DialogsGrabTest, SliderDrawsItsSlicesAtBothRatios)
{
    QWidget bar;
    bar.resize(200, 23);
    bar.setStyleSheet(QStringLiteral("background: #3a3d43;"));
    QWSlider slider(QRect(15, 2, 170, 20), 1, &bar);
    slider.setMinValue(25);
    slider.setMaxValue(100);
    slider.setCurrentValue(40);
    bar.show();
    const QImage grab = keep(bar, QStringLiteral("Slider"));
    // The knob's centre is drawn, in full, from the sprite's pixels for 2x.
    const QPoint knob = QPointF((15 + slider.sliderButtonX()) * 2, (2 + 10) * 2).toPoint();
    EXPECT_GT(qGray(grab.pixel(knob)), 200) << "the knob is light";
}

TEST_P(DialogsGrabTest, NoDocumentViewShowsItsTextsAndPlusSign)
{
    NoDocumentView view;
    view.setPreferredLanguage(QStringLiteral("en"));
    view.resize(640, 420);
    view.setStyleSheet(
        QStringLiteral("background: %1;").arg(GetParam() == QLatin1String("dark") ? "#2b2d31" : "#f4f5f7"));
    view.setAttribute(Qt::WA_StyledBackground);
    view.show();
    const QImage grab = keep(view, QStringLiteral("NoDocumentView"));
    const NoDocumentLayout layout = view.currentLayout();
    const QRectF bar = layout.plusBar;
    const QPointF centre(bar.center().x(), view.height() - bar.center().y());
    EXPECT_EQ(QColor(grab.pixel((centre * 2).toPoint())), QColor(156, 160, 168));
    // In the widget's own coordinates, at two pixels per point.
    const auto inGrab = [&](const QRectF &rect) {
        const QRectF flipped(rect.x(), view.height() - rect.bottom(), rect.width(), rect.height());
        return QRect((flipped.topLeft() * 2).toPoint(), (flipped.size() * 2).toSize());
    };
    const QRgb background = grab.pixel(1, 1);
    const auto inked = [&](const QRect &area, const QRegion &except = {}) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += !except.contains(QPoint(x, y)) && grab.pixel(x, y) != background;
        return count;
    };
    EXPECT_GT(inked(inGrab(QRectF(layout.picture, QSizeF(100, 80)))), 2000) << "the picture is drawn";
    EXPECT_GT(inked(inGrab(QRectF(layout.arrow, QSizeF(16, 16)))), 60) << "the link's arrow is drawn";
    // Beside the plus sign and a little over the line's height, no word.
    const QRect plus = inGrab(layout.plusBar.united(layout.plusUpright));
    EXPECT_EQ(inked(plus.adjusted(-8, -2, 8, 2), QRegion(inGrab(layout.plusBar)) + inGrab(layout.plusUpright)), 0)
        << "the plus sign stands clear of the words";
}

// A button's face, the median colour inside its frame, and its text, the
// colour inside the frame that stands out most from the face; in a grab at
// twice the points of `frame`.
struct ButtonLook {
    QColor face;
    QColor text;
};
ButtonLook lookOf(const QImage &grab, const QRect &frame)
{
    const QRect inside(frame.adjusted(4, 4, -4, -4).topLeft() * 2, frame.adjusted(4, 4, -4, -4).size() * 2);
    QList<QColor> colours;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            colours.append(grab.pixelColor(x, y));
    if (colours.isEmpty())
        return {};
    std::sort(colours.begin(), colours.end(),
        [](const QColor &a, const QColor &b) { return a.lightnessF() < b.lightnessF(); });
    ButtonLook look {colours[colours.size() / 2], {}};
    for (const QColor &colour : colours)
        if (!look.text.isValid()
            || themepalette::contrast(colour, look.face) > themepalette::contrast(look.text, look.face))
            look.text = colour;
    return look;
}

TEST_P(DialogsGrabTest, RatePromptDimsTheWindow)
{
    // The program's palette is the theme's, as the running program sets it.
    const QPalette before = QApplication::palette();
    QApplication::setPalette(themepalette::paletteOfCurrentTheme());
    // A white window, painted from its palette: a style sheet here would
    // reach into the prompt's own buttons, which no window of the program does.
    QWidget window;
    window.resize(800, 500);
    QPalette white = window.palette();
    white.setColor(QPalette::Window, Qt::white);
    window.setPalette(white);
    window.setAutoFillBackground(true);
    RateAppViewController controller;
    controller.view()->setParent(&window);
    controller.view()->setGeometry(window.rect());
    controller.layoutSubView();
    window.show();
    // The fade leaves no effect behind once it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&controller] { return controller.view()->graphicsEffect() == nullptr; }, 10000));
    const QImage grab = keep(window, QStringLiteral("RatePrompt"));
    EXPECT_LT(qGray(grab.pixel(10, 10)), 128) << "the window is dimmed";
    const QPoint panel = controller.contentView()->geometry().topLeft() + QPoint(20, 10);
    EXPECT_EQ(QColor(grab.pixel(panel * 2)), QColor(238, 238, 238));
    // The panel is light in every theme: its buttons are light ones, with
    // text that reads on them, not a dark theme's blocks.
    for (const QPushButton *button : {controller.cancelButton(), controller.remindButton(), controller.rateButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        const ButtonLook look = lookOf(grab, QRect(button->mapTo(&window, QPoint(0, 0)), button->size()));
        EXPECT_GE(look.face.lightness(), 128) << "face " << look.face.name().toStdString();
        EXPECT_GE(themepalette::contrast(look.text, look.face), 4.5)
            << look.text.name().toStdString() << " on " << look.face.name().toStdString();
    }
    QApplication::setPalette(before);
}

// A prompt already shown keeps its light buttons when the theme changes
// under it.
TEST_P(DialogsGrabTest, RatePromptButtonsStayLightThroughASwitchOfTheme)
{
    const QPalette before = QApplication::palette();
    RateAppViewController controller;
    const QString other = GetParam() == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark");
    QWThemeManager::themeManager().updateThemeByName(other);
    QApplication::setPalette(themepalette::paletteOfCurrentTheme());
    for (const QPushButton *button : {controller.cancelButton(), controller.remindButton(), controller.rateButton()}) {
        const QPalette shown = button->palette();
        EXPECT_GE(shown.color(QPalette::Button).lightness(), 128) << button->text().toStdString();
        EXPECT_GE(themepalette::contrast(shown.color(QPalette::ButtonText), shown.color(QPalette::Button)), 4.5)
            << button->text().toStdString();
    }
    QApplication::setPalette(before);
}

TEST_P(DialogsGrabTest, WelcomeWindowWithTheLocalPage)
{
    const QPalette before = QApplication::palette();
    QApplication::setPalette(themepalette::paletteOfCurrentTheme());
    WelcomeWindowController window;
    window.present();
    window.timerFired();
    ASSERT_TRUE(window.shownPage().isLocalFile());
    // The page kept among the resources wears the theme, and its text and
    // heading read on it; after a switch of theme it wears the new one.
    const bool dark = GetParam() == QLatin1String("dark");
    const QRect page(window.webView()->geometry().topLeft() * 2, window.webView()->size() * 2);
    const QRect heading(page.topLeft(), QSize(page.width(), 60 * 2));
    for (const bool switched : {false, true}) {
        SCOPED_TRACE(switched ? "switched" : "opened");
        if (switched) {
            QWThemeManager::themeManager().updateThemeByName(dark ? QStringLiteral("light") : QStringLiteral("dark"));
            QApplication::setPalette(themepalette::paletteOfCurrentTheme());
        }
        const QImage grab
            = keep(window, switched ? QStringLiteral("WelcomeWindowSwitched") : QStringLiteral("WelcomeWindow"));
        const QColor ground(testsupport::groundOf(grab, page));
        EXPECT_EQ(ground.lightness() < 128, dark != switched) << ground.name().toStdString();
        EXPECT_GE(testsupport::strongestContrast(grab, page), 4.5);
        EXPECT_GE(testsupport::strongestContrast(grab, heading), 3.0);
    }
    QApplication::setPalette(before);
    // Opened from the menu, it stands whole on the screen, centred.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(window.frameGeometry()))
        << window.frameGeometry().x() << "," << window.frameGeometry().y();
    EXPECT_LE(std::abs(window.frameGeometry().center().x() - area.center().x()), 4);
    EXPECT_LE(std::abs(window.frameGeometry().center().y() - area.center().y()), 4);
}

TEST_P(DialogsGrabTest, ExportSheet)
{
    ExportWindowController sheet(testsupport::homePath());
    sheet.txtHint()->setText(QStringLiteral("Quarterly report.pdf"));
    sheet.progressIndicator()->setRange(0, 10);
    sheet.progressIndicator()->setValue(4);
    sheet.show();
    keep(sheet, QStringLiteral("ExportSheet"));
}

INSTANTIATE_TEST_SUITE_P(Themes, DialogsGrabTest, ::testing::Values(QStringLiteral("light"), QStringLiteral("dark")));

} // namespace
