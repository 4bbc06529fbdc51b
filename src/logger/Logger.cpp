/*
 * Queues log records for a per-logger worker thread (LoggerWorker), and manages the default logger
 * and the capture of the process's console output. Each log call resolves the logger, starts its
 * worker on first use, stamps the record with the logger's next sequence number and inserts it
 * into the logger's queue in sequence order under logger.mutex, waking the worker through
 * workAvailable. Threads that wait for the worker, flushes and scrub requests, sleep on
 * queueChanged and check their own condition. Start and stop are serialized by lifecycleMutex;
 * stop joins the worker and prints what is still queued. Once the exit handler has run, records
 * are printed at once rather than queued.
 */
#include "logger/Logger.h"

#include "logger/ConsoleCapture.h"
#include "logger/LogRecord.h"
#include "logger/LoggerShared.h"
#include "logger/LoggerWorker.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QLocale>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Set once the process has begun to exit: from then on records are printed
// at once instead of being queued for a worker that may no longer run.
std::atomic<bool> processExiting {false};

} // namespace

namespace loggercore {

// Every waiter is woken, since flushes and scrubs wait on the same condition for different things.
void broadcastQueueChanged(Logger &logger)
{
    logger.queueChanged.notify_all();
}

namespace {

// Puts the record in sequence order: after the last queued record whose
// sequence number is not greater, so records of several threads stay in order.
void insertInSequence(std::deque<QByteArray> &queue, QByteArray record)
{
    // Sequence numbers are taken before the lock, so two threads can arrive in the other order.
    // Example: queue 5, 7, 9 and record 8: the walk passes 9, stops after 7, giving 5, 7, 8, 9; an
    // equal number goes after the one already queued.
    const uint32_t sequence = logRecordSequenceNumber(record);
    auto position = queue.end();
    while (position != queue.begin() && logRecordSequenceNumber(*std::prev(position)) > sequence)
        --position;
    queue.insert(position, std::move(record));
}

} // namespace

void printRecord(const QByteArray &record)
{
    const QString text = logRecordConsoleText(record);
    if (!text.isEmpty())
        writeConsoleLine(text);
}

void enqueueRecord(Logger &logger, QByteArray record)
{
    // After the exit handler the worker is stopped, so a queued record would never be written.
    if (processExiting.load()) {
        printRecord(record);
        return;
    }
    std::lock_guard lock(logger.mutex);
    insertInSequence(logger.queue, std::move(record));
    logger.workAvailable.notify_one();
}

uint32_t nextSequence(Logger &logger)
{
    // fetch_add returns the value before the increment, so the first number a logger hands out is
    // 1.
    return logger.messageCounter.fetch_add(1, std::memory_order_seq_cst) + 1;
}

} // namespace loggercore

using namespace loggercore;

