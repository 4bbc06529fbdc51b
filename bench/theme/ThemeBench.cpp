// Themes in a full window: 400 themed views (sprites, slices and text) in a
// 1440 x 900 window. Measures loading each theme, a light <-> dark switch
// through restyle and full repaint against a palette and style-sheet change
// of 400 plain buttons and labels, the cost of drawing a sprite against a
// bare drawPixmap at ratios 1 and 2, and the memory of both decoded themes.
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "theme/QWThemeManager.h"
#include "theme/ThemeNames.h"

#include "common/BenchMemory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Count of ThemedView paints, shown by measureSwitch as evidence that the themed views really
// drew. It is never reset, so it also counts the paints from makeWindow and the repaint before the
// timed switches.
int paints = 0;
// 400 views in 20 columns make a 20 x 20 grid. If the layout shares the window evenly, each cell
// is about (1440 - 4 - 19 * 2) / 20 ≈ 70 by (900 - 4 - 19 * 2) / 20 ≈ 43 pixels.
constexpr int kViews = 400;
constexpr int kColumns = 20;
constexpr QSize kWindow(1440, 900);

// Best of `runs` timings of `work`, in milliseconds.
double bestOf(int runs, const std::function<void()> &work)
{
    // Starts above any real timing so the first run always replaces it; with zero runs the result
    // stays 1e300.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        // Nanoseconds divided by 1e6 give milliseconds. Keeping the minimum drops runs slowed by
        // warm-up or by the scheduler.
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

// A themed view as the controls will be: it takes its styles again when the
// theme changes and draws a three-part background, an icon and a title.
class ThemedView : public QWidget {
public:
    // The icon is chosen by index modulo the number of sprites, so views cycle through the sprite
    // list. The observer is registered before the first restyle, so a view follows every theme
    // change from its construction on.
    explicit ThemedView(int index, QWidget *parent)
        : QWidget(parent)
        , title_(QStringLiteral("Document %1 with a long title").arg(index))
        , icon_(themenames::sprites()[size_t(index) % themenames::sprites().size()].name)
    {
        // The token is kept so the destructor removes exactly this observer, and the lambda's
        // captured this is not called after the view is gone.
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            this, QWThemeManager::kThemeChangeNotification, [this](const platform::Notification &) { restyle(); });
        restyle();
    }
    ~ThemedView() override { platform::NotificationCenter::defaultCenter().removeObserver(token_); }

    // Looks the classes and the sprite up by name again, so the pointers refer to the current
    // theme's entries after a switch. update() only schedules a paint; measureSwitch's repaint()
    // forces it inside the timed run.
    void restyle()
    {
        button_ = QWThemeClass::themeClassWithName(QStringLiteral("ButtonGroupsItem"));
        list_ = QWThemeClass::themeClassWithName(QStringLiteral("QWListViewItem"));
        sprite_ = QWThemeObject::themeObjectWithName(icon_);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Counted before any drawing, so a paint that finds no theme entries still counts.
        ++paints;
        QPainter painter(this);
        const QRectF bounds = rect();
        if (button_) {
            const ThemeImage left = button_->image(QStringLiteral("Normal_1"));
            const ThemeImage middle = button_->image(QStringLiteral("Normal_2"));
            const ThemeImage right = button_->image(QStringLiteral("Normal_3"));
            // The background is drawn only when all three parts exist; otherwise the view has no
            // background.
            if (left && middle && right) {
                // The caps keep the left image's width and the middle stretches between them. For
                // example, a 70 pixel view with a 6 pixel cap draws the left part at 0, the middle
                // from 6 with width 58, and the right part at 64.
                const qreal cap = left->size().width();
                left->draw(painter, QRectF(0, 0, cap, bounds.height()));
                middle->draw(painter, QRectF(cap, 0, bounds.width() - 2 * cap, bounds.height()));
                right->draw(painter, QRectF(bounds.width() - cap, 0, cap, bounds.height()));
            }
        }
        // Icon at its natural size, inset 4 pixels from the top left.
        if (sprite_ && sprite_->spriteImage())
            if (const ThemeImage icon = sprite_->spriteImage()->normal())
                icon->draw(painter, QRectF(QPointF(4, 4), icon->size()));
        // The title's rect starts 22 pixels down, below the icon, and is inset 4 pixels at each
        // side.
        if (list_)
            if (const auto style = list_->textStyle(QStringLiteral("TextAttribute")))
                drawStyledText(painter, bounds.adjusted(4, 22, -4, 0), title_, *style);
    }

private:
    QString title_;
    QString icon_;
    // Null until restyle() runs; paintEvent skips every part whose pointer is null.
    QWThemeClass *button_ = nullptr;
    QWThemeClass *list_ = nullptr;
    QWThemeObject *sprite_ = nullptr;
    // Zero until the constructor registers the observer.
    platform::NotificationCenter::Token token_ = 0;
};

