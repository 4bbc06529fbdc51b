/*
 * Keeps one process-wide wrong-thread handler behind a mutex and passes each report to it. When no
 * handler is installed, the report becomes an error line in the log under the ThreadCheck tag.
 */
#include "platform/foundation/ThreadCheck.h"

#include "platform/foundation/Log.h"

#include <QString>

#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex &handlerLock()
{
    static std::mutex lock;
    return lock;
}

WrongThreadHandler &installedHandler()
{
    static WrongThreadHandler handler;
    return handler;
}

void logWrongThread(const char *where, const char *what)
{
    log(QStringLiteral("ThreadCheck"), LogError,
        QStringLiteral("%1: %2").arg(QString::fromUtf8(where), QString::fromUtf8(what)));
}

} // namespace

WrongThreadHandler setWrongThreadHandler(WrongThreadHandler handler)
{
    std::lock_guard guard(handlerLock());
    return std::exchange(installedHandler(), std::move(handler));
}

void reportWrongThread(const char *where, const char *what)
{
    // The handler is copied out under the lock and called after the lock is released, so a handler
    // that installs another handler does not deadlock on the non-recursive mutex.
    WrongThreadHandler handler;
    {
        std::lock_guard guard(handlerLock());
        handler = installedHandler();
    }
    if (handler)
        handler(where, what);
    else
        logWrongThread(where, what);
}

} // namespace platform