namespace {

// The loggers that log what the process writes to standard output and
// standard error, and the capture that feeds them.
struct CaptureRegistry {
    // lifecycleMutex keeps adding and removing loggers, with starting and ending the capture, from
    // interleaving; mutex guards only the list and is held briefly by the capture callback.
    std::mutex lifecycleMutex;
    std::mutex mutex;
    // The raw pointer identifies the entry for removal; the weak pointer lets the callback skip a
    // logger that is being destroyed, whose weak_from_this no longer locks.
    std::vector<std::pair<Logger *, std::weak_ptr<Logger>>> loggers;
    std::unique_ptr<ConsoleCapture> capture;
};

CaptureRegistry &captureRegistry()
{
    static CaptureRegistry registry;
    return registry;
}

struct DefaultLoggerSlot {
    std::mutex mutex;
    std::shared_ptr<Logger> logger;
};

DefaultLoggerSlot &defaultSlot()
{
    static DefaultLoggerSlot slot;
    return slot;
}

std::shared_ptr<Logger> defaultLogger();

// Keeps the logger alive for the length of one call, the default one when none is given.
std::shared_ptr<Logger> resolve(Logger *logger)
{
    // A logger passed in must be owned by a shared_ptr, as LoggerInit makes it, for
    // shared_from_this to work.
    return logger ? logger->shared_from_this() : defaultLogger();
}

// The mark of a marker without a text: the date in the short style and the time with seconds.
QString markerDateText()
{
    // For example the system's short date, then ", ", then "3:07:05 PM": hour without a leading
    // zero, AM or PM.
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    return locale.toString(now.date(), QLocale::ShortFormat) + QStringLiteral(", ")
        + locale.toString(now.time(), QStringLiteral("h:mm:ss AP"));
}

void logCapturedText(const QString &text)
{
    // Targets are copied out so that no record is queued while the registry mutex is held.
    std::vector<std::shared_ptr<Logger>> targets;
    {
        CaptureRegistry &registry = captureRegistry();
        std::lock_guard lock(registry.mutex);
        for (const auto &entry : registry.loggers) {
            if (auto logger = entry.second.lock())
                targets.push_back(std::move(logger));
        }
    }
    for (const auto &logger : targets) {
        // Captured text is logged under the tag "console" at level 1, without a source location.
        enqueueRecord(*logger,
            makeLogEntryRecord(LogRecordStamp::now(nextSequence(*logger)), QStringLiteral("console"), 1, LogLocation(),
                LogEntryMessage::fromFormatted(text)));
    }
}

void addCapturingLogger(Logger &logger)
{
    CaptureRegistry &registry = captureRegistry();
    std::lock_guard lifecycle(registry.lifecycleMutex);
    std::lock_guard lock(registry.mutex);
    registry.loggers.emplace_back(&logger, logger.weak_from_this());
    // Only the first capturing logger starts the capture; later ones join the list it feeds.
    if (!registry.capture)
        registry.capture = ConsoleCapture::start(logCapturedText);
}

void removeCapturingLogger(Logger &logger)
{
    CaptureRegistry &registry = captureRegistry();
    std::lock_guard lifecycle(registry.lifecycleMutex);
    std::unique_ptr<ConsoleCapture> ending;
    {
        std::lock_guard lock(registry.mutex);
        const auto isThis = [&](const auto &entry) { return entry.first == &logger; };
        // A logger never added must not end a capture that others use.
        if (std::none_of(registry.loggers.begin(), registry.loggers.end(), isThis))
            return;
        // The last logger takes the capture out so that it is ended outside registry.mutex, which
        // logCapturedText takes while the capture hands over its last text.
        if (registry.loggers.size() == 1)
            ending = std::move(registry.capture);
    }
    // Ending the capture hands what is still in the pipes to this logger.
    ending.reset();
    // The entry is erased only after the capture ended, so the last text still reaches this
    // logger.
    std::lock_guard lock(registry.mutex);
    std::erase_if(registry.loggers, [&](const auto &entry) { return entry.first == &logger; });
}

bool shouldCapture(Logger &logger)
{
    const uint32_t options = logger.options.load();
    // Console mode excludes capture: captured output would be printed back into what is being
    // captured.
    if (!(options & LoggerOptionCaptureOutput) || (options & LoggerOptionConsole))
        return false;
    // Without a file or a viewer the captured text could only be printed back.
    std::lock_guard lock(logger.mutex);
    return !logger.bufferFilePath.isEmpty() || !logger.viewerHost.isEmpty();
}

void startLogger(Logger &logger)
{
    // Checked again under lifecycleMutex because another thread may have started the logger
    // between the two checks.
    if (logger.started.load())
        return;
    std::lock_guard lifecycle(logger.lifecycleMutex);
    if (logger.started.load())
        return;
    {
        std::lock_guard lock(logger.mutex);
        // Reset before each start, since a stopped logger can be started again.
        logger.quit = false;
        logger.workerRunning = true;
        logger.bufferFileChanged = true;
        logger.remoteChanged = true;
    }
    // The thread holds the logger by reference; stopLogger, which the destructor calls, joins it
    // first.
    logger.worker = std::thread([&logger] { LoggerWorker(logger).run(); });
    // Lets scrubs and flushes tell when they are called from the worker itself.
    logger.workerId = logger.worker.get_id();
    // Stored only once the thread exists, so the unlocked check above never skips a start that is
    // not done.
    logger.started.store(true);
    if (shouldCapture(logger))
        addCapturingLogger(logger);
}

void stopLogger(Logger &logger)
{
    std::lock_guard lifecycle(logger.lifecycleMutex);
    if (!logger.started.load())
        return;
    // The capture is removed while the worker still runs, so its last text is queued and written.
    removeCapturingLogger(logger);
    {
        std::lock_guard lock(logger.mutex);
        logger.quit = true;
        logger.workAvailable.notify_all();
    }
    // Joined outside logger.mutex, which the worker needs to finish.
    logger.worker.join();
    logger.workerId = std::thread::id();
    std::deque<QByteArray> late;
    {
        std::lock_guard lock(logger.mutex);
        logger.workerRunning = false;
        logger.connected = false;
        late.swap(logger.queue);
        // Flushes waiting for the worker see workerRunning false and return.
        broadcastQueueChanged(logger);
    }
    // Records that came in while the worker was ending.
    for (const QByteArray &record : late)
        printRecord(record);
    logger.started.store(false);
}

void flushAtExit()
{
    // Buffered output is written out before the default logger stops.
    fflush(stdout);
    fflush(stderr);
    // Only the default logger is stopped here; the slot is cleared by LoggerStop.
    LoggerStop(nullptr);
    // Set after the stop, so records logged from here on, from later exit handlers or destructors,
    // are printed.
    processExiting.store(true);
}

std::shared_ptr<Logger> defaultLogger()
{
    DefaultLoggerSlot &slot = defaultSlot();
    std::lock_guard lock(slot.mutex);
    if (!slot.logger) {
        // LoggerInit cannot take slot.mutex, held here, so the slot is filled by this assignment.
        slot.logger = LoggerInit();
        // Made before the exit flush is registered, so that it outlives the flush.
        captureRegistry();
        // Registered once even when the default logger is stopped and made again later.
        static std::once_flag exitFlushRegistered;
        std::call_once(exitFlushRegistered, [] { std::atexit(flushAtExit); });
    }
    return slot.logger;
}

// Starts the logger (the first log call starts the default logger) and queues the record.
template<typename MakeRecord> void logTo(Logger *logger, MakeRecord makeRecord)
{
    const std::shared_ptr<Logger> target = resolve(logger);
    if (!target)
        return;
    startLogger(*target);
    // The stamp is taken after the start, with the logger's own next sequence number.
    enqueueRecord(*target, makeRecord(LogRecordStamp::now(nextSequence(*target))));
}

void logEntryTo(
    Logger *logger, const QString &tag, int level, const LogLocation &location, const LogEntryMessage &message)
{
    logTo(
        logger, [&](const LogRecordStamp &stamp) { return makeLogEntryRecord(stamp, tag, level, location, message); });
}

} // namespace

