#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Every theme object and theme class the program looks up, with what each
// user reads of it. The theme generator writes exactly these entries, and the
// views name them through this header, so a theme can be checked for
// completeness against one list.
namespace themenames {

// Sprite theme objects; every one carries all six states.
struct Sprite {
    QString name;
    int width;
    int height;
};

// The kinds of value a theme class description holds.
enum class Value {
    Colour, // hexadecimal colour text
    FontName, // a font name
    FontSize, // a number of points
    Number, // a plain number
    Rect, // a rectangle of the sheet, `width` by `height` pixels
    ThreePart, // three rectangles: caps of `width`, a middle of 2 pixels, all `height` high
    SizeText, // a size text "{w, h}"
    ColourTable, // a dictionary of hexadecimal colours
    Text, // a plain text
};

struct Key {
    QString name;
    Value value;
    int width = 0;
    int height = 0;
};

struct ThemeClass {
    QString name;
    std::vector<Key> keys; // what the theme file holds
    QStringList parsedKeys; // what the parsed style then offers
};

inline const QStringList &themeNames()
{
    static const QStringList names {QStringLiteral("light"), QStringLiteral("dark")};
    return names;
}

inline const std::vector<Sprite> &sprites()
{
    static const std::vector<Sprite> list {
        {QStringLiteral("TitleIcon"), 24, 24},
        {QStringLiteral("SidebarIcon-Document"), 16, 16},
        {QStringLiteral("SidebarIcon-Collection"), 16, 16},
        {QStringLiteral("SidebarIcon-Tag"), 16, 16},
        {QStringLiteral("SidebarIcon-Folder"), 16, 16},
        {QStringLiteral("SidebarIcon-IndexFolder"), 16, 16},
        {QStringLiteral("SidebarIcon-Project"), 16, 16},
        {QStringLiteral("SidebarIcon-Import"), 16, 16},
        {QStringLiteral("SidebarIcon-Safebox"), 16, 16},
        {QStringLiteral("SidebarIcon-Trash"), 16, 16},
        {QStringLiteral("SidebarIcon-Recent"), 16, 16},
        {QStringLiteral("SidebarIcon-Flagged"), 16, 16},
        {QStringLiteral("SidebarIcon-DocumentDate"), 16, 16},
        {QStringLiteral("SidebarIcon-FileType"), 16, 16},
        {QStringLiteral("SidebarIcon-Author"), 16, 16},
        {QStringLiteral("SidebarIcon-SmartFolder"), 16, 16},
        {QStringLiteral("SidebarIcon-iCloud"), 16, 16},
        {QStringLiteral("SubSidebarIcon-Collection"), 16, 16},
        {QStringLiteral("SubSidebarIcon-Tag"), 16, 16},
        {QStringLiteral("SubSidebarIcon-Folder"), 16, 16},
        {QStringLiteral("SubSidebarIcon-TagGroup"), 16, 16},
        {QStringLiteral("SubSidebarIcon-SmartFolder"), 16, 16},
        {QStringLiteral("SideBarTriangleExpand"), 10, 10},
        {QStringLiteral("SideBarTriangleCollapse"), 10, 10},
        {QStringLiteral("SectionViewTriangleExpand"), 10, 10},
        {QStringLiteral("SectionViewTriangleCollapse"), 10, 10},
        {QStringLiteral("FolderNotFoundIcon"), 12, 12},
        {QStringLiteral("IconChecker"), 12, 12},
        {QStringLiteral("IconViewButton"), 16, 16},
        {QStringLiteral("ListViewButton"), 16, 16},
        {QStringLiteral("SectionAscendingButton"), 16, 16},
        {QStringLiteral("SectionDescendingButton"), 16, 16},
        {QStringLiteral("FileAscendingButton"), 16, 16},
        {QStringLiteral("FileDescendingButton"), 16, 16},
        {QStringLiteral("IconViewIcon"), 24, 24},
        {QStringLiteral("ListViewIcon"), 24, 24},
        {QStringLiteral("SafeBoxLockIcon"), 24, 24},
        {QStringLiteral("SafeBoxSettingIcon"), 24, 24},
        {QStringLiteral("HideSideBarButtonIcon"), 24, 24},
        {QStringLiteral("ShowSideBarButtonIcon"), 24, 24},
        {QStringLiteral("ShowHidePropertyButtonIcon"), 24, 24},
        {QStringLiteral("NoSelectionIcon"), 64, 64},
        {QStringLiteral("CenterViewBG"), 100, 100},
        {QStringLiteral("CollectionViewTopToolBar"), 32, 32},
        {QStringLiteral("CenterViewBottomToolBarBG"), 32, 32},
        {QStringLiteral("LeftBottomToolBarBG"), 32, 32},
        {QStringLiteral("MSToolBarBG"), 32, 32},
    };
    return list;
}

// The theme's text colour, which also stands in for any colour a theme
// class leaves out.
inline const QString kTextColourObject = QStringLiteral("TextColor");

// Colour theme objects (one colour each).
inline const QStringList &colourObjects()
{
    static const QStringList names {
        QStringLiteral("LeftSideBarRightLineColor"), QStringLiteral("SubLideBarRightLineColor"), kTextColourObject};
    return names;
}

// The colour labels' images are keyed "0" to "7".
inline QString flagKey(int label)
{
    return QString::number(label);
}

// The file-type badge colours; "Unknown" covers every other kind.
inline const QStringList &fileTypeKeys()
{
    static const QStringList keys {QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("docx"),
        QStringLiteral("xls"), QStringLiteral("ppt"), QStringLiteral("txt"), QStringLiteral("rtf"),
        QStringLiteral("html"), QStringLiteral("epub"), QStringLiteral("Unknown")};
    return keys;
}

const std::vector<ThemeClass> &themeClasses();

// Font names the themes use, each mapped to an installed face.
inline const QStringList &fontNames()
{
    static const QStringList names {QStringLiteral("OpenSans"), QStringLiteral("OpenSans-Bold"),
        QStringLiteral("LucidaGrande"), QStringLiteral("Helvetica"), QStringLiteral("Comic Sans MS")};
    return names;
}

} // namespace themenames
