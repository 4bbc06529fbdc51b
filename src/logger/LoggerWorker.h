#pragma once

#include <memory>

struct Logger;

// The thread of one logger: takes its queued records to the console, the log
// file or a log viewer, and applies changed settings between passes.
class LoggerWorker {
public:
    explicit LoggerWorker(Logger &logger);
    ~LoggerWorker();
    LoggerWorker(const LoggerWorker &) = delete;
    LoggerWorker &operator=(const LoggerWorker &) = delete;

    // Runs until the logger asks it to quit, then delivers what is left.
    void run();

private:
    class Delivery;
    std::unique_ptr<Delivery> delivery_;
};
