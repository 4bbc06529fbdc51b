#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Log.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>

namespace platform {

struct NotificationCenter::Observer {
    Token token = 0;
    const void *owner = nullptr;
    QString name;
    Handler handler;
    std::atomic<bool> alive {true};
    // Observers tied to a QObject.
    bool tied = false;
    QPointer<QObject> receiver;
    QMetaObject::Connection onDestroyed;

    void deliver(const Notification &notification) const
    {
        // An observer removed by an earlier handler of the same post, or
        // while its queued delivery waited, must not be called.
        if (alive)
            handler(notification);
    }
};

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::~NotificationCenter()
{
    std::lock_guard lock(mutex_);
    for (const auto &o : observers_) {
        o->alive = false;
        if (o->tied)
            QObject::disconnect(o->onDestroyed);
    }
}

NotificationCenter::Token NotificationCenter::add(std::shared_ptr<Observer> observer)
{
    std::lock_guard lock(mutex_);
    observer->token = nextToken_++;
    observers_.push_back(observer);
    return observer->token;
}

NotificationCenter::Token NotificationCenter::addObserver(const void *owner, const QString &name, Handler handler)
{
    auto observer = std::make_shared<Observer>();
    observer->owner = owner;
    observer->name = name;
    observer->handler = std::move(handler);
    return add(std::move(observer));
}

NotificationCenter::Token NotificationCenter::observe(QObject *receiver, const QString &name, Handler handler)
{
    // Without an object nothing would ever remove the observer.
    if (!receiver) {
        log(QStringLiteral("NotificationCenter"), LogError,
            QStringLiteral("observer of \"%1\" not added: it has no object").arg(name));
        return 0;
    }
    auto observer = std::make_shared<Observer>();
    observer->owner = receiver;
    observer->name = name;
    observer->handler = std::move(handler);
    observer->tied = true;
    observer->receiver = receiver;
    const Token token = add(observer);
    // Connected after adding, so the removal always finds what it removes;
    // it runs on the receiver's thread while the receiver is destroyed.
    const QMetaObject::Connection connection
        = QObject::connect(receiver, &QObject::destroyed, [this, token] { removeObserver(token); });
    std::lock_guard lock(mutex_);
    observer->onDestroyed = connection;
    return token;
}

void NotificationCenter::removeIf(const std::function<bool(const Observer &)> &matches)
{
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&matches](const std::shared_ptr<Observer> &o) {
        if (!matches(*o))
            return false;
        o->alive = false; // a delivery already under way skips it from now on
        if (o->tied)
            QObject::disconnect(o->onDestroyed);
        return true;
    });
}

void NotificationCenter::removeObserver(Token token)
{
    removeIf([token](const Observer &o) { return o.token == token; });
}

void NotificationCenter::removeObserver(const void *owner)
{
    removeIf([owner](const Observer &o) { return o.owner == owner; });
}

void NotificationCenter::removeObserver(const void *owner, const QString &name)
{
    removeIf([owner, &name](const Observer &o) { return o.owner == owner && o.name == name; });
}

// The receiver cannot be destroyed meanwhile: its destruction removes the
// observer, which waits for mutex_.
bool NotificationCenter::deliversNow(const std::shared_ptr<Observer> &observer, const Notification &notification)
{
    if (!observer->tied)
        return true;
    QObject *receiver = observer->receiver.data();
    if (!receiver || !observer->alive)
        return false;
    if (receiver->thread() == QThread::currentThread())
        return true;
    // Queued to the receiver: Qt drops it if the receiver goes first.
    QMetaObject::invokeMethod(
        receiver, [observer, notification] { observer->deliver(notification); }, Qt::QueuedConnection);
    return false;
}

void NotificationCenter::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    const Notification notification {name, object, userInfo};
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto &o : observers_) {
            if ((o->name.isEmpty() || o->name == name) && deliversNow(o, notification))
                targets.push_back(o);
        }
    }
    for (const auto &o : targets)
        o->deliver(notification);
}

void NotificationCenter::postOnMainQueue(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    dispatch::async(dispatch::mainQueue(), [this, name, object, userInfo] { post(name, object, userInfo); });
}

} // namespace platform
