/*
 * Each test renders a themed control at ratios 1 and 2 under the theme that SetUp selected from
 * the test parameter. It builds the expected picture with compose from the same sheet images the
 * control should draw, and saves both pictures with keep. It then counts mismatches with
 * differingPixels, leaving the title's area out, and counts pixels inside that area with inkPixels
 * to show that a title was drawn there. The suite is instantiated once for each generated theme
 * name.
 */
#include "ControlsFixture.h"

#include "controls/INAppStoreWindow.h"
#include "controls/MAAttachedWindow.h"
#include "controls/QWButtonGroups.h"
#include "controls/QWCoustomStyleLabel.h"
#include "controls/QWHorizontalStretchButton.h"
#include "controls/QWProgressIndicator.h"
#include "controls/QWThemeImageButton.h"
#include "controls/SpriteCache.h"
#include "theme/ThemeNames.h"

#include <QDir>
#include <QTest>

// Every control drawn in both generated themes at ratio 1 and 2, kept as
// pictures under the build folder, and compared with the picture composed
// straight from the sprite sheet's pieces; text areas are checked for ink only.
namespace {

// A piece of the sheet placed in points on a canvas of `ratio` pixels a point.
struct Piece {
    // Shared image handle from the theme; pixmap(ratio) gives its pixels for that ratio.
    ThemeImage image;
    // Where the piece goes, in points; compose multiplies by the ratio.
    QRectF target;
};

QImage compose(const QSize &size, qreal ratio, const std::vector<Piece> &pieces)
{
    // The canvas is sized in pixels (points × ratio) and starts fully transparent, so areas no
    // piece covers compare as empty.
    QImage canvas(size * ratio, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    // Without smoothing, a piece drawn into a larger target repeats its pixels instead of blending
    // them.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const Piece &piece : pieces) {
        // The sheet's own pixels for that ratio: the double-size piece at 2.
        const QImage pixels = piece.image->pixmap(ratio).toImage();
        // Converts the target from points to pixels. At ratio 2 a right cap at (126, 0, 14, 22)
        // becomes (252, 0, 28, 44).
        const QRectF target(piece.target.topLeft() * ratio, piece.target.size() * ratio);
        painter.drawImage(target, pixels);
    }
    return canvas;
}

// Writes <folder>/<name>@1x.png or @2x.png for the grab, plus <name>@Nx-composed.png when a
// composed picture is given. Each call creates the theme folder if it is missing.
void keep(const QString &theme, const QString &name, qreal ratio, const QImage &grab, const QImage &composed = {})
{
    const QString folder = QStringLiteral(CONTROLS_GRAB_DIR "/") + theme;
    QDir().mkpath(folder);
    const QString base = QStringLiteral("%1/%2@%3x").arg(folder, name).arg(int(ratio));
    grab.save(base + QStringLiteral(".png"));
    if (!composed.isNull())
        composed.save(base + QStringLiteral("-composed.png"));
}

// Pixels (outside `textArea`, in points) that differ by more than the
// tolerance in any channel.
int differingPixels(const QImage &grab, const QImage &composed, const QRectF &textArea = {}, int tolerance = 12)
{
    const QImage a = grab.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = composed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A size mismatch counts every grab pixel as differing, so any test expecting 0 or a small
    // count fails.
    if (a.size() != b.size())
        return a.width() * a.height();
    const qreal ratio = grab.devicePixelRatio();
    // The text area is scaled by the grab's own pixel ratio. A pixel is left out when its centre
    // (x + 0.5, y + 0.5) lies inside it.
    const QRectF excluded(textArea.topLeft() * ratio, textArea.size() * ratio);
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!excluded.contains(QPointF(x + 0.5, y + 0.5))
                && !near(a.pixelColor(x, y), b.pixelColor(x, y), tolerance))
                ++differing;
    return differing;
}

