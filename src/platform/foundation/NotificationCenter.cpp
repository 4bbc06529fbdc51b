#include "platform/foundation/NotificationCenter.h"

#include "platform/foundation/Dispatch.h"

#include <atomic>

namespace platform {

struct NotificationCenter::Observer {
    Token token;
    const void *owner;
    QString name;
    Handler handler;
    std::atomic<bool> alive {true};
};

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const void *owner, const QString &name, Handler handler)
{
    std::lock_guard lock(mutex_);
    auto observer = std::make_shared<Observer>();
    observer->token = nextToken_++;
    observer->owner = owner;
    observer->name = name;
    observer->handler = std::move(handler);
    observers_.push_back(observer);
    return observer->token;
}

void NotificationCenter::removeIf(const std::function<bool(const Observer &)> &matches)
{
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&matches](const std::shared_ptr<Observer> &o) {
        if (!matches(*o))
            return false;
        o->alive = false; // a delivery already under way skips it from now on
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

void NotificationCenter::post(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto &o : observers_)
            if (o->name.isEmpty() || o->name == name)
                targets.push_back(o);
    }
    const Notification notification {name, object, userInfo};
    // An observer removed by an earlier handler of this same post must not be called.
    for (const auto &o : targets)
        if (o->alive)
            o->handler(notification);
}

void NotificationCenter::postOnMainQueue(const QString &name, const QVariant &object, const QVariantMap &userInfo)
{
    dispatch::async(dispatch::mainQueue(), [this, name, object, userInfo] { post(name, object, userInfo); });
}

} // namespace platform
