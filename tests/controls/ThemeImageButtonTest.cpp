/*
 * Tests QWThemeImageButton, QWViewModeButton and QWImageButton. QWThemeImageButton takes its state
 * images from a theme class built on a sheet of solid colours, so the colour at the button's
 * centre tells which image was drawn and at what opacity. Its tests cover the rules that pick the
 * image, hover tracking, centring, when the action runs, a fixed pop menu, the repaint after a
 * quick click, and focus and accessibility. QWImageButton is built from a settings map holding a
 * sprite, a second grey sprite and numbered rectangles. Its tests repeat the state rules and check
 * what it does with unusable sprites and with its own title style. Each fixture counts actions
 * through the callback it installs.
 */
#include "ControlsFixture.h"

#include "controls/QWImageButton.h"
#include "controls/QWThemeImageButton.h"
#include "testsupport/TempHome.h"

#include <QMenu>
#include <QTest>
#include <QTimer>

namespace {

// One solid colour per state image, so a probe tells image and opacity.
const QColor kNormal(255, 0, 0), kHighlight(0, 255, 0), kDisabled(0, 0, 255), kOver(255, 255, 0), kDown(255, 0, 255);

// The colour a probe sees of `colour` drawn at `opacity` on transparent.
QColor atOpacity(const QColor &colour, qreal opacity)
{
    // Setting the alpha and then premultiplying and unpremultiplying rounds the channels the way
    // an 8-bit premultiplied image stores them, so the expected colour carries the same rounding
    // as a rendered pixel.
    QColor c = colour;
    c.setAlphaF(float(opacity));
    return QColor::fromRgba(qUnpremultiply(qPremultiply(c.rgba())));
}

// Only the requested keys are added, but each keeps its fixed index in all, so a key keeps its
// block whichever others are present. That order matches the colour order given to solidSheet for
// the fixture's sheet.
QVariantMap fourStateDescription(const QStringList &keys)
{
    const QStringList all {QStringLiteral("Normal"), QStringLiteral("Highlight"), QStringLiteral("Disabled"),
        QStringLiteral("Over"), QStringLiteral("Down")};
    QVariantMap description;
    for (int i = 0; i < all.size(); ++i)
        if (keys.contains(all[i]))
            description.insert(all[i], blockRect(i));
    return description;
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
public:
    // The filter is installed on construction, and every paint event of the widget passes through
    // it.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        // Returning false lets the widget still receive and handle each event.
        return false;
    }
};

} // namespace

class ThemeImageButtonTest : public WindowTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The button is 20 by 20 at (10, 10), so window point (20, 20) is its centre and (150, 80)
        // lies outside it.
        button = new QWThemeImageButton(QRect(10, 10, 20, 20), &window);
        button->setupAction([this](QWThemeImageButton *) { ++actions; });
        ASSERT_TRUE(showWindow(QSize(200, 100)));
    }
    void useClass(const QStringList &keys)
    {
        // The fixture owns the class through themeClass; the button is given only its pointer, so
        // the class must stay alive while the button uses it.
        themeClass = makeThemeClass(QStringLiteral("MSButton_Delete"), fourStateDescription(keys), sheet);
        button->setThemeClass(themeClass.get());
    }
    // In button coordinates, (10, 10) is the middle of the 20 by 20 button, where every state
    // image is solid.
    QColor centre() { return probe(render(*button), 10, 10); }
    void hover() { QTest::mouseMove(&window, QPoint(20, 20)); }
    void leave() { QTest::mouseMove(&window, QPoint(150, 80)); }

    ThemeSheet sheet = solidSheet({kNormal, kHighlight, kDisabled, kOver, kDown});
    std::unique_ptr<QWThemeClass> themeClass;
    QWThemeImageButton *button = nullptr;
    int actions = 0;
};

