/*
 * Checks, before the window system is started, whether a display can be reached, and runs the
 * first steps of a run: logging, the run-date line and the settings' defaults. prepareRun keeps a
 * copy of standard error taken before logging starts. tellUser writes to that copy, so its lines
 * still reach the terminal after the log has taken standard error.
 */
#include "app/AppStart.h"

#include "app/AppDefaults.h"
#include "logger/LogFile.h"
#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"

#include <QDateTime>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace AppStart {

namespace {

// A local X display (":N") answers on its socket; a display that does not
// would make the window system abort the program. Remote displays are left
// to the window system.
bool localXDisplayAnswers(const QString &display)
{
    // Matches ":N", "unix:N" and ":N.S" and captures N; a remote "host:0" does not match and is
    // left to the window system. For example, ":1.0" gives the socket path /tmp/.X11-unix/X1.
    static const QRegularExpression local(QStringLiteral("^(?:unix)?:(\\d+)(?:\\.\\d+)?$"));
    const QRegularExpressionMatch match = local.match(display);
    if (!match.hasMatch())
        return true;
    const QByteArray path = "/tmp/.X11-unix/X" + match.captured(1).toLatin1();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
    const int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // A socket that cannot be made tells nothing about the display, so the start goes on.
    if (socketFd < 0)
        return true;
    const bool answers = ::connect(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(socketFd);
    return answers;
}

} // namespace

QString missingDisplayReason()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const bool hasX = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool hasWayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // X is wanted when the platform is named xcb, or when none is named and only DISPLAY is set.
    // With both variables set and no platform named, nothing is checked.
    const bool wantsX = platform.startsWith(QLatin1String("xcb")) || (platform.isEmpty() && hasX && !hasWayland);
    if (wantsX && hasX && !localXDisplayAnswers(qEnvironmentVariable("DISPLAY")))
        return QStringLiteral("the X display %1 does not answer").arg(qEnvironmentVariable("DISPLAY"));
    if (platform.startsWith(QLatin1String("xcb")))
        return hasX ? QString() : QStringLiteral("no X display (DISPLAY is not set)");
    if (platform.startsWith(QLatin1String("wayland")))
        return hasWayland ? QString() : QStringLiteral("no Wayland display (WAYLAND_DISPLAY is not set)");
    if (!platform.isEmpty() || hasX || hasWayland)
        return QString();
    return QStringLiteral("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

void setupLogFile()
{
    LoggerSetUpForApplication();
}

QString runDateLine()
{
    const QString date = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
    return QStringLiteral("Run Date: %1, v: %2").arg(date, platform::Bundle::mainBundle().shortVersionString());
}

namespace {
// Standard error as it was before the log took it over.
int terminalDescriptor = -1;
} // namespace

void tellUser(const QString &line)
{
    const QByteArray text = "paperloft2: " + line.toLocal8Bit() + '\n';
    const int descriptor = terminalDescriptor >= 0 ? terminalDescriptor : STDERR_FILENO;
    [[maybe_unused]] const ssize_t written = write(descriptor, text.constData(), size_t(text.size()));
}

void prepareRun()
{
    if (terminalDescriptor < 0)
        terminalDescriptor = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    setupLogFile();
    LogMessageSimple(QStringLiteral("%@"), runDateLine());
    AppDefaults::registerApplicationDefaults();
}

} // namespace AppStart
