/*
 * Renders each SafeBox panel page, the settings pop-over and each sheet in the light and dark
 * themes at device pixel ratios 1 and 2. Every image is saved under SAFEBOX_GRAB_DIR in a folder
 * named after the theme. The fixture applies its theme in SetUp and undoes it in TearDown. keep
 * shows a widget, lets it lay out, grabs it and checks the page colour against the theme. One
 * further test checks the setup pages' buttons against the alpha of the background picture.
 */
#include "SafeBoxWidgetSupport.h"

#include "controls/MAAttachedWindow.h"
#include "controls/ThemePalette.h"
#include "platform/foundation/Bundle.h"
#include "safebox/CopyFileToSafeBoxWindowController.h"
#include "safebox/RemoveSafeBoxFilesWindowController.h"
#include "safebox/SafeBoxSettingViewController.h"
#include "safebox/SafeBoxSetupViewController.h"
#include "safebox/SafeboxSetupWindowController.h"
#include "support/ImageUtilities.h"
#include "testsupport/WidgetGrab.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// 1024 * 1024 bytes; the sheets below state their space in MiB.
constexpr quint64 kMiB = 1048576;

QImage renderAt(QWidget &widget, qreal ratio)
{
    // Draws the window background as well as the children, so the pixel sampled in keep can show
    // the theme's background.
    return testsupport::renderAt(widget, ratio, QWidget::DrawWindowBackground | QWidget::DrawChildren);
}

// Every page, sheet and the pop-over, in both themes, at ratios 1 and 2;
// the grabs go to the build's safebox-grabs folder.
class SafeBoxGrabTest : public testing::TestWithParam<QString> {
protected:
    void SetUp() override
    {
        // Points resource lookup at SAFEBOX_RESOURCE_DIR before any widget is built, so pictures
        // load from there.
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(SAFEBOX_RESOURCE_DIR));
        // Reset first so a theme from an earlier parameter does not linger; then the named theme
        // is applied and the application palette is taken from it.
        QWThemeManager::themeManager().resetForTesting();
        QWThemeManager::themeManager().updateThemeByName(GetParam());
        QApplication::setPalette(themepalette::paletteOfCurrentTheme());
    }
    void TearDown() override
    {
        // Restores the style's standard palette and the theme state, so later tests start from the
        // defaults.
        QApplication::setPalette(QApplication::style()->standardPalette());
        QWThemeManager::themeManager().resetForTesting();
    }
    void keep(QWidget &widget, const QString &name)
    {
        widget.show();
        // What the shown window does first: its layouts follow what changed.
        QCoreApplication::processEvents();
        // Sized after the events have run, so the grab uses the size the new layout asks for.
        widget.adjustSize();
        const QString folder = QStringLiteral(SAFEBOX_GRAB_DIR "/") + GetParam();
        QDir().mkpath(folder);
        for (qreal ratio : {1.0, 2.0}) {
            const QImage grab = renderAt(widget, ratio);
            ASSERT_FALSE(grab.isNull()) << name.toStdString();
            EXPECT_TRUE(grab.save(QStringLiteral("%1/%2@%3x.png").arg(folder, name).arg(int(ratio))));
            // The pages wear the theme: a dark theme draws a dark page.
            const QColor body = grab.pixelColor(int(6 * ratio), grab.height() - int(6 * ratio));
            if (body.alpha() > 0) {
                EXPECT_EQ(body.lightness() < 128, GetParam() == QLatin1String("dark"))
                    << name.toStdString() << " " << body.name().toStdString();
            }
        }
    }
};

TEST_P(SafeBoxGrabTest, PanelPages)
{
    // The setup-mode controller holds every setup page in one QStackedWidget; each page is made
    // current in turn and grabbed under its own name.
    SafeBoxSetupViewController setup(SafeBoxSetupViewController::Mode::Setup);
    const std::vector<std::pair<QWidget *, const char *>> pages
        = {{setup.vSetup1, "Setup1"}, {setup.vSetup2, "Setup2"}, {setup.vSetupSetPassword, "SetupPassword"},
            {setup.vSetupProgressing, "SetupProgressing"}, {setup.vSetupFailed, "SetupFailed"}};
    setup.txtPassword->setText(QStringLiteral("one"));
    setup.txtVerify->setText(QStringLiteral("two"));
    for (const auto &[page, name] : pages) {
        setup.findChild<QStackedWidget *>()->setCurrentWidget(page);
        keep(setup, QString::fromLatin1(name));
    }
    // A default-built controller is grabbed as the Login page, with a failure message set and the
    // hint view shown.
    SafeBoxSetupViewController login;
    login.txtLoginFailure->setText(QStringLiteral("The password is not correct."));
    login.txtLoginHint->setText(QStringLiteral("Hint: Ab"));
    login.vLoginHint->show();
    keep(login, QStringLiteral("Login"));
}

