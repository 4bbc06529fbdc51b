#include "controls/FileManagerReveal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {

// Without a file manager's service: each path's folder opened by the
// desktop, once per folder. False when the desktop opened none.
bool openFolders(const QStringList &paths)
{
    QStringList folders;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString folder = info.isDir() ? path : info.absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    bool opened = false;
    for (const QString &folder : folders)
        opened = QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) || opened;
    return opened;
}

void reportLater(std::function<void()> failed)
{
    if (failed)
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(failed));
}

} // namespace

bool revealInFileManager(const QString &path)
{
    return revealInFileManager(QStringList {path});
}

bool revealInFileManager(const QStringList &paths)
{
    return revealInFileManager(paths, {});
}

bool revealInFileManager(const QStringList &paths, std::function<void()> failed)
{
    QStringList absolute;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!path.isEmpty() && info.exists())
            absolute.append(info.absoluteFilePath());
    }
    if (absolute.isEmpty())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (!openFolders(absolute))
            reportLater(std::move(failed));
        return true;
    }
    QStringList urls;
    for (const QString &path : absolute)
        urls.append(QUrl::fromLocalFile(path).toString());
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << urls << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
        [absolute, failed = std::move(failed)](QDBusPendingCallWatcher *finished) {
            if (finished->isError() && !openFolders(absolute))
                reportLater(failed);
            finished->deleteLater();
        });
    return true;
}
