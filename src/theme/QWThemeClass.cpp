/*
 * Turns a theme class's description, a map of mostly string values, into a parsed map of colours,
 * text styles, raw values and images cut from the theme sheet. QWThemeClass keeps the description,
 * name and sheet, and its first load() runs QWThemeParse::parseThemeClassWithName once. That
 * function picks a per-class parser function from a name-keyed table and handles "NavButton" on
 * its own path. Each parser function drives a Parser that reads keys from the description and
 * writes results into the output map. The color, image and textStyle accessors return empty values
 * until load() has stored a parsed map, and for any key it lacks.
 */
#include "theme/QWThemeClass.h"

#include "logger/Logger.h"
#include "platform/foundation/Geometry.h"
#include "support/Utilities.h"
#include "theme/QWThemeManager.h"

#include <QHash>

#include <functional>

namespace {

// The frame pieces: 8-pixel corners, 2-pixel edges and centre.
constexpr int kFrameSide = 18;
// Nine rectangles that tile an 18 x 18 source, stored in row order: top-left, top, top-right,
// left, centre, right, bottom-left, bottom, bottom-right. Columns start at x 0, 8 and 10 with
// widths 8, 2 and 8, and rows repeat that on y.
const QRect kFramePieces[] = {
    {0, 0, 8, 8},
    {8, 0, 2, 8},
    {10, 0, 8, 8},
    {0, 8, 8, 2},
    {8, 8, 2, 2},
    {10, 8, 8, 2},
    {0, 10, 8, 8},
    {8, 10, 2, 8},
    {10, 10, 8, 8},
};

// Fills one parsed style from one description.
class Parser {
public:
    // Keeps references to the description, output map and sheet, so all three must outlive the
    // Parser. The class name is copied and used only in log messages.
    Parser(const QString &className, const QVariantMap &data, QVariantMap &out, const ThemeSheet &sheet)
        : className_(className)
        , data_(data)
        , out_(out)
        , sheet_(sheet)
    {
    }

    // A missing key gives an empty string, which the other helpers treat as absent.
    QString text(const QString &key) const { return data_.value(key).toString(); }

    // A colour the class leaves out would read as black, unreadable on a
    // dark theme: the theme's text colour stands in, and a missing shadow
    // casts none.
    QColor colour(const char *key) const
    {
        const QString name = QString::fromLatin1(key);
        const QString value = text(name);
        // A non-empty value is parsed as it stands. The substitute is used only when the value is
        // empty and the sheet has a valid text colour.
        if (!value.isEmpty() || !sheet_.textColour.isValid())
            return ColorFromHexString(value);
        LogMessageSimple(
            QStringLiteral("Theme class %@ has no colour %@; the theme's text colour stands in"), className_, name);
        // Any key containing "Shadow" gets transparent, so "ItemSelectedFontShadow" and
        // "TextShadowColor" both cast no shadow when absent.
        return name.contains(QLatin1String("Shadow")) ? QColor(Qt::transparent) : sheet_.textColour;
    }

    // Every listed key is inserted, so the output holds each colour even when the description
    // lacks it.
    void colours(std::initializer_list<const char *> keys)
    {
        for (const char *key : keys)
            out_.insert(QString::fromLatin1(key), colour(key));
    }

    // A text style; `shadowKey` null for none.
    void textAttribute(const char *attribute, const char *fontKey, const char *sizeKey, qreal fallbackSize,
        const char *colourKey, Qt::Alignment alignment, Qt::TextElideMode elide, const char *shadowKey)
    {
        TextStyle style;
        // A missing size key reads as 0.0, which is passed to FontRegistry::font along with
        // fallbackSize.
        style.font = FontRegistry::font(
            text(QString::fromLatin1(fontKey)), data_.value(QString::fromLatin1(sizeKey)).toDouble(), fallbackSize);
        style.color = colour(colourKey);
        // Vertical centring is always added to the horizontal alignment the caller gives.
        style.alignment = alignment | Qt::AlignVCenter;
        style.elideMode = elide;
        if (shadowKey)
            style.shadowColor = colour(shadowKey);
        out_.insert(QString::fromLatin1(attribute), QVariant::fromValue(style));
    }

