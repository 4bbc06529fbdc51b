#include "safebox/SafeBoxCreator.h"

#include "logger/Logger.h"
#include "platform/diskimage/DiskImage.h"
#include "platform/foundation/ErrorText.h"
#include "platform/foundation/OwnReads.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StableHash.h"
#include "safebox/SafeBoxContentGenerate.h"
#include "safebox/SafeBoxCopy.h"
#include "safebox/SafeBoxKeys.h"
#include "support/MD5Generator.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <map>
#include <mutex>

namespace {

const QString kPassphrasePrefix = QStringLiteral("SafeBox passphrase:");
// How long a detach waits for the program's own readers of the SafeBox: a
// helper reading a preview ends within one look at its call-off.
constexpr std::chrono::seconds kOwnReadersWait(5);

// Empty when there is neither a runtime folder nor a private temporary one.
QString runtimeFolder()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    const QString folder
        = runtime.isEmpty() || !QFileInfo(runtime).isDir() ? platform::paths::temporaryFolder() : runtime;
    if (folder.isEmpty())
        return {};
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? folder : canonical;
}

bool succeeded(const platform::diskimage::Outcome &outcome, QString *error)
{
    platform::setError(error, outcome.error);
    return outcome.ok;
}

// The open session of each image: a digest of the key its login made, kept
// from a successful attach (a resize follows a detach) until the image is
// resized or its password changes. The key itself is never kept.
class Sessions {
public:
    static Sessions &shared()
    {
        static Sessions sessions;
        return sessions;
    }
    void open(const QString &image, const QString &key)
    {
        std::lock_guard lock(mutex_);
        digests_[nameOf(image)] = digestOf(key);
    }
    void close(const QString &image)
    {
        std::lock_guard lock(mutex_);
        digests_.erase(nameOf(image));
    }
    // Compared in constant time: how much of a guess was right never shows.
    bool isOpenWith(const QString &image, const QString &key)
    {
        const QByteArray given = digestOf(key);
        std::lock_guard lock(mutex_);
        const auto found = digests_.find(nameOf(image));
        if (found == digests_.end())
            return false;
        char difference = 0;
        for (qsizetype i = 0; i < given.size(); ++i)
            difference |= char(given[i] ^ found->second[i]);
        return difference == 0;
    }

private:
    static QString nameOf(const QString &image)
    {
        const QString canonical = QFileInfo(image).canonicalFilePath();
        return canonical.isEmpty() ? QFileInfo(image).absoluteFilePath() : canonical;
    }
    static QByteArray digestOf(const QString &key)
    {
        return QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    }
    std::mutex mutex_;
    std::map<QString, QByteArray> digests_;
};

void removeUnfinishedCopies(const QString &mountPoint)
{
    const platform::diskimage::AttachedFolder box = platform::diskimage::AttachedFolder::open(mountPoint);
    if (box.isOpen())
        safeboxcopy::removeUnfinishedCopies(box.descriptor());
}

} // namespace

SafeBoxCreator::SafeBoxCreator(const QString &safeBoxPath, const QVariantMap &parameter)
    : safeBoxPath_(safeBoxPath)
    , parameter_(parameter)
{
}

QString SafeBoxCreator::pathWithString(const QString &requestValue)
{
    return MD5Generator::createMD5ByString(kPassphrasePrefix + requestValue);
}

QString SafeBoxCreator::mountPointForImage(const QString &safeBoxPath)
{
    const QString folder = runtimeFolder();
    if (folder.isEmpty())
        return {};
    const QString libraryFolder = QFileInfo(safeBoxPath).absolutePath();
    return QStringLiteral("%1/.%2").arg(folder).arg(platform::stableHash(libraryFolder));
}

quint64 SafeBoxCreator::capacityOfImage(const QString &safeBoxPath)
{
    return platform::diskimage::capacityOf(safeBoxPath).value_or(0);
}

quint64 SafeBoxCreator::bytesInUseOfImage(const QString &safeBoxPath)
{
    return platform::diskimage::bytesInUse(safeBoxPath);
}

// An empty request value stands for an empty password, which no image takes.
QByteArray SafeBoxCreator::passphraseOf(const QString &key) const
{
    const QString value = parameter_.value(key).toString();
    return value.isEmpty() ? QByteArray() : pathWithString(value).toLatin1();
}

bool SafeBoxCreator::creator(QString *error)
{
    const quint64 size = parameter_.value(safeboxkey::size).toULongLong();
    return succeeded(platform::diskimage::createImage(safeBoxPath_, passphraseOf(safeboxkey::password), size), error);
}

bool SafeBoxCreator::attach(QString &mountPoint, QString &disk, QString *error)
{
    const QString target = mountPointForImage(safeBoxPath_);
    if (target.isEmpty()) {
        platform::setError(error,
            QStringLiteral("attach failed: there is no private folder to open the SafeBox in (no runtime folder, and "
                           "the temporary folder is not a private folder of this user)"));
        return false;
    }
    if (!succeeded(platform::diskimage::attachImage(safeBoxPath_, target, passphraseOf(safeboxkey::password)), error))
        return false;
    Sessions::shared().open(
        safeBoxPath_, SafeBoxContentGenerate::keyOfRequestValue(parameter_.value(safeboxkey::password).toString()));
    platform::ownreads::reopenFolder(target);
    removeUnfinishedCopies(target);
    mountPoint = target;
    disk = target;
    return true;
}

// The program's own readers of the SafeBox (thumbnails, previews, the text
// of the content index) would hold it busy: they are stopped first, and let
// in again only when it stays attached.
bool SafeBoxCreator::detach(const QString &disk, bool force, QString *error)
{
    if (disk.isEmpty()) {
        platform::setError(error, QStringLiteral("detach failed: no device given"));
        return false;
    }
    platform::ownreads::closeFolder(disk, kOwnReadersWait);
    const bool detached
        = succeeded(platform::diskimage::detachImage(
                        disk, force ? platform::diskimage::DetachMode::Force : platform::diskimage::DetachMode::IfIdle),
            error);
    if (!detached)
        platform::ownreads::reopenFolder(disk);
    return detached;
}

bool SafeBoxCreator::change(QString *error)
{
    if (!succeeded(platform::diskimage::changePassphrase(
                       safeBoxPath_, passphraseOf(safeboxkey::password), passphraseOf(safeboxkey::newPassword)),
            error))
        return false;
    Sessions::shared().close(safeBoxPath_);
    return true;
}

bool SafeBoxCreator::resize(QString *error)
{
    // The capacity is this system's own record, which the image's key does
    // not protect: only the session that logged in may change it.
    if (!Sessions::shared().isOpenWith(safeBoxPath_, parameter_.value(safeboxkey::p).toString())) {
        platform::setError(error, QStringLiteral("resize failed: the key is not that of the open SafeBox"));
        return false;
    }
    const quint64 size = parameter_.value(safeboxkey::size).toULongLong();
    if (!succeeded(platform::diskimage::resizeImage(safeBoxPath_, size), error))
        return false;
    Sessions::shared().close(safeBoxPath_);
    return true;
}

void SafeBoxCreator::logoutCheck()
{
    for (const QString &mountPoint : platform::diskimage::attachedMountPoints(safeBoxPath_)) {
        QString error;
        if (!detach(mountPoint, false, &error))
            LogMessage(QStringLiteral("SafeBox"), 0, QStringLiteral("auto logout error: %@"), error);
    }
}
