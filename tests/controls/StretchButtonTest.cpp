/*
 * Tests the stretch button and the button groups against a made-up theme class whose slices are
 * solid blocks of known colours, so a single probed pixel tells which state and which slice drew
 * it. The button tests cover state drawing, fitting the width to the title, text style, actions
 * and the delegate's menu. The group tests cover layout, selection and reporting, theme switches
 * and the flag group. The test class sets up the class that useClass builds and probes it through
 * slices().
 */
#include "ControlsFixture.h"

#include "controls/QWButtonGroups.h"
#include "controls/QWHorizontalStretchButton.h"

#include <QMenu>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

// Three solid slices per state: left cap, middle, right cap.
const std::vector<QColor> kSliceColours {QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200), // Normal
    QColor(200, 200, 0), QColor(0, 200, 200), QColor(200, 0, 200), // Over
    QColor(100, 0, 0), QColor(0, 100, 0), QColor(0, 0, 100), // Down
    QColor(250, 120, 0), QColor(120, 250, 0), QColor(0, 120, 250), // Highlight
    QColor(90, 90, 90), QColor(140, 140, 140), QColor(190, 190, 190)}; // Disabled

// The order here must match the colour rows above, because the row index is taken from it.
const char *const kStates[] = {"Normal", "Over", "Down", "Highlight", "Disabled"};

// A button class whose slices are 6 (caps) and 2 (middle) wide, 20 high.
QVariantMap buttonDescription(const QStringList &states)
{
    // A margin of 8 on each side, 12-point text, and one text colour for plain and one for
    // highlighted.
    QVariantMap description {{QStringLiteral("BGLeftRightSize"), QStringLiteral("{8, 8}")},
        {QStringLiteral("TextSize"), 12}, {QStringLiteral("TextColor"), QStringLiteral("0x112233")},
        {QStringLiteral("TextSelectedColor"), QStringLiteral("0x445566")}};
    for (int state = 0; state < 5; ++state) {
        const QString word = QString::fromLatin1(kStates[state]);
        if (!states.contains(word))
            continue;
        // The state's first block. Over (state 1) uses blocks 3, 4 and 5.
        const int first = state * 3;
        // States missing from `states` get no BGImage_ key, so that state has no slices.
        description.insert(QStringLiteral("BGImage_") + word,
            QStringList {blockRect(first, 20, 6), blockRect(first + 1, 20, 2), blockRect(first + 2, 20, 6)}.join(
                QLatin1Char('|')));
    }
    return description;
}

// `part` is 0 for the left cap, 1 for the middle and 2 for the right cap.
QColor slice(int state, int part)
{
    return kSliceColours[size_t(state * 3 + part)];
}

class MenuOwner : public QObject, public QWHorizontalStretchButtonDelegate {
public:
    // Counts every time it is asked. A null menu leaves the button acting as a plain button.
    QMenu *onHorizontalStretchButtonMenu(QWHorizontalStretchButton *) override
    {
        ++asked;
        return menu;
    }
    QMenu *menu = nullptr;
    int asked = 0;
};

} // namespace

class StretchButtonTest : public WindowTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        button = new QWHorizontalStretchButton(QRect(10, 10, 100, 22), &window);
        // Each action the button takes adds one to `actions`.
        button->setupTargetAndAction([this](QWHorizontalStretchButton *) { ++actions; });
        ASSERT_TRUE(showWindow(QSize(300, 100)));
    }
    void useClass(const QStringList &states)
    {
        // The fixture keeps the class alive; the button only gets the raw pointer.
        themeClass = makeThemeClass(QStringLiteral("ButtonGroupsItem"), buttonDescription(states), sheet);
        button->setThemeClass(themeClass.get());
    }
    // Left cap, middle and right cap colours, and the top row above the slices.
    std::array<QColor, 4> slices(qreal ratio = 1)
    {
        const QImage image = render(*button, ratio);
        // For a 100 by 22 button with 20-high slices resting on the bottom: x 2 lies in the left
        // cap (0 to 6) and x 97 in the right cap (94 to 100). (50, 21) is in the middle, and (50,
        // 1) is in the empty top rows 0 and 1.
        return {probe(image, 2, 12), probe(image, 50, 21), probe(image, 97, 12), probe(image, 50, 1)};
    }

    ThemeSheet sheet = solidSheet(kSliceColours);
    std::unique_ptr<QWThemeClass> themeClass;
    QWHorizontalStretchButton *button = nullptr;
    int actions = 0;
};