TEST_F(ThemeImageButtonTest, ChoosesTheStateImageByTheLastRuleThatApplies)
{
    const QStringList all {QStringLiteral("Normal"), QStringLiteral("Highlight"), QStringLiteral("Disabled"),
        QStringLiteral("Over"), QStringLiteral("Down")};
    struct Case {
        const char *name;
        QStringList keys;
        bool hovered, pressed, highlighted, enabled;
        QColor expected;
    };
    // A Disabled image shows at 0.3 opacity even when highlighted. Missing images fall back to
    // Normal, so hovering and pressing without a Down image shows Normal, not Over.
    const Case cases[] = {
        {"resting", all, false, false, false, true, kNormal},
        {"hovered", all, true, false, false, true, kOver},
        {"pressed while hovered", all, true, true, false, true, kDown},
        {"highlighted beats pressed", all, true, true, true, true, kHighlight},
        {"highlighted and disabled", all, false, false, true, false, atOpacity(kDisabled, 0.3)},
        {"only normal, pressed", {QStringLiteral("Normal")}, false, true, false, true, kNormal},
        {"only normal, disabled", {QStringLiteral("Normal")}, false, false, false, false, atOpacity(kNormal, 0.3)},
        {"no down image: normal, not over", {QStringLiteral("Normal"), QStringLiteral("Over")}, true, true, false, true,
            kNormal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useClass(c.keys);
        button->setEnabled(c.enabled);
        // Set on every case, so a highlight from an earlier case never carries over.
        button->setIsHighlight(c.highlighted);
        if (c.hovered)
            hover();
        if (c.pressed)
            QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
        EXPECT_TRUE(near(centre(), c.expected, 2)) << describe(centre());
        if (c.pressed)
            QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
        // Leaving, and enabling again after the release, return the button to rest for the next
        // case.
        leave();
        button->setEnabled(true);
    }
}

TEST_F(ThemeImageButtonTest, HoverIsTrackedOnlyWhenTheClassHasAnOverImage)
{
    // With only a Normal image, hovering leaves isHovered false.
    useClass({QStringLiteral("Normal")});
    hover();
    EXPECT_FALSE(button->isHovered());
    useClass({QStringLiteral("Normal"), QStringLiteral("Over")});
    // Leaving first makes the next move a fresh entry under the new class.
    leave();
    hover();
    EXPECT_TRUE(button->isHovered());
    // A click ends the hover look until the pointer enters again.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(button->isHovered());
    EXPECT_EQ(button->currentImageKey(), QStringLiteral("Normal"));
}

TEST_F(ThemeImageButtonTest, CentresItsImageOnWholePointsWhenNotFilling)
{
    // A 15 by 15 image in the 20 by 20 button leaves room on every side.
    const ThemeSheet small = solidSheet({kNormal}, 15);
    themeClass = makeThemeClass(
        QStringLiteral("MSButton_Delete"), {{QStringLiteral("Normal"), QStringLiteral("{{0, 0}, {15, 15}}")}}, small);
    button->setThemeClass(themeClass.get());
    button->setIsFillAll(false);
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = render(*button, ratio);
        // (20 - 15) / 2 = 2.5 rounds to 3.
        EXPECT_EQ(probe(image, 2.5, 2.5).alpha(), 0);
        // The image covers 3 to 18 in points at both ratios; at ratio 2, point 2.5 is pixel 5, and
        // the image starts at pixel 6.
        EXPECT_EQ(probe(image, 3.2, 3.2), kNormal);
        EXPECT_EQ(probe(image, 17.8, 17.8), kNormal);
        EXPECT_EQ(probe(image, 18.2, 18.2).alpha(), 0);
    }
    button->setIsFillAll(true);
    // When filling, the image is stretched to the button's corner.
    EXPECT_EQ(probe(render(*button), 0.5, 0.5), kNormal);
}

TEST_F(ThemeImageButtonTest, ActsOnlyOnAReleaseInsideAnEnabledButton)
{
    useClass({QStringLiteral("Normal")});
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(actions, 1);
    // Released outside: nothing.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    // Releasing at (60, 60), outside the button, cancels the click.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(actions, 1);
    // Disabled: neither a click nor the keyboard acts, nor a menu pops up.
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    // performClick on a disabled button does not run the action either.
    button->performClick();
    EXPECT_EQ(actions, 1);
    int blocks = 0;
    button->setupCoustomPopMenuBlock([&](QWThemeImageButton *, QMouseEvent *) { ++blocks; });
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(blocks, 0);
    button->setEnabled(true);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    // Once enabled again, one click calls the pop menu block once and leaves the button unpressed.
    EXPECT_EQ(blocks, 1);
    EXPECT_FALSE(button->isPressed());
}

TEST_F(ThemeImageButtonTest, AButtonWithAFixedMenuPopsItAndNeverActs)
{
    useClass({QStringLiteral("Normal")});
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    button->setPopMenu(&menu);
    int shown = 0;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        ++shown;
        // The menu closes through the event loop as soon as it is about to show, so the click does
        // not wait on it.
        QTimer::singleShot(0, &menu, &QMenu::close);
    });
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(shown, 1);
    // A button with a fixed menu shows the menu instead of running its action.
    EXPECT_EQ(actions, 0);
    EXPECT_FALSE(button->isPressed());
}

