/*
 * Loads images for the browser: PNGs from the main bundle with an optional double-resolution twin,
 * and the normal state of a theme sprite.
 */
#include "browser/BundleImage.h"

#include "platform/foundation/Bundle.h"
#include "support/ImageUtilities.h"
#include "theme/QWThemeObject.h"

ThemeImage bundleImageWithDoubleResolution(const QString &name, const QString &subdirectory)
{
    const platform::Bundle &bundle = platform::Bundle::mainBundle();
    const QString path = bundle.pathForResource(name, QStringLiteral("png"), subdirectory);
    if (path.isEmpty())
        return nullptr;
    const QImage pixels = CGImageFromFile(path);
    if (pixels.isNull())
        return nullptr;
    const QString path2x = bundle.pathForResource(name + QStringLiteral("@2x"), QStringLiteral("png"), subdirectory);
    QImage pixels2x = path2x.isEmpty() ? QImage() : CGImageFromFile(path2x);
    // The twin is kept only at exactly twice the base size, for example 32 by 32 for a 16 by 16
    // image. Any other size is dropped, and the base image serves alone.
    if (pixels2x.size() != pixels.size() * 2)
        pixels2x = QImage();
    return std::make_shared<const QW_NSImage>(pixels, pixels2x);
}

ThemeImage themeSpriteNormal(const QString &name)
{
    const QWThemeObject *object = QWThemeObject::themeObjectWithName(name);
    return object && object->spriteImage() ? object->spriteImage()->normal() : ThemeImage();
}
