/*
 * Checks themepalette against the shipped themes. The palette it builds gives menus and alerts the
 * theme's window colour and accent hue and follows theme switches, and text on every palette
 * ground reaches a contrast of at least 4.5 in every theme. Further checks cover list rows, lit
 * button faces, dark fields and the selection veil. Menus and alerts are grabbed at ratios 1 and 2
 * into CONTROLS_GRAB_DIR for inspection. The fixture saves the application palette on construction
 * and puts it back in TearDown.
 */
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
        // The object given to followTheme is destroyed before the saved palette is put back.
        following.reset();
        QApplication::setPalette(before);
        ControlsTest::TearDown();
    }

    static void keep(const QString &name, const QImage &image)
    {
        // Creates the grab folder if it is missing; saving overwrites any earlier image of the
        // same name.
        QDir().mkpath(QStringLiteral(CONTROLS_GRAB_DIR));
        image.save(QStringLiteral(CONTROLS_GRAB_DIR "/%1.png").arg(name));
    }

    // The widget with its own background, as a screen shows it.
    static QImage grabbed(QWidget &widget, qreal ratio)
    {
        // The image holds size times ratio pixels, and setting the ratio makes render draw in
        // points, so a 2 ratio fills twice the pixels along each side.
        QImage image(widget.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        widget.render(&image);
        return image;
    }

    // Captured when the fixture is built, before any test changes the application palette.
    const QPalette before = QApplication::palette();
    std::unique_ptr<QObject> following = std::make_unique<QObject>();
};

TEST_F(ThemePaletteTest, MenusAndAlertsWearTheCurrentTheme)
{
    // Starts from the light theme before following, so the first switch in the loop goes through
    // followTheme.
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
            // Menu and alert both take the side bar's background as their window colour.
            EXPECT_EQ(widget->palette().color(QPalette::Window), window);
            // The selection keeps the theme's accent hue, darkened or lightened
            // until selected text reads on it.
            EXPECT_NEAR(widget->palette().color(QPalette::Highlight).hsvHue(),
                sideBar->color(QStringLiteral("ItemBackgroundColor")).hsvHue(), 2);
        }
        // The menu's text must differ from its ground.
        EXPECT_NE(menu.palette().color(QPalette::WindowText), menu.palette().color(QPalette::Window));
        for (qreal ratio : {1.0, 2.0}) {
            keep(QStringLiteral("menu-%1-%2x").arg(theme).arg(ratio), grabbed(menu, ratio));
            const QImage alertPicture = grabbed(alert, ratio);
            keep(QStringLiteral("alert-%1-%2x").arg(theme).arg(ratio), alertPicture);
            // (2, height - 2) is the alert's bottom left corner, where only its background shows;
            // a tolerance of 12 allows for shading drawn by the style.
            EXPECT_TRUE(near(probe(alertPicture, 2, alert.height() - 2), window, 12))
                << describe(probe(alertPicture, 2, alert.height() - 2));
        }
    }
}

// Every text the palette colours reads on its ground, selected text in a
// field included.
TEST_F(ThemePaletteTest, EveryTextReadsOnItsGroundInEveryTheme)
{
    // Each pair is a text role and the ground it is drawn on; both are checked in the Active and
    // Inactive groups.
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {{QPalette::Text, QPalette::Base},
        {QPalette::WindowText, QPalette::Window}, {QPalette::ButtonText, QPalette::Button},
        {QPalette::HighlightedText, QPalette::Highlight}, {QPalette::ToolTipText, QPalette::ToolTipBase}};
    for (const QString &theme : themenames::themeNames()) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        const QPalette palette = themepalette::paletteOfCurrentTheme();
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            for (const auto &[text, ground] : pairs)
                EXPECT_GE(themepalette::contrast(palette.color(group, text), palette.color(group, ground)), 4.5)
                    << theme.toStdString() << " " << group << " " << text << " on " << ground << ": "
                    << palette.color(group, text).name().toStdString() << " on "
                    << palette.color(group, ground).name().toStdString();
    }
}

