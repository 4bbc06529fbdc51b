// Draws the program's themes: for every theme name a property list and a
// sprite sheet at one and two pixels per point, all from the names the
// program looks up, the colour labels in the colours the flag table names;
// and, given a third folder, the bundle images the controls cut themselves.
// The same input always gives the same bytes.

#include "BundleImages.h"
#include "DialogImages.h"
#include "DocumentImages.h"
#include "EmptyLibraryImages.h"
#include "Glyphs.h"
#include "LibraryIcon.h"
#include "Palette.h"
#include "SafeBoxImages.h"
#include "SearchImages.h"
#include "SliderImage.h"
#include "SmartFolderImages.h"
#include "TokenImages.h"

#include "platform/foundation/Geometry.h"
#include "platform/foundation/PropertyList.h"
#include "theme/ThemeNames.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace themenames;

namespace {

constexpr int kSheetWidth = 512;
constexpr int kPadding = 2;

// One drawn image of the sheet. A three-part image is one drawing cut into
// its caps and middle, so `parts` holds three widths then.
struct Item {
    QString name;
    QString state; // the look derived from the normal drawing
    QSize size;
    std::vector<int> parts;
    QPoint position;
};

// Derives a state's look from the normal image.
void applyState(QPainter &painter, const QString &state, const QSize &size, const Palette &palette)
{
    struct Tint {
        const char *state;
        QColor colour;
        qreal alpha;
    };
    const Tint tints[] = {{"2", palette.accent, 0.35}, {"Highlight", palette.accent, 0.35}, {"3", Qt::white, 0.18},
        {"Over", Qt::white, 0.18}, {"4", Qt::black, 0.25}, {"Down", Qt::black, 0.25}, {"Pressed", Qt::black, 0.25},
        {"6", QColor(0x80, 0x80, 0x80), 0.5}};
    for (const Tint &tint : tints)
        if (state == QLatin1String(tint.state)) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            painter.setOpacity(tint.alpha);
            painter.fillRect(QRect(QPoint(0, 0), size), tint.colour);
        }
}

// A side-bar row's icon shows its "Highlight" look on the selected row's
// accent fill: it takes the colour of the row's text there, where a tint of
// the accent would leave it hardly apart from the fill.
bool isSelectedRowIcon(const Item &item)
{
    return (item.name.startsWith(QLatin1String("SidebarIcon-"))
               || item.name.startsWith(QLatin1String("SubSidebarIcon-")))
        && item.state == QLatin1String("2");
}

QImage render(const Item &item, int scale, const Palette &palette)
{
    QImage image(item.size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    const bool faded = item.state == QLatin1String("5") || item.state == QLatin1String("Disabled");
    if (faded) {
        QImage normal(image.size(), image.format());
        normal.fill(Qt::transparent);
        QPainter normalPainter(&normal);
        normalPainter.scale(scale, scale);
        drawGlyph(normalPainter, item.name, item.size, palette);
        normalPainter.end();
        painter.resetTransform();
        painter.setOpacity(0.4);
        painter.drawImage(0, 0, normal);
        return image;
    }
    drawGlyph(painter, item.name, item.size, palette);
    if (isSelectedRowIcon(item)) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(QPoint(0, 0), item.size), palette.onAccent);
    } else if (!drawsOwnState(item.name)) {
        applyState(painter, item.state, item.size, palette);
    }
    return image;
}

// Shelf packing, tallest first, names breaking ties.
QSize pack(std::vector<Item> &items)
{
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        if (a.size.height() != b.size.height())
            return a.size.height() > b.size.height();
        return std::tie(a.name, a.state) < std::tie(b.name, b.state);
    });
    int x = kPadding, y = kPadding, shelf = 0;
    for (Item &item : items) {
        if (x + item.size.width() + kPadding > kSheetWidth) {
            x = kPadding;
            y += shelf + kPadding;
            shelf = 0;
        }
        item.position = QPoint(x, y);
        x += item.size.width() + kPadding;
        shelf = std::max(shelf, item.size.height());
    }
    return QSize(kSheetWidth, y + shelf + kPadding);
}

QString rectText(const QPoint &at, const QSize &size)
{
    return platform::NSStringFromRect(QRectF(at, size));
}

// Rectangle text of an item, or the three of a three-part item joined by "|".
QString itemRects(const Item &item)
{
    if (item.parts.empty())
        return rectText(item.position, item.size);
    QStringList rects;
    int x = item.position.x();
    for (int width : item.parts) {
        rects << rectText(QPoint(x, item.position.y()), QSize(width, item.size.height()));
        x += width;
    }
    return rects.join(QLatin1Char('|'));
}

