#include "support/Categories.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/PropertyList.h"
#include "platform/helper/HelperClient.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <mutex>

namespace {

std::mutex &queueLock()
{
    static std::mutex lock;
    return lock;
}

constexpr int kBase64LineLength = 64;
// The side, in points, of the program's own document icons; each also comes
// at twice the pixels.
constexpr int kBundledIconSide = 128;
const QByteArray kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool onGuiThread()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// What the interface thread last learned of the desktop's icon theme: the
// theme's name and the folders themes are searched in. QIcon answers only on
// that thread, so the workers search the same theme's files themselves.
struct IconThemeSeen {
    QString name;
    QStringList searchPaths;
};

std::mutex &iconThemeLock()
{
    static std::mutex lock;
    return lock;
}

IconThemeSeen &iconThemeSeen()
{
    static IconThemeSeen seen;
    return seen;
}

IconThemeSeen iconTheme()
{
    if (onGuiThread()) {
        IconThemeSeen now {QIcon::themeName(), QIcon::themeSearchPaths()};
        std::lock_guard guard(iconThemeLock());
        iconThemeSeen() = now;
        return now;
    }
    std::lock_guard guard(iconThemeLock());
    IconThemeSeen seen = iconThemeSeen();
    if (seen.searchPaths.isEmpty()) {
        // No interface thread has looked yet (or there is none): the folders
        // every desktop searches.
        seen.searchPaths << QDir::homePath() + QStringLiteral("/.icons");
        for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
            seen.searchPaths << QDir(data).filePath(QStringLiteral("icons"));
    }
    return seen;
}

// Learns the desktop's theme as the application starts, before any worker
// thread can ask for a kind's icon.
void learnIconThemeAtStart()
{
    if (onGuiThread())
        iconTheme();
}
Q_COREAPP_STARTUP_FUNCTION(learnIconThemeAtStart)

// The theme, the themes it inherits (breadth first, each once), then
// hicolor, which every theme falls back to.
QStringList themeChain(const QString &theme, const QStringList &searchPaths)
{
    QStringList chain;
    QStringList pending {theme};
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst().trimmed();
        if (name.isEmpty() || chain.contains(name))
            continue;
        chain << name;
        for (const QString &root : searchPaths) {
            const QString index = QDir(root).filePath(name + QStringLiteral("/index.theme"));
            if (QFileInfo::exists(index)) {
                pending << QSettings(index, QSettings::IniFormat)
                               .value(QStringLiteral("Icon Theme/Inherits"))
                               .toStringList();
                break;
            }
        }
    }
    chain.removeAll(QStringLiteral("hicolor"));
    return chain << QStringLiteral("hicolor");
}

QStringList iconFilePatterns(const QString &name)
{
    // The image plugins a process has do not change while it runs.
    static const bool readsSvg = QImageReader::supportedImageFormats().contains("svg");
    QStringList patterns {name + QStringLiteral(".png"), name + QStringLiteral(".xpm")};
    if (readsSvg)
        patterns << name + QStringLiteral(".svg");
    return patterns;
}

// The file of `name` in one theme whose side comes closest to `size`,
// preferring one at least as large.
QString closestIconFile(const QString &theme, const QString &name, const QStringList &searchPaths, const QSize &size)
{
    QString best;
    int bestSide = 0;
    for (const QString &root : searchPaths) {
        QDirIterator it(QDir(root).filePath(theme), iconFilePatterns(name), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QSize found = QImageReader(path).size();
            const int side = found.isValid() ? found.width() : size.width();
            const bool closer = best.isEmpty()
                || (bestSide < size.width() ? side > bestSide : side >= size.width() && side < bestSide);
            if (closer) {
                best = path;
                bestSide = side;
            }
        }
    }
    return best;
}

