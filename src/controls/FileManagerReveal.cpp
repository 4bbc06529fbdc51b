#include "controls/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

// Without a file manager's service: each path's folder opened by the
// desktop, once per folder.
void openFolders(const QStringList &paths)
{
    QStringList folders;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString folder = info.isDir() ? path : info.absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    for (const QString &folder : folders)
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

} // namespace

bool revealInFileManager(const QString &path)
{
    return revealInFileManager(QStringList {path});
}

bool revealInFileManager(const QStringList &paths)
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
        openFolders(absolute);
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
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [absolute](QDBusPendingCallWatcher *finished) {
        if (finished->isError())
            openFolders(absolute);
        finished->deleteLater();
    });
    return true;
}