TEST_F(StretchButtonTest, DrawsTheThreeSlicesOfTheStateStandingOnTheBottom)
{
    const QStringList all {QStringLiteral("Normal"), QStringLiteral("Over"), QStringLiteral("Down"),
        QStringLiteral("Highlight"), QStringLiteral("Disabled")};
    useClass(all);
    for (qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const auto s = slices(ratio);
        EXPECT_EQ(s[0], slice(0, 0));
        EXPECT_EQ(s[1], slice(0, 1));
        EXPECT_EQ(s[2], slice(0, 2));
        // A transparent top row shows the slices stand on the bottom edge rather than the top.
        EXPECT_EQ(s[3].alpha(), 0);
    }
    // Window point (50, 20) is button point (40, 10), so the pointer is over the button.
    QTest::mouseMove(&window, QPoint(50, 20));
    EXPECT_EQ(button->currentState(), QWHorizontalStretchButton::Over);
    EXPECT_EQ(slices()[1], slice(1, 1));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(slices()[1], slice(2, 1));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(50, 10));
    button->setIsHightlight(true);
    EXPECT_EQ(slices()[1], slice(3, 1));
    // Disabled wins over highlighted: the Disabled middle is drawn.
    button->setEnabled(false);
    EXPECT_EQ(slices()[1], slice(4, 1));
}

TEST_F(StretchButtonTest, AStateWithoutSlicesDrawsNoBackgroundAndHoverNeedsOverSlices)
{
    useClass({QStringLiteral("Normal")});
    QTest::mouseMove(&window, QPoint(50, 20));
    // Without Over slices the button stays Normal under the pointer.
    EXPECT_EQ(button->currentState(), QWHorizontalStretchButton::Normal);
    EXPECT_EQ(slices()[1], slice(0, 1));
    button->setIsHightlight(true);
    const auto s = slices();
    // Highlight has no slices here, so nothing is drawn at any of the three probes.
    EXPECT_EQ(s[0].alpha(), 0);
    EXPECT_EQ(s[1].alpha(), 0);
    EXPECT_EQ(s[2].alpha(), 0);
}

TEST_F(StretchButtonTest, FitsItsWidthToTheTitleBetween30And300)
{
    useClass({QStringLiteral("Normal")});
    button->setAutoResizeByTitle(true);
    const QFontMetricsF metrics(button->textAttributes().font);
    struct Case {
        QString title;
        int expected;
    };
    const QString medium = QStringLiteral("Recent documents");
    const Case cases[] = {
        {QStringLiteral("i"), 30},
        {QString(400, QLatin1Char('W')), 300},
        {medium, int(std::ceil(metrics.horizontalAdvance(medium) + 8 + 8 + 4))},
        {QString(), 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.left(20).toStdString());
        button->setTitle(c.title);
        EXPECT_EQ(button->width(), c.expected);
        EXPECT_EQ(button->height(), 22);
    }
    // The fitted width leaves the whole title room at both pixel ratios.
    for (const QString &title : {medium, QStringLiteral("Back"), QStringLiteral("Library")}) {
        button->setTitle(title);
        for (const qreal ratio : {1.0, 2.0}) {
            // Rendering at the ratio comes before shownTitle is read, so the check sees the title
            // as drawn at that ratio.
            render(*button, ratio);
            EXPECT_EQ(button->shownTitle(), title) << ratio;
        }
    }
    // Without a theme class the margins are 0.
    button->setThemeClass(nullptr);
    button->setTitle(medium);
    const QFontMetricsF plain(button->textAttributes().font);
    // Without a class both margins are 0, so only the 4 is added to the advance.
    EXPECT_EQ(button->width(), int(std::ceil(plain.horizontalAdvance(medium) + 4)));
}

