#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <vector>

class InstanceChannel;
class MainWindowController;

// The end of a run in one place: the ordered steps of the quit, each with the
// reason it stands where it does, and the gate before the process ends at
// once, which asks every owner of work on a thread of its own whether it is
// idle. A new writer with a thread of its own joins the gate (addOwner).
namespace endofrun {

// One step of the end: its name, why it comes where it does, its work.
struct Step {
    const char *name;
    const char *reason;
    std::function<void()> run;
};

// Runs the steps in their order, naming each in the log as it begins.
void runInOrder(const std::vector<Step> &steps);
// Told the name of each step as it begins, for tests; empty by default.
std::function<void(const QString &name)> &stepObserver();

// What the steps of the quit act on while the window still stands.
struct AtQuit {
    MainWindowController *window = nullptr;
    InstanceChannel *channel = nullptr;
    bool relaunch = false;
};
// The steps of the quit while the event loop and the window still answer:
// the library, the backups, the window's state, the settings, the log and
// the relaunch (AppDelegate::applicationWillTerminate).
std::vector<Step> atQuit(const AtQuit &run);

// What the steps after the event loop act on.
struct AfterLoop {
    int status = 0;
    InstanceChannel *channel = nullptr;
    // Takes the delegate and its window down; their writers wait for what
    // they queued as they go.
    std::function<void()> takeWindowDown;
    // The owners the gate found busy.
    QStringList busy;
};
// The steps from the event loop's end to the process's (applicationMain):
// the workers told to stop, the window taken down, the content index and
// the helpers closed, the SafeBox detach waited for, the gate, the database
// closed and the end, at once when the gate found nothing busy.
std::vector<Step> afterEventLoop(AfterLoop &run);

// An owner of work the process must not end under.
struct Owner {
    QString name;
    // What would be lost or cut short were the process to end while it is
    // busy.
    const char *reason;
    // Asked on the main thread.
    std::function<bool()> isIdle;
    // False where waiting does not make it idle: it is only asked.
    bool waitable = true;
};
// Adds an owner after those the gate asks already; the id removes it.
int addOwner(Owner owner);
void removeOwner(int id);
// Waits up to `timeout` for every owner that can be waited for to be idle,
// then names the owners still busy, in the order they were added; empty
// when the process may end at once. Main thread only.
QStringList busyOwnersAfterWaiting(std::chrono::milliseconds timeout);

} // namespace endofrun
