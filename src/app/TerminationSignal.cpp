/*
 * A signal handler may not touch Qt, so it writes one byte to one end of a Unix socket pair, and a
 * socket notifier on the other end wakes the main loop. The main loop then drains the bytes and
 * emits terminationRequested once for each wakeup.
 */
#include "app/TerminationSignal.h"

#include "logger/Logger.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The handler may only write to a descriptor; the main loop reads it.
int signalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(signalPipe[0], &byte, 1);
}

} // namespace

TerminationSignal::TerminationSignal(QObject *parent)
    : QObject(parent)
{
    // The pair is made once per process; a later instance reuses it and only adds its own
    // notifier.
    if (signalPipe[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) {
        LogMessage(QStringLiteral("App"), 0, QStringLiteral("Cannot watch for SIGTERM: %@"),
            QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // The socket is non-blocking, so this reads until it is empty; several signals before one
        // wakeup give a single request.
        while (read(signalPipe[1], buffer, sizeof buffer) > 0) { }
        emit terminationRequested();
    });
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals)
        sigaction(number, &action, nullptr);
}

TerminationSignal::~TerminationSignal()
{
    for (const int number : kSignals)
        signal(number, SIG_DFL);
}
