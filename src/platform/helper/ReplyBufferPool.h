#pragma once

#include <QByteArray>

#include <mutex>
#include <vector>

namespace platform::helper {

// Keeps the large buffers that helper replies are received into, so that a
// busy import receives each preview into memory that is already mapped
// instead of a fresh allocation faulted in page by page, and so that those
// buffers do not fragment the heap between the small allocations that
// outlive them. Thread-safe.
class ReplyBufferPool {
public:
    // Buffers smaller than this are left to the allocator.
    static constexpr qsizetype kSmallestKept = 256 * 1024;
    // Buffers larger than this (only previews far above what the application
    // asks for) are left to the allocator too.
    static constexpr qsizetype kLargestKept = 2 * 1024 * 1024;
    // The most memory kept in idle buffers. An import lets previews go about
    // as fast as they arrive, but in bursts, as the main thread shows them:
    // with room for six previews, one reply in five of an import arrived
    // into fresh memory; with a dozen, one in fifteen.
    static constexpr qsizetype kMostKeptBytes = 16 * 1024 * 1024;

    // The pool of the process; it is never destroyed, as images may give
    // their buffers back at any time.
    static ReplyBufferPool &shared();

    // A buffer of `size` bytes, one given back earlier when one is large
    // enough. Its content is undefined.
    QByteArray take(qsizetype size);
    // Keeps `buffer` for a later reply when nothing else refers to it and
    // there is room; otherwise it is freed as usual.
    void giveBack(QByteArray &&buffer);

    int keptCount() const;
    qsizetype keptBytes() const;

private:
    QByteArray takeKept(qsizetype size);

    mutable std::mutex mutex_;
    std::vector<QByteArray> kept_;
    qsizetype keptBytes_ = 0;
};

} // namespace platform::helper
