#include "ControlsFixture.h"

#include "controls/ThemePalette.h"
#include "theme/QWThemeClass.h"
#include "theme/ThemeNames.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>

namespace {

// Menus and alerts draw with the platform style; the application's palette
// gives them the theme's colours, and follows a switch.
class ThemePaletteTest : public ControlsTest {
protected:
    void TearDown() override
    {
        following.reset();
        QApplication::setPalette(before);
        ControlsTest::TearDown();
    }

    static void keep(const QString &name, const QImage &image)
    {
        QDir().mkpath(QStringLiteral(CONTROLS_GRAB_DIR));
        image.save(QStringLiteral(CONTROLS_GRAB_DIR "/%1.png").arg(name));
    }

    // The widget with its own background, as a screen shows it.
    static QImage grabbed(QWidget &widget, qreal ratio)
    {
        QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        widget.render(&image);
        return image;
    }

    const QPalette before = QApplication::palette();
    std::unique_ptr<QObject> following = std::make_unique<QObject>();
};

TEST_F(ThemePaletteTest, MenusAndAlertsWearTheCurrentTheme)
{
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("light"));
    themepalette::followTheme(following.get());
    for (const QString &theme : themenames::themeNames()) {
        SCOPED_TRACE(theme.toStdString());
        QWThemeManager::themeManager().updateThemeByName(theme);
        const QWThemeClass *sideBar = QWThemeClass::themeClassWithName(QStringLiteral("LSSideBarView"));
        ASSERT_NE(sideBar, nullptr);
        const QColor window = sideBar->color(QStringLiteral("BackgroundColor"));
        QMenu menu;
        menu.addAction(QStringLiteral("Import Files…"));
        menu.addAction(QStringLiteral("Move to Trash"))->setEnabled(false);
        menu.adjustSize();
        QMessageBox alert(QMessageBox::Warning, QStringLiteral("Paperloft"), QStringLiteral("Stop Import"),
            QMessageBox::Ok | QMessageBox::Cancel);
        alert.adjustSize();
        for (QWidget *widget : std::initializer_list<QWidget *> {&menu, &alert}) {
            EXPECT_EQ(widget->palette().color(QPalette::Window), window);
            // The selection keeps the theme's accent hue, darkened or lightened
            // until selected text reads on it.
            EXPECT_NEAR(widget->palette().color(QPalette::Highlight).hsvHue(),
                sideBar->color(QStringLiteral("ItemBackgroundColor")).hsvHue(), 2);
        }
        EXPECT_NE(menu.palette().color(QPalette::WindowText), menu.palette().color(QPalette::Window));
        for (qreal ratio : {1.0, 2.0}) {
            keep(QStringLiteral("menu-%1-%2x").arg(theme).arg(ratio), grabbed(menu, ratio));
            const QImage alertPicture = grabbed(alert, ratio);
            keep(QStringLiteral("alert-%1-%2x").arg(theme).arg(ratio), alertPicture);
            EXPECT_TRUE(near(probe(alertPicture, 2, alert.height() - 2), window, 12))
                << describe(probe(alertPicture, 2, alert.height() - 2));
        }
    }
}

} // namespace
