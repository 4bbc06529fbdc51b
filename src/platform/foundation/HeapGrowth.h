#pragma once

namespace platform::heap {

// How the allocator grows its heaps while work on every core fills fresh
// memory, as a large library's start does. Each growth of a heap takes the
// process's address-space lock, which holds every other thread's page faults
// meanwhile; in the allocator's default steps of 128 KiB such threads spend
// most of their time waiting for one another.

// Grows the heaps in steps of 32 MiB: address space only, whose pages become
// resident when they are written.
void growInWideSteps();

// Back to the default steps, with what the wide steps left unused at the
// heaps' tops handed back to the system. From the first wide step on, a block
// of 128 KiB or more that the heap's top cannot hold gets a mapping of its
// own, rather than the threshold the allocator would otherwise raise.
void growInDefaultSteps();

} // namespace platform::heap