TEST_F(StretchButtonTest, TextStyleFollowsTheStateAndTheThemeFallsBackToTheSystem)
{
    useClass({QStringLiteral("Normal")});
    EXPECT_EQ(button->textAttributes().color, QColor(0x11, 0x22, 0x33));
    button->setIsHightlight(true);
    // Highlighted text uses TextSelectedColor; plain text uses TextColor.
    EXPECT_EQ(button->textAttributes().color, QColor(0x44, 0x55, 0x66));
    // "TextSelectedColor" given: a shadow is added.
    EXPECT_TRUE(button->textAttributes().shadowColor.has_value());
    button->setThemeClass(nullptr);
    // Without a class the expected font is 12 points with no shadow.
    EXPECT_EQ(button->textAttributes().font.pointSizeF(), 12);
    EXPECT_FALSE(button->textAttributes().shadowColor.has_value());
    // Without a theme class only the title is drawn.
    button->setTitle(QStringLiteral("Library"));
    const QImage image = render(*button);
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += image.pixelColor(x, y).alpha() > 0;
    EXPECT_GT(ink, 20);
    // Point x 97 is where the right cap would be; it is empty, so no background is drawn.
    EXPECT_EQ(probe(image, 97, 12).alpha(), 0);
}

TEST_F(StretchButtonTest, ActsOnAReleaseInsideAndNeverWhileDisabled)
{
    useClass({QStringLiteral("Normal")});
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(actions, 1);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 10));
    // Pressed inside but released at x 250, outside the 100-wide button: no action.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(250, 10));
    EXPECT_EQ(actions, 1);
    button->setFocus();
    // Space, with focus, acts like a click.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_EQ(actions, 2);
    MenuOwner owner;
    QMenu menu;
    menu.addAction(QStringLiteral("Move"));
    owner.menu = &menu;
    button->setDelegate(&owner);
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(50, 10));
    button->performClick();
    EXPECT_EQ(actions, 2);
    // While disabled, neither a click nor performClick acts or asks the delegate for a menu.
    EXPECT_EQ(owner.asked, 0);
}

TEST_F(StretchButtonTest, TheDelegatesMenuPopsUpAndItsClosingClearsThePress)
{
    useClass({QStringLiteral("Normal"), QStringLiteral("Down")});
    MenuOwner owner;
    button->setDelegate(&owner);
    // No menu: a plain button.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(50, 10));
    // The delegate is asked on every press, even when it has no menu to give.
    EXPECT_EQ(owner.asked, 1);
    EXPECT_EQ(actions, 1);
    QMenu menu;
    menu.addAction(QStringLiteral("Move"));
    owner.menu = &menu;
    button->setPopMenuFontSize(15);
    QPoint shownAt;
    // The zero-delay timer runs once the menu is being shown, in whichever event loop shows it. It
    // records where the menu appeared and closes it, so the press can return.
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        QTimer::singleShot(0, &menu, [&] {
            shownAt = menu.pos();
            menu.close();
        });
    });
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(owner.asked, 2);
    EXPECT_EQ(menu.font().pointSizeF(), 15);
    // The menu opens at the button's bottom-left corner (0, 22), in global coordinates.
    EXPECT_EQ(shownAt, button->mapToGlobal(QPoint(0, 22)));
    // Once the menu has closed, the button is back to Normal rather than left Down.
    EXPECT_EQ(button->currentState(), QWHorizontalStretchButton::Normal);
}

// ---------------------------------------------------------------------------

class ButtonGroupsTest : public WindowTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // An empty state list gives the group buttons no slices at all.
        themeClass = makeThemeClass(QStringLiteral("ButtonGroupsItem"), buttonDescription({}), sheet);
        groups = new QWButtonGroups(QRect(0, 0, 400, 22), &window);
        groups->setThemeClass(themeClass.get());
        // Every entry the group reports is collected here, in order.
        groups->setupButtonGroupsClickAction([this](const QVariantMap &entry) { reported << entry; });
        ASSERT_TRUE(showWindow(QSize(400, 40)));
    }
    static QVariantMap entry(const QString &title, qint64 tag)
    {
        return {{QStringLiteral("Title"), title}, {QStringLiteral("Tag"), tag}};
    }
    void click(int index)
    {
        // Buttons are addressed in the order the entries were given.
        QWHorizontalStretchButton *b = groups->buttons()[size_t(index)];
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }
    QList<bool> highlights() const
    {
        QList<bool> list;
        for (const QWHorizontalStretchButton *b : groups->buttons())
            list << b->isHightlight();
        return list;
    }

    ThemeSheet sheet = solidSheet(kSliceColours);
    std::unique_ptr<QWThemeClass> themeClass;
    QWButtonGroups *groups = nullptr;
    QVariantList reported;
};

