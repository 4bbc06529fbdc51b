/*
 * Sends platform log lines to one replaceable sink held in a function-local static, or to qWarning
 * while none is set.
 */
#include "platform/foundation/Log.h"

#include <QDebug>

#include <mutex>

namespace platform {

namespace {
std::mutex sinkMutex;
LogSink &currentSink()
{
    static LogSink sink;
    return sink;
}
} // namespace

void setLogSink(LogSink sink)
{
    std::lock_guard lock(sinkMutex);
    currentSink() = std::move(sink);
}

void log(const QString &tag, int level, const QString &text)
{
    LogSink sink;
    {
        std::lock_guard lock(sinkMutex);
        // Copied so the sink runs outside the lock; a concurrent setLogSink cannot destroy it
        // mid-call.
        sink = currentSink();
    }
    if (sink)
        sink(tag, level, text);
    else
        qWarning().noquote() << tag << level << text;
}

} // namespace platform
