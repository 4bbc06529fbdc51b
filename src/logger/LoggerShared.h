#pragma once

#include "logger/LogScrub.h"
#include "logger/Logger.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

// A call of LoggerScrubRecords, answered by the worker between its writes.
struct LoggerScrub {
    LogRecordFilter drop;
    bool done = false;
    bool scrubbed = false;
    QString error;
};

// What a logger shares between the threads that log and its worker thread.
struct Logger : std::enable_shared_from_this<Logger> {
    ~Logger();

    // Guards everything below up to the worker; shared with the worker.
    std::mutex mutex;
    // The worker waits here for records and changed settings.
    std::condition_variable workAvailable;
    // Broadcast when the queue may have become empty or the connection changed.
    std::condition_variable queueChanged;
    std::deque<QByteArray> queue;
    // Records the worker has taken from the queue and not yet delivered.
    size_t inFlight = 0;
    QString bufferFilePath;
    bool bufferFileChanged = false;
    QString viewerHost;
    uint32_t viewerPort = 0;
    bool remoteChanged = false;
    // What viewers are looked for by; see LoggerSetBonjourService.
    QString serviceType;
    QString serviceName;
    bool quit = false;
    bool workerRunning = false;
    bool connected = false;
    // Records are waiting for a viewer (or a retry of the file) and nothing can deliver them now.
    bool holding = false;
    // Marked done, and queueChanged broadcast, once answered.
    std::deque<std::shared_ptr<LoggerScrub>> scrubs;

    std::atomic<uint32_t> options {LoggerDefaultOptions};
    std::atomic<uint32_t> messageCounter {0};
    std::atomic<bool> started {false};

    // Serialises starting and stopping.
    std::mutex lifecycleMutex;
    std::thread worker;
    std::thread::id workerId;
};

namespace loggercore {

void broadcastQueueChanged(Logger &logger);
void printRecord(const QByteArray &record);
// Queues the record in sequence order, or prints it once the process is exiting.
void enqueueRecord(Logger &logger, QByteArray record);
uint32_t nextSequence(Logger &logger);

} // namespace loggercore