    // Stores the image of the rectangle under `sourceKey` as `key`; a
    // rectangle that is empty or outside the sheet leaves the key out.
    bool image(const QString &key, const QString &sourceKey)
    {
        // The rectangle string comes from the description under sourceKey, while the image is
        // stored under key. These two can differ, as in dateViewItem.
        ThemeImage cut = cutThemeImage(sheet_, platform::NSRectFromString(text(sourceKey)));
        if (!cut)
            return false;
        out_.insert(key, QVariant::fromValue(cut));
        return true;
    }
    void images(std::initializer_list<const char *> keys)
    {
        for (const char *key : keys)
            image(QString::fromLatin1(key), QString::fromLatin1(key));
    }

    // The description value holds three rectangle strings separated by '|', and they become
    // "<state>_1" to "<state>_3" in the output.
    void threePart(const char *key, const char *state)
    {
        QWThemeParse::cutThreePartImages(
            text(QString::fromLatin1(key)).split(QLatin1Char('|')), out_, QString::fromLatin1(state), sheet_);
    }

    // Stores the raw variant unconverted, and only when the key exists, so an absent key stays
    // absent.
    void copy(const char *key)
    {
        const QString name = QString::fromLatin1(key);
        if (data_.contains(name))
            out_.insert(name, data_.value(name));
    }

