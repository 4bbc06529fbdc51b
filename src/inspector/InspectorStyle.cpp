/*
 * Builds the inspector's colours and text styles for whichever theme is current. The light theme
 * uses fixed colours. A dark theme derives its colours from the palette's Window, Text,
 * PlaceholderText and Base roles, with darker and lighter variants for lines, fills and shadow.
 * Each public style function calls styled() with a size, boldness, colour and alignment, then
 * changes at most one more property. Nothing is cached: every call rebuilds the colour set, so the
 * call after a theme switch sees the new theme.
 */
#include "inspector/InspectorStyle.h"

#include "controls/ThemePalette.h"

namespace inspectorstyle {

namespace {

// The least contrast of text on its ground.
constexpr double kReadable = 4.5;

// `ink` made darker on a light ground, lighter on a dark one, a little at a
// time, until it reads there; a placeholder stays the palest that does.
QColor readableOn(QColor ink, const QColor &ground)
{
    // A ground with lightness below 128 counts as dark, so the ink is lightened there; on any
    // other ground it is darkened.
    const bool lighten = ground.lightness() < 128;
    // The loop stops after 60 steps of 4 per cent each, so it ends even when 4.5 is never reached;
    // the last ink tried is then returned.
    for (int step = 0; step < 60 && themepalette::contrast(ink, ground) < kReadable; ++step)
        ink = lighten ? ink.lighter(104) : ink.darker(104);
    return ink;
}

Colours lightColours()
{
    Colours c;
    c.section = QColor(232, 234, 237);
    c.sectionLineDark = QColor(207, 211, 216);
    c.sectionLineLight = QColor(243, 244, 245);
    c.details = QColor(211, 216, 224);
    c.caption = QColor(80, 87, 97);
    c.value = QColor(73, 83, 95);
    c.shortDate = QColor(90, 90, 90);
    c.fileName = QColor(48, 48, 48);
    // The editors stand on the section's fill.
    c.placeholder = readableOn(QColor(184, 184, 184), c.section);
    c.editorText = QColor(90, 90, 90);
    c.shadow = QColor(240, 240, 240);
    c.hoverBox = Qt::white;
    c.hoverBoxEdge = QColor(170, 170, 170);
    return c;
}

Colours darkColours()
{
    const QPalette palette = themepalette::paletteOfCurrentTheme();
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::Text);
    const QColor dim = palette.color(QPalette::PlaceholderText);
    Colours c;
    c.section = window;
    c.sectionLineDark = window.darker(150);
    c.sectionLineLight = window.lighter(125);
    c.details = window.darker(118);
    c.caption = dim;
    c.value = text;
    c.shortDate = text;
    c.fileName = text;
    // The dark placeholder starts from the palette's placeholder colour darkened by 15 per cent,
    // then is lightened until it reads on the section fill.
    c.placeholder = readableOn(dim.darker(115), c.section);
    c.editorText = text;
    c.shadow = window.darker(200);
    c.hoverBox = palette.color(QPalette::Base);
    c.hoverBoxEdge = window.lighter(160);
    return c;
}

TextStyle styled(qreal size, bool bold, const QColor &colour, Qt::Alignment alignment)
{
    TextStyle style;
    style.font = FontRegistry::font(QString(), size, size);
    style.font.setBold(bold);
    style.color = colour;
    // Vertical centring is added to whatever horizontal alignment the caller passes.
    style.alignment = alignment | Qt::AlignVCenter;
    // The shadow colour is looked up again on each call, so it follows the current theme.
    style.shadowColor = colours().shadow;
    style.shadowOffset = QPointF(0, 1);
    return style;
}

} // namespace

bool isDark()
{
    return themepalette::currentThemeIsDark();
}

Colours colours()
{
    // Both sets are rebuilt on every call, and the dark one reads the theme's palette afresh each
    // time.
    return isDark() ? darkColours() : lightColours();
}

TextStyle caption()
{
    TextStyle style = styled(10, true, colours().caption, Qt::AlignRight);
    // Captions are never shortened with an ellipsis; every other style keeps the elide mode of a
    // default TextStyle.
    style.elideMode = Qt::ElideNone;
    return style;
}

TextStyle value()
{
    return styled(12, false, colours().value, Qt::AlignLeft);
}

TextStyle shortDate()
{
    return styled(12, false, colours().shortDate, Qt::AlignLeft);
}

TextStyle fileName()
{
    return styled(12, true, colours().fileName, Qt::AlignLeft);
}

TextStyle placeholder()
{
    TextStyle style = styled(12, false, colours().placeholder, Qt::AlignLeft);
    style.font.setItalic(true);
    // Placeholders drop the shadow that styled() gives every other style.
    style.shadowColor.reset();
    return style;
}

TextStyle from(bool link)
{
    TextStyle style = styled(12, false, colours().value, Qt::AlignLeft);
    // The plain and link From styles differ only in the underline.
    style.font.setUnderline(link);
    return style;
}

} // namespace inspectorstyle
