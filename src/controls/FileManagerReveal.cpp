#include "controls/FileManagerReveal.h"

#include "platform/foundation/Bundle.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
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

// Each path's folder, once.
QStringList foldersOf(const QStringList &paths)
{
    QStringList folders;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString folder = info.isDir() ? path : info.absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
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

// The toolkit's opening of a folder only starts the desktop's opener and
// says that it started: whether anything opened the folder is in the
// opener's exit status alone, so the opener is run here and that status
// awaited, never blocking. Without such an opener, the toolkit's own
// answer is all there is. The process has no parent: an opener that stays
// with what it started outlives the program rather than being killed at
// its end.
void openAwaited(const QString &folder, const std::shared_ptr<FolderOpenings> &openings)
{
    const QUrl url = QUrl::fromLocalFile(folder);
    auto *opener = new QProcess;
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({url.toString()});
    opener->setStandardInputFile(QProcess::nullDevice());
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(opener, &QProcess::finished, opener, [opener, openings](int code, QProcess::ExitStatus status) {
        openings->answered(status == QProcess::NormalExit && code == 0);
        opener->deleteLater();
    });
    QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, openings, url](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        openings->answered(QDesktopServices::openUrl(url));
        opener->deleteLater();
    });
    opener->start();
}

// Without a file manager's service: each path's folder opened by the
// desktop. A caller who is to hear of a failure has the openings awaited;
// the others leave them to the toolkit.
void openFolders(const QStringList &paths, std::function<void()> failed)
{
    const QStringList folders = foldersOf(paths);
    if (!failed) {
        for (const QString &folder : folders)
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        return;
    }
    auto openings = std::make_shared<FolderOpenings>();
    openings->waiting = int(folders.size());
    openings->failed = std::move(failed);
    for (const QString &folder : folders)
        openAwaited(folder, openings);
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

QString revealFailedText(const QStringList &paths)
{
    if (paths.size() != 1)
        return platform::localized(QStringLiteral("The files cannot be shown: no file manager answered. Install a file "
                                                  "manager, or open the folder in the one you use."));
    if (QFileInfo(paths.first()).isDir())
        return platform::localized(QStringLiteral("The folder cannot be shown: no file manager answered. Install a "
                                                  "file manager, or open the folder in the one you use."));
    return platform::localized(QStringLiteral("The file cannot be shown: no file manager answered. Install a file "
                                              "manager, or open the folder in the one you use."));
}
