#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <utility>

// Real pointer input on the test's X display, through xdotool. The event loop
// keeps running while xdotool works, so the program sees the input as it
// happens, as it would a person's.
namespace xinput {

// Runs xdotool, feeding it `input`; whether it succeeded within `timeoutMs`.
inline bool xdotool(const QStringList &arguments, const QByteArray &input = {}, int timeoutMs = 20000)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    if (!process.waitForStarted())
        return false;
    process.write(input);
    process.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Types `text` into the focused field as a person would; xdotool reads it
// from its standard input, so a password is in no command line.
inline bool type(const QString &text, int timeoutMs = 20000)
{
    return xdotool({QStringLiteral("type"), QStringLiteral("--file"), QStringLiteral("-")}, text.toUtf8(), timeoutMs);
}

inline QStringList moveTo(QPoint at)
{
    return {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())};
}

// Whether two points are within `tolerance` pixels of each other on both axes.
inline bool near(QPoint a, QPoint b, int tolerance = 3)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// Where the program last told a widget or window that a drag is over it, in
// global coordinates, while it watches.
class DragWatch : public QObject {
public:
    DragWatch() { QCoreApplication::instance()->installEventFilter(this); }
    ~DragWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    DragWatch(const DragWatch &) = delete;
    DragWatch &operator=(const DragWatch &) = delete;

    bool seen() const { return seen_; }
    QPoint lastOver() const { return lastOver_; }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove)
            return false;
        const QPoint at = static_cast<QDropEvent *>(event)->position().toPoint();
        if (auto *widget = qobject_cast<QWidget *>(receiver)) {
            seen_ = true;
            lastOver_ = widget->mapToGlobal(at);
        } else if (auto *window = qobject_cast<QWindow *>(receiver)) {
            seen_ = true;
            lastOver_ = window->mapToGlobal(at);
        }
        return false;
    }

private:
    bool seen_ = false;
    QPoint lastOver_;
};

// Presses the left button at `from`, nudges the pointer 2 pixels to start
// the drag (a window manager that takes a move over starts from there),
// moves to `to` in `steps` paced steps and releases it there, as a person
// does: a busy program may begin its drag only after the pointer has gone
// all the way, so the pointer stirs at `to` until the program has told the
// widget there that the drag is over it, and only then lets go. A gesture
// that begins no drag in the program (a window move, a slider) is let go
// once the pointer has rested at `to`. The moves after the press run from a
// timer, which goes on inside the drag's own event loop; the button is let
// go after `timeoutMs` whatever happens, so no drag can hang.
inline bool drag(QPoint from, QPoint to, int steps = 8, int timeoutMs = 20000)
{
    DragWatch watch;
    QStringList press = moveTo(from);
    press << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep") << QStringLiteral("0.1")
          << moveTo(from + QPoint(2, 0));
    if (!xdotool(press))
        return false;
    constexpr int kTickMs = 50;
    // Ticks at `to` after which a gesture the program took no drag from is
    // let go.
    constexpr int kRestTicks = 6;
    int step = 0;
    int ticksAtTarget = 0;
    bool releasing = false;
    const QDeadlineTimer deadline(timeoutMs);
    // One xdotool at a time, never waited for: the drag may begin inside
    // any wait, and only this timer can end it.
    QProcess input;
    QTimer pacer;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        if (input.state() != QProcess::NotRunning)
            return;
        if (releasing) {
            pacer.stop();
            return;
        }
        if (step < steps) {
            ++step;
            input.start(QStringLiteral("xdotool"), moveTo(from + (to - from) * step / steps));
            return;
        }
        ++ticksAtTarget;
        const bool overTarget = watch.seen() && near(watch.lastOver(), to, 2);
        const bool noDrag = !watch.seen() && ticksAtTarget > kRestTicks;
        if (overTarget || noDrag || deadline.hasExpired()) {
            releasing = true;
            input.start(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
            return;
        }
        // Stirring at the target makes the program look again once it runs
        // its drag.
        input.start(QStringLiteral("xdotool"), moveTo(to + QPoint(ticksAtTarget % 2, 0)));
    });
    pacer.start(kTickMs);
    if (!QTest::qWaitFor([&] { return !pacer.isActive(); }, timeoutMs + 10000)) {
        pacer.stop();
        input.waitForFinished();
        return xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}) && false;
    }
    return input.exitStatus() == QProcess::NormalExit && input.exitCode() == 0;
}

inline bool click(QPoint at)
{
    return xdotool(moveTo(at) << QStringLiteral("click") << QStringLiteral("1"));
}

// Presses `keys`, an xdotool key sequence such as "ctrl+a" or "Tab Tab".
inline bool key(const QString &keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

// Waits until the window manager has shown, placed and focused `window`, so
// that a click computed from its widgets lands on them: true when it has.
inline bool settled(QWidget *window)
{
    if (!QTest::qWaitForWindowExposed(window) || !QTest::qWaitForWindowActive(window))
        return false;
    QPoint last = window->mapToGlobal(QPoint());
    return QTest::qWaitFor(
        [&] {
            QTest::qWait(50);
            const QPoint now = window->mapToGlobal(QPoint());
            return std::exchange(last, now) == now;
        },
        5000);
}

// Saves the whole screen as `folder`/`name`.png, for a person to look at
// after the run.
inline void keepScreen(const QString &folder, const QString &name)
{
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + u'/' + name + QStringLiteral(".png"));
}

} // namespace xinput
