#include "app/ApplicationMain.h"

#include "app/AppDelegate.h"
#include "app/AppStart.h"
#include "app/EndOfRun.h"
#include "app/InstanceChannel.h"
#include "app/QWApp.h"
#include "app/TerminationSignal.h"
#include "database/DataBaseEngine.h"
#include "logger/Logger.h"
#include "platform/foundation/HeapGrowth.h"

#include <QApplication>
#include <QFileInfo>
#include <QSessionManager>
#include <QTimer>

#include <memory>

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

    // Made and taken down as a whole: the window's end is a step of the
    // end of the run.
    struct Run {
        explicit Run(QApplication &application)
            : eventFilter(&application)
        {
        }
        QWApp eventFilter;
        AppDelegate delegate;
        TerminationSignal termination;
    };
    auto run = std::make_unique<Run>(application);
    AppDelegate &delegate = run->delegate;
    delegate.setInstanceChannel(&channel);
    QObject::connect(&run->termination, &TerminationSignal::terminationRequested, &delegate,
        [&] { delegate.requestTerminate(AppDelegate::QuitFrom::Session); });
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
        [&](QSessionManager &) { delegate.requestTerminate(AppDelegate::QuitFrom::Session); });
    QTimer::singleShot(0, &delegate, [&] {
        delegate.applicationDidFinishLaunching();
        if (!paths.isEmpty())
            delegate.applicationOpenFiles(paths);
        if (launched)
            launched(delegate);
    });
    endofrun::AfterLoop end;
    end.status = application.exec();
    end.channel = &channel;
    end.takeWindowDown = [&run] { run.reset(); };
    endofrun::runInOrder(endofrun::afterEventLoop(end));
    return end.status;
}