TEST_F(ButtonGroupsTest, BuildsARowOfTitledButtonsCentred)
{
    const QString first = QStringLiteral("Date"), second = QStringLiteral("File type");
    groups->setupDatas({entry(first, 1), entry(second, 2)});
    ASSERT_EQ(groups->buttons().size(), 2u);
    const QFontMetricsF metrics(FontRegistry::font(QString(), 12, 12));
    // Each button is the title's advance, rounded, plus 24 wide.
    const int w1 = int(std::round(metrics.horizontalAdvance(first)) + 24);
    const int w2 = int(std::round(metrics.horizontalAdvance(second)) + 24);
    const QRect b1 = groups->buttons()[0]->geometry(), b2 = groups->buttons()[1]->geometry();
    EXPECT_EQ(b1.width(), w1);
    EXPECT_EQ(b2.width(), w2);
    EXPECT_EQ(b1.height(), 22);
    // right() is x + width - 1, so this is an 8-point gap between the buttons.
    EXPECT_EQ(b2.x() - b1.right() - 1, 8);
    // The row is centred: with widths 50 and 70, (400 - 128) / 2 gives x 136.
    EXPECT_EQ(b1.x(), int(std::round((400 - (w1 + w2 + 8)) * 0.5)));
    EXPECT_EQ(groups->buttons()[1]->title(), second);
    // Built again: the old buttons go.
    groups->setupDatas({entry(QStringLiteral("Only"), 9)});
    EXPECT_EQ(groups->buttons().size(), 1u);
    // Rebuilding also removes the old buttons as children, not just from the list.
    EXPECT_EQ(groups->findChildren<QWHorizontalStretchButton *>().size(), 1);
    groups->setupDatas({});
    EXPECT_TRUE(groups->buttons().empty());
}

TEST_F(ButtonGroupsTest, AClickSelectsAndReportsOnceAndSelectByTagDoesNotReport)
{
    groups->setupDatas({entry(QStringLiteral("Date"), 1), entry(QStringLiteral("Flag"), 2)});
    click(1);
    // Clicking the same button again reports nothing.
    click(1);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(reported[0].toMap().value(QStringLiteral("Tag")).toInt(), 2);
    EXPECT_EQ(highlights(), (QList<bool> {false, true}));
    // A click highlights and reports, but currentTag still reads 0; only selectByTag changes it.
    EXPECT_EQ(groups->currentTag(), 0);
    groups->selectByTag(1);
    EXPECT_EQ(groups->currentTag(), 1);
    EXPECT_EQ(highlights(), (QList<bool> {true, false}));
    EXPECT_EQ(reported.size(), 1);
    // A tag no button has: none shows as chosen.
    groups->selectByTag(77);
    // currentTag keeps an unknown tag even though no button shows it.
    EXPECT_EQ(groups->currentTag(), 77);
    EXPECT_EQ(highlights(), (QList<bool> {false, false}));
    groups->selectByTag(1);
    // The selected button, clicked: reported once, then not.
    click(0);
    // Selecting by tag does not count as a click, so the first click on button 0 reports and the
    // repeat does not.
    click(0);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(reported[1].toMap().value(QStringLiteral("Tag")).toInt(), 1);
}