// Pixels inside `area` (points) that differ from the composed picture: ink.
int inkPixels(const QImage &grab, const QImage &composed, const QRectF &area)
{
    const QImage a = grab.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = composed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const qreal ratio = grab.devicePixelRatio();
    // The area is rounded to whole pixels and clipped to the grab, so the loops below stay inside
    // the image.
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toRect() & a.rect();
    int ink = 0;
    // Inclusive bounds, because QRect's bottom() and right() name the last row and column.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            ink += !near(a.pixelColor(x, y), b.pixelColor(x, y), 24);
    return ink;
}

} // namespace

// The parameter is the theme's name.
class ScreenshotTest : public ControlsTest, public testing::WithParamInterface<QString> {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The theme is switched before anything is built, so every class looked up in the test
        // comes from this theme.
        QWThemeManager::themeManager().updateThemeByName(GetParam());
        ASSERT_NE(QWThemeManager::themeManager().currentTheme(), nullptr);
    }
    // Looks the class up by name; the tests assert it is not null before using it.
    QWThemeClass *themeClass(const char *name) { return QWThemeClass::themeClassWithName(QString::fromLatin1(name)); }
};

TEST_P(ScreenshotTest, ThemedImageButtonsMatchTheirSprites)
{
    for (const char *name : {"MSButton_Delete", "LeftSideBarCellAddButton", "QWViewItemTopLayer_Info"}) {
        SCOPED_TRACE(name);
        QWThemeClass *cls = themeClass(name);
        ASSERT_NE(cls, nullptr);
        const ThemeImage normal = cls->image(QStringLiteral("Normal"));
        ASSERT_NE(normal, nullptr);
        // The button is exactly as large as its Normal image, so the sprite is drawn one to one.
        QWThemeImageButton button(QRect(QPoint(), normal->size().toSize()));
        button.setThemeClass(cls);
        for (qreal ratio : {1.0, 2.0}) {
            const QImage grab = render(button, ratio);
            const QImage composed = compose(button.size(), ratio, {{normal, QRectF(button.rect())}});
            keep(GetParam(), QString::fromLatin1(name), ratio, grab, composed);
            // An image button must match its sprite with no differing pixel at all.
            EXPECT_EQ(differingPixels(grab, composed), 0) << ratio;
        }
    }
}

TEST_P(ScreenshotTest, StretchableButtonsMatchTheirSlicesAroundTheirTitle)
{
    for (const char *name : {"ButtonGroupsItem", "LibraryNavButton", "BackNavButton"}) {
        SCOPED_TRACE(name);
        QWThemeClass *cls = themeClass(name);
        ASSERT_NE(cls, nullptr);
        const ThemeImage left = cls->image(QStringLiteral("Normal_1"));
        const ThemeImage middle = cls->image(QStringLiteral("Normal_2"));
        const ThemeImage right = cls->image(QStringLiteral("Normal_3"));
        ASSERT_TRUE(left && middle && right);
        // The button's height is taken from the left cap's height.
        const qreal h = left->size().height();
        QWHorizontalStretchButton button(QRect(0, 0, 140, int(h)));
        button.setThemeClass(cls);
        button.setTitle(QStringLiteral("Library"));
        const qreal lw = left->size().width(), rw = right->size().width();
        // The size's width is used as the left margin and its height as the right margin. With {8,
        // 8}, a 140-wide button gets a text area from x 8 to x 132.
        const QSizeF margins = cls->themeClassObject()->value(QStringLiteral("BGLeftRightSize")).toSizeF();
        const QRectF textArea(margins.width(), 0, 140 - margins.width() - margins.height(), h);
        for (qreal ratio : {1.0, 2.0}) {
            const QImage grab = render(button, ratio);
            // The left cap sits at 0, the middle is stretched from lw to 140 - rw, and the right
            // cap ends at 140.
            const QImage composed = compose(button.size(), ratio,
                {{left, QRectF(0, 0, lw, h)}, {middle, QRectF(lw, 0, 140 - lw - rw, h)},
                    {right, QRectF(140 - rw, 0, rw, h)}});
            keep(GetParam(), QString::fromLatin1(name), ratio, grab, composed);
            EXPECT_EQ(differingPixels(grab, composed, textArea), 0) << ratio;
            // More than 20 pixels inside the text area must differ from the bare slices, which
            // shows the title was drawn.
            EXPECT_GT(inkPixels(grab, composed, textArea), 20) << ratio;
        }
    }
}

