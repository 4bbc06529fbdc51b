#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace platform {

// One posted notification: a name, an object (often a dictionary with fixed
// keys or a short string) and optional user info.
struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

// Process-wide broadcast of named notifications. A post is delivered
// synchronously on the posting thread, in the order observers were added
// (observers tied to a QObject: on that object's thread); observers may be
// removed at any time, also from inside a delivery.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification &)>;
    using Token = quint64;

    static NotificationCenter &defaultCenter();

    NotificationCenter() = default;
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter &) = delete;
    NotificationCenter &operator=(const NotificationCenter &) = delete;

    // An empty name observes every notification. `owner` groups observers so
    // that an object can remove all of its own at once; it may be null.
    Token addObserver(const void *owner, const QString &name, Handler handler);
    void removeObserver(Token token);
    void removeObserver(const void *owner);
    void removeObserver(const void *owner, const QString &name);
    // An observer that lives as long as `receiver`: it is removed when the
    // receiver is destroyed, and its handler runs on the receiver's thread (at
    // once when posted there, else queued to it), so a widget never leaves a
    // handler behind or is called on another thread. `receiver` is also the
    // owner for removeObserver. A null receiver adds nothing (token 0).
    Token observe(QObject *receiver, const QString &name, Handler handler);

    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});
    // Delivers on the main thread, after the events already queued there.
    void postOnMainQueue(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});

private:
    struct Observer;
    Token add(std::shared_ptr<Observer> observer);
    void removeIf(const std::function<bool(const Observer &)> &matches);
    // Called with mutex_ held: whether the post reaches `observer` now; an
    // observer on another thread gets the notification queued to it instead.
    bool deliversNow(const std::shared_ptr<Observer> &observer, const Notification &notification);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
    Token nextToken_ = 1;
};

} // namespace platform