TEST_F(ThemeImageButtonTest, AQuickClickComesBackToTheRestingImage)
{
    useClass({QStringLiteral("Normal"), QStringLiteral("Down")});
    PaintCounter counter(button);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
    // The count taken after release is the baseline; a later paint must arrive within 1000 ms.
    const int afterRelease = counter.paints;
    EXPECT_EQ(button->currentImageKey(), QStringLiteral("Normal"));
    // The resting image is painted again shortly after.
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > afterRelease; }, 1000));
}

TEST_F(ThemeImageButtonTest, TakesTabFocusActsOnSpaceAndIsNamedByItsOwner)
{
    useClass({QStringLiteral("Normal")});
    window.setWindowTitle(QStringLiteral("Inspector"));
    // Unlike the style label, this button takes tab focus as soon as it exists.
    EXPECT_EQ(button->focusPolicy(), Qt::TabFocus);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(actions, 1);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    // With no accessible name of its own, the button is named by its window's title; setting a
    // name takes over.
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Inspector"));
    button->setAccessibleName(QStringLiteral("Delete"));
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Delete"));
}

TEST_F(ThemeImageButtonTest, TheViewModeButtonDrawsTheFirstStripAtItsFixedSize)
{
    QWViewModeButton viewMode(QPoint(5, 6));
    // The position passed in is kept, and the size is fixed at 56 by 23.
    EXPECT_EQ(viewMode.geometry(), QRect(5, 6, 56, 23));
    for (const ThemeImage &strip : viewMode.strips()) {
        ASSERT_NE(strip, nullptr);
        EXPECT_EQ(strip->size(), QSizeF(56, 23));
    }
    // Both images are compared premultiplied, so transparent pixels count as equal whatever their
    // colour bytes hold; the limit is 2 per channel.
    const QImage drawn = render(viewMode).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage first = viewMode.strips()[0]->imageRef().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int differing = 0;
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 56; ++x)
            differing += !near(drawn.pixelColor(x, y), first.pixelColor(x, y), 2);
    EXPECT_EQ(differing, 0);
    // Without its image it draws nothing and stays whole.
    platform::Bundle::mainBundle().setResourcePath(testsupport::homePath());
    // After the resource path points at the temporary home, the button is made without its strip
    // image.
    QWViewModeButton bare;
    EXPECT_EQ(bare.strips()[0], nullptr);
    EXPECT_EQ(probe(render(bare), 20, 10).alpha(), 0);
}

// ---------------------------------------------------------------------------

namespace {

// The first set red, green, blue, yellow, magenta; the second set in greys.
QImage stateSprite(bool second)
{
    // The first set is ordered normal, down, over, highlight, disabled across blocks 0 to 4,
    // unlike the theme sheet, and the second set uses greys at the same blocks.
    const std::vector<QColor> colours = second ? std::vector<QColor> {QColor(10, 10, 10), QColor(60, 60, 60),
                                            QColor(110, 110, 110), QColor(160, 160, 160), QColor(210, 210, 210)}
                                               : std::vector<QColor> {kNormal, kDown, kOver, kHighlight, kDisabled};
    return solidSheet(colours).image;
}

// The Image entry can be replaced to feed bad sprites; SecondStatusImage is always the grey
// sprite.
QVariantMap settings(const QStringList &keys, const QVariant &image = stateSprite(false))
{
    QVariantMap setting {{QStringLiteral("Image"), image}, {QStringLiteral("SecondStatusImage"), stateSprite(true)}};
    for (const QString &key : keys) {
        // Keys 1 to 5 and 6 to 10 map onto blocks 0 to 4 twice; for example, key "7" gives (7 - 1)
        // % 5 = 1, the 20 by 20 rectangle at x 20, the same as key "2".
        const int index = (key.toInt() - 1) % 5;
        setting.insert(key, QRectF(index * 20, 0, 20, 20));
    }
    return setting;
}

const QStringList kAllKeys {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
    QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
    QStringLiteral("10")};

} // namespace

