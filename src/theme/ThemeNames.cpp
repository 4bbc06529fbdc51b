/*
 * Builds, once, the table of theme classes. For each class the table gives the keys its theme file
 * holds, with their value kind and sizes, and the keys its parsed style then offers. ClassBuilder
 * gathers both through chained calls. Its add skips a file key whose name is already present and
 * merges parsed names without repeats, so a class that names a key twice keeps the first kind and
 * sizes given for it. Small helpers build the shapes several classes share. themeClasses makes the
 * vector on its first call and returns that same vector afterwards.
 */
#include "theme/ThemeNames.h"

#include <algorithm>

namespace themenames {
namespace {

// Every name passed in is a plain ASCII literal, so Latin-1 conversion is enough.
QString s(const char *text)
{
    return QString::fromLatin1(text);
}

// Builds one class entry: theme-file keys and the parsed keys they give.
class ClassBuilder {
public:
    explicit ClassBuilder(const char *name) { entry_.name = s(name); }

    // A colour key is parsed under its own name, so "TextColor" in the file is offered as
    // "TextColor".
    ClassBuilder &colours(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            add({s(name), Value::Colour}, {s(name)});
        return *this;
    }
    // Each image is a Rect key of the same width and height, offered under its own name.
    ClassBuilder &images(std::initializer_list<const char *> names, int width, int height)
    {
        for (const char *name : names)
            add({s(name), Value::Rect, width, height}, {s(name)});
        return *this;
    }
    // One ThreePart key in the file becomes three parsed keys. For example
    // threePart("BGImage_Normal", "Normal", 6, 22) offers "Normal_1", "Normal_2" and "Normal_3".
    ClassBuilder &threePart(const char *key, const char *state, int capWidth, int height)
    {
        const QString word = s(state);
        return add({s(key), Value::ThreePart, capWidth, height},
            {word + QStringLiteral("_1"), word + QStringLiteral("_2"), word + QStringLiteral("_3")});
    }
    // A text attribute from its font, size, colour and (optional) shadow keys.
    ClassBuilder &text(
        const char *attribute, const char *font, const char *size, const char *colour, const char *shadow = nullptr)
    {
        // Font, size and colour keys offer no parsed key of their own; the style offers them
        // together as the single attribute.
        add({s(font), Value::FontName}, {});
        add({s(size), Value::FontSize}, {});
        add({s(colour), Value::Colour}, {});
        if (shadow)
            add({s(shadow), Value::Colour}, {});
        // This is appended directly rather than through add, so the same attribute name given
        // twice would be listed twice.
        entry_.parsedKeys.append(s(attribute));
        return *this;
    }
    // For keys that fit no helper, such as Number, SizeText or ColourTable keys, or a key whose
    // parsed names differ from its file name.
    ClassBuilder &key(Key key, QStringList parsed) { return add(std::move(key), std::move(parsed)); }
    // Moves the entry out, so each builder is meant to be built once.
    ThemeClass build() { return std::move(entry_); }

private:
    ClassBuilder &add(Key key, const QStringList &parsed)
    {
        // Duplicates are matched by name alone. When QWSectionView lists TextColor as a colour and
        // then again inside text(), only the first Key is kept.
        const bool known
            = std::any_of(entry_.keys.begin(), entry_.keys.end(), [&](const Key &k) { return k.name == key.name; });
        if (!known)
            entry_.keys.push_back(std::move(key));
        // Parsed names are still merged when the file key was already known.
        for (const QString &p : parsed)
            if (!entry_.parsedKeys.contains(p))
                entry_.parsedKeys.append(p);
        return *this;
    }
    ThemeClass entry_;
};

// The two sidebar classes share this one key set.
ThemeClass sideBar(const char *name)
{
    return ClassBuilder(name)
        .colours({"SectionFontColor", "SectionFontShadowColor", "ItemFontColor", "ItemFontShadowColor",
            "ItemSelectedFontColor", "ItemSelectedFontShadow", "BackgroundColor", "ItemBackgroundColor",
            "ItemNumberBGColor", "ItemNumberSelectedBGColor", "ItemNumberFontColor", "ItemNumberFontShadowColor",
            "ItemSelectedNumberFontColor", "ItemSelectedNumberFontShadowColor"})
        .key({s("ItemFontName"), Value::FontName}, {s("ItemFontName")})
        .build();
}

// All five button states are three-part images with caps of capWidth by height. BGLeftRightSize
// defaults to a size of {capWidth, capWidth}, so BackNavButton gets 12-pixel text margins.
ThemeClass buttonClass(const char *name, int capWidth, int height)
{
    ClassBuilder builder(name);
    builder.key({s("TextFont"), Value::FontName}, {s("TextFont")})
        .key({s("TextSize"), Value::FontSize}, {s("TextSize")})
        .key({s("TextAligment"), Value::Number}, {s("TextAligment")})
        .colours({"TextColor", "TextSelectedColor", "TextShadowColor", "TextSelectedShadowColor", "TextDisabledColor",
            "TextDisabledShadowColor"})
        .threePart("BGImage_Normal", "Normal", capWidth, height)
        .threePart("BGImage_Highlight", "Highlight", capWidth, height)
        .threePart("BGImage_Disabled", "Disabled", capWidth, height)
        .threePart("BGImage_Over", "Over", capWidth, height)
        .threePart("BGImage_Down", "Down", capWidth, height)
        // The left and the right text margins: the title keeps clear of the caps.
        .key({s("BGLeftRightSize"), Value::SizeText, capWidth, capWidth}, {s("BGLeftRightSize")});
    return builder.build();
}

// Five state images (Normal, Highlight, Disabled, Over, Down), each width by height pixels.
ThemeClass fourStateButton(const char *name, int width, int height)
{
    return ClassBuilder(name).images({"Normal", "Highlight", "Disabled", "Over", "Down"}, width, height).build();
}

ThemeClass centredText(const char *name)
{
    return ClassBuilder(name).text("TextAttribute", "TextFont", "TextSize", "TextColor", "TextShadowColor").build();
}

std::vector<ThemeClass> makeClasses()
{
    // The order here, followed by the appended classes below, is the order themeClasses returns.
    // QWCollectionViewItemFrame holds a single 18×18 BGImage rectangle that is offered as nine
    // parsed keys, "0" to "8".
    std::vector<ThemeClass> list {
        sideBar("LSSideBarView"),
        sideBar("LSubSideBarView"),
        ClassBuilder("MainWindow").colours({"StartColor", "EndColor", "TopLineColor", "BottomLineColor"}).build(),
        ClassBuilder("SearchTextField")
            .colours({"FontColor", "PlaceholdFontColor", "InsertionPointColor"})
            // The caps hold the rounded ends, the left one the magnifier too.
            .threePart("BGImage_Normal", "Normal", 24, 23)
            .threePart("BGImage_Highlight", "Highlight", 24, 23)
            .build(),
        ClassBuilder("NavButton")
            .images({"Background"}, 60, 24)
            .images({"LeftButton", "RightButton", "LeftButton-Pressed", "RightButton-Pressed"}, 28, 22)
            .build(),
        buttonClass("ButtonGroupsItem", 6, 22),
        buttonClass("LibraryNavButton", 6, 24),
        buttonClass("BackNavButton", 12, 24),
        ClassBuilder("QWViewItem")
            .colours({"ImageShadowColor"})
            .text("TextAttribute", "TextFont", "TextSize", "TextColor", "TextShadowColor")
            .text("TagTextAttribute", "TagTextFont", "TagTextSize", "TagTextColor", "TagTextShadowColor")
            .colours({"FrameColor", "FrameShadowColor"})
            .build(),
        ClassBuilder("QWCollectionViewItemFrame")
            .key({s("BGImage"), Value::Rect, 18, 18},
                {s("0"), s("1"), s("2"), s("3"), s("4"), s("5"), s("6"), s("7"), s("8")})
            .build(),
        ClassBuilder("QWSectionView")
            .colours({"TextColor", "TextShadowColor"})
            .text("TextAttribute", "TextFont", "TextSize", "TextColor", "TextShadowColor")
            .colours({"TextNumberColor", "TextNumberBGColor"})
            .images({"BGImage"}, 32, 24)
            .build(),
        ClassBuilder("QWViewItemTopLayerView")
            .colours({"BGColor"})
            .key({s("BGAlpha"), Value::Number}, {s("BGAlpha")})
            .key({s("FileTypeIconColor"), Value::ColourTable}, {s("FileTypeIconColor")})
            .build(),
    };
    // Square 22×22 state buttons, sharing a shape with the search panel's buttons below.
    for (const char *name : {"QWViewItemTopLayer_Info", "QWViewItemTopLayer_QuickLook",
             "QWViewItemTopLayer_ShowInFinder", "QWViewItemTopLayer_More", "IconViewButton", "ListViewButton"})
        list.push_back(fourStateButton(name, 22, 22));
    for (const char *name :
        {"MSButton_Tag", "MSButton_QuickLook", "MSButton_Merge", "MSButton_Share", "MSButton_Delete"})
        list.push_back(fourStateButton(name, 34, 22));
    // The suggestion list's kind tabs and row icons: one square icon each.
    for (const char *name : {"SearchPanel_Tag_Button", "SearchPanel_FileType_Button", "SearchPanel_Author_Button"})
        list.push_back(fourStateButton(name, 22, 22));
    for (const char *name :
        {"SearchTextFieldClearButton", "LeftSideBarCellAddButton", "LeftSubSideBarCellAddButton", "BottomAddButton"})
        list.push_back(fourStateButton(name, 16, 16));
    // Colour-label images are keyed "0" to "7", the form flagKey in the header produces.
    list.push_back(
        ClassBuilder("QWSectionItemViewFlag").images({"0", "1", "2", "3", "4", "5", "6", "7"}, 32, 20).build());
    list.push_back(ClassBuilder("QWListViewItem")
                       .colours({"ImageShadowColor"})
                       .text("TextAttribute_Selected", "TextFont_Selected", "TextSize_Selected", "TextColor_Selected",
                           "TextShadowColor_Selected")
                       .text("TextAttribute", "TextFont", "TextSize", "TextColor", "TextShadowColor")
                       .text("TagTextAttribute", "TagTextFont", "TagTextSize", "TagTextColor", "TagTextShadowColor")
                       .text("TagTextAttribute_Selected", "TagTextFont_Selected", "TagTextSize_Selected",
                           "TagTextColor_Selected", "TagTextShadowColor_Selected")
                       .colours({"ItemSelectedBackground", "SingleLineColor", "DoubleLineColor"})
                       .build());
    // The file key BGImageFrame is offered under a different name, BGImage.
    list.push_back(ClassBuilder("QWDateViewItem")
                       .text("MonthAttribute", "MonthFont", "MonthFontSize", "MonthFontColor")
                       .text("NumberAttribute", "NumberFont", "NumberFontSize", "NumberFontColor")
                       .key({s("BGImageFrame"), Value::Rect, 40, 44}, {s("BGImage")})
                       .build());
    // The builder is kept in a named variable here, and the result is chained the same way before
    // it is built.
    ClassBuilder flagItem("QWSectionFlagItemView");
    flagItem.images({"1", "2", "3", "4", "5", "6", "7"}, 14, 14)
        .text("TextAttribute", "TextFont", "TextFontSize", "TextFontColor")
        .text("NumberAttribute", "NumberFont", "NumberFontSize", "NumberFontColor")
        .colours({"BGColor", "FrameColor"});
    list.push_back(flagItem.build());
    // The author tile's card and its portrait are drawn at their own sizes:
    // the card under the whole tile, the portrait in its 128-point square.
    list.push_back(ClassBuilder("QWSectionItemViewAuthor")
                       .images({"AuthorBG"}, 166, 200)
                       .images({"DefaultIcon"}, 128, 128)
                       .text("NumberAttribute", "NumberFont", "NumberFontSize", "NumberFontColor")
                       .build());
    list.push_back(centredText("CenterTitleTextField"));
    list.push_back(centredText("PropertyCenterTextField"));
    return list;
}

} // namespace

const std::vector<ThemeClass> &themeClasses()
{
    // A function-local static is built once, on first use, with initialisation the language makes
    // thread-safe; every later call returns the same vector.
    static const std::vector<ThemeClass> list = makeClasses();
    return list;
}

} // namespace themenames
