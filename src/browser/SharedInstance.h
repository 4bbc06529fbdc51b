#pragma once

#include <memory>
#include <mutex>

// The one object of a class for the process, made on first use under a lock.
// Tests drop it so that the next use starts again from the current settings.
// The class makes this template a friend and keeps its constructor private.
template<class T> class SharedInstance {
public:
    static T &instance()
    {
        std::lock_guard lock(mutex());
        if (!pointer())
            pointer().reset(new T());
        return *pointer();
    }

    // No reference to the old object may still be in use.
    static void reset()
    {
        std::lock_guard lock(mutex());
        pointer().reset();
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex shared;
        return shared;
    }
    static std::unique_ptr<T> &pointer()
    {
        static std::unique_ptr<T> shared;
        return shared;
    }
};
