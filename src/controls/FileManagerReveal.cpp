#include "controls/FileManagerReveal.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

void reportLater(std::function<void()> failed)
{
    if (failed)
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(failed));
}

// The folders still being opened and whether any opened; `failed` is told
// once the last has answered when none did.
struct FolderOpenings {
    int waiting = 0;
    bool opened = false;
    std::function<void()> failed;

    void answered(bool folderOpened)
    {
        opened = opened || folderOpened;
        if (--waiting == 0 && !opened)
            reportLater(std::move(failed));
    }
};

// The desktop's opener is started on the folder; it says only by its exit
// status whether anything opened it, so that is awaited, never blocking.
// The process has no parent: an opener that stays with what it started
// outlives the program rather than being killed at its end.
void openFolder(const QString &folder, const std::shared_ptr<FolderOpenings> &openings)
{
    auto *opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({QUrl::fromLocalFile(folder).toString()});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(opener, &QProcess::finished, opener, [opener, openings](int code, QProcess::ExitStatus status) {
        openings->answered(status == QProcess::NormalExit && code == 0);
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, openings](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        openings->answered(false);
        opener->deleteLater();
    });
    opener->start();
}

// Without a file manager's service: each path's folder opened by the
// desktop, once per folder; `failed` is told when the desktop opened none.
void openFolders(const QStringList &paths, std::function<void()> failed)
{
    QStringList folders;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString folder = info.isDir() ? path : info.absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    auto openings = std::make_shared<FolderOpenings>();
    openings->waiting = int(folders.size());
    openings->failed = std::move(failed);
    for (const QString &folder : folders)
        openFolder(folder, openings);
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
        openFolders(absolute, std::move(failed));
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
            if (finished->isError())
                openFolders(absolute, failed);
            finished->deleteLater();
        });
    return true;
}
