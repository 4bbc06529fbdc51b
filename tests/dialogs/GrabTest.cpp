/*
 * Renders every window and sheet of the program under the light and the dark theme, saving PNG
 * files at two pixel ratios. Each grab is checked for showing more than a flat background. Each
 * theme's pass builds fresh controllers after the palette is applied, and the preferences window
 * is grabbed once per pane.
 */
#include "DialogsFixture.h"

#include "controls/ThemePalette.h"
#include "database/DocumentEdits.h"
#include "dialogs/DialogsHost.h"
#include "dialogs/EmptyTrashWindowController.h"
#include "dialogs/MergePDFWindowController.h"
#include "dialogs/NotFoundDataBaseWindowController.h"
#include "dialogs/PreferencesWindowController.h"
#include "dialogs/RebuildContentWindowController.h"
#include "dialogs/RemoveDocumentSourceWindowContorllerWindowController.h"
#include "dialogs/SourceSetupViewController.h"
#include "theme/QWThemeManager.h"

#include <QPainter>

namespace dialogstest {
namespace {

// Every window and sheet drawn in both generated themes at pixel ratios 1
// and 2, kept under the build's grab folder for a person to look at.
class GrabTest : public LibraryFixture {
protected:
    void TearDown() override
    {
        // Puts back the default palette and theme so a later test does not inherit the last theme
        // set here.
        QApplication::setPalette(QPalette());
        QWThemeManager::themeManager().resetForTesting();
        LibraryFixture::TearDown();
    }

    // Draws the window; true when it shows more than its background.
    bool grab(QWidget &window, const QString &name, const QString &theme)
    {
        // The window is never shown, so it takes its layout's size hint here; the image below is
        // sized from window.size().
        window.adjustSize();
        bool drawn = false;
        for (const qreal ratio : {1.0, 2.0}) {
            // The image is in device pixels: a 400×300 window gives 400×300 at ratio 1 and 800×600
            // at ratio 2. setDevicePixelRatio lets render() draw in window coordinates and still
            // fill the whole image.
            QImage image(window.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            // A new QImage holds uninitialised memory, so unpainted pixels would otherwise keep
            // stray values.
            image.fill(Qt::transparent);
            window.render(&image);
            QDir().mkpath(QStringLiteral(DIALOGS_GRAB_DIR));
            image.save(QStringLiteral(DIALOGS_GRAB_DIR "/%1-%2-%3x.png").arg(name, theme).arg(ratio));
            // The pixel at (1, 1) stands for the background, and every third pixel of every third
            // row is compared with it. Once one ratio finds a difference, the other ratio's scan
            // is skipped, though its image is still saved.
            const QRgb background = image.pixel(1, 1);
            for (int y = 0; y < image.height() && !drawn; y += 3)
                for (int x = 0; x < image.width() && !drawn; x += 3)
                    drawn = image.pixel(x, y) != background;
        }
        return drawn;
    }
};

TEST_F(GrabTest, EveryWindowInBothThemes)
{
    DialogsHost host;
    DocumentEdits edits;
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        QApplication::setPalette(themepalette::paletteOfCurrentTheme());
        EXPECT_EQ(themepalette::currentThemeIsDark(), theme == QLatin1String("dark"));
        // The sheet deletes itself once it has ended.
        auto *remove = new RemoveDocumentSourceWindowContorllerWindowController;
        remove->removeSourceWithPathTitleSheedWindowCompletedBlock(
            QStringLiteral("/nowhere"), QStringLiteral("Dropbox"), nullptr, {});
        EXPECT_TRUE(grab(*remove, QStringLiteral("remove-source"), theme));
        // After done(0) the sheet may already be gone, so remove is not used again.
        remove->done(0);
        EmptyTrashWindowController emptyTrash(edits);
        EXPECT_TRUE(grab(emptyTrash, QStringLiteral("empty-trash"), theme));
        MergePDFWindowController merge({}, {}, {});
        EXPECT_TRUE(grab(merge, QStringLiteral("merge-pdfs"), theme));
        RebuildContentWindowController rebuild;
        EXPECT_TRUE(grab(rebuild, QStringLiteral("rebuild"), theme));
        NotFoundDataBaseWindowController notFound(host);
        EXPECT_TRUE(grab(notFound, QStringLiteral("library-not-found"), theme));
        SourceiCloudSetupWindowController cloud(testsupport::homePath());
        EXPECT_TRUE(grab(cloud, QStringLiteral("icloud-setup"), theme));
        PreferencesWindowController preferences(host);
        // All five panes are shown in turn on one window, each grab named after its pane in lower
        // case.
        for (const auto pane : {PreferencesWindowController::Pane::General, PreferencesWindowController::Pane::Source,
                 PreferencesWindowController::Pane::Flags, PreferencesWindowController::Pane::Formats,
                 PreferencesWindowController::Pane::Advanced}) {
            preferences.switchToPane(pane);
            EXPECT_TRUE(
                grab(preferences, QStringLiteral("preferences-") + preferences.paneName(pane).toLower(), theme));
        }
    }
}

} // namespace
} // namespace dialogstest