QColor colourForKey(const QString &key, const Palette &p)
{
    const auto has = [&key](const char *word) { return key.contains(QLatin1String(word)); };
    // Side bars: the selected row is filled with the accent, so its badge
    // turns light with accent text; other badges are light text on the accent.
    if (key == QLatin1String("ItemBackgroundColor") || key == QLatin1String("ItemSelectedNumberFontColor"))
        return p.accent;
    if (key == QLatin1String("ItemNumberSelectedBGColor") || key == QLatin1String("ItemNumberFontColor"))
        return p.onAccent;
    if (key == QLatin1String("ItemSelectedFontShadow"))
        return p.accent.darker(130);
    // A lit button's face is only tinted with the accent, too pale in the
    // light theme for text in the colour drawn on the accent itself.
    if (key == QLatin1String("TextSelectedColor"))
        return p.text;
    if (has("Shadow"))
        return p.shadow;
    if (has("Selected") && has("Background"))
        return p.accent;
    if (has("Selected"))
        return p.onAccent;
    if (has("NumberBG") || has("InsertionPoint"))
        return p.accent;
    if (has("StartColor"))
        return p.raised.lighter(108);
    if (has("EndColor"))
        return p.raised;
    if (has("Background") || has("BGColor"))
        return p.window;
    if (has("Line") || has("Frame"))
        return p.line;
    if (has("Placehold") || has("Disabled") || has("Section") || has("Tag"))
        return p.textDim;
    return p.text;
}

// Colours that depend on the class as well as the key: a selected item is
// marked in the accent, over a veil light enough to keep its picture.
std::optional<QColor> classColour(const QString &className, const QString &key, const Palette &p)
{
    if (className == QLatin1String("QWViewItem") && key == QLatin1String("FrameColor"))
        return p.accent;
    if (className == QLatin1String("QWViewItemTopLayerView") && key == QLatin1String("BGColor"))
        return p.accent;
    // The list's rows are document area, every other one a shade apart;
    // their names hold "Line" but they are no dividers.
    if (className == QLatin1String("QWListViewItem") && key == QLatin1String("SingleLineColor"))
        return p.surface;
    if (className == QLatin1String("QWListViewItem") && key == QLatin1String("DoubleLineColor"))
        return p.surface.lightness() < 128 ? p.surface.lighter(112) : p.surface.darker(103);
    return std::nullopt;
}

QVariant valueForKey(
    const QString &className, const Key &key, const Palette &palette, const QHash<QString, QString> &rects)
{
    switch (key.value) {
    case Value::Colour:
        return hexColour(classColour(className, key.name, palette).value_or(colourForKey(key.name, palette)));
    case Value::FontName:
        if (key.name.startsWith(QLatin1String("Number")) || key.name.startsWith(QLatin1String("Month")))
            return QStringLiteral("OpenSans-Bold");
        return key.name.startsWith(QLatin1String("Tag")) ? QStringLiteral("LucidaGrande") : QStringLiteral("OpenSans");
    case Value::FontSize:
        return key.name.startsWith(QLatin1String("Tag")) ? 11.0 : 12.0;
    case Value::Number:
        // The selection's veil: the accent frame marks the selection, so the
        // veil stays light enough to keep the thumbnail's own contrast.
        return key.name == QLatin1String("BGAlpha") ? QVariant(0.15) : QVariant(qint64(2));
    case Value::SizeText:
        return platform::NSStringFromSize(QSizeF(key.width, key.height));
    case Value::Text:
        return QStringLiteral("OpenSans");
    case Value::ColourTable: {
        QVariantMap table;
        int hue = 0;
        for (const QString &type : fileTypeKeys())
            table.insert(type, hexColour(QColor::fromHsv((hue += 36) % 360, 150, 200)));
        return table;
    }
    case Value::Rect:
    case Value::ThreePart:
        return rects.value(key.name);
    }
    return {};
}

std::vector<Item> itemsToDraw()
{
    std::vector<Item> items;
    for (const Sprite &sprite : sprites())
        for (int state = 1; state <= 6; ++state)
            items.push_back({sprite.name, QString::number(state), QSize(sprite.width, sprite.height), {}, {}});
    for (const ThemeClass &themeClass : themeClasses())
        for (const Key &key : themeClass.keys) {
            const QString name = themeClass.name + QLatin1Char('/') + key.name;
            const QString state = key.name.section(QLatin1Char('_'), -1);
            // A class image's key names its look ("Over", "LeftButton-Pressed"),
            // except the numbered ones, which are all normal.
            bool numbered = false;
            key.name.toInt(&numbered);
            const QString look = numbered ? QString() : key.name.section(QLatin1Char('-'), -1);
            if (key.value == Value::Rect)
                items.push_back({name, look, QSize(key.width, key.height), {}, {}});
            else if (key.value == Value::ThreePart)
                items.push_back({name, state, QSize(2 * key.width + 2, key.height), {key.width, 2, key.width}, {}});
        }
    return items;
}