Logger::~Logger()
{
    stopLogger(*this);
}

Logger *LoggerGetDefaultLogger()
{
    return defaultLogger().get();
}

void LoggerSetDefaultLogger(const std::shared_ptr<Logger> &logger)
{
    DefaultLoggerSlot &slot = defaultSlot();
    std::lock_guard lock(slot.mutex);
    slot.logger = logger;
}

std::shared_ptr<Logger> LoggerInit()
{
    auto logger = std::make_shared<Logger>();
    DefaultLoggerSlot &slot = defaultSlot();
    // A try lock, because defaultLogger calls this with slot.mutex already held and locking it
    // again would deadlock; the first logger made becomes the default only when the slot is free
    // and empty.
    std::unique_lock lock(slot.mutex, std::try_to_lock);
    if (lock.owns_lock() && !slot.logger)
        slot.logger = logger;
    return logger;
}

void LoggerSetOptions(Logger *logger, uint32_t options)
{
    // Console mode and capture exclude each other, so capture is dropped when both are asked for.
    if (options & LoggerOptionConsole)
        options &= ~uint32_t(LoggerOptionCaptureOutput);
    if (const auto target = resolve(logger))
        target->options.store(options);
}

uint32_t LoggerGetOptions(Logger *logger)
{
    const auto target = resolve(logger);
    return target ? target->options.load() : 0;
}

