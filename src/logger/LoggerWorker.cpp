#include "logger/LoggerWorker.h"

#include "logger/ConsoleCapture.h"
#include "logger/LogBufferFile.h"
#include "logger/LogRecord.h"
#include "logger/LogViewerConnection.h"
#include "logger/LoggerShared.h"

#include <QFile>

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <optional>

using namespace loggercore;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto WorkerPassLimit = std::chrono::seconds(1);
constexpr auto ReconnectInterval = std::chrono::seconds(5);
constexpr qint64 SendBufferSize = 4096;

// Whether the path still names the file open as `descriptor`, not one put
// in its place.
bool namesOpenFile(const QString &path, int descriptor)
{
    struct stat open { };
    struct stat named { };
    return fstat(descriptor, &open) == 0 && stat(QFile::encodeName(path).constData(), &named) == 0
        && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

// Everything a logger's worker thread owns: the open log file, the viewer
// connection and how far the file has been sent.
class LoggerWorker::Delivery {
public:
    explicit Delivery(Logger &logger)
        : logger_(logger)
    {
    }

    void run()
    {
        for (;;) {
            const bool quitting = waitForWork();
            applySettings();
            deliverQueue(quitting);
            answerScrubs();
            serviceViewer(quitting);
            if (quitting)
                break;
        }
        // Records logged during the last pass, such as the worker's own notices.
        deliverQueue(true);
        answerScrubs();
        closeViewer();
        file_.close();
        std::lock_guard lock(logger_.mutex);
        logger_.holding = false;
        broadcastQueueChanged(logger_);
    }

private:
    enum class Destination { Console, File, Viewer, Hold, Drop };

    Destination destination() const
    {
        const uint32_t options = logger_.options.load();
        if (options & LoggerOptionConsole)
            return Destination::Console;
        if (Clock::now() < fileRetryAt_)
            return Destination::Hold;
        if (file_.isOpen())
            return Destination::File;
        if (viewer_ && viewer_->isOpen())
            return Destination::Viewer;
        if (!host_.isEmpty())
            return (options & LoggerOptionKeepUntilConnected) ? Destination::Hold : Destination::Drop;
        // No file and no viewer that could ever take the records.
        return Destination::Console;
    }

    // Waits for records, changed settings or the end; true when quitting.
    bool waitForWork()
    {
        std::unique_lock lock(logger_.mutex);
        const auto ready = [this] {
            return logger_.quit || logger_.bufferFileChanged || logger_.remoteChanged || !logger_.scrubs.empty()
                || (!logger_.queue.empty() && destination() != Destination::Hold);
        };
        logger_.workAvailable.wait_for(lock, WorkerPassLimit, ready);
        const bool holding = !logger_.queue.empty() && destination() == Destination::Hold;
        if (holding != logger_.holding) {
            logger_.holding = holding;
            broadcastQueueChanged(logger_);
        }
        return logger_.quit;
    }

    void applySettings()
    {
        std::optional<QString> newPath;
        std::optional<std::pair<QString, uint32_t>> newViewer;
        {
            std::lock_guard lock(logger_.mutex);
            if (logger_.bufferFileChanged)
                newPath = logger_.bufferFilePath;
            if (logger_.remoteChanged)
                newViewer = std::make_pair(logger_.viewerHost, logger_.viewerPort);
            logger_.bufferFileChanged = false;
            logger_.remoteChanged = false;
        }
        if (newPath)
            openBufferFile(*newPath);
        if (newViewer) {
            closeViewer();
            host_ = newViewer->first;
            port_ = newViewer->second;
            nextConnectAt_ = Clock::now();
            loggedConnectFailure_.clear();
        }
        noticeBrowsingUnavailable();
    }

    void openBufferFile(const QString &path)
    {
        file_.close();
        sentOffset_ = 0;
        if (path.isEmpty())
            return;
        if (openFile(path))
            file_.append(makeLogClientInfoRecord(LogRecordStamp::now(0), LogClientInfo::current()));
    }

    bool openFile(const QString &path)
    {
        QString error;
        if (file_.open(path, &error))
            return true;
        writeConsoleLine(QStringLiteral("Logger Warning: failed opening buffer file for writing:"));
        writeConsoleLine(path + QStringLiteral(" (") + error + u')');
        return false;
    }

    // Runs after the queue was delivered, so that the records logged before
    // a scrub was asked for are in the file it rewrites.
    void answerScrubs()
    {
        std::deque<std::shared_ptr<LoggerScrub>> scrubs;
        {
            std::lock_guard lock(logger_.mutex);
            scrubs.swap(logger_.scrubs);
        }
        for (const std::shared_ptr<LoggerScrub> &scrub : scrubs) {
            // Records the file could not take yet.
            std::deque<QByteArray> waiting = takeQueue();
            std::erase_if(waiting, [&](const QByteArray &record) { return scrub->drop(record); });
            finishDelivery(waiting);
            QString error;
            const bool scrubbed = scrubFiles(scrub->drop, &error);
            std::lock_guard lock(logger_.mutex);
            scrub->scrubbed = scrubbed;
            scrub->error = error;
            scrub->done = true;
            broadcastQueueChanged(logger_);
        }
    }

    // The file is rewritten beside this thread's descriptor, which is then
    // opened on the new file (a file left as it was keeps it); the part
    // already sent to a viewer stays sent.
    bool scrubFiles(const LogRecordFilter &drop, QString *error)
    {
        QString path = file_.path();
        if (path.isEmpty()) {
            // A file that could not be opened may still hold an earlier run's records.
            std::lock_guard lock(logger_.mutex);
            path = logger_.bufferFilePath;
        }
        const bool scrubbed = scrubLogFiles(path, drop, &sentOffset_, error);
        if (file_.isOpen() && !namesOpenFile(path, file_.descriptor()))
            openFile(path);
        return scrubbed;
    }

    void noticeBrowsingUnavailable()
    {
        if (browsingNoticeGiven_ || !(logger_.options.load() & LoggerOptionBrowseNetwork))
            return;
        browsingNoticeGiven_ = true;
        logNotice(1,
            QStringLiteral("Looking for log viewers (%1) on the local network is not available; "
                           "set a viewer host to send the log to a viewer.")
                .arg(soughtService()));
    }

    // The service the viewers would be looked for by: the configured type or
    // the usual one, and the configured name when one is set.
    QString soughtService()
    {
        QString type;
        QString name;
        {
            std::lock_guard lock(logger_.mutex);
            type = logger_.serviceType;
            name = logger_.serviceName;
        }
        if (type.isEmpty()) {
            type = (logger_.options.load() & LoggerOptionTLS) ? QStringLiteral("_logviewer-ssl._tcp")
                                                              : QStringLiteral("_logviewer._tcp");
        }
        return name.isEmpty() ? type : QStringLiteral("%1 named \"%2\"").arg(type, name);
    }

    void logNotice(int level, const QString &text)
    {
        enqueueRecord(logger_,
            makeLogEntryRecord(LogRecordStamp::now(nextSequence(logger_)), QStringLiteral("Logger"), level,
                LogLocation(), LogEntryMessage::fromText(text)));
    }

    std::deque<QByteArray> takeQueue()
    {
        std::lock_guard lock(logger_.mutex);
        std::deque<QByteArray> records;
        records.swap(logger_.queue);
        logger_.inFlight = records.size();
        return records;
    }

    // Puts records that could not be delivered back at the head of the queue.
    void finishDelivery(std::deque<QByteArray> &undelivered)
    {
        std::lock_guard lock(logger_.mutex);
        logger_.queue.insert(logger_.queue.begin(), std::make_move_iterator(undelivered.begin()),
            std::make_move_iterator(undelivered.end()));
        logger_.inFlight = 0;
        broadcastQueueChanged(logger_);
    }

    void deliverQueue(bool quitting)
    {
        Destination target = destination();
        if (target == Destination::Hold && !quitting)
            return;
        std::deque<QByteArray> records = takeQueue();
        if (target == Destination::Hold)
            target = Destination::Console;
        switch (target) {
        case Destination::Console:
            for (const QByteArray &record : records)
                printRecord(record);
            records.clear();
            break;
        case Destination::File:
            writeToFile(records);
            break;
        case Destination::Viewer:
            sendToViewer(records, quitting);
            break;
        case Destination::Hold:
        case Destination::Drop:
            records.clear();
            break;
        }
        finishDelivery(records);
    }

    void writeToFile(std::deque<QByteArray> &records)
    {
        while (!records.empty()) {
            if (!file_.append(records.front())) {
                writeConsoleLine(QStringLiteral("Logger Error: failed flushing the whole queue to buffer file:"));
                writeConsoleLine(file_.path());
                fileRetryAt_ = Clock::now() + WorkerPassLimit;
                return;
            }
            records.pop_front();
        }
    }

    // Sends the records in batches of whole records; a batch the connection
    // did not take stays at the head of the queue to be sent whole again.
    void sendToViewer(std::deque<QByteArray> &records, bool quitting)
    {
        while (!records.empty()) {
            QByteArray batch = records.front();
            size_t count = 1;
            while (count < records.size() && batch.size() + records[count].size() <= SendBufferSize)
                batch += records[count++];
            if (!viewer_->send(batch, giveUp(quitting))) {
                dropViewer();
                return;
            }
            records.erase(records.begin(), records.begin() + count);
        }
    }

    std::function<bool()> giveUp(bool quitting) const
    {
        return [this, quitting] {
            std::lock_guard lock(logger_.mutex);
            return quitting || logger_.quit;
        };
    }

    void serviceViewer(bool quitting)
    {
        if (host_.isEmpty())
            return;
        if (viewer_ && !viewer_->stillOpen())
            dropViewer();
        if (!viewer_ && !quitting && Clock::now() >= nextConnectAt_)
            connectViewer();
        sendFileToViewer(quitting);
    }

    void connectViewer()
    {
        auto viewer = std::make_unique<LogViewerConnection>();
        QString error;
        if (!viewer->open(host_, port_, &error)) {
            nextConnectAt_ = Clock::now() + ReconnectInterval;
            // Told once per reason: a viewer that was away and now refuses
            // for its certificate is news, the same refusal every few
            // seconds is not.
            const QString failure
                = QStringLiteral("Cannot connect to the log viewer %1:%2: %3").arg(host_).arg(port_).arg(error);
            if (failure != loggedConnectFailure_)
                logNotice(0, failure);
            loggedConnectFailure_ = failure;
            return;
        }
        const QByteArray clientInfo = makeLogClientInfoRecord(LogRecordStamp::now(0), LogClientInfo::current());
        if (!viewer->send(clientInfo, giveUp(false))) {
            nextConnectAt_ = Clock::now() + ReconnectInterval;
            return;
        }
        viewer_ = std::move(viewer);
        loggedConnectFailure_.clear();
        setConnected(true);
    }

    // The log file's content goes to the viewer first, whole records at a time;
    // the file keeps it.
    void sendFileToViewer(bool quitting)
    {
        while (viewer_ && file_.isOpen()) {
            const QByteArray batch = readLogRecordsAt(file_.descriptor(), sentOffset_, SendBufferSize);
            if (batch.isEmpty())
                return;
            if (!viewer_->send(batch, giveUp(quitting))) {
                dropViewer();
                return;
            }
            sentOffset_ += batch.size();
        }
    }

    void dropViewer()
    {
        closeViewer();
        nextConnectAt_ = Clock::now();
    }

    void closeViewer()
    {
        if (!viewer_)
            return;
        viewer_.reset();
        setConnected(false);
    }

    void setConnected(bool connected)
    {
        std::lock_guard lock(logger_.mutex);
        logger_.connected = connected;
        broadcastQueueChanged(logger_);
    }

    Logger &logger_;
    LogBufferFile file_;
    std::unique_ptr<LogViewerConnection> viewer_;
    qint64 sentOffset_ = 0;
    QString host_;
    uint32_t port_ = 0;
    Clock::time_point nextConnectAt_;
    Clock::time_point fileRetryAt_;
    QString loggedConnectFailure_;
    bool browsingNoticeGiven_ = false;
};

LoggerWorker::LoggerWorker(Logger &logger)
    : delivery_(std::make_unique<Delivery>(logger))
{
}

LoggerWorker::~LoggerWorker() = default;

void LoggerWorker::run()
{
    delivery_->run();
}
