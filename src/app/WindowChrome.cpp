/*
 * Paints the main window's bars and panes from the current theme and sets its tool bar icons, menu
 * bar style and label colours to match. The constructor installs one paint callback for each drawn
 * view, and each callback looks its image up by name every time it paints. A change of theme
 * therefore needs only applyTheme, which sets the icons, the menu bar style and the label palettes
 * again and then repaints those views. Each theme lookup copes with a missing object, image or
 * colour by drawing nothing or falling back to a default.
 */
#include "app/WindowChrome.h"
#include "browserdata/QWViewSizeManager.h"
#include "collectionview/QWCollectionView.h"
#include "controls/INAppStoreWindow.h"
#include "controls/QWCoustomDrawBGView.h"
#include "controls/ThemePalette.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"
#include "theme/QWThemeObject.h"

#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <cmath>

namespace {

// Tiles are laid at 100 by 100 logical pixels, whatever the image's own size.
constexpr qreal kCenterTileSide = 100;
constexpr QSize kBarIconSize(24, 24);

// Null when the theme has no object of that name or the object has no sprite.
const QWSpriteImage *sprite(const QString &name)
{
    const QWThemeObject *object = QWThemeManager::themeManager().themeObjectWithName(name);
    return object ? object->spriteImage() : nullptr;
}

ThemeImage normalImage(const QString &name)
{
    const QWSpriteImage *images = sprite(name);
    return images ? images->normal() : nullptr;
}

// With no such image nothing is drawn, and whatever was painted beneath shows.
void drawOver(QPainter &painter, const QRect &bounds, const QString &name)
{
    if (const ThemeImage image = normalImage(name))
        image->draw(painter, bounds);
}

// Tiling starts at (0, 0), not at bounds' origin, so it fits rectangles such as view->rect(). The
// clip trims the last row and column: a width of 250 gives tiles at 0, 100 and 200, and the last
// is cut at 250.
void tile(QPainter &painter, const QRect &bounds, const ThemeImage &image)
{
    painter.save();
    painter.setClipRect(bounds);
    for (qreal y = 0; y < bounds.height(); y += kCenterTileSide)
        for (qreal x = 0; x < bounds.width(); x += kCenterTileSide)
            image->draw(painter, QRectF(x, y, kCenterTileSide, kCenterTileSide));
    painter.restore();
}

// Fills only when the theme has the class and a valid colour; otherwise the painter is left as it
// was.
void fillSideBarBackground(QWidget *view, QPainter &painter)
{
    if (QWThemeClass *sideBar = QWThemeClass::themeClassWithName(QStringLiteral("LSSideBarView"))) {
        const QColor background = sideBar->color(QStringLiteral("BackgroundColor"));
        if (background.isValid())
            painter.fillRect(view->rect(), background);
    }
}

// The side bar colour goes under the image so that its transparent parts show that colour. Without
// the image, nothing is painted at all.
void drawLeftBottomBar(QWidget *bar, QPainter &painter)
{
    const ThemeImage image = normalImage(QStringLiteral("LeftBottomToolBarBG"));
    if (!image)
        return;
    fillSideBarBackground(bar, painter);
    image->draw(painter, bar->rect());
}

// A null image adds nothing for that mode. The 2x pixmap is added only when the theme has one.
void addImage(QIcon &icon, const ThemeImage &image, QIcon::Mode mode)
{
    if (!image)
        return;
    icon.addPixmap(image->pixmap(1.0), mode);
    if (image->hasDoubleResolution())
        icon.addPixmap(image->pixmap(2.0), mode);
}

// The normal image at rest, the highlight one under the pointer and while
// pressed, at both pixel ratios the theme has.
QIcon themedIcon(const QString &name)
{
    QIcon icon;
    const QWSpriteImage *images = sprite(name);
    if (!images)
        return icon;
    addImage(icon, images->normal(), QIcon::Normal);
    // Without a highlight image the normal one is used, so hovering leaves the button unchanged.
    addImage(icon, images->hightlight() ? images->hightlight() : images->normal(), QIcon::Active);
    addImage(icon, images->disabled(), QIcon::Disabled);
    return icon;
}

// Each bar button's icon is shown at 24 by 24, whatever the images' size.
void setThemedIcon(QToolButton *button, const QString &name)
{
    button->setIcon(themedIcon(name));
    button->setIconSize(kBarIconSize);
}

// The colour the title bar is painted in: the middle of its gradient.
QColor titleBarColour()
{
    QWThemeClass *window = QWThemeClass::themeClassWithName(QStringLiteral("MainWindow"));
    const QColor start = window ? window->color(QStringLiteral("StartColor")) : QColor();
    const QColor end = window ? window->color(QStringLiteral("EndColor")) : QColor();
    // If either colour is missing the result is black. Otherwise each channel is averaged: start
    // (0.2, 0.2, 0.2) and end (0.4, 0.4, 0.4) give (0.3, 0.3, 0.3).
    if (!start.isValid() || !end.isValid())
        return Qt::black;
    return QColor::fromRgbF(
        (start.redF() + end.redF()) / 2, (start.greenF() + end.greenF()) / 2, (start.blueF() + end.blueF()) / 2);
}

// The menus sit in the drawn title bar: no strip of their own, text that
// reads on the bar, and a soft rounded mark under the pointer.
QString menuBarStyle(const QColor &bar)
{
    // A lightness below one half counts as dark and gets light text and white overlays; anything
    // else gets dark text and black overlays.
    const bool dark = bar.lightnessF() < 0.5;
    const QString text = dark ? QStringLiteral("#ececec") : QStringLiteral("#262626");
    const QString hover = dark ? QStringLiteral("rgba(255, 255, 255, 38)") : QStringLiteral("rgba(0, 0, 0, 26)");
    const QString pressed = dark ? QStringLiteral("rgba(255, 255, 255, 64)") : QStringLiteral("rgba(0, 0, 0, 46)");
    return QStringLiteral("QMenuBar { background: transparent; color: %1; }"
                          "QMenuBar::item { background: transparent; padding: 3px 8px; border-radius: 4px; }"
                          "QMenuBar::item:selected { background: %2; }"
                          "QMenuBar::item:pressed { background: %3; }")
        .arg(text, hover, pressed);
}

// The middle colour of a bar's image; the title bar's when it has none.
QColor barColour(const QString &name)
{
    const ThemeImage image = normalImage(name);
    if (!image || image->imageRef().isNull())
        return titleBarColour();
    // Scaling to a single pixel with smooth transformation averages the whole image into one
    // colour.
    return image->imageRef().scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixelColor(0, 0);
}

// Text on a bar: light on a dark bar, dark on a light one.
void setTextReadableOn(QLabel *label, const QColor &bar)
{
    QPalette palette = label->palette();
    palette.setColor(
        QPalette::WindowText, bar.lightnessF() < 0.5 ? QColor(0xd8, 0xd8, 0xd8) : QColor(0x3a, 0x3a, 0x3a));
    label->setPalette(palette);
}

// Callers pass only views that really are QWCoustomDrawBGView; the cast does no check.
QWCoustomDrawBGView *drawn(QWidget *view)
{
    return static_cast<QWCoustomDrawBGView *>(view);
}

} // namespace

