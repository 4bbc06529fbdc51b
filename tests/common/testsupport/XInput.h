#pragma once

#include <QApplication>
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
// does. A busy program may begin its drag only after the pointer has gone
// all the way, so the pointer stirs at `to` until the program has told the
// widget there that the drag is over it, and only then lets go. A gesture
// the program takes no drag from (a window move, a slider), or one that
// ends over no window of the program, is let go once the pointer has rested
// at `to`; a drag that nothing at `to` takes, after a longer rest there.
// Every step, the press included, runs from a timer: a drag that begins on
// the press runs its own event loop, in which only a timer goes on. The
// button is let go after `timeoutMs` whatever happens, so no drag can hang.
inline bool drag(QPoint from, QPoint to, int steps = 8, int timeoutMs = 20000)
{
    constexpr int kTickMs = 50;
    // Ticks at `to` after which a gesture that began no drag is let go.
    constexpr int kRestTicks = 10;
    // Ticks at `to` after which a drag the widget there never hears of is
    // let go: the program has had every chance to look again.
    constexpr int kUnheardTicks = 40;
    DragWatch watch;
    const QDeadlineTimer deadline(timeoutMs);
    bool pressed = false;
    bool releasing = false;
    int step = 0;
    int ticksAtTarget = 0;
    // One xdotool at a time, never waited for here: the drag may begin
    // inside any wait, and only this timer can end it.
    QProcess input;
    QTimer pacer;
    auto run = [&](const QStringList &arguments) { input.start(QStringLiteral("xdotool"), arguments); };
    auto release = [&] {
        releasing = true;
        run({QStringLiteral("mouseup"), QStringLiteral("1")});
    };
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        if (input.state() != QProcess::NotRunning)
            return;
        if (releasing) {
            pacer.stop();
            return;
        }
        if (!pressed) {
            pressed = true;
            run(moveTo(from) << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep")
                             << QStringLiteral("0.1") << moveTo(from + QPoint(2, 0)));
            return;
        }
        if (step < steps) {
            ++step;
            run(moveTo(from + (to - from) * step / steps));
            return;
        }
        ++ticksAtTarget;
        const bool overTarget = watch.seen() && near(watch.lastOver(), to, 2);
        const bool rested = ticksAtTarget > kRestTicks;
        const bool nothingTakesIt = !watch.seen() || !QApplication::topLevelAt(to);
        if (overTarget || (rested && nothingTakesIt) || ticksAtTarget > kUnheardTicks || deadline.hasExpired()) {
            release();
            return;
        }
        // Stirring at the target makes the program look again once it runs
        // its drag.
        run(moveTo(to + QPoint(ticksAtTarget % 2, 0)));
    });
    pacer.start(kTickMs);
    if (!QTest::qWaitFor([&] { return !pacer.isActive(); }, timeoutMs + 10000)) {
        pacer.stop();
        input.waitForFinished();
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        return false;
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
