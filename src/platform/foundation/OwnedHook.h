#pragma once

#include <QObject>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace platform {

template<class Signature> class OwnedHook;

// A process-wide hook that one part of a window supplies for another: each
// setting belongs to an object and ends when that object is destroyed, so a
// window closed in any order leaves no hook to what it took down. The
// latest setting whose owner lives answers; with none, the fallback (a
// default, or what a test put in; it may be empty). Main thread only.
// Not copyable: what it calls is read at each call, never kept.
template<class R, class... Args> class OwnedHook<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    OwnedHook() = default;
    OwnedHook(Function fallback)
        : fallback_(std::move(fallback))
    {
    }
    OwnedHook(OwnedHook &&) = default;
    OwnedHook &operator=(OwnedHook &&) = default;
    OwnedHook(const OwnedHook &) = delete;
    OwnedHook &operator=(const OwnedHook &) = delete;

    // Supplies the hook for as long as `owner` lives, over any setting
    // made before; a null owner sets nothing.
    void set(QObject *owner, Function function)
    {
        prune();
        if (owner && function)
            entries_.push_back({owner, std::move(function)});
    }
    // Replaces every setting by one that belongs to no object (a default,
    // or a test's stand-in); null leaves the hook empty.
    OwnedHook &operator=(Function function)
    {
        entries_.clear();
        fallback_ = std::move(function);
        return *this;
    }
    OwnedHook &operator=(std::nullptr_t) { return *this = Function(); }

    // What a call reaches now; empty when nothing answers.
    const Function &current() const
    {
        prune();
        return entries_.empty() ? fallback_ : entries_.back().function;
    }
    // What answers when no living object supplies the hook.
    const Function &fallback() const { return fallback_; }
    // How many settings of living objects there are.
    std::size_t ownedCount() const
    {
        prune();
        return entries_.size();
    }
    explicit operator bool() const { return bool(current()); }
    // Calls a copy: the call may set or end settings of this hook.
    R operator()(Args... arguments) const
    {
        const Function function = current();
        return function(std::forward<Args>(arguments)...);
    }

private:
    struct Entry {
        QPointer<QObject> owner;
        Function function;
    };
    // A destroyed owner's setting goes, and what it captured with it.
    void prune() const
    {
        std::erase_if(entries_, [](const Entry &entry) { return entry.owner.isNull(); });
    }

    mutable std::vector<Entry> entries_;
    Function fallback_;
};

} // namespace platform
