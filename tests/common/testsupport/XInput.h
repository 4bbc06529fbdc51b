#pragma once

#include <QDir>
#include <QGuiApplication>
#include <QPoint>
#include <QProcess>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QWidget>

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

// Presses the left button at `from`, nudges the pointer 2 pixels to start
// the drag (a window manager that takes a move over starts from there), moves
// to `to` in `steps` paced steps and releases it there.
inline bool drag(QPoint from, QPoint to, int steps = 8)
{
    QStringList arguments = moveTo(from);
    arguments << QStringLiteral("mousedown") << QStringLiteral("1") << QStringLiteral("sleep") << QStringLiteral("0.1")
              << moveTo(from + QPoint(2, 0));
    for (int step = 1; step <= steps; ++step) {
        arguments << QStringLiteral("sleep") << QStringLiteral("0.05");
        arguments << moveTo(from + (to - from) * step / steps);
    }
    arguments << QStringLiteral("sleep") << QStringLiteral("0.1") << QStringLiteral("mouseup") << QStringLiteral("1");
    return xdotool(arguments);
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

// Whether two points are within `tolerance` pixels of each other on both axes.
inline bool near(QPoint a, QPoint b, int tolerance = 3)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

} // namespace xinput