class ImageButtonTest : public WindowTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        ASSERT_TRUE(showWindow(QSize(200, 100)));
    }
    QWImageButton *make(const QVariantMap &setting)
    {
        // Each button is 20 by 20 at (10, 10) and counts its actions in the fixture.
        auto *button = new QWImageButton(QRect(10, 10, 20, 20), setting, &window);
        button->setAction([this](QWImageButton *) { ++actions; });
        button->show();
        return button;
    }
    int actions = 0;
};

TEST_F(ImageButtonTest, DrawsTheStateOfItsSetByTheLastRuleThatApplies)
{
    struct Case {
        const char *name;
        QStringList keys;
        bool hovered, downInside, downOutside, highlighted, enabled, second;
        QColor expected;
    };
    // Held inside shows Down and dragged out returns to Normal. With every key, a disabled button
    // draws its Disabled image whole; with only keys 1 and 2, it draws Normal at 0.2. The second
    // set draws the grey sprite's blocks, (10, 10, 10) at rest and (110, 110, 110) hovered.
    const Case cases[] = {
        {"resting", kAllKeys, false, false, false, false, true, false, kNormal},
        {"hovered", kAllKeys, true, false, false, false, true, false, kOver},
        {"held inside", kAllKeys, true, true, false, false, true, false, kDown},
        {"dragged out", kAllKeys, false, false, true, false, true, false, kNormal},
        {"highlighted while hovered", kAllKeys, true, false, false, true, true, false, kHighlight},
        {"disabled", kAllKeys, false, false, false, false, false, false, kDisabled},
        {"second set", kAllKeys, false, false, false, false, true, true, QColor(10, 10, 10)},
        {"second set hovered", kAllKeys, true, false, false, false, true, true, QColor(110, 110, 110)},
        {"normal and down only, hovered", {QStringLiteral("1"), QStringLiteral("2")}, true, false, false, false, true,
            false, kNormal},
        {"normal and down only, disabled", {QStringLiteral("1"), QStringLiteral("2")}, false, false, false, false,
            false, false, atOpacity(kNormal, 0.2)},
        {"highlighted without a highlight image, hovered", {QStringLiteral("1"), QStringLiteral("3")}, true, false,
            false, true, true, false, kNormal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWImageButton *button = make(settings(c.keys));
        button->setEnabled(c.enabled);
        button->setIsHighlight(c.highlighted);
        button->setIsSecondStatus(c.second);
        if (c.hovered)
            QTest::mouseMove(&window, QPoint(20, 20));
        if (c.downInside || c.downOutside)
            QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
        if (c.downOutside)
            QTest::mouseMove(button, QPoint(60, 60));
        // Rendered a second time only to print the colour seen on failure.
        EXPECT_TRUE(near(probe(render(*button), 10, 10), c.expected, 2)) << describe(probe(render(*button), 10, 10));
        if (c.downInside || c.downOutside)
            QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(60, 60));
        QTest::mouseMove(&window, QPoint(150, 80));
        delete button;
    }
    EXPECT_EQ(actions, 0);
}

TEST_F(ImageButtonTest, SendsItsActionOnlyForAReleaseInside)
{
    QWImageButton *button = make(settings(kAllKeys));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(actions, 1);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    // Moving to (50, 10) leaves the 20-wide button before the release, so nothing is sent.
    QTest::mouseMove(button, QPoint(50, 10));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(actions, 1);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(actions, 2);
    button->setEnabled(false);
    QTest::keyClick(button, Qt::Key_Space);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(actions, 2);
}

TEST_F(ImageButtonTest, HoverKeepsTheBoundsTheButtonWasMadeWith)
{
    QWImageButton *button = make(settings(kAllKeys));
    // Resized after construction; hover is still judged against the original 20-point width.
    button->resize(60, 20);
    QTest::mouseMove(button, QPoint(45, 10));
    // Point (45, 10) is inside the new width but past the original 20, so the button stays Normal
    // while the image still covers x 30.
    EXPECT_TRUE(near(probe(render(*button), 30, 10), kNormal));
    QTest::mouseMove(button, QPoint(15, 10));
    EXPECT_TRUE(near(probe(render(*button), 30, 10), kOver));
}

