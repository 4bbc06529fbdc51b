/*
 * Sets the allocator's top padding with mallopt to switch between 32 MiB and 128 KiB growth steps;
 * going back to the default steps also trims the free tops.
 */
#include "platform/foundation/HeapGrowth.h"

#include <malloc.h>

namespace platform::heap {

namespace {

constexpr int kWideStep = 32 * 1024 * 1024;
// The allocator's own default.
constexpr int kDefaultStep = 128 * 1024;

} // namespace

void growInWideSteps()
{
    mallopt(M_TOP_PAD, kWideStep);
}

void growInDefaultSteps()
{
    mallopt(M_TOP_PAD, kDefaultStep);
    malloc_trim(0);
}

} // namespace platform::heap