// No button of a page stands on the padlock of the panel's picture.
TEST_P(SafeBoxGrabTest, ButtonsStandClearOfThePadlock)
{
    // The picture is the @2x one, so each button rectangle in widget coordinates is doubled before
    // its pixels are read. This takes the picture's origin to be the controller's top-left corner.
    const QImage picture = CGImageFromBundle(QStringLiteral("safebox_bg@2x.png"));
    ASSERT_FALSE(picture.isNull());
    SafeBoxSetupViewController setup(SafeBoxSetupViewController::Mode::Setup);
    setup.show();
    auto *pages = setup.findChild<QStackedWidget *>();
    for (int index = 0; index < pages->count(); ++index) {
        pages->setCurrentIndex(index);
        QCoreApplication::processEvents();
        for (const QPushButton *button : pages->currentWidget()->findChildren<QPushButton *>()) {
            // Hidden buttons are skipped, since only what a page shows can stand on the padlock.
            if (!button->isVisible())
                continue;
            const QRect area(button->mapTo(&setup, QPoint()) * 2, button->size() * 2);
            int covered = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    covered += qAlpha(picture.pixel(x, y)) > 0;
            EXPECT_EQ(covered, 0) << button->text().toStdString() << " on page " << index;
        }
    }
}

TEST_P(SafeBoxGrabTest, SettingsPopover)
{
    auto *content = new SafeBoxSettingViewController(QStringLiteral("/nowhere"), QStringLiteral("/nowhere/safebox.db"));
    // The pop-over is created at point (300, 100) around the settings content and styled by
    // stylePopover before it is grabbed.
    std::unique_ptr<MAAttachedWindow> popover(MAAttachedWindow::create(content, QPointF(300, 100)));
    SafeBoxSettingViewController::stylePopover(popover.get());
    popover->show();
    keep(*popover, QStringLiteral("SettingsPopover"));
}

TEST_P(SafeBoxGrabTest, Sheets)
{
    QWidget window;
    SafeboxSetupWindowController *resize = SafeboxSetupWindowController::initWithResizeMode(
        QStringLiteral("/nowhere/safebox.db"), SafeBoxSpace {100 * kMiB, 80 * kMiB, 900 * kMiB});
    // Passing the sheet's own window flags keeps it a separate window while parented, and the
    // parent deletes it when window goes out of scope.
    resize->setParent(&window, resize->windowFlags());
    // The slider is set to 90 MiB while usage is 95 MiB, a size below what is already used; this
    // state is grabbed as ResizeWarning.
    resize->setSliderValue(safeboxspace::sliderValueOf(90 * kMiB));
    resize->setSafeBoxUsage(95 * kMiB);
    keep(*resize, QStringLiteral("ResizeWarning"));
    // A nearly empty SafeBox on a large disk, a size chosen past its own.
    SafeboxSetupWindowController *grow = SafeboxSetupWindowController::initWithResizeMode(
        QStringLiteral("/nowhere/safebox.db"), SafeBoxSpace {100 * kMiB, 4096, 20000 * kMiB});
    grow->setParent(&window, grow->windowFlags());
    grow->setSafeBoxUsage(4096);
    grow->setSliderValue(safeboxspace::sliderValueOf(2048 * kMiB));
    keep(*grow, QStringLiteral("Resize"));
    SafeboxSetupWindowController *password
        = SafeboxSetupWindowController::initWithChangePassword(QStringLiteral("/nowhere/safebox.db"));
    password->setParent(&window, password->windowFlags());
    password->txtChangePassword->setText(QStringLiteral("new"));
    password->txtChangeVerify->setText(QStringLiteral("new"));
    keep(*password, QStringLiteral("ChangePassword"));
    // Built with window as its parent, so like the sheets above it is deleted together with
    // window.
    auto *copy = new CopyFileToSafeBoxWindowController(QStringLiteral("/nowhere/safebox.db"), &window);
    keep(*copy, QStringLiteral("CopyChoice"));
    auto *remove = new RemoveSafeBoxFilesWindowController(
        QStringLiteral("/nowhere/safebox.db"), QStringLiteral("/nowhere"), &window);
    keep(*remove, QStringLiteral("RemoveChoice"));
}

// Every TEST_P runs once per theme name; that name is both the theme applied in SetUp and the
// folder the grabs go to.
INSTANTIATE_TEST_SUITE_P(BothThemes, SafeBoxGrabTest, testing::Values(QStringLiteral("light"), QStringLiteral("dark")));

} // namespace
