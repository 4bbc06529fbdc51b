#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

// Holds the main window's restoration back until every side bar has told it
// that its first load finished, or until the time-out, whichever is first.
class SideBarLoadWait : public QObject {
    Q_OBJECT
public:
    SideBarLoadWait(int sideBarCount, std::chrono::milliseconds timeout, QObject *parent = nullptr);

    // Starts the time-out; with no side bar to wait for, ready() comes at once
    // (on the event loop).
    void start();
    bool isDone() const { return done_; }

public slots:
    // A side bar finished its first load.
    void markLoaded();

signals:
    // Once: `timedOut` when some side bar never reported.
    void ready(bool timedOut);

private:
    void finish(bool timedOut);

    int waiting_;
    bool done_ = false;
    QTimer timeout_;
};
