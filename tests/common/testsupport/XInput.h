#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <utility>

// Real pointer input on the test's X display, through xdotool. The event loop
// keeps running while xdotool works, so the program sees the input as it
// happens, as it would a person's.
namespace xinput {

// Where xdotool is: where the package puts it when a test has given PATH
// only stand-ins of its own (testsupport::FakeOpener).
inline QString xdotoolProgram()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/xdotool") : found;
}

// Runs xdotool, feeding it `input`; whether it succeeded within `timeoutMs`.
inline bool xdotool(const QStringList &arguments, const QByteArray &input = {}, int timeoutMs = 20000)
{
    QProcess process;
    process.start(xdotoolProgram(), arguments);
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

// Where the X server has `window` now, in root coordinates; a null point
// when xdotool cannot tell. A window manager that moves a window may tell the
// program where it went only once the button is let go; the server knows it
// all along.
inline QPoint serverOrigin(WId window)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"),
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return {};
    QPoint origin;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (line.startsWith("X="))
            origin.setX(line.mid(2).toInt());
        else if (line.startsWith("Y="))
            origin.setY(line.mid(2).toInt());
    }
    return origin;
}

// Whether two points are within `tolerance` pixels of each other on both axes.
inline bool near(QPoint a, QPoint b, int tolerance = 3)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// What the program makes of a gesture while it watches, in global
// coordinates: where it last told a widget or window that a drag is over
// it, where it last saw the pointer move with the button held outside a
// drag, and whether the window the gesture began on moved or changed size
// (a window manager that took the gesture over moves it).
class DragWatch : public QObject {
public:
    explicit DragWatch(QWidget *window = nullptr)
        : window_(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~DragWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
    DragWatch(const DragWatch &) = delete;
    DragWatch &operator=(const DragWatch &) = delete;

    bool seen() const { return seen_; }
    QPoint lastOver() const { return lastOver_; }
    bool pointerSeen() const { return pointerSeen_; }
    QPoint lastPointer() const { return lastPointer_; }
    bool windowChanged() const { return windowChanged_; }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
            noteDrag(receiver, static_cast<QDropEvent *>(event)->position().toPoint());
            break;
        case QEvent::MouseMove:
            // A drag under way takes the pointer's moves before they get here.
            if (const auto *move = static_cast<QMouseEvent *>(event); move->buttons() & Qt::LeftButton) {
                pointerSeen_ = true;
                lastPointer_ = move->globalPosition().toPoint();
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
            windowChanged_ = windowChanged_ || (window_ && receiver == window_);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void noteDrag(QObject *receiver, QPoint at)
    {
        if (auto *widget = qobject_cast<QWidget *>(receiver)) {
            seen_ = true;
            lastOver_ = widget->mapToGlobal(at);
        } else if (auto *window = qobject_cast<QWindow *>(receiver)) {
            seen_ = true;
            lastOver_ = window->mapToGlobal(at);
        }
    }

    QWidget *window_;
    bool seen_ = false;
    QPoint lastOver_;
    bool pointerSeen_ = false;
    QPoint lastPointer_;
    bool windowChanged_ = false;
};

// Presses the left button at `from`, nudges the pointer 2 pixels to start
// the drag (a window manager that takes a move over starts from there),
// moves to `to` in `steps` paced steps and releases it there, as a person
// does, once the program has made of the gesture what it will: a busy
// program may be far behind the pointer. A drag the program began (it runs
// its own event loop, one level below this one) is let go once the program
// has told the window or widget at `to` that the drag is over it, or at
// once when `to` is over no window of the program; meanwhile the pointer
// stirs at `to`, which makes the drag look again. A gesture that began no
// drag (a slider, a handle, a window moved or sized) is let go once the
// program has seen the pointer at `to` outside a drag, or once the window
// it began on has moved or changed size (a window manager took it over and
// follows the pointer, which the X server tells before the program hears
// of it). Every step, the press included, runs from a timer:
// a drag that begins on the press runs its own event loop, in which only a
// timer goes on. The button is let go after `timeoutMs` whatever happens, so
// no drag can hang; the gesture has then failed.
inline bool drag(QPoint from, QPoint to, int steps = 8, int timeoutMs = 20000)
{
    constexpr int kTickMs = 50;
    QWidget *window = QApplication::topLevelAt(from);
    DragWatch watch(window);
    const QPoint origin = window ? serverOrigin(window->winId()) : QPoint();
    const int level = QThread::currentThread()->loopLevel();
    const QDeadlineTimer deadline(timeoutMs);
    bool pressed = false;
    bool releasing = false;
    bool timedOut = false;
    int step = 0;
    int stirs = 0;
    // One xdotool at a time, never waited for here: the drag may begin
    // inside any wait, and only this timer can end it.
    QProcess input;
    QTimer pacer;
    auto run = [&](const QStringList &arguments) { input.start(QStringLiteral("xdotool"), arguments); };
    auto release = [&] {
        releasing = true;
        run({QStringLiteral("mouseup"), QStringLiteral("1")});
    };
    // Whether the program is done with the pointer at `to`; stirs it there
    // while a drag has yet to hear of it.
    auto madeOf = [&] {
        const bool dragging = QThread::currentThread()->loopLevel() > level || watch.seen();
        if (!dragging)
            return (watch.pointerSeen() && near(watch.lastPointer(), to, 2)) || watch.windowChanged()
                || (!origin.isNull() && serverOrigin(window->winId()) != origin);
        if ((watch.seen() && near(watch.lastOver(), to, 2)) || !QApplication::topLevelAt(to))
            return true;
        run(moveTo(to + QPoint(++stirs % 2, 0)));
        return false;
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
        timedOut = deadline.hasExpired();
        if (timedOut || madeOf())
            release();
    });
    pacer.start(kTickMs);
    if (!QTest::qWaitFor([&] { return !pacer.isActive(); }, timeoutMs + 10000)) {
        pacer.stop();
        input.waitForFinished();
        xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        return false;
    }
    return !timedOut && input.exitStatus() == QProcess::NormalExit && input.exitCode() == 0;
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

// The point `where` gives once it has stayed the same over a few rounds of
// the program's events: a view still being laid out moves what it shows, and
// a press aimed at the place it left lands elsewhere. A null point when it
// never settles within `timeoutMs`.
inline QPoint settledPoint(const std::function<QPoint()> &where, int timeoutMs = 20000)
{
    constexpr int kSteadyRounds = 3;
    QPoint last;
    int steady = 0;
    const bool settled = QTest::qWaitFor(
        [&] {
            QTest::qWait(50);
            const QPoint now = where();
            steady = !now.isNull() && std::exchange(last, now) == now ? steady + 1 : 0;
            return steady >= kSteadyRounds;
        },
        timeoutMs);
    return settled ? last : QPoint();
}

// Saves the whole screen as `folder`/`name`.png, for a person to look at
// after the run.
inline void keepScreen(const QString &folder, const QString &name)
{
    QDir().mkpath(folder);
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + u'/' + name + QStringLiteral(".png"));
}

} // namespace xinput