    // These accessors let parser functions that need the raw maps or the sheet work without the
    // helpers.
    const QVariantMap &data() const { return data_; }
    QVariantMap &out() { return out_; }
    const ThemeSheet &sheet() const { return sheet_; }

private:
    const QString className_;
    const QVariantMap &data_;
    QVariantMap &out_;
    const ThemeSheet &sheet_;
};

// Only the horizontal part is given here, because textAttribute adds AlignVCenter.
constexpr Qt::Alignment kLeft = Qt::AlignLeft;
constexpr Qt::Alignment kCentre = Qt::AlignHCenter;

void sideBar(Parser &p)
{
    p.colours({"SectionFontColor", "SectionFontShadowColor", "ItemFontColor", "ItemFontShadowColor",
        "ItemSelectedFontColor", "ItemSelectedFontShadow", "BackgroundColor", "ItemBackgroundColor",
        "ItemNumberBGColor", "ItemNumberSelectedBGColor", "ItemNumberFontColor", "ItemNumberFontShadowColor",
        "ItemSelectedNumberFontColor", "ItemSelectedNumberFontShadowColor"});
    // The font name is copied unconverted rather than read as a colour.
    p.copy("ItemFontName");
}

void mainWindow(Parser &p)
{
    p.colours({"StartColor", "EndColor", "TopLineColor", "BottomLineColor"});
}

void searchTextField(Parser &p)
{
    p.colours({"FontColor", "PlaceholdFontColor", "InsertionPointColor"});
    // Produces Normal_1 to Normal_3 and Highlight_1 to Highlight_3, or none of a state's three
    // images if any of its pieces fails.
    p.threePart("BGImage_Normal", "Normal");
    p.threePart("BGImage_Highlight", "Highlight");
}

void buttonClass(Parser &p)
{
    QWThemeParse::parseButtonThemeClass(p.data(), p.out(), p.sheet());
}

void viewItem(Parser &p)
{
    p.colours({"ImageShadowColor"});
    // Item captions are centred and elided in the middle, while list and section views elide on
    // the right.
    p.textAttribute(
        "TextAttribute", "TextFont", "TextSize", 12, "TextColor", kCentre, Qt::ElideMiddle, "TextShadowColor");
    p.textAttribute("TagTextAttribute", "TagTextFont", "TagTextSize", 11, "TagTextColor", kCentre, Qt::ElideMiddle,
        "TagTextShadowColor");
    p.colours({"FrameColor", "FrameShadowColor"});
}

void collectionViewItemFrame(Parser &p)
{
    const QRectF rect = platform::NSRectFromString(p.text(QStringLiteral("BGImage")));
    // A missing or empty rectangle silently gives no frame pieces.
    if (rect.isEmpty())
        return;
    const ThemeImage source = cutThemeImage(p.sheet(), rect);
    // Every piece rectangle reaches to 18 on both axes, so a source smaller in either dimension is
    // logged and gives no pieces at all.
    if (!source || source->imageRef().width() < kFrameSide || source->imageRef().height() < kFrameSide) {
        LogMessageSimple(QStringLiteral("Theme class QWCollectionViewItemFrame: BGImage %@ is smaller than 18 x 18"),
            p.text(QStringLiteral("BGImage")));
        return;
    }
    // The pieces are stored under "0" to "8" in the row order of kFramePieces.
    int key = 0;
    for (const QRect &piece : kFramePieces)
        p.out().insert(QString::number(key++), QVariant::fromValue(source->cut(piece)));
}

void sectionView(Parser &p)
{
    p.colours({"TextColor", "TextShadowColor"});
    p.textAttribute("TextAttribute", "TextFont", "TextSize", 12, "TextColor", kLeft, Qt::ElideRight, "TextShadowColor");
    p.colours({"TextNumberColor", "TextNumberBGColor"});
    p.images({"BGImage"});
}

void topLayerView(Parser &p)
{
    p.colours({"BGColor"});
    // BGAlpha is copied raw, and when it is absent only a log line is written and the key stays
    // out.
    if (p.data().contains(QStringLiteral("BGAlpha")))
        p.copy("BGAlpha");
    else
        LogMessageSimple(QStringLiteral("Theme class QWViewItemTopLayerView has no BGAlpha"));
    // A nested map from a name to a hex string. Each entry is parsed directly, without the
    // text-colour substitute used by colour().
    const QVariantMap table = p.data().value(QStringLiteral("FileTypeIconColor")).toMap();
    QVariantMap colours;
    for (auto it = table.constBegin(); it != table.constEnd(); ++it)
        colours.insert(it.key(), ColorFromHexString(it.value().toString()));
    // An absent or empty table leaves FileTypeIconColor out rather than storing an empty map.
    if (!colours.isEmpty())
        p.out().insert(QStringLiteral("FileTypeIconColor"), colours);
}

void fourStateButton(Parser &p)
{
    // Five states are looked up under their own names. A state whose rectangle is empty or off the
    // sheet is simply missing.
    p.images({"Normal", "Highlight", "Disabled", "Over", "Down"});
}

void sectionItemViewFlag(Parser &p)
{
    // Eight flag images keyed "0" to "7". sectionFlagItemView uses "1" to "7" instead.
    p.images({"0", "1", "2", "3", "4", "5", "6", "7"});
}

void listViewItem(Parser &p)
{
    p.colours({"ImageShadowColor"});
    // The selected and unselected variants read separate font, size, colour and shadow keys, each
    // with the "_Selected" suffix.
    p.textAttribute("TextAttribute_Selected", "TextFont_Selected", "TextSize_Selected", 12, "TextColor_Selected", kLeft,
        Qt::ElideRight, "TextShadowColor_Selected");
    p.textAttribute("TextAttribute", "TextFont", "TextSize", 12, "TextColor", kLeft, Qt::ElideRight, "TextShadowColor");
    p.textAttribute("TagTextAttribute", "TagTextFont", "TagTextSize", 11, "TagTextColor", kLeft, Qt::ElideRight,
        "TagTextShadowColor");
    p.textAttribute("TagTextAttribute_Selected", "TagTextFont_Selected", "TagTextSize_Selected", 11,
        "TagTextColor_Selected", kLeft, Qt::ElideRight, "TagTextShadowColor_Selected");
    p.colours({"ItemSelectedBackground", "SingleLineColor", "DoubleLineColor"});
}

void dateViewItem(Parser &p)
{
    // A null shadow key leaves the style's shadowColor unset.
    p.textAttribute(
        "MonthAttribute", "MonthFont", "MonthFontSize", 12, "MonthFontColor", kCentre, Qt::ElideRight, nullptr);
    p.textAttribute(
        "NumberAttribute", "NumberFont", "NumberFontSize", 12, "NumberFontColor", kCentre, Qt::ElideRight, nullptr);
    // The rectangle is read from "BGImageFrame" but stored as "BGImage".
    p.image(QStringLiteral("BGImage"), QStringLiteral("BGImageFrame"));
}

void sectionFlagItemView(Parser &p)
{
    p.images({"1", "2", "3", "4", "5", "6", "7"});
    p.textAttribute("TextAttribute", "TextFont", "TextFontSize", 12, "TextFontColor", kCentre, Qt::ElideRight, nullptr);
    p.textAttribute(
        "NumberAttribute", "NumberFont", "NumberFontSize", 12, "NumberFontColor", kCentre, Qt::ElideRight, nullptr);
    p.colours({"BGColor", "FrameColor"});
}

void sectionItemViewAuthor(Parser &p)
{
    p.images({"AuthorBG", "DefaultIcon"});
    p.textAttribute(
        "NumberAttribute", "NumberFont", "NumberFontSize", 12, "NumberFontColor", kCentre, Qt::ElideRight, nullptr);
}

void centredTextField(Parser &p)
{
    p.textAttribute(
        "TextAttribute", "TextFont", "TextSize", 12, "TextColor", kCentre, Qt::ElideRight, "TextShadowColor");
}

using ClassParser = void (*)(Parser &);

const QHash<QString, ClassParser> &classParsers()
{
    // Built once on first use under C++ static initialisation. Several class names share one
    // parser function.
    static const QHash<QString, ClassParser> parsers = [] {
        QHash<QString, ClassParser> table;
        const auto add = [&table](std::initializer_list<const char *> names, ClassParser parser) {
            for (const char *name : names)
                table.insert(QString::fromLatin1(name), parser);
        };
        add({"LSSideBarView", "LSubSideBarView"}, sideBar);
        add({"MainWindow"}, mainWindow);
        add({"SearchTextField"}, searchTextField);
        add({"ButtonGroupsItem", "LibraryNavButton", "BackNavButton"}, buttonClass);
        add({"QWViewItem"}, viewItem);
        add({"QWCollectionViewItemFrame"}, collectionViewItemFrame);
        add({"QWSectionView"}, sectionView);
        add({"QWViewItemTopLayerView"}, topLayerView);
        add({"QWViewItemTopLayer_Info", "QWViewItemTopLayer_QuickLook", "QWViewItemTopLayer_ShowInFinder",
                "QWViewItemTopLayer_More", "IconViewButton", "ListViewButton", "MSButton_Tag", "MSButton_QuickLook",
                "MSButton_Merge", "MSButton_Share", "MSButton_Delete", "SearchPanel_Tag_Button",
                "SearchPanel_FileType_Button", "SearchPanel_Author_Button", "SearchTextFieldClearButton",
                "LeftSideBarCellAddButton", "LeftSubSideBarCellAddButton", "BottomAddButton"},
            fourStateButton);
        add({"QWSectionItemViewFlag"}, sectionItemViewFlag);
        add({"QWListViewItem"}, listViewItem);
        add({"QWDateViewItem"}, dateViewItem);
        add({"QWSectionFlagItemView"}, sectionFlagItemView);
        add({"QWSectionItemViewAuthor"}, sectionItemViewAuthor);
        add({"CenterTitleTextField", "PropertyCenterTextField"}, centredTextField);
        return table;
    }();
    return parsers;
}

// "NavButton" is all or nothing: any empty rectangle gives no style.
std::optional<QVariantMap> parseNavButton(const QVariantMap &data, const ThemeSheet &sheet)
{
    // Every rectangle is checked before any is cut, so an empty one gives nullopt. A non-empty
    // rectangle that falls off the sheet still gives a style, only with that key missing.
    static const char *const keys[]
        = {"Background", "LeftButton", "RightButton", "LeftButton-Pressed", "RightButton-Pressed"};
    for (const char *key : keys)
        if (platform::NSRectFromString(data.value(QString::fromLatin1(key)).toString()).isEmpty())
            return std::nullopt;
    QVariantMap out;
    Parser parser(QStringLiteral("NavButton"), data, out, sheet);
    for (const char *key : keys)
        parser.image(QString::fromLatin1(key), QString::fromLatin1(key));
    return out;
}

} // namespace

