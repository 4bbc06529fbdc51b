#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

// A stream of changes below a set of folders, made from inotify. One
// instance watches every root; watches are placed off the main thread, one
// per folder, never through a symbolic link nor into hidden folders or the
// excluded folders. Changes are gathered over the latency and handed to the
// handler on the main thread, one event per changed item and batch; the
// first change after a quiet spell goes out without waiting for the latency.
namespace platform::fsevents {

// What an event says, with the bit values the rest of the system knows.
enum EventFlag : quint32 {
    kMustScanSubDirs = 0x00000001, // the path's whole tree may have changed unseen
    kRootChanged = 0x00000020, // a root was deleted, moved or unmounted
    kItemCreated = 0x00000100,
    kItemRemoved = 0x00000200,
    kItemInodeMetaMod = 0x00000400,
    kItemRenamed = 0x00000800,
    kItemModified = 0x00001000,
    kItemIsFile = 0x00010000,
    kItemIsDir = 0x00020000,
};

struct Event {
    QString path;
    quint32 flags = 0;
};

using EventHandler = std::function<void(const std::vector<Event> &events)>;

struct StreamOptions {
    std::chrono::milliseconds latency {200};
    // How often a root that could not be watched whole (the per-user watch
    // limit) is reported as changed instead.
    std::chrono::milliseconds unwatchedRootInterval {60000};
    // Folders never watched nor reported (the library folder).
    QStringList excludedFolders;
};

class EventStream {
public:
    EventStream(QStringList roots, EventHandler handler, StreamOptions options = {});
    ~EventStream(); // stops the stream; no call reaches the handler after it
    EventStream(const EventStream &) = delete;
    EventStream &operator=(const EventStream &) = delete;

    // On the main thread. False with the reason when inotify is unavailable.
    bool start(QString *error = nullptr);
    // Waits until the watches queued so far are placed; false on time-out.
    bool waitForWatches(std::chrono::milliseconds timeout) const;
    // On the main thread: hands over at once every change made so far,
    // without waiting for the latency, so that the handler has heard of
    // every change that happened before the call when it returns.
    void deliverNow();
    int watchCount() const;
    // From any thread: false once the watch limit left part of the root's
    // tree unwatched, so that changes there are only found by a rescan.
    bool watchesWholeTree(const QString &root) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace platform::fsevents
