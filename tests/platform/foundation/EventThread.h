#pragma once

#include <QMetaObject>
#include <QObject>
#include <QSemaphore>
#include <QThread>

#include <functional>

// A thread running its own event loop, with an object living on it.
class EventThread {
public:
    EventThread()
    {
        thread_.start();
        context_.moveToThread(&thread_);
    }
    ~EventThread()
    {
        thread_.quit();
        thread_.wait();
    }
    QThread *thread() { return &thread_; }
    void queue(std::function<void()> work)
    {
        QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
    }
    // Runs `work` on the thread and waits for it.
    bool run(const std::function<void()> &work)
    {
        QSemaphore done;
        queue([&] {
            work();
            done.release();
        });
        return done.tryAcquire(1, 10000);
    }

private:
    QThread thread_;
    QObject context_;
};
