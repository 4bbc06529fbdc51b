#include "theme/QWThemeResourcer.h"

#include "platform/foundation/PropertyList.h"
#include "support/ImageUtilities.h"
#include "theme/ThemeNames.h"

#include <QFileInfo>

const QString QWThemeResourcer::kErrorDomain = QStringLiteral("QWThemeResource");

namespace {

// Theme files are small; anything larger is not a theme.
constexpr qint64 kMaxThemeFileBytes = 16LL * 1024 * 1024;
// Caps on how many values and how deep a nesting the property-list reader is given to accept, next
// to the byte cap.
constexpr qint64 kMaxThemeObjects = 200'000;
constexpr int kMaxThemeDepth = 16;

void setError(ThemeError *error, int code, const QString &text)
{
    // `error` may be null; such a caller learns only the returned false.
    if (error)
        *error = ThemeError {QWThemeResourcer::kErrorDomain, code, text};
}

// "N.png" beside "N.plist", and its double-resolution twin "N@2x.png".
QString sheetPath(const QString &plistPath, const QString &suffix)
{
    const QFileInfo info(plistPath);
    return QStringLiteral("%1/%2%3.png").arg(info.path(), info.completeBaseName(), suffix);
}

} // namespace

QWThemeResourcer::QWThemeResourcer(QString plistPath)
    : plistPath_(std::move(plistPath))
{
}

bool QWThemeResourcer::loadResource(ThemeError *error)
{
    // The sheet is read first, so a theme without its image fails with code 2 even when its
    // property list is sound.
    if (!readSheet(error))
        return false;
    platform::plist::Limits limits;
    limits.maxInputBytes = kMaxThemeFileBytes;
    limits.maxObjects = kMaxThemeObjects;
    limits.maxDepth = kMaxThemeDepth;
    const auto read = platform::plist::readFile(plistPath_, limits);
    // Returns false here without touching `error`, which is why loadTheme checks the domain before
    // logging.
    if (!read.ok() || read.value.typeId() != QMetaType::QVariantMap)
        return false;
    if (!readEntries(read.value.toMap(), error))
        return false;
    // Runs after the entries are stored, since it looks up the text colour object among them.
    readTextColour();
    return true;
}

void QWThemeResourcer::readTextColour()
{
    QWThemeObject *text = themeWithName(themenames::kTextColourObject);
    if (!text)
        return;
    text->load();
    if (!text->colors().isEmpty())
        sheet_.textColour = text->colors().first();
}

bool QWThemeResourcer::readSheet(ThemeError *error)
{
    const QString path = sheetPath(plistPath_, QString());
    if (!QFileInfo(plistPath_).isFile() || !QFileInfo(path).isFile()) {
        setError(error, 2, QStringLiteral("Theme file don't exist!"));
        return false;
    }
    sheet_.image = CGImageFromFile(path);
    if (sheet_.image.isNull()) {
        setError(error, 2, QStringLiteral("error theme file!"));
        return false;
    }
    const QString path2x = sheetPath(plistPath_, QStringLiteral("@2x"));
    if (QFileInfo(path2x).isFile()) {
        QImage image2x = CGImageFromFile(path2x);
        // The double-size sheet is kept only at exactly twice the size, e.g. 512x256 for a 256x128
        // sheet. Otherwise it is dropped and loading still succeeds.
        if (image2x.size() == sheet_.image.size() * 2)
            sheet_.image2x = std::move(image2x);
    }
    return true;
}

bool QWThemeResourcer::readEntries(const QVariantMap &description, ThemeError *error)
{
    // Classes first, then objects; a section of the wrong kind stops the
    // reading there, keeping what was stored before it.
    const std::pair<const char *, bool> sections[] = {{"ThemeClass", true}, {"ThemeObjects", false}};
    for (const auto &[key, isClass] : sections) {
        const QString section = QString::fromLatin1(key);
        // A missing section is not an error; the theme simply has no entries of that kind.
        if (!description.contains(section))
            continue;
        const QVariant value = description.value(section);
        if (value.typeId() != QMetaType::QVariantMap) {
            setError(error, 1, QStringLiteral("%1 is not a dictionary").arg(section));
            return false;
        }
        const QVariantMap entries = value.toMap();
        for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
            // An entry that is not a dictionary becomes an empty description. Each entry keeps
            // &sheet_, which stays valid because the resourcer cannot be copied and lives as long
            // as its entries.
            if (isClass)
                classes_.insert(it.key(), std::make_shared<QWThemeClass>(it.value().toMap(), it.key(), &sheet_));
            else
                objects_.insert(it.key(), std::make_shared<QWThemeObject>(it.value().toMap(), it.key(), &sheet_));
        }
    }
    return true;
}

QWThemeObject *QWThemeResourcer::themeWithName(const QString &name) const
{
    // A missing name gives an empty shared_ptr and so null; the object stays owned by the
    // resourcer.
    return objects_.value(name).get();
}

QWThemeClass *QWThemeResourcer::themeClassWithName(const QString &name) const
{
    return classes_.value(name).get();
}