void LoggerSetViewerHost(Logger *logger, const QString &hostName, uint32_t port)
{
    const auto target = resolve(logger);
    if (!target)
        return;
    std::lock_guard lock(target->mutex);
    // Host names compare ignoring case: "Viewer.local" after "viewer.local" on the same port is no
    // change.
    const bool changed = target->viewerPort != port || target->viewerHost.isEmpty() != hostName.isEmpty()
        || target->viewerHost.compare(hostName, Qt::CaseInsensitive) != 0;
    target->viewerHost = hostName;
    // An empty host keeps the last port.
    if (!hostName.isEmpty())
        target->viewerPort = port;
    // A logger not yet started needs no signal: startLogger marks the viewer as changed anyway.
    if (changed && target->workerRunning) {
        target->remoteChanged = true;
        target->workAvailable.notify_one();
    }
}

void LoggerSetBonjourService(Logger *logger, const QString &serviceType, const QString &serviceName)
{
    const auto target = resolve(logger);
    if (!target)
        return;
    std::lock_guard lock(target->mutex);
    target->serviceType = serviceType;
    target->serviceName = serviceName;
}

void LoggerSetBufferFile(Logger *logger, const QString &path)
{
    const auto target = resolve(logger);
    if (!target)
        return;
    std::lock_guard lock(target->mutex);
    // The same path is no change, and the worker is not woken.
    if (target->bufferFilePath == path)
        return;
    target->bufferFilePath = path;
    if (target->workerRunning) {
        target->bufferFileChanged = true;
        target->workAvailable.notify_one();
    }
}

Logger *LoggerStart(Logger *logger)
{
    const auto target = resolve(logger);
    if (target)
        startLogger(*target);
    return target.get();
}

void LoggerStop(Logger *logger)
{
    std::shared_ptr<Logger> target;
    {
        DefaultLoggerSlot &slot = defaultSlot();
        std::lock_guard lock(slot.mutex);
        // The default logger leaves the slot, so the next call without a logger makes a new
        // default.
        target = logger ? logger->shared_from_this() : slot.logger;
        if (target && slot.logger == target)
            slot.logger.reset();
    }
    if (target)
        stopLogger(*target);
}

bool LoggerScrubRecords(Logger *logger, const LogRecordFilter &drop, QString *error)
{
    const auto target = resolve(logger);
    if (!target)
        return true;
    // Compared with workerId so the worker never waits on its own request.
    if (std::this_thread::get_id() == target->workerId) {
        // It would wait for itself.
        if (error)
            *error = QStringLiteral("the log cannot be rewritten from the logger's own thread");
        return false;
    }
    auto request = std::make_shared<LoggerScrub>();
    request->drop = drop;
    {
        // Neither started nor stopped meanwhile.
        std::lock_guard lifecycle(target->lifecycleMutex);
        if (!target->started.load()) {
            // Without a worker nothing writes the files: they are rewritten here.
            QString path;
            {
                std::lock_guard lock(target->mutex);
                path = target->bufferFilePath;
            }
            // No offset: nothing else is writing these files.
            return scrubLogFiles(path, drop, nullptr, error);
        }
        std::lock_guard lock(target->mutex);
        // Shared so the request stays alive for both the worker and this waiting thread.
        target->scrubs.push_back(request);
        target->workAvailable.notify_one();
    }
    std::unique_lock lock(target->mutex);
    // Woken by each queueChanged broadcast; returns once the worker has marked this request done.
    target->queueChanged.wait(lock, [&] { return request->done; });
    if (!request->scrubbed && error)
        *error = request->error;
    return request->scrubbed;
}

void LoggerFlushQueue(Logger *logger, bool waitForConnection)
{
    const auto target = resolve(logger);
    if (!target || std::this_thread::get_id() == target->workerId)
        return;
    std::unique_lock lock(target->mutex);
    // Nothing to wait for without a worker, or with neither connection nor file unless the caller
    // waits for the connection.
    if (!target->workerRunning || (!target->connected && target->bufferFilePath.isEmpty() && !waitForConnection))
        return;
    target->workAvailable.notify_one();
    // Records taken off the queue and not yet finished, counted in inFlight, also keep it from
    // being drained.
    const auto drained = [&] { return target->queue.empty() && target->inFlight == 0; };
    // Also returns when the worker ends or holds the records back.
    target->queueChanged.wait(lock, [&] { return drained() || !target->workerRunning || target->holding; });
    if (!drained() && target->holding && waitForConnection && target->workerRunning)
        target->queueChanged.wait(lock);
}

