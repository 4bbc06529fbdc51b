#include "support/Categories.h"

#include "platform/helper/HelperClient.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>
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
const QByteArray kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool onGuiThread()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Icon themes are read by QIcon only on the main thread; elsewhere the
// themes' PNG files are searched directly.
QImage themeIconFile(const QStringList &names, const QSize &size)
{
    QStringList roots;
    for (const QString &data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        roots << QDir(data).filePath(QStringLiteral("icons/hicolor"))
              << QDir(data).filePath(QStringLiteral("icons/Adwaita"));
    for (const QString &name : names) {
        QString best;
        int bestSide = 0;
        for (const QString &root : roots) {
            QDirIterator it(root, {name + QStringLiteral(".png")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const int side = QImageReader(path).size().width();
                const bool closer = bestSide < size.width() ? side > bestSide : side >= size.width() && side < bestSide;
                if (closer) {
                    best = path;
                    bestSide = side;
                }
            }
        }
        if (!best.isEmpty())
            return QImage(best).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return {};
}

QImage findKindIcon(const QMimeType &type, const QSize &size)
{
    const QStringList names = {type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")};
    if (onGuiThread()) {
        for (const QString &name : names) {
            const QIcon icon = QIcon::fromTheme(name);
            if (!icon.isNull())
                return icon.pixmap(size).toImage();
        }
    }
    return themeIconFile(names, size);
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
    // once and shared by every file of that kind. Copies share one image.
    static std::mutex lock;
    static QHash<QString, QImage> made;
    const QString key = QStringLiteral("%1 %2x%3").arg(type.name()).arg(size.width()).arg(size.height());
    {
        std::lock_guard guard(lock);
        if (const auto found = made.constFind(key); found != made.cend())
            return *found;
    }
    const QImage icon = findKindIcon(type, size);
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