TEST_F(ImageButtonTest, LosingTheKeyWindowDimsWhenAsked)
{
    QWImageButton *button = make(settings({QStringLiteral("1")}));
    // Dimming on losing the key window is requested here; the button is disabled as well, so the
    // two opacities can be told apart.
    button->setIsActiveLostFoucsStatus(true);
    button->setEnabled(false);
    // No window has the keyboard: the application has gone to the background.
    Q_EMIT qApp->focusWindowChanged(nullptr);
    ASSERT_TRUE(button->isLostFoucs());
    // Losing the key window gives 0.4 opacity, which takes the place of the disabled 0.2.
    EXPECT_TRUE(near(probe(render(*button), 10, 10), atOpacity(kNormal, 0.4), 2));
    Q_EMIT qApp->focusWindowChanged(window.windowHandle());
    ASSERT_FALSE(button->isLostFoucs());
    // Once a window has the keyboard again, the disabled opacity of 0.2 returns.
    EXPECT_TRUE(near(probe(render(*button), 10, 10), atOpacity(kNormal, 0.2), 2));
}

TEST_F(ImageButtonTest, BadSpritesAndRectanglesGiveNoImageButKeepTheTitle)
{
    const QString garbage = testsupport::writeFile(QStringLiteral("garbage.png"), QByteArray("not an image"));
    const QString huge = testsupport::writeFile(QStringLiteral("huge.png"),
        QByteArray("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x01\x86\xa0\x00\x01\x86\xa0"
                   "\x08\x06\x00\x00\x00\xa8\x52\x0b\xc8",
            33));
    const QString unreadable = testsupport::writeFile(QStringLiteral("unreadable.png"), QByteArray());
    // The file is empty, and its permissions are then cleared.
    QFile::setPermissions(unreadable, {});
    struct Case {
        const char *name;
        QVariantMap setting;
    };
    QVariantMap outside = settings({QStringLiteral("1")});
    // Key "1" now points at (500, 500), beyond the 100 by 20 sprite.
    outside.insert(QStringLiteral("1"), QRectF(500, 500, 20, 20));
    QVariantMap empty = settings({QStringLiteral("1")});
    // A rectangle is also accepted in this text form; here it has zero size.
    empty.insert(QStringLiteral("1"), QStringLiteral("{{0, 0}, {0, 0}}"));
    const Case cases[] = {
        {"neither path nor image", settings({QStringLiteral("1")}, QVariant(42))},
        {"missing file", settings({QStringLiteral("1")}, QStringLiteral("/nowhere/sprite.png"))},
        {"no image", settings({QStringLiteral("1")}, garbage)},
        {"declares 100,000 x 100,000 pixels", settings({QStringLiteral("1")}, huge)},
        {"empty file", settings({QStringLiteral("1")}, unreadable)},
        {"rectangle outside the sprite", outside},
        {"empty rectangle", empty},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWImageButton *button = make(c.setting);
        // In every case no Normal image is made, and the centre stays transparent.
        EXPECT_EQ(button->stateImage(0, QWImageButton::NormalImage), nullptr);
        EXPECT_EQ(probe(render(*button), 10, 10).alpha(), 0);
        button->setTitle(QString(300, QLatin1Char('M')) + QStringLiteral("\nline"));
        button->resize(60, 30);
        const QImage image = render(*button);
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += image.pixelColor(x, y).alpha() > 0;
        // A long, two-line title over a 60 by 30 button still leaves more than 20 inked pixels
        // without any image.
        EXPECT_GT(ink, 20);
        delete button;
    }
}

TEST_F(ImageButtonTest, TheTitleTakesItsOwnStyleUntilItIsCleared)
{
    // An empty map gives a button with neither image nor title style.
    QWImageButton *button = make({});
    button->resize(80, 30);
    button->setTitle(QStringLiteral("MMMM"));
    const auto redPixels = [button] {
        const QImage image = render(*button);
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                count += c.alpha() > 128 && c.red() > 150 && c.green() < 80 && c.blue() < 80;
            }
        return count;
    };
    EXPECT_FALSE(button->txtStyle());
    EXPECT_EQ(redPixels(), 0) << "the built-in style is light grey";
    TextStyle red = QWImageButton::defaultTextStyle();
    red.color = Qt::red;
    // The shadow is dropped so only the red text itself adds strongly red pixels.
    red.shadowColor.reset();
    button->setTxtStyle(red);
    ASSERT_TRUE(button->txtStyle());
    EXPECT_EQ(button->txtStyle()->color, QColor(Qt::red));
    EXPECT_GT(redPixels(), 10);
    // Clearing the style returns the title to the built-in light grey, with no red left.
    button->setTxtStyle(std::nullopt);
    EXPECT_EQ(redPixels(), 0);
}