// The list view's rows are ground for the documents' titles, not dividers.
TEST_F(ThemePaletteTest, ListRowsAreNoDividersAndTheirTitlesRead)
{
    for (const QString &theme : themenames::themeNames()) {
        SCOPED_TRACE(theme.toStdString());
        QWThemeManager::themeManager().updateThemeByName(theme);
        const QWThemeClass *rows = QWThemeClass::themeClassWithName(QStringLiteral("QWListViewItem"));
        const QWThemeClass *window = QWThemeClass::themeClassWithName(QStringLiteral("MainWindow"));
        ASSERT_TRUE(rows && window);
        // The window's bottom line colour is the divider that row colours must not match.
        const QColor divider = window->color(QStringLiteral("BottomLineColor"));
        for (const char *key : {"SingleLineColor", "DoubleLineColor"}) {
            const QColor row = rows->color(QString::fromLatin1(key));
            EXPECT_NE(row, divider) << key;
            const std::optional<TextStyle> title = rows->textStyle(QStringLiteral("TextAttribute"));
            ASSERT_TRUE(title);
            // The row title's style colour must reach 4.5 against each of the two alternating row
            // colours.
            EXPECT_GE(themepalette::contrast(title->color, row), 4.5) << key;
        }
    }
}

// A lit tool-bar button's title reads on its lit face, as a resting one's
// does on its own.
TEST_F(ThemePaletteTest, LitButtonTitlesReadOnTheirFaces)
{
    // Each face image pairs with the colour key used for text on it.
    const std::pair<const char *, const char *> looks[]
        = {{"Normal_2", "TextColor"}, {"Highlight_2", "TextSelectedColor"}};
    for (const QString &theme : themenames::themeNames()) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        for (const char *name : {"ButtonGroupsItem", "LibraryNavButton", "BackNavButton"}) {
            const QWThemeClass *button = QWThemeClass::themeClassWithName(QString::fromLatin1(name));
            ASSERT_TRUE(button) << name;
            for (const auto &[face, text] : looks) {
                const ThemeImage image = button->image(QString::fromLatin1(face));
                ASSERT_TRUE(image) << name << " " << face;
                const QImage &pixels = image->imageRef();
                // The middle pixel of the face image stands for the ground behind the title.
                const QColor ground = pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
                EXPECT_GE(themepalette::contrast(button->color(QString::fromLatin1(text)), ground), 4.5)
                    << theme.toStdString() << " " << name << " " << face;
            }
        }
    }
}

// In a dark theme the style's outline of a check box or radio button is
// darker than the window and cannot show: the fields' fill must stand out.
TEST_F(ThemePaletteTest, DarkFieldsAndIndicatorsStandOutFromTheWindow)
{
    for (const QString &theme : themenames::themeNames()) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        // Light themes are skipped; the check concerns only dark ones.
        if (!themepalette::currentThemeIsDark())
            continue;
        const QPalette palette = themepalette::paletteOfCurrentTheme();
        // Base, the fill of fields, must differ from Window by a contrast of at least 1.3.
        EXPECT_GE(themepalette::contrast(palette.color(QPalette::Base), palette.color(QPalette::Window)), 1.3)
            << theme.toStdString();
    }
}

// The veil over a selected document keeps most of its thumbnail's contrast:
// black and white under it stay far apart.
TEST_F(ThemePaletteTest, TheSelectionVeilKeepsTheThumbnailsContrast)
{
    for (const QString &theme : themenames::themeNames()) {
        QWThemeManager::themeManager().updateThemeByName(theme);
        const QWThemeClass *veil = QWThemeClass::themeClassWithName(QStringLiteral("QWViewItemTopLayerView"));
        ASSERT_TRUE(veil && veil->themeClassObject());
        const QColor colour = veil->color(QStringLiteral("BGColor"));
        const double alpha = veil->themeClassObject()->value(QStringLiteral("BGAlpha")).toDouble();
        // Blends a ground with the veil colour channel by channel at BGAlpha; for example, a black
        // veil at 0.25 turns white into 0.75 grey and leaves black at 0.
        const auto over = [&](const QColor &ground) {
            return QColor::fromRgbF(float(ground.redF() * (1 - alpha) + colour.redF() * alpha),
                float(ground.greenF() * (1 - alpha) + colour.greenF() * alpha),
                float(ground.blueF() * (1 - alpha) + colour.blueF() * alpha));
        };
        // Veiled white and veiled black must stay at a contrast of at least 12.
        EXPECT_GE(themepalette::contrast(over(Qt::white), over(Qt::black)), 12) << theme.toStdString();
    }
}

} // namespace
