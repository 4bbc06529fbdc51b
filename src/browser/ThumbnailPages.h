#pragma once

#include <QImage>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

// Whole pages for the pixels of held thumbnails, kept apart from the heap so
// that a dropped thumbnail leaves no hole there. A dropped thumbnail's pages
// are kept as a spare, up to a bound, for the next thumbnail of the same
// page count: mapping fresh pages costs a fault per page, and unmapping
// them stalls every core the process runs on, each time a thumbnail comes
// in or goes. Images may be dropped on any thread, and may outlive the
// pool, which is made with std::make_shared for them to keep it alive.
class ThumbnailPages : public std::enable_shared_from_this<ThumbnailPages> {
public:
    explicit ThumbnailPages(std::size_t spareLimit);
    ~ThumbnailPages();
    ThumbnailPages(const ThumbnailPages &) = delete;
    ThumbnailPages &operator=(const ThumbnailPages &) = delete;

    // A copy of `image` in pages of its own, spare ones when some fit; the
    // image itself when no pages could be had.
    QImage hold(const QImage &image);

    // The bytes of an image's pixels rounded up to whole pages.
    static std::size_t pagesFor(const QImage &image);
    // The bytes kept as spares, within the bound.
    std::size_t spareBytes() const;

private:
    struct Block {
        void *pages = nullptr;
        std::size_t bytes = 0;
    };
    // What an image's clean-up needs to hand its block back.
    struct Lease {
        std::shared_ptr<ThumbnailPages> owner;
        Block block;
    };

    Block take(std::size_t bytes);
    void giveBack(Block block);
    static void release(Lease *lease);

    const std::size_t spareLimit_;
    mutable std::mutex mutex_;
    std::deque<Block> spares_; // oldest first
    std::size_t spareBytes_ = 0;
};