// The sheet may be null, and load() then parses against an empty sheet.
QWThemeClass::QWThemeClass(QVariantMap description, QString name, const ThemeSheet *sheet)
    : description_(std::move(description))
    , name_(std::move(name))
    , sheet_(sheet)
{
}

// Looks the class up through the theme manager singleton rather than building one.
QWThemeClass *QWThemeClass::themeClassWithName(const QString &name)
{
    return QWThemeManager::themeManager().themeClassWithName(name);
}

void QWThemeClass::load()
{
    if (loaded_)
        return;
    // Set before parsing, so a class whose parse yields nullopt is not parsed again on later
    // calls.
    loaded_ = true;
    static const ThemeSheet noSheet;
    parsed_ = QWThemeParse::parseThemeClassWithName(name_, description_, sheet_ ? *sheet_ : noSheet);
}

QColor QWThemeClass::color(const QString &key) const
{
    // Both an unloaded class and a missing key yield an invalid QColor.
    return parsed_ ? parsed_->value(key).value<QColor>() : QColor();
}

ThemeImage QWThemeClass::image(const QString &key) const
{
    // Both an unloaded class and a missing key yield a null image.
    return parsed_ ? parsed_->value(key).value<ThemeImage>() : nullptr;
}

std::optional<TextStyle> QWThemeClass::textStyle(const QString &key) const
{
    // The conversion check tells a missing or non-style value apart from a real style, so callers
    // get nullopt instead of a default TextStyle.
    if (!parsed_ || !parsed_->value(key).canConvert<TextStyle>())
        return std::nullopt;
    return parsed_->value(key).value<TextStyle>();
}

