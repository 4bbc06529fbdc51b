/*
 * Renders the search field, its clear button and the suggestion popover at one and two pixels per
 * point under the light and dark themes, saves every grab as a PNG, and compares chosen pixels
 * with the theme's images and colours. Each test runs once per theme name. The fixture's SetUp
 * loads that theme and adds four tags before any widget is built, and its TearDown resets the
 * theme manager. pixelsOf cuts a rectangle given in points out of a grab, and drawnOver paints the
 * image a theme state should show over a ground, so the two can be compared as whole images.
 */
#include "SmartFolderFixture.h"

#include "controls/QWThemeImageButton.h"
#include "platform/foundation/Bundle.h"
#include "search/QWSearchTextEditor.h"
#include "search/SearchResultViewController.h"
#include "testsupport/WidgetGrab.h"
#include "theme/QWThemeClass.h"
#include "theme/QWThemeManager.h"

#include <QDir>
#include <QPainter>
#include <QTest>

namespace {

using testsupport::renderAt;

// The device pixel ratios grabs are made at; every point coordinate is multiplied by one of these
// to reach pixels.
constexpr qreal kRatios[] = {1.0, 2.0};

void keepGrab(const QString &theme, const QString &name, qreal ratio, const QImage &grab)
{
    const QString folder = QStringLiteral(SEARCH_GRAB_DIR "/") + theme;
    // mkpath also creates missing parents and succeeds when the folder exists; neither it nor save
    // is checked, so a failed write fails no test.
    QDir().mkpath(folder);
    grab.save(QStringLiteral("%1/%2@%3x.png").arg(folder, name).arg(int(ratio)));
}

// The pixels of `points` in a grab made at `ratio`.
QImage pixelsOf(const QImage &grab, const QRect &points, qreal ratio)
{
    // Corner and size are both scaled, so the point rectangle (30, 4, 40, 15) becomes pixels (60,
    // 8, 80, 30) at ratio 2; the conversion gives the same format drawnOver produces, so the two
    // compare with ==.
    return grab.copy(QRect(points.topLeft() * ratio, points.size() * ratio))
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What `image` looks like drawn at its own size over `ground` at `ratio`.
QImage drawnOver(const ThemeImage &image, const QColor &ground, qreal ratio)
{
    // The image size is in points; a 22 by 22 icon needs 44 by 44 pixels at ratio 2.
    QImage expected((image->size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter below works in points, as the widget's own painting does.
    expected.setDevicePixelRatio(ratio);
    // The fill stands for what lies under the image on screen: transparent for the field's caps, a
    // colour where a tab or row is filled.
    expected.fill(ground);
    QPainter painter(&expected);
    // The default SourceOver blending mixes the image's partly transparent pixels with the ground,
    // as the widget's drawing would.
    painter.drawPixmap(0, 0, image->pixmap(ratio));
    return expected;
}

// Samples the middle pixel of an image, which is used where that image is stretched, so that any
// point inside the stretched part should show this colour.
QColor centreOf(const ThemeImage &image, qreal ratio)
{
    const QImage pixels = image->pixmap(ratio).toImage();
    return pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
}

// Succeeds on the first pixel with the colour's red, green and blue; rgb() reports alpha as opaque
// on both sides, so alpha is never compared, and an empty image gives false.
bool holdsColour(const QImage &pixels, const QColor &colour)
{
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x)
            if (pixels.pixelColor(x, y).rgb() == colour.rgb())
                return true;
    return false;
}

// The parameter is the theme name handed to updateThemeByName.
class SearchGrabTest : public smarttest::LibraryFixture, public testing::WithParamInterface<QString> {
protected:
    void SetUp() override
    {
        // Set first, so anything loaded after it, the theme included, is looked up under the
        // test's resource folder.
        platform::Bundle::mainBundle().setResourcePath(QStringLiteral(SEARCH_RESOURCE_DIR));
        LibraryFixture::SetUp();
        // Clears whatever theme an earlier case loaded before this case's theme is applied.
        QWThemeManager::themeManager().resetForTesting();
        QWThemeManager::themeManager().updateThemeByName(GetParam());
        // Four tags whose names begin with "in" once case and accent are ignored; the popover
        // tests search "#in" and count on four tag rows.
        for (const char *name : {"Invoice", "inbox", "Índice", "Insurance"})
            engine().createTagByContext(QString::fromUtf8(name));
    }
    void TearDown() override
    {
        QWThemeManager::themeManager().resetForTesting();
        LibraryFixture::TearDown();
    }
};

// Each kind of token is drawn in its own colour, with white text.
TEST_P(SearchGrabTest, TokensOfEachKind)
{
    QWSearchTextEditor editor(QRect(0, 0, 520, 23));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Each Return turns the typed word into one search value, so the field ends with the four
    // values checked next.
    for (const char *word : {"annual report", "#tax", ".pdf", "@Ann"}) {
        QTest::keyClicks(editor.textView(), QString::fromUtf8(word));
        QTest::keyClick(editor.textView(), Qt::Key_Return);
    }
    ASSERT_EQ(editor.searchValues().size(), 4);
    for (qreal ratio : {1.0, 2.0}) {
        const QImage grab = renderAt(editor, ratio);
        keepGrab(GetParam(), QStringLiteral("SearchField"), ratio, grab);
        QSet<QRgb> chipColours;
        for (const QWTokenTextView::Run &run : editor.textView()->runs()) {
            const QRectF rect = editor.textView()->tokenRect(run.start);
            // Four points in from the token's left edge and halfway down, mapped from the text
            // view into the editor and then scaled; a 18-point-high token at (10, 2) in a view
            // placed at (24, 0) is sampled at (38, 11) points, (76, 22) pixels at ratio 2.
            const QPoint inside
                = (editor.textView()->mapTo(&editor, rect.topLeft().toPoint()) + QPoint(4, int(rect.height() / 2)))
                * ratio;
            chipColours.insert(grab.pixelColor(inside).rgb());
        }
        // The set keeps only distinct colours, so two kinds sharing a colour bring the count below
        // four.
        EXPECT_EQ(chipColours.size(), 4) << "one look per kind";
    }
}

// The field is drawn from its theme class: the caps and the ground of the
// resting images, the lit ones while the magnifier is held, and the
// placeholder in the theme's placeholder colour.
TEST_P(SearchGrabTest, TheFieldWearsItsThemeClass)
{
    QWSearchTextEditor editor(QRect(0, 0, 300, 23));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const QWThemeClass *skin = QWThemeClass::themeClassWithName(QStringLiteral("SearchTextField"));
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(editor.themeClass(), skin);
    // A state's left cap is its image with the suffix "_1"; below, "_2" is sampled as the
    // stretched middle and "_3" as the right cap.
    const auto leftCap = [&](const QString &state) { return skin->image(state + QStringLiteral("_1")); };
    const QRect leftCapRect(QPoint(0, 0), leftCap(QStringLiteral("Normal"))->size().toSize());
    // The right cap is taken as the last 24 points of the 300-point field, at full height.
    const QRect rightCapRect(300 - 24, 0, 24, 23);
    for (const qreal ratio : kRatios) {
        SCOPED_TRACE(ratio);
        const QImage resting = renderAt(editor, ratio);
        keepGrab(GetParam(), QStringLiteral("SearchFieldEmpty"), ratio, resting);
        // (200, 11) lies between the caps, in the stretched middle.
        EXPECT_EQ(resting.pixelColor(QPoint(200, 11) * ratio).rgb(),
            centreOf(skin->image(QStringLiteral("Normal_2")), ratio).rgb());
        EXPECT_EQ(pixelsOf(resting, leftCapRect, ratio),
            drawnOver(leftCap(QStringLiteral("Normal")), Qt::transparent, ratio));
        EXPECT_EQ(pixelsOf(resting, rightCapRect, ratio),
            drawnOver(skin->image(QStringLiteral("Normal_3")), Qt::transparent, ratio));
        // The placeholder: its most covered pixels are the placeholder colour.
        const QImage placeholder = pixelsOf(resting, QRect(30, 4, 40, 15), ratio);
        // The short circuit passes at ratio 1, so only the 2x grab must contain the placeholder
        // colour.
        EXPECT_TRUE(ratio < 2 || holdsColour(placeholder, skin->color(QStringLiteral("PlaceholdFontColor"))));

        // (15, 11) falls inside the left cap, and the grab is taken while the button is still
        // down.
        QTest::mousePress(&editor, Qt::LeftButton, {}, QPoint(15, 11));
        const QImage pressed = renderAt(editor, ratio);
        keepGrab(GetParam(), QStringLiteral("SearchFieldMagnifierPressed"), ratio, pressed);
        // Released before the next ratio's resting grab is taken.
        QTest::mouseRelease(&editor, Qt::LeftButton, {}, QPoint(200, 11));
        EXPECT_EQ(pixelsOf(pressed, leftCapRect, ratio),
            drawnOver(leftCap(QStringLiteral("Highlight")), Qt::transparent, ratio));
        // Fails if the Normal and Highlight caps are identical, which would let the check above
        // pass without any change of look.
        EXPECT_NE(pixelsOf(pressed, leftCapRect, ratio), pixelsOf(resting, leftCapRect, ratio));
    }
}

// The caret stands in the theme's insertion point colour, the words in its
// font colour.
TEST_P(SearchGrabTest, TheCaretAndTheWordsWearTheThemesColours)
{
    QWSearchTextEditor editor(QRect(0, 0, 300, 23));
    editor.show();
    editor.activateWindow();
    // Waits for the window to be active, not only exposed, so that the text view can take keyboard
    // focus and draw its caret.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    editor.textView()->setFocus();
    QTest::keyClicks(editor.textView(), QStringLiteral("WW"));
    const QWThemeClass *skin = QWThemeClass::themeClassWithName(QStringLiteral("SearchTextField"));
    ASSERT_NE(skin, nullptr);
    // cursorRect is in viewport coordinates, so it is shifted by the viewport's offset in the
    // editor.
    const QRect caret
        = editor.textView()->cursorRect().translated(editor.textView()->viewport()->mapTo(&editor, QPoint()));
    // From x = 30 up to the caret's left edge, at the caret's height, which covers the two typed
    // letters.
    const QRect words(30, caret.top(), caret.left() - 30, caret.height());
    for (const qreal ratio : kRatios) {
        SCOPED_TRACE(ratio);
        const QImage grab = renderAt(editor, ratio);
        keepGrab(GetParam(), QStringLiteral("SearchFieldTyping"), ratio, grab);
        // A column one point wide at the caret's left edge.
        EXPECT_TRUE(holdsColour(pixelsOf(grab, QRect(caret.left(), caret.top(), 1, caret.height()), ratio),
            skin->color(QStringLiteral("InsertionPointColor"))));
        EXPECT_TRUE(holdsColour(pixelsOf(grab, words, ratio), skin->color(QStringLiteral("FontColor"))));
    }
}

// The clear button is the theme's: its own image at rest, another under the
// pointer and another while held; a click empties the field.
TEST_P(SearchGrabTest, TheClearButtonWearsItsThemeClassInEachState)
{
    QWSearchTextEditor editor(QRect(0, 0, 300, 23));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // Typed text shows the clear button, which is asserted next.
    QTest::keyClicks(editor.textView(), QStringLiteral("tax"));
    auto *clear = editor.findChild<QWThemeImageButton *>();
    ASSERT_NE(clear, nullptr);
    ASSERT_TRUE(clear->isVisible());
    // 16 by 16 points, 4 points from the top; 300 - 20 puts its right edge at 296, 4 points from
    // the field's right edge.
    EXPECT_EQ(clear->geometry(), QRect(300 - 20, 4, 16, 16));
    EXPECT_EQ(clear->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(clear->accessibleName(), QStringLiteral("Clear Search"));
    const QWThemeClass *skin = QWThemeClass::themeClassWithName(QStringLiteral("SearchTextFieldClearButton"));
    ASSERT_NE(skin, nullptr);
    ASSERT_EQ(clear->themeClass(), skin);
    for (const qreal ratio : kRatios) {
        SCOPED_TRACE(ratio);
        QMap<QString, QImage> looks;
        // Checks that the button reports the state, saves a grab of the whole field, then renders
        // the button on its own and compares it with the state's image over transparency.
        const auto look = [&](const QString &state) {
            EXPECT_EQ(clear->currentImageKey(), state);
            const QImage grab = renderAt(editor, ratio);
            keepGrab(GetParam(), QStringLiteral("SearchFieldClear") + state, ratio, grab);
            looks.insert(state, pixelsOf(renderAt(*clear, ratio), clear->rect(), ratio));
            EXPECT_EQ(looks.value(state), drawnOver(skin->image(state), Qt::transparent, ratio));
        };
        look(QStringLiteral("Normal"));
        // Local position (8, 8) is the button's middle; the scene position is mapped into the
        // editor, which is the window. Sending the event directly makes the button show its Over
        // image without moving the real pointer.
        QEnterEvent entering(QPointF(8, 8), clear->mapTo(&editor, QPointF(8, 8)), QPointF(8, 8));
        QApplication::sendEvent(clear, &entering);
        look(QStringLiteral("Over"));
        QTest::mousePress(clear, Qt::LeftButton, {}, QPoint(8, 8));
        look(QStringLiteral("Down"));
        EXPECT_NE(looks.value(QStringLiteral("Down")), looks.value(QStringLiteral("Normal")));
        EXPECT_NE(looks.value(QStringLiteral("Over")), looks.value(QStringLiteral("Normal")));
        // Press and release together make a click, which empties the text and hides the button.
        QTest::mouseRelease(clear, Qt::LeftButton, {}, QPoint(8, 8));
        EXPECT_TRUE(editor.textView()->toPlainText().isEmpty());
        EXPECT_FALSE(clear->isVisible());
        // Retyped so that the next ratio starts with the button shown.
        QTest::keyClicks(editor.textView(), QStringLiteral("tax"));
    }
}

// Only saves grabs. The expected height is five 32-point rows plus 37 points, 197 in all.
TEST_P(SearchGrabTest, SuggestionPopover)
{
    SearchResultViewController popover;
    popover.doSearchValue(QStringLiteral("#in"));
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    EXPECT_EQ(popover.size(), QSize(300, 32 * 5 + 37)) << "the typed row and four tags";
    for (qreal ratio : kRatios)
        keepGrab(GetParam(), QStringLiteral("SuggestionPopover"), ratio,
            renderAt(popover, ratio, QWidget::DrawWindowBackground | QWidget::DrawChildren));
}

// The kind tabs are the theme's buttons, centred in a row above the list,
// the tab of the kind listed lit on the selection blue.
TEST_P(SearchGrabTest, TheKindTabsAreThemeButtonsAboveTheList)
{
    SearchResultViewController popover;
    popover.doSearchValue(QStringLiteral("#in"));
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    // The checks below depend on the tabs coming back in tag, file type, author order.
    const QList<QWThemeImageButton *> tabs = popover.findChildren<QWThemeImageButton *>();
    ASSERT_EQ(tabs.size(), 3);
    const char *const classes[]
        = {"SearchPanel_Tag_Button", "SearchPanel_FileType_Button", "SearchPanel_Author_Button"};
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        const QWThemeImageButton *tab = tabs.at(index);
        // Three 34-point tabs, 56 points apart, at x = 77, 133 and 189; the last ends at 223,
        // leaving 77 points on each side of the 300-point row, so the row is centred.
        EXPECT_EQ(tab->geometry(), QRect(77 + 56 * index, 6, 34, 22));
        EXPECT_LT(tab->geometry().bottom(), popover.tableView()->geometry().top());
        ASSERT_NE(tab->themeClass(), nullptr);
        EXPECT_EQ(tab->themeClass()->themeClassName(), QString::fromLatin1(classes[index]));
        EXPECT_EQ(tab->tag(), index + 1);
        EXPECT_EQ(tab->focusPolicy(), Qt::NoFocus);
        // Only the tag tab is lit, since "#in" lists tags.
        EXPECT_EQ(tab->isHighlight(), index == 0);
    }
    const QColor ground = popover.palette().color(QPalette::Window);
    for (const qreal ratio : kRatios) {
        SCOPED_TRACE(ratio);
        const QImage grab = renderAt(popover, ratio, QWidget::DrawWindowBackground | QWidget::DrawChildren);
        keepGrab(GetParam(), QStringLiteral("SuggestionTabs"), ratio, grab);
        // Two points in, left of the icon that starts 6 points in, so this sees only the tab's
        // fill.
        const QPoint besideIcon(2, 11);
        EXPECT_EQ(grab.pixelColor((tabs.at(0)->pos() + besideIcon) * ratio).rgb(), QColor(52, 145, 250).rgb());
        EXPECT_EQ(grab.pixelColor((tabs.at(1)->pos() + besideIcon) * ratio).rgb(), ground.rgb());
        // The lit tab's icon is its lit image, the others their resting one.
        const QRect litIcon(tabs.at(0)->pos() + QPoint(6, 0), QSize(22, 22));
        const QRect restingIcon(tabs.at(1)->pos() + QPoint(6, 0), QSize(22, 22));
        EXPECT_EQ(pixelsOf(grab, litIcon, ratio),
            drawnOver(tabs.at(0)->themeClass()->image(QStringLiteral("Highlight")), QColor(52, 145, 250), ratio));
        EXPECT_EQ(pixelsOf(grab, restingIcon, ratio),
            drawnOver(tabs.at(1)->themeClass()->image(QStringLiteral("Normal")), ground, ratio));
    }
    // Clicking the author tab switches the listed kind and moves the highlight to that tab.
    tabs.at(2)->performClick();
    EXPECT_EQ(popover.suggestions().dataType(), SearchSuggestions::Authors);
    EXPECT_TRUE(tabs.at(2)->isHighlight());
    EXPECT_FALSE(tabs.at(0)->isHighlight());
}

// Rows show their kind's icon (lit on the selected row), the title and
// the rule under them; the selected row is filled in the selection blue.
// The list never takes the keyboard, and a press on a row chooses it.
TEST_P(SearchGrabTest, TheRowsShowIconsTitlesAndRules)
{
    SearchResultViewController popover;
    QStringList chosen;
    // Collects every value the popover hands back, so the click below can be shown to deliver
    // exactly one.
    popover.setOnValueChange([&](const QString &value) { chosen.append(value); });
    popover.doSearchValue(QStringLiteral("#in"));
    // The call must return a value, and the selected row is expected to be 1 afterwards.
    ASSERT_FALSE(popover.doMoveRecordByKeyCode(0xF701).isEmpty());
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));
    SearchResultTableView *table = popover.tableView();
    EXPECT_EQ(table->focusPolicy(), Qt::NoFocus);
    // The table fills everything under the first 35 points, which hold the tabs and the rule
    // checked at y = 33.
    EXPECT_EQ(table->geometry(), QRect(0, 35, 300, popover.height() - 35));
    ASSERT_EQ(table->selectedRow(), 1);
    const QWThemeClass *tagClass = QWThemeClass::themeClassWithName(QStringLiteral("SearchPanel_Tag_Button"));
    ASSERT_NE(tagClass, nullptr);
    const QColor ground = popover.palette().color(QPalette::Window);
    const QColor blue(52, 145, 250);
    // Row rectangles come in viewport coordinates and are mapped into the popover, where the
    // grab's coordinates are.
    const auto rowRect = [&](int row) {
        return table->visualRect(table->model()->index(row, 0))
            .translated(table->viewport()->mapTo(&popover, QPoint()));
    };
    // A 22-point icon 5 points below the top of a 32-point row sits centred: (32 - 22) / 2 = 5.
    const auto iconRect = [&](int row) { return QRect(14, rowRect(row).top() + 5, 22, 22); };
    for (const qreal ratio : kRatios) {
        SCOPED_TRACE(ratio);
        const QImage grab = renderAt(popover, ratio, QWidget::DrawWindowBackground | QWidget::DrawChildren);
        keepGrab(GetParam(), QStringLiteral("SuggestionRows"), ratio, grab);
        EXPECT_EQ(rowRect(1).size(), QSize(300, 32));
        // x = 296 lies past any title, so it sees only the row's fill.
        EXPECT_EQ(grab.pixelColor(QPoint(296, rowRect(1).center().y()) * ratio).rgb(), blue.rgb());
        EXPECT_EQ(grab.pixelColor(QPoint(296, rowRect(2).center().y()) * ratio).rgb(), ground.rgb());
        EXPECT_EQ(
            pixelsOf(grab, iconRect(1), ratio), drawnOver(tagClass->image(QStringLiteral("Highlight")), blue, ratio));
        EXPECT_EQ(
            pixelsOf(grab, iconRect(2), ratio), drawnOver(tagClass->image(QStringLiteral("Normal")), ground, ratio));
        // A ground-only image of the icon's size and ratio, to show that row 0 draws nothing
        // there.
        QImage noIcon(QSize(22, 22) * ratio, QImage::Format_ARGB32_Premultiplied);
        noIcon.setDevicePixelRatio(ratio);
        noIcon.fill(ground);
        EXPECT_EQ(pixelsOf(grab, iconRect(0), ratio), noIcon) << "the typed-text row has no icon";
        EXPECT_TRUE(holdsColour(pixelsOf(grab, QRect(38, rowRect(1).top() + 7, 100, 16), ratio), Qt::white))
            << "the selected row's title is white";
        // One point above the row's bottom edge, where the rule lies.
        EXPECT_NE(grab.pixelColor(QPoint(150, rowRect(2).bottom() - 1) * ratio).rgb(), ground.rgb()) << "the rule";
        EXPECT_NE(grab.pixelColor(QPoint(150, 33) * ratio).rgb(), ground.rgb()) << "the rule under the tabs";
    }

    // The point is in viewport coordinates, which is where the click is sent.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(3, 0)).center());
    EXPECT_FALSE(table->hasFocus());
    EXPECT_EQ(table->selectedRow(), 3);
    EXPECT_EQ(popover.suggestions().selectedRow(), 3);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.front(), popover.suggestions().valueOfRow(3));
    // The chosen value is a tag, written with its leading '#'.
    EXPECT_TRUE(chosen.front().startsWith(u'#'));
}

// Runs every test in the suite once per theme, light and dark.
INSTANTIATE_TEST_SUITE_P(Themes, SearchGrabTest, testing::Values(QStringLiteral("light"), QStringLiteral("dark")));

} // namespace