WindowChrome::WindowChrome(Window window)
    : window_(std::move(window))
{
    // The callbacks are installed before applyTheme, so the update() calls there already repaint
    // with them.
    setBackgrounds();
    window_.collectionView->setFrameShape(QFrame::NoFrame);
    window_.collectionView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // With no frame and a viewport that does not fill itself, the centre view's tiles show behind
    // the documents.
    window_.collectionView->viewport()->setAutoFillBackground(false);
    // Menus, alerts and dialogs wear the theme too.
    themepalette::followTheme(window_.window);
    applyTheme();
}

void WindowChrome::setBackgrounds()
{
    // The lambdas capture nothing. Each paint fetches its image by name again, so the next repaint
    // follows a new theme.
    drawn(window_.centerView)
        ->setDrawBackgroudWithSelector([](QWCoustomDrawBGView *view, QPainter &painter, const QRect &) {
            if (const ThemeImage image = normalImage(QStringLiteral("CenterViewBG")))
                tile(painter, view->rect(), image);
        });
    drawn(window_.centerViewToolBar)
        ->setDrawBackgroudWithSelector([](QWCoustomDrawBGView *view, QPainter &painter, const QRect &) {
            drawOver(painter, view->rect(), QStringLiteral("CollectionViewTopToolBar"));
        });
    drawn(window_.centerViewBottomToolBar)
        ->setDrawBackgroudWithSelector([](QWCoustomDrawBGView *view, QPainter &painter, const QRect &) {
            drawOver(painter, view->rect(), QStringLiteral("CenterViewBottomToolBarBG"));
        });
    drawn(window_.leftBottomToolBar)
        ->setDrawBackgroudWithSelector(
            [](QWCoustomDrawBGView *view, QPainter &painter, const QRect &) { drawLeftBottomBar(view, painter); });
    // Until the second side bar has its lists, its pane wears the side bars' colour.
    drawn(window_.subSideBarView)
        ->setDrawBackgroudWithSelector(
            [](QWCoustomDrawBGView *view, QPainter &painter, const QRect &) { fillSideBarBackground(view, painter); });
}

void WindowChrome::applyTheme()
{
    applySideBarButtonImage();
    setThemedIcon(window_.showHideInspector, QStringLiteral("ShowHidePropertyButtonIcon"));
    applyViewModeImage();
    // menuBar is a QPointer, so a menu bar that was never set, or has been destroyed, is skipped.
    if (QWidget *menuBar = window_.menuBar) {
        menuBar->setStyleSheet(menuBarStyle(titleBarColour()));
        // The style sets the items' padding: the bar is measured again and
        // kept in the middle of the title bar's height.
        menuBar->adjustSize();
        // Centred in the title bar: with a title bar 38 high and a menu bar 22 high, y becomes 8.
        // The x position is kept.
        menuBar->move(menuBar->x(), int(std::lround((window_.window->titleBarHeight() - menuBar->height()) / 2)));
    }
    setTextReadableOn(window_.centreTitle, barColour(QStringLiteral("CollectionViewTopToolBar")));
    setTextReadableOn(window_.itemCount, barColour(QStringLiteral("CenterViewBottomToolBarBG")));
    // update() only schedules a repaint, and the callbacks then draw with the new theme's images.
    for (QWidget *view : {window_.centerView, window_.centerViewToolBar, window_.centerViewBottomToolBar,
             window_.leftBottomToolBar, window_.subSideBarView})
        view->update();
}

void WindowChrome::applyViewModeImage()
{
    // Any display mode other than icon shows the list view picture.
    const bool iconView = QWViewSizeManager::viewSizeManager().displayMode() == QWViewSizeManager::kDisplayModeIcon;
    setThemedIcon(window_.viewMode, iconView ? QStringLiteral("IconViewIcon") : QStringLiteral("ListViewIcon"));
}

void WindowChrome::applySideBarButtonImage()
{
    // sideBarOpen must be set; calling an empty std::function throws std::bad_function_call.
    setThemedIcon(window_.showHideSideBar,
        window_.sideBarOpen() ? QStringLiteral("HideSideBarButtonIcon") : QStringLiteral("ShowSideBarButtonIcon"));
}
