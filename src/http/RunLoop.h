#pragma once

#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// A poll loop of one thread, serving sockets and timers registered in named
// modes: a run in one mode serves only what was registered in it, so a
// synchronous request can wait on its own thread in a private mode while
// nothing else runs there.
class RunLoop {
public:
    using SourceId = quint64;
    using SocketHandler = std::function<void(short revents)>;
    using Block = std::function<void()>;

    static const QString defaultMode;

    // The loop of the calling thread, made on first use.
    static RunLoop &current();

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop &) = delete;
    RunLoop &operator=(const RunLoop &) = delete;

    // Sockets and timers belong to the loop's own thread: add and remove them there.
    SourceId addSocket(int fd, short events, const QString &mode, SocketHandler handler);
    void setSocketEvents(SourceId id, short events);
    SourceId addTimer(double seconds, bool repeats, const QString &mode, Block handler);
    void removeSource(SourceId id);

    // From any thread: runs the block on the loop's thread when it next runs in `mode`.
    void perform(const QString &mode, Block block);
    // Waits at most `seconds` for something of `mode` to happen, handles all
    // that is ready, and returns.
    void runOnce(const QString &mode, double seconds);
    void wakeUp();
    std::thread::id thread() const { return thread_; }

private:
    struct Socket {
        int fd;
        short events;
        QString mode;
        SocketHandler handler;
    };
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::chrono::nanoseconds interval;
        bool repeats;
        QString mode;
        Block handler;
    };
    struct Performed {
        QString mode;
        Block block;
    };

    bool runPerformed(const QString &mode);
    bool runDueTimers(const QString &mode);

    std::thread::id thread_;
    int wakeFd_ = -1;
    SourceId nextId_ = 1;
    std::map<SourceId, Socket> sockets_;
    std::map<SourceId, Timer> timers_;
    std::mutex performedMutex_;
    std::deque<Performed> performed_;
};

// The one thread on which asynchronous requests do their network work; it
// runs its loop in the default mode until the process ends.
class RequestThread {
public:
    static RequestThread &shared();
    ~RequestThread();
    RunLoop &runLoop() { return *loop_; }
    void perform(RunLoop::Block block) { loop_->perform(RunLoop::defaultMode, std::move(block)); }

private:
    RequestThread();
    RunLoop *loop_ = nullptr;
    bool stopping_ = false;
    std::thread thread_;
};
