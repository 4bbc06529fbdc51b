/*
 * Builds the colours a theme is drawn in. One fixed set is used for "light" and another for any
 * other name. The label colours come from the flag table's property list. Each of labels 1 to 7 is
 * looked up by the name stored there: a known name from the fixed table, else any colour name Qt
 * accepts, else the neutral grey that label 0 also keeps. hexColour writes a colour as an
 * uppercase six-digit hex literal.
 */
#include "Palette.h"

#include "platform/foundation/PropertyList.h"

#include <QHash>

namespace {

// The labels' colours by the names the flag table gives them.
std::array<QColor, 8> labelColours(const QString &flagConfigPath)
{
    static const QHash<QString, QColor> named {{QStringLiteral("Gray"), QColor(0x8E, 0x8E, 0x93)},
        {QStringLiteral("Green"), QColor(0x34, 0xC7, 0x59)}, {QStringLiteral("Purple"), QColor(0xAF, 0x52, 0xDE)},
        {QStringLiteral("Blue"), QColor(0x00, 0x7A, 0xFF)}, {QStringLiteral("Yellow"), QColor(0xFF, 0xCC, 0x00)},
        {QStringLiteral("Red"), QColor(0xFF, 0x3B, 0x30)}, {QStringLiteral("Orange"), QColor(0xFF, 0x95, 0x00)}};
    // A missing or unreadable table gives an empty map, and every label then falls back to grey.
    const QVariantMap table = platform::plist::readFile(flagConfigPath).value.toMap();
    std::array<QColor, 8> colours;
    colours.fill(QColor(0x9A, 0xA0, 0xA8));
    for (int label = 1; label < 8; ++label) {
        // Entries are keyed by the label number as text, "1" to "7", and each holds its colour's
        // name under "Name".
        const QString name = table.value(QString::number(label)).toMap().value(QStringLiteral("Name")).toString();
        colours[size_t(label)] = named.value(name, QColor::isValidColorName(name) ? QColor(name) : colours[0]);
    }
    return colours;
}

// Only the exact name "light" selects the light set. Every other name gets the dark one.
Palette paletteForThemeName(const QString &name)
{
    if (name == QLatin1String("light"))
        return {QColor(0xEE, 0xEF, 0xF2), QColor(0xFA, 0xFA, 0xFB), QColor(0xE2, 0xE4, 0xE8), QColor(0xC4, 0xC8, 0xCF),
            QColor(0x22, 0x26, 0x2E), QColor(0x6B, 0x72, 0x7E), QColor(0x2F, 0x7B, 0xE0), QColor(0xFF, 0xFF, 0xFF),
            QColor(0x4A, 0x52, 0x5E), QColor(0xFF, 0xFF, 0xFF)};
    return {QColor(0x23, 0x26, 0x2C), QColor(0x1B, 0x1D, 0x22), QColor(0x33, 0x37, 0x3F), QColor(0x11, 0x12, 0x15),
        QColor(0xE6, 0xE8, 0xEC), QColor(0x98, 0x9F, 0xAB), QColor(0x3D, 0x8B, 0xF0), QColor(0xFF, 0xFF, 0xFF),
        QColor(0xC3, 0xC8, 0xD1), QColor(0x00, 0x00, 0x00)};
}

} // namespace

Palette paletteForTheme(const QString &name, const QString &flagConfigPath)
{
    Palette palette = paletteForThemeName(name);
    palette.labels = labelColours(flagConfigPath);
    return palette;
}

QString hexColour(const QColor &colour)
{
    // Alpha is masked off and the value is zero-padded to six digits. Uppercasing also turns the
    // prefix into "0X", so it is restored afterwards: QColor(0x2F, 0x7B, 0xE0) gives "0x2F7BE0".
    return QStringLiteral("0x%1")
        .arg(colour.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0'))
        .toUpper()
        .replace(QLatin1String("0X"), QLatin1String("0x"));
}