std::optional<QVariantMap> QWThemeParse::parseThemeClassWithName(
    const QString &name, const QVariantMap &data, const ThemeSheet &sheet)
{
    // An empty name gives nullopt, so parsed_ stays empty and every accessor returns its default.
    if (name.isEmpty())
        return std::nullopt;
    if (name == QLatin1String("NavButton"))
        return parseNavButton(data, sheet);
    QVariantMap out;
    // A name not in the table gives an empty map, not nullopt: parsed_ is set, but every lookup
    // misses.
    if (const ClassParser parse = classParsers().value(name)) {
        Parser parser(name, data, out, sheet);
        parse(parser);
    }
    return out;
}

void QWThemeParse::cutThreePartImages(
    const QStringList &parts, QVariantMap &out, const QString &state, const ThemeSheet &sheet)
{
    // Any count other than three, including an empty or missing value that splits into a single
    // part, stores nothing.
    if (parts.size() != 3)
        return;
    ThemeImage pieces[3];
    // All three pieces are cut before any is inserted, so a state never ends up with only some of
    // its images.
    for (int i = 0; i < 3; ++i) {
        pieces[i] = cutThemeImage(sheet, platform::NSRectFromString(parts[i]));
        if (!pieces[i])
            return;
    }
    for (int i = 0; i < 3; ++i)
        out.insert(QStringLiteral("%1_%2").arg(state).arg(i + 1), QVariant::fromValue(pieces[i]));
}

void QWThemeParse::parseButtonThemeClass(const QVariantMap &data, QVariantMap &out, const ThemeSheet &sheet)
{
    // Serves only as the class name in log messages from this parser.
    static const QString kButton = QStringLiteral("button");
    Parser p(kButton, data, out, sheet);
    // The font is copied only when its text is non-empty. TextSize and TextAligment are copied raw
    // whenever present.
    if (!p.text(QStringLiteral("TextFont")).isEmpty())
        p.copy("TextFont");
    p.copy("TextSize");
    p.copy("TextAligment");
    p.colours({"TextColor", "TextSelectedColor", "TextShadowColor", "TextSelectedShadowColor", "TextDisabledColor",
        "TextDisabledShadowColor"});
    p.threePart("BGImage_Normal", "Normal");
    p.threePart("BGImage_Highlight", "Highlight");
    p.threePart("BGImage_Disabled", "Disabled");
    p.threePart("BGImage_Over", "Over");
    p.threePart("BGImage_Down", "Down");
    const QSizeF size = platform::NSSizeFromString(p.text(QStringLiteral("BGLeftRightSize")));
    // A size with neither dimension positive is left out, so readers see the key only when it
    // carries a usable size.
    if (size.width() > 0 || size.height() > 0)
        out.insert(QStringLiteral("BGLeftRightSize"), size);
}