void LogMessageToWithLocationArgs(Logger *logger, const char *file, int line, const char *function, const QString &tag,
    int level, const QString &format, const QVariantList &arguments)
{
    // A null format gives null text rather than a formatted empty string.
    const QString text = format.isNull() ? QString() : platform::formatString(format, arguments);
    logEntryTo(logger, tag, level, LogLocation {file, line, function}, LogEntryMessage::fromFormatted(text));
}

void LogMessageArgs(const QString &tag, int level, const QString &format, const QVariantList &arguments)
{
    LogMessageToWithLocationArgs(nullptr, nullptr, 0, nullptr, tag, level, format, arguments);
}

void LogMessageToArgs(
    Logger *logger, const QString &tag, int level, const QString &format, const QVariantList &arguments)
{
    LogMessageToWithLocationArgs(logger, nullptr, 0, nullptr, tag, level, format, arguments);
}

void LogMessageWithLocationArgs(const char *file, int line, const char *function, const QString &tag, int level,
    const QString &format, const QVariantList &arguments)
{
    LogMessageToWithLocationArgs(nullptr, file, line, function, tag, level, format, arguments);
}

void LogText(const QString &tag, int level, const QString &text)
{
    LogTextTo(nullptr, tag, level, text);
}

void LogTextWithLocation(
    const char *file, int line, const char *function, const QString &tag, int level, const QString &text)
{
    logEntryTo(nullptr, tag, level, LogLocation {file, line, function}, LogEntryMessage::fromText(text));
}

void LogTextTo(Logger *logger, const QString &tag, int level, const QString &text)
{
    logEntryTo(logger, tag, level, LogLocation(), LogEntryMessage::fromText(text));
}

void LogBinary(const QString &tag, int level, const QByteArray &data)
{
    LogBinaryTo(nullptr, tag, level, data);
}

void LogBinaryWithLocation(
    const char *file, int line, const char *function, const QString &tag, int level, const QByteArray &data)
{
    logEntryTo(nullptr, tag, level, LogLocation {file, line, function}, LogEntryMessage::fromBinary(data));
}

void LogBinaryTo(Logger *logger, const QString &tag, int level, const QByteArray &data)
{
    logEntryTo(logger, tag, level, LogLocation(), LogEntryMessage::fromBinary(data));
}

void LogImage(const QString &tag, int level, int width, int height, const QByteArray &data)
{
    LogImageTo(nullptr, tag, level, width, height, data);
}

void LogImageWithLocation(const char *file, int line, const char *function, const QString &tag, int level, int width,
    int height, const QByteArray &data)
{
    logEntryTo(
        nullptr, tag, level, LogLocation {file, line, function}, LogEntryMessage::fromImage(width, height, data));
}

void LogImageTo(Logger *logger, const QString &tag, int level, int width, int height, const QByteArray &data)
{
    logEntryTo(logger, tag, level, LogLocation(), LogEntryMessage::fromImage(width, height, data));
}

void LogCGImage(const QString &tag, int level, const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // A null image, or one that does not encode as PNG, logs nothing.
    if (image.isNull() || !image.save(&buffer, "PNG"))
        return;
    LogImage(tag, level, image.width(), image.height(), png);
}

void LogBeginGroupToArgs(Logger *logger, const QString &format, const QVariantList &arguments)
{
    const QString title = format.isNull() ? QString() : platform::formatString(format, arguments);
    logTo(logger, [&](const LogRecordStamp &stamp) { return makeLogGroupStartRecord(stamp, title); });
}

void LogEndGroup()
{
    LogEndGroupTo(nullptr);
}

void LogEndGroupTo(Logger *logger)
{
    // In console mode a group end is not logged, although its start is.
    if (LoggerGetOptions(logger) & LoggerOptionConsole)
        return;
    logTo(logger, [](const LogRecordStamp &stamp) { return makeLogGroupEndRecord(stamp); });
}

void LogMark(const QString &text)
{
    LogMarkTo(nullptr, text);
}

void LogMarkTo(Logger *logger, const QString &text)
{
    // Only a null text gets the date; an empty one is kept as it is.
    const QString mark = text.isNull() ? markerDateText() : text;
    logTo(logger, [&](const LogRecordStamp &stamp) { return makeLogMarkerRecord(stamp, mark); });
}