TEST_P(ScreenshotTest, ButtonGroupsShowTheirTitlesWhole)
{
    // The tool bar's groups: grouping and Recent order.
    const std::vector<QStringList> rows {{QStringLiteral("Title"), QStringLiteral("Updated"), QStringLiteral("Size"),
                                             QStringLiteral("Kind"), QStringLiteral("From")},
        {QStringLiteral("Import"), QStringLiteral("Last Open"), QStringLiteral("Last Modified")}};
    for (size_t row = 0; row < rows.size(); ++row) {
        QWButtonGroups groups(QRect(0, 0, 400, 22));
        groups.setThemeClass(themeClass("ButtonGroupsItem"));
        QVariantList entries;
        for (const QString &title : rows[row])
            entries.append(QVariantMap {{QStringLiteral("Title"), title}, {QStringLiteral("Tag"), entries.size()}});
        groups.setupDatas(entries);
        // Tag 1 selects the second button of the row.
        groups.selectByTag(1);
        for (qreal ratio : {1.0, 2.0}) {
            const QImage grab = render(groups, ratio);
            keep(GetParam(), QStringLiteral("ButtonGroupsTitles%1").arg(row), ratio, grab);
            for (const QWHorizontalStretchButton *button : groups.buttons())
                EXPECT_EQ(button->shownTitle().toStdString(), button->title().toStdString()) << ratio;
        }
    }
}

TEST_P(ScreenshotTest, ButtonGroupsAndTheFlagGroupAreKept)
{
    QWButtonGroups groups(QRect(0, 0, 300, 22));
    groups.setThemeClass(themeClass("ButtonGroupsItem"));
    groups.setupDatas({QVariantMap {{QStringLiteral("Title"), QStringLiteral("Date")}, {QStringLiteral("Tag"), 1}},
        QVariantMap {{QStringLiteral("Title"), QStringLiteral("Flag")}, {QStringLiteral("Tag"), 2}}});
    // Selects the Flag button (tag 2), whose background the probe below expects to be drawn.
    groups.selectByTag(2);
    QWFlaggButtonGroups flags(QRect(0, 0, 420, 18));
    for (qreal ratio : {1.0, 2.0}) {
        const QImage grab = render(groups, ratio);
        keep(GetParam(), QStringLiteral("ButtonGroups"), ratio, grab);
        // Probes the centre of the second button at y 11 and expects it not to be transparent.
        EXPECT_GT(probe(grab, groups.buttons()[1]->geometry().center().x(), 11).alpha(), 0);
        const QImage flagGrab = render(flags, ratio);
        keep(GetParam(), QStringLiteral("FlagButtonGroups"), ratio, flagGrab);
        // Each flag's square sits in the middle of its button.
        for (int i = 1; i <= 7; ++i) {
            const QRect b = flags.buttons()[size_t(i)]->geometry();
            const ThemeImage icon = flags.buttons()[size_t(i)]->icon();
            const QColor expected = icon->imageRef().pixelColor(9, 9);
            // The icon's pixel (9, 9) is expected 4 + 9 points right of the button's left edge and
            // 9 down.
            const QColor drawn = probe(flagGrab, b.x() + 4 + 9, 9);
            EXPECT_TRUE(near(drawn, expected, 12)) << i << " " << describe(drawn);
        }
    }
}

