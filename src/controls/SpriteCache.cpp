/*
 * Cuts rectangles out of sprite images: file and bundle sprites go through one process-wide cache
 * that keeps each loaded sheet under its key and each cut under the key plus the rectangle, so
 * repeated requests reuse both; in-memory images are cut afresh every call.
 */
#include "controls/SpriteCache.h"

#include "platform/foundation/Bundle.h"
#include "support/ImageUtilities.h"

#include <QHash>

namespace controls {

namespace {

struct Cache {
    QHash<QString, ThemeSheet> sheets;
    QHash<QString, ThemeImage> images;
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

template<class Load> ThemeImage cachedCut(const QString &key, const QRectF &rect, Load load)
{
    Cache &c = cache();
    // For example "file:/a.png" with rect 0,0,16,16 gives "file:/a.png|0,0,16,16".
    const QString imageKey = key + QLatin1Char('|') + QString::number(rect.x()) + QLatin1Char(',')
        + QString::number(rect.y()) + QLatin1Char(',') + QString::number(rect.width()) + QLatin1Char(',')
        + QString::number(rect.height());
    if (auto it = c.images.constFind(imageKey); it != c.images.constEnd())
        return *it;
    auto sheet = c.sheets.constFind(key);
    if (sheet == c.sheets.constEnd()) {
        const QImage image = load();
        // A file that cannot be read now may be there later: only images are kept.
        if (image.isNull())
            return nullptr;
        sheet = c.sheets.insert(key, ThemeSheet {image, {}});
    }
    ThemeImage cut = cutThemeImage(*sheet, rect);
    // A failed cut is not stored, so it is retried on the next call while the sheet stays cached.
    if (cut)
        c.images.insert(imageKey, cut);
    return cut;
}

} // namespace

ThemeImage spriteFromFile(const QString &path, const QRectF &rect)
{
    return cachedCut(QStringLiteral("file:") + path, rect, [&path] { return CGImageFromFile(path); });
}

ThemeImage spriteFromBundle(const QString &name, const QRectF &rect)
{
    const QString key = platform::Bundle::mainBundle().resourcePath() + QLatin1Char('/') + name;
    // The prefix keeps bundle keys apart from file keys for the same path.
    return cachedCut(QStringLiteral("bundle:") + key, rect, [&name] { return CGImageFromBundle(name); });
}

ThemeImage spriteFromImage(const QImage &image, const QRectF &rect)
{
    if (image.isNull())
        return nullptr;
    return cutThemeImage(ThemeSheet {NSImageToCGImage(image), {}}, rect);
}

} // namespace controls
