/*
 * Copies thumbnail pixels into anonymous mapped pages and returns a QImage over them. The image's
 * clean-up hands the block back through a Lease that holds a shared pointer to the pool. A block
 * is reused only for an image needing exactly the same page-rounded byte count. Spares past the
 * limit are unmapped oldest first, outside the lock.
 */
#include "browser/ThumbnailPages.h"

#include <QColorSpace>

#include <algorithm>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

ThumbnailPages::ThumbnailPages(std::size_t spareLimit)
    : spareLimit_(spareLimit)
{
}

ThumbnailPages::~ThumbnailPages()
{
    for (const Block &spare : spares_)
        munmap(spare.pages, spare.bytes);
}

std::size_t ThumbnailPages::pagesFor(const QImage &image)
{
    static const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    // Example: with 4096-byte pages, an image of 10000 bytes needs (10000 + 4095) / 4096 × 4096 =
    // 12288 bytes.
    return (std::size_t(image.sizeInBytes()) + page - 1) / page * page;
}

std::size_t ThumbnailPages::spareBytes() const
{
    std::lock_guard lock(mutex_);
    return spareBytes_;
}

QImage ThumbnailPages::hold(const QImage &image)
{
    const Block block = take(pagesFor(image));
    // If no pages can be mapped, the caller gets the original image back unchanged.
    if (!block.pages)
        return image;
    std::memcpy(block.pages, image.constBits(), std::size_t(image.sizeInBytes()));
    QImage held(
        static_cast<uchar *>(block.pages), image.width(), image.height(), image.bytesPerLine(), image.format(),
        [](void *lease) { release(static_cast<Lease *>(lease)); }, new Lease {shared_from_this(), block});
    held.setColorSpace(image.colorSpace());
    return held;
}

ThumbnailPages::Block ThumbnailPages::take(std::size_t bytes)
{
    {
        std::lock_guard lock(mutex_);
        // Only an exact size match is reused. A larger spare is never cut down.
        const auto fits = std::find_if(
            spares_.begin(), spares_.end(), [bytes](const Block &spare) { return spare.bytes == bytes; });
        if (fits != spares_.end()) {
            const Block block = *fits;
            spares_.erase(fits);
            spareBytes_ -= bytes;
            return block;
        }
    }
    // Mapping happens outside the lock. MAP_POPULATE faults the pages in here, before the copy.
    void *pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return pages == MAP_FAILED ? Block {} : Block {pages, bytes};
}

void ThumbnailPages::giveBack(Block block)
{
    std::deque<Block> unmapped;
    {
        std::lock_guard lock(mutex_);
        spares_.push_back(block);
        spareBytes_ += block.bytes;
        // Blocks are dropped oldest first until the total fits the limit. A block larger than the
        // limit, or any block when the limit is 0, is unmapped at once.
        while (spareBytes_ > spareLimit_) {
            unmapped.push_back(spares_.front());
            spareBytes_ -= spares_.front().bytes;
            spares_.pop_front();
        }
    }
    // Unmapping happens after the lock is released, so other threads can take or return blocks in
    // the meantime.
    for (const Block &gone : unmapped)
        munmap(gone.pages, gone.bytes);
}

void ThumbnailPages::release(Lease *lease)
{
    // The block is handed back before the lease is deleted. Deleting the lease may drop the last
    // owner and destroy the pool.
    lease->owner->giveBack(lease->block);
    delete lease;
}
