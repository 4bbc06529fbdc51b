/*
 * Holds one process-wide registry behind a mutex: the first request creates the Avahi one, and
 * setSharedRegistry replaces or clears it.
 */
#include "platform/bonjour/ServiceRegistry.h"

#include <mutex>

namespace platform::bonjour {

namespace {

std::mutex sharedMutex;
std::shared_ptr<ServiceRegistry> &sharedSlot()
{
    static std::shared_ptr<ServiceRegistry> registry;
    return registry;
}

} // namespace

std::shared_ptr<ServiceRegistry> sharedRegistry(QString *error)
{
    std::lock_guard lock(sharedMutex);
    // A failed creation leaves the slot null, so the next call tries the daemon again.
    if (!sharedSlot())
        sharedSlot() = makeAvahiRegistry(error);
    return sharedSlot();
}

void setSharedRegistry(std::shared_ptr<ServiceRegistry> registry)
{
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(registry);
}

} // namespace platform::bonjour