TEST_F(ButtonGroupsTest, AThemeSwitchGivesTheButtonsShownTheNewThemesClass)
{
    QWThemeManager &manager = QWThemeManager::themeManager();
    // The test starts on dark, switches to light, and leaves the manager on light.
    manager.updateThemeByName(QStringLiteral("dark"));
    QWButtonGroups themed(QRect(0, 0, 400, 22));
    themed.setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("ButtonGroupsItem")));
    QWThemeClass *dark = themed.themeClass();
    ASSERT_NE(dark, nullptr);
    themed.setupDatas({entry(QStringLiteral("Date"), 1)});
    QWHorizontalStretchButton back(QRect(0, 0, 60, 24));
    back.setAutoResizeByTitle(true);
    back.setThemeClass(QWThemeClass::themeClassWithName(QStringLiteral("BackNavButton")));
    back.setTitle(QStringLiteral("Back"));
    manager.updateThemeByName(QStringLiteral("light"));
    // The button still holds the class of the same name, now the one from the new theme.
    EXPECT_EQ(back.themeClass(), QWThemeClass::themeClassWithName(QStringLiteral("BackNavButton")));
    // Its width is fitted again to the title in the new theme's style.
    EXPECT_EQ(back.width(), int(back.widthForTitle())) << "sized again for the new theme's font";
    QWThemeClass *light = QWThemeClass::themeClassWithName(QStringLiteral("ButtonGroupsItem"));
    EXPECT_EQ(themed.themeClass(), light);
    EXPECT_NE(light, dark);
    EXPECT_EQ(themed.buttons()[0]->themeClass(), light) << "the buttons shown wear the new theme at once";
    // Building the buttons again after the switch keeps the new class.
    themed.setupDatas({entry(QStringLiteral("Date"), 1)});
    EXPECT_EQ(themed.buttons()[0]->themeClass(), light);
}

TEST_F(ButtonGroupsTest, TheFlagGroupHasAllAndSevenFlagsAndReportsIndexes)
{
    QWFlaggButtonGroups flags(QRect(0, 0, 500, 18));
    QList<int> indexes;
    flags.setupButtonGroupsClickAction([&](int index) { indexes << index; });
    flags.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&flags));
    // One "All" button plus seven flags.
    ASSERT_EQ(flags.buttons().size(), 8u);
    EXPECT_EQ(flags.buttons()[0]->title(), QStringLiteral("All"));
    const int allWidth = flags.buttons()[0]->width();
    const int x0 = flags.buttons()[0]->x();
    // Flags are 36 wide with 8-point gaps, so the row is allWidth + 8 + 6 × 44 + 36 = allWidth +
    // 308 wide and is centred in 500.
    EXPECT_EQ(x0, int(std::round((500 - (allWidth + 308)) * 0.5)));
    QSet<QRgb> colours;
    for (int i = 1; i <= 7; ++i) {
        SCOPED_TRACE(i);
        QWHorizontalStretchButton *flag = flags.buttons()[size_t(i)];
        // Flag i starts 8 after "All", and each next flag starts 44 (36 + 8) further right.
        EXPECT_EQ(flag->geometry(), QRect(x0 + allWidth + 8 + 44 * (i - 1), 0, 36, 18));
        ASSERT_NE(flag->icon(), nullptr);
        EXPECT_EQ(flag->icon()->size(), QSizeF(18, 18));
        const QColor centre = flag->icon()->imageRef().pixelColor(9, 9);
        // Each icon is 18 by 18 with an opaque centre.
        EXPECT_EQ(centre.alpha(), 255);
        colours.insert(centre.rgb());
    }
    // Seven squares, seven colours.
    EXPECT_EQ(colours.size(), 7);
    const auto click = [&](int index) {
        QWHorizontalStretchButton *b = flags.buttons()[size_t(index)];
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    };
    click(3);
    // A repeat click on the same flag is not reported.
    click(3);
    EXPECT_EQ(indexes, (QList<int> {3}));
    // Selecting by index highlights only that flag and reports nothing.
    flags.selectByIndex(5);
    EXPECT_TRUE(flags.buttons()[5]->isHightlight());
    EXPECT_FALSE(flags.buttons()[3]->isHightlight());
    // The button clicked before the selection is still the last one clicked.
    click(3);
    EXPECT_EQ(indexes, (QList<int> {3}));
    click(0);
    EXPECT_EQ(indexes, (QList<int> {3, 0}));
    flags.selectByIndex(-1);
    flags.selectByIndex(8);
    // Indexes -1 and 8 are out of range and leave "All", the last button clicked, highlighted.
    EXPECT_TRUE(flags.buttons()[0]->isHightlight());
}