QVariantMap describe(const std::vector<Item> &items, const Palette &palette)
{
    QHash<QString, QStringList> spriteStates;
    QHash<QString, QString> classRects;
    for (const Item &item : items) {
        if (item.name.contains(QLatin1Char('/')))
            classRects.insert(item.name, itemRects(item));
        else
            spriteStates[item.name] << item.state + QLatin1Char(':') + itemRects(item);
    }
    QVariantMap objects;
    for (const Sprite &sprite : sprites()) {
        QStringList states = spriteStates.value(sprite.name);
        states.sort();
        objects.insert(sprite.name,
            QVariantMap {{QStringLiteral("Type"), QStringLiteral("Sprite")},
                {QStringLiteral("SpriteRect"), states.join(QLatin1Char('|'))}});
    }
    for (const QString &name : colourObjects())
        objects.insert(name,
            QVariantMap {{QStringLiteral("Type"), QStringLiteral("Color")},
                {QStringLiteral("ColorValue"), hexColour(name == kTextColourObject ? palette.text : palette.line)}});
    QVariantMap classes;
    for (const ThemeClass &themeClass : themeClasses()) {
        QHash<QString, QString> rects;
        for (const Key &key : themeClass.keys)
            rects.insert(key.name, classRects.value(themeClass.name + QLatin1Char('/') + key.name));
        QVariantMap description;
        for (const Key &key : themeClass.keys)
            description.insert(key.name, valueForKey(themeClass.name, key, palette, rects));
        classes.insert(themeClass.name, description);
    }
    return {{QStringLiteral("ThemeObjects"), objects}, {QStringLiteral("ThemeClass"), classes}};
}

QImage drawSheet(const std::vector<Item> &items, const QSize &size, int scale, const Palette &palette)
{
    QImage sheet(size * scale, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    for (const Item &item : items)
        painter.drawImage(item.position * scale, render(item, scale, palette));
    return sheet;
}

bool writeTheme(const QString &folder, const QString &name, const QString &flagConfigPath)
{
    const Palette palette = paletteForTheme(name, flagConfigPath);
    std::vector<Item> items = itemsToDraw();
    const QSize size = pack(items);
    QString error;
    const QString base = folder + QLatin1Char('/') + name;
    if (!platform::plist::writeFile(
            base + QStringLiteral(".plist"), describe(items, palette), platform::plist::Format::Xml, &error)) {
        std::fprintf(stderr, "themegen: cannot write %s.plist: %s\n", qPrintable(base), qPrintable(error));
        return false;
    }
    return writePng(drawSheet(items, size, 1, palette), base + QStringLiteral(".png"))
        && writePng(drawSheet(items, size, 2, palette), base + QStringLiteral("@2x.png"));
}

} // namespace

namespace {

// The sets of images, the same in every theme, that one option draws into
// the resource folder.
struct ImageSet {
    const char *option;
    bool (*write)(const QString &resourceFolder);
};

const std::vector<ImageSet> &imageSets()
{
    static const std::vector<ImageSet> sets {
        {"--token-images", writeTokenImages},
        {"--search-images", writeSearchImages},
        {"--safebox-images", writeSafeBoxImages},
        {"--inspector-images", writeInspectorImages},
        {"--smartfolder-images", writeSmartFolderImages},
        {"--dialog-images", writeDialogImages},
        {"--slider-image", writeSliderImage},
        {"--empty-library-images", writeEmptyLibraryImages},
        {"--library-icon", writeLibraryIcon},
    };
    return sets;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 3) {
        for (const ImageSet &set : imageSets())
            if (QLatin1String(argv[1]) == QLatin1String(set.option))
                return set.write(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    if (argc == 4 && QLatin1String(argv[1]) == QLatin1String("--document-images"))
        return writeDocumentImages(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr,
            "usage: themegen <output folder> <flag table> [<bundle image folder>]\n"
            "       themegen --document-images <resource folder> <kind table>\n"
            "       themegen <image set option> <resource folder>\n");
        for (const ImageSet &set : imageSets())
            std::fprintf(stderr, "  image set option: %s\n", set.option);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "themegen: cannot make %s\n", argv[1]);
        return 1;
    }
    for (const QString &name : themeNames())
        if (!writeTheme(folder, name, QString::fromLocal8Bit(argv[2])))
            return 1;
    if (argc == 4 && !writeBundleImages(QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[2])))
        return 1;
    return 0;
}
