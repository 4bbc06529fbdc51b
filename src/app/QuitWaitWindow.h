#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;

// The small window a quit shows while it waits for work to end: what it
// waits for and how far that work has come.
class QuitWaitWindow : public QWidget {
    Q_OBJECT
public:
    explicit QuitWaitWindow(QWidget *parent = nullptr);

    // What the quit waits for, and `done` of `total` when that is known;
    // with no total the bar only shows that the work goes on.
    void tell(const QString &what, qint64 done = 0, qint64 total = 0);
    QString waitingFor() const;
    QProgressBar *progressBar() const { return progress_; }

private:
    QLabel *label_ = nullptr;
    QProgressBar *progress_ = nullptr;
};

// A quit's wait as the user sees it: told from the wait's first turn, the
// window comes only once the wait has lasted more than a moment, so that a
// quit that waits for nothing much shows nothing.
class QuitWait {
public:
    // How long a wait goes unseen by default.
    static constexpr std::chrono::milliseconds kUnseen {400};
    // How long a quit lets work under way go on before it stops it: with
    // the stop, the saves and the end after it, the quit stays within the
    // ten seconds a log-out leaves a program before the session ends it.
    static constexpr std::chrono::milliseconds kCap {7000};

    QuitWait();
    ~QuitWait();
    QuitWait(const QuitWait &) = delete;
    QuitWait &operator=(const QuitWait &) = delete;

    // Begins the wait unless it has begun; its cap runs from then.
    void begin();
    // The wait's news; the first begins the wait.
    void tell(const QString &what, qint64 done = 0, qint64 total = 0);
    // Whether the wait has lasted its cap: the work waited for is then
    // stopped as the user's cancel stops it.
    bool isPastCap() const;
    // The wait is over: its window goes.
    void end();
    // The window while it is shown; null otherwise.
    QuitWaitWindow *shownWindow() const;
    // How long a wait goes unseen (a test shows every wait).
    void setUnseen(std::chrono::milliseconds unseen) { unseen_ = unseen; }
    // The cap of the waits to come (a test holds the work, then lets the
    // cap pass at once).
    void setCap(std::chrono::milliseconds cap) { cap_ = cap; }

private:
    std::chrono::milliseconds unseen_ {kUnseen};
    std::chrono::milliseconds cap_ {kCap};
    std::optional<std::chrono::steady_clock::time_point> since_;
    std::unique_ptr<QuitWaitWindow> window_;
};
