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
            pointer() = new T();
        return *pointer();
    }

    // No reference to the old object may still be in use.
    static void reset()
    {
        std::lock_guard lock(mutex());
        delete pointer();
        pointer() = nullptr;
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex shared;
        return shared;
    }
    // Never destroyed at the process's end: these hold the library's items,
    // and freeing those one by one would only hold up a quit whose work is
    // done; nothing of theirs needs writing then.
    static T *&pointer()
    {
        static T *shared = nullptr;
        return shared;
    }
};