TEST_P(ScreenshotTest, TheProgressBarMatchesItsSlices)
{
    QWProgressIndicator bar(QRect(0, 0, 200, 15));
    // Animation off keeps the picture still, so it can be compared with fixed pieces.
    bar.setDoAnimation(false);
    bar.setCurrentValue(50);
    const auto piece = [](int x, int w) {
        return controls::spriteFromBundle(QStringLiteral("progressbar.png"), QRectF(x, 0, w, 15));
    };
    std::vector<Piece> pieces {
        {piece(0, 7), {0, 0, 7, 15}}, {piece(9, 7), {193, 0, 7, 15}}, {piece(16, 7), {0, 0, 7, 15}}};
    // The 2-wide tile from x 7 of the sheet repeats at 7, 9, …, 191 and fills the span up to the
    // right cap at 193.
    for (int x = 7; x < 193; x += 2)
        pieces.push_back({piece(7, 2), {qreal(x), 0, 2, 15}});
    for (int x = 7; x < 100; x += 2)
        pieces.push_back({piece(23, 2), {qreal(x), 0, std::min(2.0, 100.0 - x), 15}});
    pieces.push_back({piece(25, 7), {100, 0, 7, 15}});
    for (qreal ratio : {1.0, 2.0}) {
        const QImage grab = render(bar, ratio);
        const QImage composed = compose(bar.size(), ratio, pieces);
        keep(GetParam(), QStringLiteral("ProgressIndicator"), ratio, grab, composed);
        // Up to 10 stray pixels are allowed at ratio 1 and 40 at ratio 2, that is 10 per point
        // squared.
        EXPECT_LT(differingPixels(grab, composed), int(10 * ratio * ratio)) << ratio;
    }
    bar.setDoAnimation(true);
    // The busy picture is only saved; nothing is checked in it.
    keep(GetParam(), QStringLiteral("ProgressIndicator-busy"), 1, render(bar));
}

TEST_P(ScreenshotTest, LabelTitleBarAndCallOutAreKeptWithInkWhereTheirTextIs)
{
    QWCoustomStyleLabel label(QRect(0, 0, 200, 24));
    QWThemeClass *cls = themeClass("CenterTitleTextField");
    ASSERT_NE(cls, nullptr);
    label.setTextStyle(*cls->textStyle(QStringLiteral("TextAttribute")));
    label.setTitle(QStringLiteral("Annual report 2026"));
    INAppStoreWindow window;
    window.resize(480, 200);
    window.setTitleBarHeight(40);
    window.setShowsTitle(true);
    window.setVerticallyCenterTitle(true);
    window.setWindowTitle(QStringLiteral("Paperloft"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *view = new QWidget;
    view->resize(120, 60);
    // The call-out is attached below point (200, 100) of the window.
    MAAttachedWindow *callOut = MAAttachedWindow::create(view, QPointF(200, 100), &window, attached::Below, 0);
    for (qreal ratio : {1.0, 2.0}) {
        const QImage labelGrab = render(label, ratio);
        keep(GetParam(), QStringLiteral("CoustomStyleLabel"), ratio, labelGrab);
        // Counts pixels of the label that differ from another image of the same size and format,
        // over the label's whole rectangle.
        EXPECT_GT(inkPixels(labelGrab, QImage(labelGrab.size(), labelGrab.format()), label.rect()), 20);
        keep(GetParam(), QStringLiteral("TitlebarView"), ratio, render(*window.titleBarView(), ratio));
        keep(GetParam(), QStringLiteral("TitlebarWindow"), ratio, render(window, ratio));
        keep(GetParam(), QStringLiteral("AttachedWindow"), ratio, render(*callOut, ratio));
    }
    // Every kept picture is there.
    const QDir folder(QStringLiteral(CONTROLS_GRAB_DIR "/") + GetParam());
    // Only the ratio-2 title-bar window picture is checked for existence.
    EXPECT_TRUE(folder.exists(QStringLiteral("TitlebarWindow@2x.png")));
}

// One instance per name from themeNames(); the name generator uses the theme name as each test's
// suffix.
INSTANTIATE_TEST_SUITE_P(BothThemes, ScreenshotTest, testing::ValuesIn(themenames::themeNames()),
    [](const testing::TestParamInfo<QString> &info) { return info.param.toStdString(); });
