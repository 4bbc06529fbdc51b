/*
 * Holds request-wide state as function-local statics, each created on its first use. The table and
 * the running count carry no lock of their own, so callers hold connectionLock around them.
 */
#include "http/ConnectionTable.h"

namespace requestshared {

std::recursive_mutex &connectionLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::recursive_mutex &progressLock()
{
    static std::recursive_mutex lock;
    return lock;
}

QList<std::shared_ptr<ConnectionEntry>> &connectionTable()
{
    static QList<std::shared_ptr<ConnectionEntry>> table;
    return table;
}

int nextConnectionID()
{
    static int counter = 0;
    std::lock_guard lock(connectionLock());
    return ++counter;
}

int nextRequestID()
{
    static std::atomic<int> counter {0};
    return ++counter;
}

unsigned &runningRequestCount()
{
    static unsigned count = 0;
    return count;
}

} // namespace requestshared
