#include "app/ApplicationMain.h"

#include "app/AppDelegate.h"
#include "app/AppStart.h"
#include "app/InstanceChannel.h"
#include "app/QWApp.h"
#include "app/TerminationSignal.h"
#include "browser/QWThumbnailLoader.h"
#include "contentindex/QWIndexManager.h"
#include "database/DataBaseEngine.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/HeapGrowth.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/helper/HelperClient.h"
#include "support/AnalyticsHelper.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QSessionManager>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Whether the program may end without taking its objects down one by one:
// only once no work runs beside it, and unless it holds the clipboard, which
// the application object hands to the desktop's clipboard keeper as it goes.
bool mayEndAtOnce(bool workersEnded)
{
    return workersEnded && !QGuiApplication::clipboard()->ownsClipboard();
}

// Everything the program keeps is written by now: the library, its content
// index, the tags owed to files, the SafeBox detached. The application
// object, its caches and the shared objects would only be taken down one by
// one, for the system to take back at once, and that took longer than the
// rest of the quit after a session of work; the readers leave by themselves
// once their channels close. The thumbnail in hand is stored, the settings
// written once more and the log last.
[[noreturn]] void endAtOnce(int status, InstanceChannel &channel)
{
    channel.close();
    QWThumbnailLoader::stopSharedForExit();
    if (!platform::UserDefaults::standardUserDefaults().synchronize())
        LogMessage(QStringLiteral("App"), 0, QStringLiteral("The settings could not be written at the end"));
    LoggerFlushQueue(nullptr, false);
    std::fflush(nullptr);
    _exit(status);
}

// Files handed over on the command line, as absolute paths.
QStringList pathsFromArguments(const QStringList &arguments)
{
    QStringList paths;
    for (const QString &argument : arguments)
        if (!argument.startsWith(QLatin1Char('-')))
            paths.append(QFileInfo(argument).absoluteFilePath());
    return paths;
}

} // namespace

int applicationMain(int argc, char **argv, const std::function<void(AppDelegate &)> &launched)
{
    // A large library's start reads its records on every core; the default
    // steps return once its first documents are shown.
    platform::heap::growInWideSteps();
    const QString noDisplay = AppStart::missingDisplayReason();
    if (!noDisplay.isEmpty()) {
        AppStart::tellUser(QStringLiteral("cannot start: %1; start it from a desktop session.").arg(noDisplay));
        return 2;
    }
    QApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Paperloft 2"));
    application.setDesktopFileName(QStringLiteral("com.quenwick.paperloft2"));
    application.setQuitOnLastWindowClosed(false);
    AppStart::prepareRun();

    const QStringList paths = pathsFromArguments(application.arguments().mid(1));
    InstanceChannel channel;
    QString channelError;
    switch (channel.startOrHandOver(paths, &channelError)) {
    case InstanceChannel::Role::HandedOver:
        return 0;
    case InstanceChannel::Role::Failed:
        LogMessage(
            QStringLiteral("Instance"), 0, QStringLiteral("Running without the instance socket: %@"), channelError);
        break;
    case InstanceChannel::Role::Primary:
        break;
    }
    // This run keeps going: the check of the library's database file, the
    // longest step of a large library's start, runs from here on beside it.
    DataBaseEngine::dataBaseEngine().checkDataBaseAhead();

    int status = 0;
    {
        QWApp eventFilter(&application);
        AppDelegate delegate;
        delegate.setInstanceChannel(&channel);
        TerminationSignal termination;
        QObject::connect(
            &termination, &TerminationSignal::terminationRequested, &delegate, [&] { delegate.requestTerminate(); });
        QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
            [&](QSessionManager &) { delegate.requestTerminate(); });
        QTimer::singleShot(0, &delegate, [&] {
            delegate.applicationDidFinishLaunching();
            if (!paths.isEmpty())
                delegate.applicationOpenFiles(paths);
            if (launched)
                launched(delegate);
        });
        status = application.exec();
        // Thumbnails are of no more use: the workers end beside the rest of
        // the program's end, which waits for them only at its very end.
        QWThumbnailLoader::askSharedToStop();
        // The content indexing stops beside the window's end, and writes
        // what it committed into its file meanwhile.
        QWIndexManager::askSharedToStop();
    }
    // The readers leave while the rest of the program ends, rather than be
    // waited for at its very end, and whatever still waits for one of them
    // (the content indexing, a thumbnail being made) is let go at once. An
    // indexing started again while the window went is told to stop first,
    // so that no text the readers' end cuts short counts as unreadable.
    QWIndexManager::askSharedToStop();
    platform::helper::HelperClient::shared().endAll();
    // The content indexing ends before the database it writes to closes.
    QWIndexManager::closeShared();
    // Usage events not yet made are dropped: each waits a second before it is.
    AnalyticsHelper::trackingQueue().cancelAllOperations();
    // The SafeBox the quit began to detach has gone by now, or goes while
    // this waits: nothing of it stays mounted past the program, however long
    // its detach takes.
    AppDelegate::waitForSafeBoxDetach();
    // Work still running on other threads must end before the process
    // takes down the static objects it uses.
    const bool workersEnded = platform::dispatch::waitForWorkers(std::chrono::seconds(5));
    if (!workersEnded)
        LogMessage(QStringLiteral("App"), 0, QStringLiteral("Background work was still running at the end"));
    // Shared objects that hold what must not outlive the application object
    // or their neighbours are closed here, in order, rather than at the
    // process's end: the database engine's closing uses the store helpers,
    // which the process's end may already have taken down; the themes'
    // pixmaps need the application. The library was written at the quit.
    platform::dispatch::drainMainQueue();
    DataBaseEngine::closeSharedEngine();
    if (mayEndAtOnce(workersEnded))
        endAtOnce(status, channel);
    QWThemeManager::themeManager().releaseThemes();
    return status;
}
