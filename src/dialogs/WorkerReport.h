#pragma once

#include "platform/foundation/Dispatch.h"

#include <QPointer>

#include <functional>

// How a worker thread tells a window what it did: through the main queue,
// where the window is looked at. Looking at the window on the worker (to tie
// a block to it) would race with the main thread closing it.
namespace workerreport {

// From any thread: runs `block` with the window on the main queue, unless
// the window is gone by then.
template<typename Window> void toWindow(QPointer<Window> window, std::function<void(Window &)> block)
{
    platform::dispatch::async(platform::dispatch::mainQueue(), [window = std::move(window), block = std::move(block)] {
        if (window)
            block(*window);
    });
}

} // namespace workerreport
