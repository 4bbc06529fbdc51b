#pragma once

#include "platform/fsevents/EventStream.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// What a listener of the watched folders answers, each call with full
// paths. The event stream only ever tells which folder changed; the
// per-item calls are for callers that know what happened to one item.
class FSEventListenerDelegate {
public:
    virtual ~FSEventListenerDelegate() = default;
    virtual void fileWasAdded(const QString &) { }
    virtual void fileWasRemoved(const QString &) { }
    virtual void fileWasRenamed(const QString &, const QString &) { }
    virtual void fileWasModified(const QString &) { }
    virtual void directoryWasAdded(const QString &) { }
    virtual void directoryWasRemoved(const QString &) { }
    virtual void directoryWasRenamed(const QString &, const QString &) { }
    virtual void directoryWasChange(const QString &path) = 0;
};

// The one watcher of the folders the user indexes: a single event stream
// over every watched path, which drops what cannot concern a watched folder
// (the library folder, unsupported kinds) and tells the listeners of a
// folder, once per batch, that it changed. Used on the main thread.
class FSEventsListener {
public:
    using ListenerPtr = std::shared_ptr<FSEventListenerDelegate>;

    static FSEventsListener &instance();
    static void destroy();
    ~FSEventsListener();
    FSEventsListener(const FSEventsListener &) = delete;
    FSEventsListener &operator=(const FSEventsListener &) = delete;

    // Watches exactly these folders from now on; empty: none.
    void reloadWatchPaths(const QStringList &paths);
    // For tests and benchmarks: waits until the watches are placed.
    bool waitForWatches(std::chrono::milliseconds timeout) const;
    // On the main thread: false when the watch limit left part of the
    // watched folder `path` unwatched. True when nothing is watched.
    static bool watchesWholeTree(const QString &path);
    // On the main thread: tells the listeners now of every change made so
    // far, rather than after the latency.
    static void deliverPendingChanges();

    void addListener(const ListenerPtr &listener, const QString &path);
    void removeListener(const ListenerPtr &listener, const QString &path);
    static QString formatPath(const QString &path);
    // The listeners of every registered folder that holds `path` or is it.
    std::vector<ListenerPtr> listenerByPath(const QString &path) const;

    // Each tells the listeners of the folders holding its first path, in
    // the order listenerByPath gives them.
    void fileWasAdded(const QString &path);
    void fileWasRemoved(const QString &path);
    void fileWasRenamed(const QString &from, const QString &to);
    void fileWasModified(const QString &path);
    void directoryWasAdded(const QString &path);
    void directoryWasRemoved(const QString &path);
    void directoryWasRenamed(const QString &from, const QString &to);
    void directoryWasChange(const QString &path);

    // One batch of the stream; public for the tests of its filtering.
    void handleEvents(const std::vector<platform::fsevents::Event> &events);

private:
    FSEventsListener();
    template<typename Call> void forward(const QString &path, Call &&call);

    QString libraryPath_;
    QStringList keyOrder_;
    QHash<QString, std::vector<ListenerPtr>> mListeners_;
    std::unique_ptr<platform::fsevents::EventStream> mFileStream_;
};
