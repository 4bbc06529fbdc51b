/*
 * Tests QWThemeParse::parseThemeClassWithName against the fixture sprite sheet, where rectangles
 * of the form {{x, y}, {w, h}} pick its 20-pixel colour blocks. It also tests QWThemeClass's load
 * step. The table test checks which keys each class's row produces, including keys the parser
 * fills without input. The other tests check which pixels an image cut holds, how text styles fall
 * back for unknown faces and missing sizes, and that a missing colour takes the sheet's
 * textColour.
 */
#include "ThemeFixture.h"

#include "theme/QWThemeClass.h"

#include <QFontDatabase>

namespace {

// Each rectangle covers one 20 x 20 block, so an image cut from it has that block's colour at its
// centre; kEmpty has zero width.
const QString kRed = QStringLiteral("{{0, 0}, {20, 20}}");
const QString kGreen = QStringLiteral("{{20, 0}, {20, 20}}");
const QString kBlue = QStringLiteral("{{40, 0}, {20, 20}}");
const QString kEmpty = QStringLiteral("{{0, 0}, {0, 20}}");

// fixtureThemeSheet sets only the two sheet images, so no text colour is given to the parser here.
std::optional<QVariantMap> parse(const QString &name, const QVariantMap &data)
{
    return QWThemeParse::parseThemeClassWithName(name, data, fixtureThemeSheet());
}

// Gives the keys in a fixed order for comparing with each case's expected list.
QStringList sortedKeys(const QVariantMap &map)
{
    QStringList keys = map.keys();
    keys.sort();
    return keys;
}

TEST(ThemeParse, EachClassGetsOnlyTheKeysItsRowMakes)
{
    // Three rectangles joined by '|' make one three-part image; the two-part BGImage_Normal case
    // yields no Normal keys, while this highlight yields Highlight_1 to Highlight_3.
    const QString threeParts = QStringList {kRed, kGreen, kBlue}.join(QLatin1Char('|'));
    struct Case {
        const char *what;
        QString name;
        QVariantMap data;
        QStringList keys;
    };
    // Worked cases: flag rows 0 to 7 keep only 1 to 7; a BGLeftRightSize of {6, 0} is kept but {0,
    // 0} is not; an empty TextFont is dropped; a highlight at x 900 lies past the 80-pixel sheet
    // and a zero-width Down is dropped; the frame needs a full 18 x 18 source inside the sheet, so
    // 17 wide, or starting at x 70 (70 + 18 = 88 > 80), gives an empty map.
    const Case cases[] = {
        {"case differs", QStringLiteral("navbutton"), {{QStringLiteral("Background"), kRed}}, {}},
        {"unknown class", QStringLiteral("NoSuchView"), {{QStringLiteral("TextColor"), QStringLiteral("FF0000")}}, {}},
        {"flags 0 to 7 give 1 to 7", QStringLiteral("QWSectionFlagItemView"),
            {{"0", kRed}, {"1", kRed}, {"2", kRed}, {"3", kRed}, {"4", kRed}, {"5", kRed}, {"6", kRed}, {"7", kRed}},
            {"1", "2", "3", "4", "5", "6", "7", "BGColor", "FrameColor", "NumberAttribute", "TextAttribute"}},
        {"two-part normal, good highlight", QStringLiteral("SearchTextField"),
            {{"BGImage_Normal", kRed + QLatin1Char('|') + kGreen}, {"BGImage_Highlight", threeParts}},
            {"FontColor", "Highlight_1", "Highlight_2", "Highlight_3", "InsertionPointColor", "PlaceholdFontColor"}},
        {"three parts with an empty one", QStringLiteral("SearchTextField"),
            {{"BGImage_Normal", kRed + QLatin1Char('|') + kEmpty + QLatin1Char('|') + kBlue}},
            {"FontColor", "InsertionPointColor", "PlaceholdFontColor"}},
        {"size {6, 0} kept, empty font left out", QStringLiteral("LibraryNavButton"),
            {{"BGLeftRightSize", "{6, 0}"}, {"TextFont", ""}},
            {"BGLeftRightSize", "TextColor", "TextDisabledColor", "TextDisabledShadowColor", "TextSelectedColor",
                "TextSelectedShadowColor", "TextShadowColor"}},
        {"size {0, 0} not kept", QStringLiteral("BackNavButton"),
            {{"BGLeftRightSize", "{0, 0}"}, {"TextFont", "OpenSans"}, {"TextSize", 13}},
            {"TextColor", "TextDisabledColor", "TextDisabledShadowColor", "TextFont", "TextSelectedColor",
                "TextSelectedShadowColor", "TextShadowColor", "TextSize"}},
        {"images outside the sheet left out", QStringLiteral("BottomAddButton"),
            {{"Normal", kRed}, {"Highlight", QStringLiteral("{{900, 0}, {20, 20}}")}, {"Down", kEmpty}}, {"Normal"}},
        {"top layer without BGAlpha", QStringLiteral("QWViewItemTopLayerView"),
            {{"FileTypeIconColor", QVariantMap {{"pdf", "FF0000"}}}}, {"BGColor", "FileTypeIconColor"}},
        {"top layer with BGAlpha, empty table", QStringLiteral("QWViewItemTopLayerView"),
            {{"BGAlpha", 0.5}, {"FileTypeIconColor", QVariantMap {}}}, {"BGAlpha", "BGColor"}},
        {"frame smaller than 18 x 18", QStringLiteral("QWCollectionViewItemFrame"),
            {{"BGImage", QStringLiteral("{{0, 0}, {17, 18}}")}}, {}},
        {"frame cut at the sheet's edge", QStringLiteral("QWCollectionViewItemFrame"),
            {{"BGImage", QStringLiteral("{{70, 0}, {18, 18}}")}}, {}},
        {"frame without source", QStringLiteral("QWCollectionViewItemFrame"), {}, {}},
        {"date item cuts BGImageFrame", QStringLiteral("QWDateViewItem"), {{"BGImageFrame", kBlue}},
            {"BGImage", "MonthAttribute", "NumberAttribute"}},
    };
    // SCOPED_TRACE names the case in any failure; an empty map is still a value, so has_value must
    // hold even for an unknown class or a case-mismatched name.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto parsed = parse(c.name, c.data);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(sortedKeys(*parsed), c.keys);
    }
}

