#include "app/ApplicationMain.h"

#include "app/AppDelegate.h"
#include "app/AppStart.h"
#include "app/InstanceChannel.h"
#include "app/QWApp.h"
#include "app/TerminationSignal.h"
#include "contentindex/QWIndexManager.h"
#include "database/DataBaseEngine.h"
#include "logger/Logger.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/HeapGrowth.h"
#include "platform/helper/HelperClient.h"
#include "support/AnalyticsHelper.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QFileInfo>
#include <QSessionManager>
#include <QTimer>

namespace {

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
    }
    // The readers leave while the rest of the program ends, rather than be
    // waited for at its very end, and whatever still waits for one of them
    // (the content indexing, a thumbnail being made) is let go at once.
    platform::helper::HelperClient::shared().endAll();
    // The content indexing stops first: its worker would otherwise go on
    // through the documents still waiting, or idle for more, and be waited
    // for below. It writes to the database, which closes after it. Usage
    // events not yet made are dropped: each waits a second before it is.
    QWIndexManager::closeShared();
    AnalyticsHelper::trackingQueue().cancelAllOperations();
    // The SafeBox the quit began to detach has gone by now, or goes while
    // this waits: nothing of it stays mounted past the program, however long
    // its detach takes.
    AppDelegate::waitForSafeBoxDetach();
    // Work still running on other threads must end before the process
    // takes down the static objects it uses.
    if (!platform::dispatch::waitForWorkers(std::chrono::seconds(5)))
        LogMessage(QStringLiteral("App"), 0, QStringLiteral("Background work was still running at the end"));
    // Shared objects that hold what must not outlive the application object
    // or their neighbours are closed here, in order, rather than at the
    // process's end: the themes' pixmaps need the application; the database
    // engine's closing uses the store helpers, which the process's end may
    // already have taken down. The library was written at the quit.
    QWThemeManager::themeManager().releaseThemes();
    platform::dispatch::drainMainQueue();
    DataBaseEngine::closeSharedEngine();
    return status;
}
