#pragma once

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// One posted notification: a name, an object (often a dictionary with fixed
// keys or a short string) and optional user info.
struct Notification {
    QString name;
    QVariant object;
    QVariantMap userInfo;
};

// Process-wide broadcast of named notifications. A post is delivered
// synchronously on the posting thread, in the order observers were added;
// observers may be removed at any time, also from inside a delivery.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification &)>;
    using Token = quint64;

    static NotificationCenter &defaultCenter();

    // An empty name observes every notification. `owner` groups observers so
    // that an object can remove all of its own at once; it may be null.
    Token addObserver(const void *owner, const QString &name, Handler handler);
    void removeObserver(Token token);
    void removeObserver(const void *owner);
    void removeObserver(const void *owner, const QString &name);

    void post(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});
    // Delivers on the main thread, after the events already queued there.
    void postOnMainQueue(const QString &name, const QVariant &object = {}, const QVariantMap &userInfo = {});

private:
    struct Observer;
    void removeIf(const std::function<bool(const Observer &)> &matches);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
    Token nextToken_ = 1;
};

} // namespace platform
