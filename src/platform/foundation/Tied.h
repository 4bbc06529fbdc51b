#pragma once

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/ThreadCheck.h"

#include <QObject>
#include <QPointer>
#include <QThread>

#include <type_traits>
#include <utility>

namespace platform {

// A callback that must not outlive `context`: the callable returned passes
// its arguments on to `f` while `context` lives and does nothing once it is
// gone, so a late answer never reaches a closed window. Make it and call it
// on `context`'s thread, where the object is destroyed: only there can the
// check not race with the destruction. A worker reaches it through a block it
// queues to that thread. Whatever `f` gives back is dropped, since a dropped
// call would have nothing to give. A null context calls nothing. A call on
// another thread is reported in every build (see ThreadCheck.h).
template<class F> auto tied(QObject *context, F f)
{
    return [guard = QPointer<QObject>(context), home = context ? context->thread() : nullptr, f = std::move(f)](
               auto &&...arguments) {
        if (home && QThread::currentThread() != home)
            reportWrongThread("platform::tied", "called off its object's thread");
        if (guard)
            f(std::forward<decltype(arguments)>(arguments)...);
    };
}

// The tied callback of an object of the main thread, for a worker to call:
// each call, made on any thread, is queued to the main queue with copies of
// its arguments and reaches `f` there while `context` lives. Make it on the
// main thread.
template<class F> auto tiedFromWorker(QObject *context, F f)
{
    if (!dispatch::isMainThread())
        reportWrongThread("platform::tiedFromWorker", "made off the main thread");
    return [call = tied(context, std::move(f))](auto &&...arguments) {
        dispatch::async(dispatch::mainQueue(),
            [call, ... copies = std::decay_t<decltype(arguments)>(std::forward<decltype(arguments)>(arguments))] {
                call(copies...);
            });
    };
}

} // namespace platform