// Places view i at row i / kColumns and column i % kColumns; for example, view 45 goes to row 2,
// column 5. The caller owns the returned window (measureSwitch holds it in a unique_ptr).
QWidget *makeWindow(const std::function<QWidget *(int, QWidget *)> &makeView)
{
    auto *window = new QWidget;
    auto *grid = new QGridLayout(window);
    grid->setSpacing(2);
    grid->setContentsMargins(2, 2, 2, 2);
    for (int i = 0; i < kViews; ++i)
        grid->addWidget(makeView(i, window), i / kColumns, i % kColumns);
    window->resize(kWindow);
    window->show();
    // A window paints only once the platform has exposed it.
    for (int i = 0; i < 100 && !(window->windowHandle() && window->windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents();
    // A synchronous paint, so the first paint's cost falls outside the timed runs that follow.
    window->repaint();
    return window;
}

// Decodes every object and class a theme holds, as a session that shows
// every view would.
void decodeEverything()
{
    // Only the look-ups' side effect matters here: every result is discarded.
    for (const auto &sprite : themenames::sprites())
        QWThemeObject::themeObjectWithName(sprite.name);
    for (const QString &name : themenames::colourObjects())
        QWThemeObject::themeObjectWithName(name);
    for (const auto &themeClass : themenames::themeClasses())
        QWThemeClass::themeClassWithName(themeClass.name);
}

// Each theme is timed twice, each run from a reset manager: loading alone, then loading with every
// entry decoded. The difference between the two is the cost of decoding. The final reset leaves no
// theme loaded for the next measurement.
void measureLoading()
{
    for (const QString &name : themenames::themeNames()) {
        const double load = bestOf(5, [&] {
            QWThemeManager::themeManager().resetForTesting();
            QWThemeManager::themeManager().updateThemeByName(name);
        });
        const double full = bestOf(5, [&] {
            QWThemeManager::themeManager().resetForTesting();
            QWThemeManager::themeManager().updateThemeByName(name);
            decodeEverything();
        });
        std::printf(
            "load %-5s: %7.2f ms (files read), %7.2f ms with every entry decoded\n", qPrintable(name), load, full);
    }
    QWThemeManager::themeManager().resetForTesting();
}

void measureSwitch()
{
    QWThemeManager &manager = QWThemeManager::themeManager();
    // Loading dark before building the window and light afterwards means both themes have been
    // loaded before the files are removed below.
    manager.updateThemeByName(QStringLiteral("dark"));
    std::unique_ptr<QWidget> themed(makeWindow([](int i, QWidget *parent) { return new ThemedView(i, parent); }));
    manager.updateThemeByName(QStringLiteral("light"));
    themed->repaint();

    // From here on a switch must not touch the files: remove them.
    QDir(platform::Bundle::mainBundle().resourcePath() + QStringLiteral("/theme")).removeRecursively();
    // Each run flips the theme, so the 20 runs alternate: the first goes to dark and ten go to
    // each theme.
    bool dark = false;
    const double themedSwitch = bestOf(20, [&] {
        dark = !dark;
        manager.updateThemeByName(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        themed->repaint();
    });
    // Checked after the switches, with the files gone, so a current theme with a non-null image
    // shows the switches ran from what was already held.
    const bool readNoFile = manager.currentTheme() != nullptr && !manager.themeResourceImage().isNull();
    // The themed window is destroyed before the plain one is built, which removes its views'
    // observers, and the two windows never coexist.
    themed.reset();

    std::unique_ptr<QWidget> plain(makeWindow([](int i, QWidget *parent) -> QWidget * {
        // Odd indices become labels and even indices buttons, 200 of each.
        if (i % 2)
            return new QLabel(QStringLiteral("Document %1 with a long title").arg(i), parent);
        return new QPushButton(QStringLiteral("Document %1").arg(i), parent);
    }));
    // The light palette is whatever the application palette is now; darkPalette copies it and
    // changes four roles.
    const QPalette light = QApplication::palette();
    QPalette darkPalette = light;
    darkPalette.setColor(QPalette::Window, QColor(0x23, 0x26, 0x2C));
    darkPalette.setColor(QPalette::WindowText, QColor(0xE6, 0xE8, 0xEC));
    darkPalette.setColor(QPalette::Button, QColor(0x33, 0x37, 0x3F));
    darkPalette.setColor(QPalette::ButtonText, QColor(0xE6, 0xE8, 0xEC));
    bool plainDark = false;
    const double plainSwitch = bestOf(20, [&] {
        plainDark = !plainDark;
        // Each run changes both the application palette and the window's style sheet, then
        // repaints, as the plain counterpart of a theme switch.
        QApplication::setPalette(plainDark ? darkPalette : light);
        plain->setStyleSheet(plainDark ? QStringLiteral("QPushButton { color: #E6E8EC; background: #33373F; }")
                                       : QStringLiteral("QPushButton { color: #22262E; background: #E2E4E8; }"));
        plain->repaint();
    });
    std::printf("themed views painted %d times\n", paints);
    std::printf("switch light <-> dark, 400 themed views, restyle and repaint: %7.2f ms\n", themedSwitch);
    std::printf("palette and style sheet, 400 buttons and labels, repaint:     %7.2f ms\n", plainSwitch);
    // Both timings are best-of-20 in milliseconds; for example, 30 ms themed against 25 ms plain
    // prints 1.20x.
    std::printf("  ratio %.2fx (goal at most 1.5x); switch back read no file: %s\n", themedSwitch / plainSwitch,
        readNoFile ? "yes" : "NO");
}

void measureSprite()
{
    QWThemeManager::themeManager().updateThemeByName(QStringLiteral("dark"));
    // The folder icon's normal state from the dark theme, drawn against a bare pixmap of the same
    // image.
    const ThemeImage icon
        = QWThemeObject::themeObjectWithName(QStringLiteral("SidebarIcon-Folder"))->spriteImage()->normal();
    for (const qreal ratio : {1.0, 2.0}) {
        // The canvas is 400 x 400 logical pixels; at ratio 2 it holds 800 x 800 physical pixels.
        QImage canvas(QSize(400, 400) * ratio, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::white);
        // The same image's pixmap at the same ratio, so both paths draw the same pixels and the
        // difference is the themed draw's own overhead.
        const QPixmap bare = icon->pixmap(ratio);
        constexpr int kDraws = 20'000;
        const auto run = [&](const std::function<void(QPainter &, const QRectF &)> &draw) {
            return bestOf(7, [&] {
                // One painter per timed run, so its setup is spread over the 20,000 draws.
                QPainter painter(&canvas);
                for (int i = 0; i < kDraws; ++i)
                    draw(painter, QRectF((i * 17) % 380, (i * 29) % 380, 16, 16));
            });
        };
        const double themed = run([&](QPainter &p, const QRectF &at) { icon->draw(p, at); });
        const double plain = run([&](QPainter &p, const QRectF &at) { p.drawPixmap(at, bare, QRectF(bare.rect())); });
        // Milliseconds times 1e6 divided by kDraws gives nanoseconds per draw; for example, 4 ms
        // over 20,000 draws is 200 ns.
        std::printf(
            "sprite at ratio %.0f: %6.1f ns themed, %6.1f ns bare drawPixmap, ratio %.2fx (goal at most 1.3x)\n", ratio,
            themed * 1e6 / kDraws, plain * 1e6 / kDraws, themed / plain);
    }
}

// Every image of the current theme.
std::vector<ThemeImage> allImages()
{
    // Every state value from Normal to Inactive is requested for each sprite, and each ThemeImage
    // value in each parsed class map is added; a class with no parsed map adds nothing.
    std::vector<ThemeImage> images;
    for (const auto &sprite : themenames::sprites())
        for (int state = QWSpriteImage::Normal; state <= QWSpriteImage::Inactive; ++state)
            images.push_back(QWThemeObject::themeObjectWithName(sprite.name)->spriteImage()->image(state));
    for (const auto &themeClass : themenames::themeClasses())
        if (const QVariantMap *parsed = QWThemeClass::themeClassWithName(themeClass.name)->themeClassObject())
            for (const QVariant &value : *parsed)
                if (const ThemeImage image = value.value<ThemeImage>())
                    images.push_back(image);
    return images;
}

// Both themes loaded, every entry decoded and every image made a pixmap at
// ratios 1 and 2, against the pixel bytes of the sheets.
void measureMemory()
{
    // Runs from a reset manager so the baseline holds no theme. Sheet bytes for both ratios are
    // summed per theme, then every image is made a pixmap at ratios 1 and 2, so the growth covers
    // decoded pixmaps and not only loaded files.
    QWThemeManager &manager = QWThemeManager::themeManager();
    manager.resetForTesting();
    const qint64 before = residentKilobytes() * 1024;
    qint64 sheets = 0;
    for (const QString &name : themenames::themeNames()) {
        manager.updateThemeByName(name);
        sheets += manager.currentTheme()->sheet().image.sizeInBytes()
            + manager.currentTheme()->sheet().image2x.sizeInBytes();
        for (const ThemeImage &image : allImages()) {
            image->pixmap(1.0);
            image->pixmap(2.0);
        }
    }
    // Resident kilobytes turned into bytes; divided by the sheet bytes, this gives the printed
    // factor. For example, 25 MiB of growth over 10 MiB of sheets is 2.50x.
    const qint64 grown = (residentKilobytes() * 1024) - before;
    std::printf("memory: sheets %.2f MiB of pixels, resident growth with both themes decoded and drawn %.2f MiB, "
                "%.2fx (goal at most 3x)\n",
        sheets / 1048576.0, grown / 1048576.0, double(grown) / double(sheets));
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is constructed, so the benchmark needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A bundle of the benchmark's own, whose theme files it may remove.
    QTemporaryDir bundle;
    // Only plain files are copied from the built theme folder into the temporary bundle, which is
    // deleted when main returns.
    QDir().mkpath(bundle.path() + QStringLiteral("/theme"));
    const QDir built(QStringLiteral(THEME_RESOURCE_DIR "/theme"));
    for (const QString &file : built.entryList(QDir::Files))
        QFile::copy(built.filePath(file), bundle.path() + QStringLiteral("/theme/") + file);
    platform::Bundle::mainBundle().setResourcePath(bundle.path());
    // Memory first, before the windows' own allocations blur the figure.
    measureMemory();
    // measureLoading must come before measureSwitch, which deletes the copied theme files that
    // loading reads.
    measureLoading();
    measureSwitch();
    measureSprite();
    return 0;
}