TEST(ThemeParse, EmptyNameOrAMissingNavButtonRectangleGivesNothing)
{
    // An empty class name gives no value at all, unlike an unknown name, which gives an empty map.
    EXPECT_FALSE(parse(QString(), {}).has_value());
    QVariantMap nav {{"Background", kRed}, {"LeftButton", kGreen}, {"RightButton", kGreen},
        {"LeftButton-Pressed", kBlue}, {"RightButton-Pressed", kBlue}};
    const auto full = parse(QStringLiteral("NavButton"), nav);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size(), 5);
    // The pressed left button was given kBlue, the block at x 40, so its centre must be blue.
    EXPECT_EQ(centreColour(full->value("LeftButton-Pressed").value<ThemeImage>()), QColor(Qt::blue));
    // Replacing one of the five rectangles with the zero-width kEmpty makes the whole NavButton
    // parse give nothing, rather than just dropping that key.
    nav.insert(QStringLiteral("RightButton"), kEmpty);
    EXPECT_FALSE(parse(QStringLiteral("NavButton"), nav).has_value());
}

TEST(ThemeParse, ThreePartsAndTheFrameCutTheRightPixels)
{
    // The three parts map to Normal_1, Normal_2 and Normal_3 in the order they are written.
    const auto search = parse(QStringLiteral("SearchTextField"),
        {{"BGImage_Normal", QStringList {kRed, kGreen, kBlue}.join(QLatin1Char('|'))}});
    ASSERT_TRUE(search.has_value());
    EXPECT_EQ(centreColour(search->value("Normal_1").value<ThemeImage>()), QColor(Qt::red));
    EXPECT_EQ(centreColour(search->value("Normal_2").value<ThemeImage>()), QColor(Qt::green));
    EXPECT_EQ(centreColour(search->value("Normal_3").value<ThemeImage>()), QColor(Qt::blue));

    // An 18 x 18 source straddling red and green: x 0-1 red, 2-17 green.
    const auto frame
        = parse(QStringLiteral("QWCollectionViewItemFrame"), {{"BGImage", QStringLiteral("{{18, 0}, {18, 18}}")}});
    ASSERT_TRUE(frame.has_value());
    // The 18 x 18 frame is cut into nine pieces, row by row: 8 x 8 corners, edges 2 wide or 2
    // tall, and a 2 x 2 centre, since 8 + 2 + 8 = 18; at scale 1 the point size equals the pixel
    // size.
    const QSize expected[] = {{8, 8}, {2, 8}, {8, 8}, {8, 2}, {2, 2}, {8, 2}, {8, 8}, {2, 8}, {8, 8}};
    for (int key = 0; key < 9; ++key) {
        SCOPED_TRACE(key);
        const ThemeImage piece = frame->value(QString::number(key)).value<ThemeImage>();
        ASSERT_TRUE(piece);
        EXPECT_EQ(piece->imageRef().size(), expected[key]);
        EXPECT_EQ(piece->size(), QSizeF(expected[key]));
    }
    // Piece 0 starts at sheet x 18, so its column 0 (x 18) is red and its column 2 (x 20) is
    // green.
    EXPECT_EQ(frame->value("0").value<ThemeImage>()->imageRef().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(frame->value("0").value<ThemeImage>()->imageRef().pixelColor(2, 0), QColor(Qt::green));
}

TEST(ThemeParse, TextStylesTakeTheirRowsFallbacksAndLayout)
{
    // The family the parser falls back to when a named face is not found.
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const auto item = parse(QStringLiteral("QWViewItem"),
        {{"TextFont", "NoSuchFace"}, {"TextSize", 15}, {"TagTextFont", "OpenSans"}, {"TagTextSize", "9.5"},
            {"TextColor", "00FF00"}, {"TextShadowColor", "0000FF"}});
    ASSERT_TRUE(item.has_value());
    const TextStyle text = item->value("TextAttribute").value<TextStyle>();
    // With the unknown face NoSuchFace, the style takes the system family and 12 points, not the
    // 15 given in TextSize.
    EXPECT_EQ(text.font.family(), system.family());
    EXPECT_EQ(text.font.pointSizeF(), 12);
    EXPECT_EQ(text.color, QColor(0, 255, 0));
    ASSERT_TRUE(text.shadowColor.has_value());
    EXPECT_EQ(*text.shadowColor, QColor(0, 0, 255));
    EXPECT_EQ(text.alignment & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_EQ(text.elideMode, Qt::ElideMiddle);
    const TextStyle tag = item->value("TagTextAttribute").value<TextStyle>();
    // OpenSans in the row resolves to the family "Open Sans", and TagTextSize given as the string
    // "9.5" is still read as a number.
    EXPECT_EQ(tag.font.family(), QStringLiteral("Open Sans"));
    EXPECT_EQ(tag.font.pointSizeF(), 9.5);

    const auto missing = parse(QStringLiteral("QWViewItem"), {});
    // Without a TagTextSize, the tag style falls back to 11 points.
    EXPECT_EQ(missing->value("TagTextAttribute").value<TextStyle>().font.pointSizeF(), 11);

    // The date item's month style has no shadow and elides at the right, unlike QWViewItem's text,
    // which elides in the middle.
    const auto date = parse(QStringLiteral("QWDateViewItem"), {});
    const TextStyle month = date->value("MonthAttribute").value<TextStyle>();
    EXPECT_FALSE(month.shadowColor.has_value());
    EXPECT_EQ(month.elideMode, Qt::ElideRight);
}

TEST(ThemeParse, AMissingColourTakesTheThemesTextColour)
{
    ThemeSheet sheet = fixtureThemeSheet();
    // A colour unlike any default, so a match shows it came from the sheet.
    sheet.textColour = QColor(200, 210, 220);
    const auto author = QWThemeParse::parseThemeClassWithName(QStringLiteral("QWSectionItemViewAuthor"), {}, sheet);
    ASSERT_TRUE(author.has_value());
    EXPECT_EQ(author->value("NumberAttribute").value<TextStyle>().color, sheet.textColour);

    const auto sideBar
        = QWThemeParse::parseThemeClassWithName(QStringLiteral("LSSideBarView"), {{"ItemFontColor", "102030"}}, sheet);
    EXPECT_EQ(sideBar->value("ItemFontColor").value<QColor>(), QColor(0x10, 0x20, 0x30)) << "a given colour stays";
    EXPECT_EQ(sideBar->value("SectionFontColor").value<QColor>(), sheet.textColour);
    EXPECT_EQ(sideBar->value("ItemFontShadowColor").value<QColor>().alpha(), 0) << "a missing shadow casts none";

    // Outside a theme there is no text colour to take.
    const auto bare = parse(QStringLiteral("QWSectionItemViewAuthor"), {});
    EXPECT_EQ(bare->value("NumberAttribute").value<TextStyle>().color, QColor(Qt::black));
}

TEST(ThemeClass, ParsesOnceAndKeepsANilResult)
{
    const ThemeSheet sheet = fixtureThemeSheet();
    // A zero-width Background makes the NavButton parse give nothing: the object is null before
    // load(), and after it isLoaded() turns true while the object stays null.
    QWThemeClass nav({{"Background", kEmpty}}, QStringLiteral("NavButton"), &sheet);
    EXPECT_EQ(nav.themeClassObject(), nullptr);
    nav.load();
    EXPECT_TRUE(nav.isLoaded());
    EXPECT_EQ(nav.themeClassObject(), nullptr);

    QWThemeClass flag({{"3", kBlue}}, QStringLiteral("QWSectionItemViewFlag"), &sheet);
    flag.load();
    ASSERT_NE(flag.themeClassObject(), nullptr);
    // A second load() must leave the very same image in place, so the class is not parsed again.
    const ThemeImage first = flag.image(QStringLiteral("3"));
    flag.load();
    EXPECT_EQ(flag.image(QStringLiteral("3")), first);
    EXPECT_EQ(centreColour(first), QColor(Qt::blue));
}

} // namespace
