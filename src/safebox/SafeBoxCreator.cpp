#include "safebox/SafeBoxCreator.h"

#include "logger/Logger.h"
#include "platform/diskimage/DiskImage.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/StableHash.h"
#include "safebox/SafeBoxContentGenerate.h"
#include "safebox/SafeBoxKeys.h"
#include "support/MD5Generator.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kPassphrasePrefix = QStringLiteral("SafeBox passphrase:");

QString runtimeFolder()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    const QString folder
        = runtime.isEmpty() || !QFileInfo(runtime).isDir() ? platform::paths::temporaryFolder() : runtime;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? folder : canonical;
}

bool succeeded(const platform::diskimage::Outcome &outcome, QString &error)
{
    error = outcome.error;
    return outcome.ok;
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
    const QString libraryFolder = QFileInfo(safeBoxPath).absolutePath();
    return QStringLiteral("%1/.%2").arg(runtimeFolder()).arg(platform::stableHash(libraryFolder));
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

bool SafeBoxCreator::creator(QString &error)
{
    const quint64 size = parameter_.value(safeboxkey::size).toULongLong();
    return succeeded(platform::diskimage::createImage(safeBoxPath_, passphraseOf(safeboxkey::password), size), error);
}

bool SafeBoxCreator::attach(QString &mountPoint, QString &disk, QString &error)
{
    const QString target = mountPointForImage(safeBoxPath_);
    if (!succeeded(platform::diskimage::attachImage(safeBoxPath_, target, passphraseOf(safeboxkey::password)), error))
        return false;
    mountPoint = target;
    disk = target;
    return true;
}

bool SafeBoxCreator::detach(const QString &disk, QString &error)
{
    if (disk.isEmpty()) {
        error = QStringLiteral("detach failed: no device given");
        return false;
    }
    return succeeded(platform::diskimage::detachImage(disk), error);
}

bool SafeBoxCreator::change(QString &error)
{
    return succeeded(platform::diskimage::changePassphrase(
                         safeBoxPath_, passphraseOf(safeboxkey::password), passphraseOf(safeboxkey::newPassword)),
        error);
}

bool SafeBoxCreator::resize(QString &error)
{
    // The capacity is this system's own record, which the key does not
    // protect; a key that is not one still refuses the resize.
    if (SafeBoxContentGenerate::requestValueOfKey(parameter_.value(safeboxkey::p).toString()).isEmpty()) {
        error = QStringLiteral("resize failed: the SafeBox is not open");
        return false;
    }
    const quint64 size = parameter_.value(safeboxkey::size).toULongLong();
    return succeeded(platform::diskimage::resizeImage(safeBoxPath_, size), error);
}

void SafeBoxCreator::logoutCheck()
{
    for (const QString &mountPoint : platform::diskimage::attachedMountPoints(safeBoxPath_)) {
        QString error;
        if (!detach(mountPoint, error))
            LogMessage(QStringLiteral("SafeBox"), 0, QStringLiteral("auto logout error: %@"), error);
    }
}