// Off the interface thread: the desktop's theme's files, searched as QIcon
// would search them.
QImage themeIconFile(const QStringList &names, const QSize &size)
{
    const IconThemeSeen theme = iconTheme();
    const QStringList chain = themeChain(theme.name, theme.searchPaths);
    for (const QString &name : names) {
        for (const QString &themeName : chain) {
            const QString file = closestIconFile(themeName, name, theme.searchPaths, size);
            if (file.isEmpty())
                continue;
            QImageReader reader(file);
            if (reader.size().isValid())
                reader.setScaledSize(reader.size().scaled(size, Qt::KeepAspectRatio));
            const QImage image = reader.read();
            if (!image.isNull())
                return image.size() == size ? image : image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
    }
    return {};
}

// The number of the bundle's kind that takes `extension`, -1 for none: the
// program's own document icons are named after them. Read only when a kind's
// icon is first made, so never kept.
int kindIDOfExtension(const QString &extension)
{
    const QString table
        = platform::Bundle::mainBundle().pathForResource(QStringLiteral("SupportFileList"), QStringLiteral("plist"));
    const platform::plist::ReadResult read = platform::plist::readFile(table);
    for (const QVariant &entry : read.value.toMap().value(QStringLiteral("SupportList")).toList()) {
        const QVariantMap kind = entry.toMap();
        for (const QString &taken : kind.value(QStringLiteral("Extension")).toString().split(QLatin1Char(','))) {
            if (taken.trimmed().compare(extension, Qt::CaseInsensitive) == 0)
                return kind.value(QStringLiteral("ID")).toInt();
        }
    }
    return -1;
}

// The program's own icon of the file's kind, drawn with the themes: what a
// document shows when the desktop has no icon theme that knows its kind.
QImage bundledKindIcon(const QString &path, const QSize &size)
{
    const QString extension = QFileInfo(path).suffix();
    const int kind = extension.isEmpty() ? -1 : kindIDOfExtension(extension);
    const platform::Bundle &bundle = platform::Bundle::mainBundle();
    const QString folder = QStringLiteral("fileicon");
    const QString png = QStringLiteral("png");
    const bool large = size.width() > kBundledIconSide || size.height() > kBundledIconSide;
    QStringList candidates;
    for (const QString &name : {QString::number(kind), QStringLiteral("-1")}) {
        if (large)
            candidates << bundle.pathForResource(name + QStringLiteral("@2x"), png, folder);
        candidates << bundle.pathForResource(name, png, folder);
    }
    for (const QString &file : std::as_const(candidates)) {
        const QImage image = file.isEmpty() ? QImage() : QImage(file);
        if (!image.isNull())
            return image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return {};
}

QImage findKindIcon(const QString &path, const QMimeType &type, const QSize &size)
{
    const QStringList names = {type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")};
    if (onGuiThread()) {
        for (const QString &name : names) {
            const QIcon icon = QIcon::fromTheme(name);
            if (!icon.isNull())
                return icon.pixmap(size).toImage();
        }
    } else if (const QImage icon = themeIconFile(names, size); !icon.isNull()) {
        return icon;
    }
    return bundledKindIcon(path, size);
}

} // namespace

QColor toCGColor(const QColor &color)
{
    return color;
}

FilePreview previewOfFileAtPath(const QString &path, const QSize &size)
{
    if (path.isEmpty())
        return {{}, false, QStringLiteral("no file")};
    const platform::helper::PreviewResult preview = platform::helper::HelperClient::shared().preview(path, size);
    if (!preview.image.isNull())
        return {preview.image, false, {}};
    return {kindIconOfFile(path, size), true, preview.error};
}

QImage kindIconOfFile(const QString &path, const QSize &size)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    // Finding an icon walks the icon themes' folders: each kind's is made
    // once per theme and shared by every file of that kind. Copies share one
    // image. The extension is in the key for the program's own icons, which
    // tell kinds apart that share a MIME type.
    static std::mutex lock;
    static QHash<QString, QImage> made;
    const QString key = QStringLiteral("%1 %2 %3 %4x%5")
                            .arg(iconTheme().name, type.name(), QFileInfo(path).suffix().toLower())
                            .arg(size.width())
                            .arg(size.height());
    {
        std::lock_guard guard(lock);
        if (const auto found = made.constFind(key); found != made.cend())
            return *found;
    }
    const QImage icon = findKindIcon(path, type, size);
    std::lock_guard guard(lock);
    return *made.insert(key, icon);
}

QImage imageWithPreviewOfFileAtPathOfSizeAsIcon(const QString &path, const QSize &size, bool asIcon)
{
    Q_UNUSED(asIcon);
    return previewOfFileAtPath(path, size).image;
}

namespace {
const char *const kDataObjProperty = "paperloftDataObj";
}

void setDataObj(QAction *item, const QVariant &object)
{
    if (item && object.isValid())
        item->setProperty(kDataObjProperty, object);
}

QVariant dataObj(const QAction *item)
{
    return item ? item->property(kDataObjProperty) : QVariant();
}

void DataObjectString::setDataObj(const QVariant &object)
{
    if (object.isValid())
        dataObj_ = object;
}

void enqueue(QVariantList &queue, const QVariant &object)
{
    std::lock_guard lock(queueLock());
    queue.append(object);
}

void enqueueObjs(QVariantList &queue, const QVariantList &objects)
{
    std::lock_guard lock(queueLock());
    queue.append(objects);
}

QVariant dequeue(QVariantList &queue)
{
    std::lock_guard lock(queueLock());
    return queue.isEmpty() ? QVariant() : queue.takeFirst();
}

void enqueueObjectToQueueHeader(QVariantList &queue, const QVariant &object)
{
    std::lock_guard lock(queueLock());
    queue.append(object);
    if (queue.size() >= 2)
        queue.swapItemsAt(0, queue.size() - 1);
}

QByteArray dataFromBase64String(const QString &text)
{
    QByteArray clean;
    for (const char character : text.toLatin1()) {
        if (kBase64Alphabet.contains(character))
            clean.append(character);
    }
    if (clean.size() % 4 == 1)
        clean.chop(1);
    return QByteArray::fromBase64(clean);
}

QString base64EncodedString(const QByteArray &data)
{
    const QByteArray encoded = data.toBase64();
    QStringList lines;
    for (qsizetype start = 0; start < encoded.size(); start += kBase64LineLength)
        lines.append(QString::fromLatin1(encoded.mid(start, kBase64LineLength)));
    return lines.join(QStringLiteral("\r\n"));
}
