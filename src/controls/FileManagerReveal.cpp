#include "controls/FileManagerReveal.h"

#include "platform/fileinfo/Applications.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/LocalizedCount.h"
#include "platform/foundation/StringFormat.h"
#include "support/DocumentPrograms.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

// Told once, later on the caller's thread, whether the paths were shown.
using Answer = std::function<void(bool shown)>;

void answerLater(Answer answer, bool shown)
{
    if (answer)
        QTimer::singleShot(0, QCoreApplication::instance(), [answer = std::move(answer), shown] { answer(shown); });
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

// The folders still being opened and whether any opened; the answer is
// given once the last has answered.
struct FolderOpenings {
    int waiting = 0;
    bool opened = false;
    Answer answer;

    void answered(bool folderOpened)
    {
        opened = opened || folderOpened;
        if (--waiting == 0)
            answerLater(std::move(answer), opened);
    }
};

// Whether the desktop names a program for folders. Without one its opener
// has nothing to show them with, which it says only after trying every
// other way it knows, seconds later on a busy machine.
bool desktopOpensFolders()
{
    return !platform::fileinfo::applicationsForMimeType(QStringLiteral("inode/directory")).defaultApplication.isEmpty();
}

// Without a file manager's service: each path's folder opened by the
// desktop's opener, whose exit status says whether it opened. A caller who
// is to hear the answer hears it once the last folder has answered, or at
// once that nothing can show them (the desktop's programs are read on a
// worker). Never the toolkit's opening: it says no more than that an
// opener started, and it writes the folder's address into the program's
// log when it fails.
void openFolders(const QStringList &paths, Answer answer)
{
    const QStringList folders = foldersOf(paths);
    auto openings = std::make_shared<FolderOpenings>();
    openings->waiting = int(folders.size());
    openings->answer = std::move(answer);
    platform::dispatch::async(platform::dispatch::globalQueue(), [folders, openings] {
        const bool opens = desktopOpensFolders();
        platform::dispatch::async(QCoreApplication::instance(), [folders, openings, opens] {
            if (!opens)
                return answerLater(std::move(openings->answer), false);
            for (const QString &folder : folders)
                documentprograms::openWithDesktop(
                    QUrl::fromLocalFile(folder), [openings](bool opened) { openings->answered(opened); });
        });
    });
}

bool reveal(const QStringList &paths, Answer answer)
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
        openFolders(absolute, std::move(answer));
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
        [absolute, answer = std::move(answer)](QDBusPendingCallWatcher *finished) {
            if (finished->isError())
                openFolders(absolute, answer);
            else
                answerLater(answer, true);
            finished->deleteLater();
        });
    return true;
}

// A file manager that stays with the opener keeps it running for as long
// as its window is open: the pointer is busy no longer than this.
constexpr int kLongestBusyMilliseconds = 10000;

// The busy pointer over the program, from the start of a reveal until its
// answer.
class BusyPointer {
public:
    static std::shared_ptr<BusyPointer> show()
    {
        auto busy = std::make_shared<BusyPointer>();
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        busy->shown_ = true;
        QTimer::singleShot(
            kLongestBusyMilliseconds, QCoreApplication::instance(), [weak = std::weak_ptr<BusyPointer>(busy)] {
                if (const auto held = weak.lock())
                    held->end();
            });
        return busy;
    }
    ~BusyPointer() { end(); }
    void end()
    {
        if (std::exchange(shown_, false))
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool shown_ = false;
};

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
    if (!failed)
        return reveal(paths, {});
    return reveal(paths, [failed = std::move(failed)](bool shown) {
        if (!shown)
            failed();
    });
}

void revealInFileManagerOrTell(const QStringList &paths, std::function<void(const QString &message)> tell)
{
    if (std::all_of(paths.begin(), paths.end(), [](const QString &path) { return path.isEmpty(); }))
        return;
    std::shared_ptr<BusyPointer> busy = BusyPointer::show();
    const bool asked = reveal(paths, [busy, paths, tell](bool shown) {
        busy->end();
        if (!shown && tell)
            tell(revealFailedText(paths));
    });
    if (asked)
        return;
    busy->end();
    if (tell)
        tell(revealMissingText(paths));
}

QString revealMissingText(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    return platform::format(
        platform::localizedCount(paths.size(),
            QStringLiteral("\"%@\" cannot be found. It may have been moved, renamed or deleted, or its disk is not "
                           "connected."),
            QStringLiteral("These items cannot be found: %@. They may have been moved, renamed or deleted, or their "
                           "disk is not connected.")),
        names.join(QStringLiteral(", ")));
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
