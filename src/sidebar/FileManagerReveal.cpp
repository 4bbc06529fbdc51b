/*
 * Shows a file in the desktop's file manager through the FileManager1 D-Bus ShowItems call. When
 * there is no session bus, or the call returns an error, it falls back to opening the path through
 * QDesktopServices.
 */
#include "sidebar/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

void openFolder(const QString &path)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace

bool revealInFileManager(const QString &path)
{
    const QFileInfo info(path);
    // False only for an empty or missing path; once the call is sent the result is true, because
    // any fallback happens later.
    if (path.isEmpty() || !info.exists())
        return false;
    const QString absolute = info.absoluteFilePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(absolute);
        return true;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, sent here as an empty string.
    call << QStringList {QUrl::fromLocalFile(absolute).toString()} << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // The path is captured by value because the reply arrives after this function has returned;
    // the watcher frees itself after handling it.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [absolute](QDBusPendingCallWatcher *finished) {
        if (finished->isError())
            openFolder(absolute);
        finished->deleteLater();
    });
    return true;
}
