#include "platform/helper/ReplyBufferPool.h"

#include <algorithm>
#include <bit>

namespace platform::helper {

ReplyBufferPool &ReplyBufferPool::shared()
{
    static auto *pool = new ReplyBufferPool;
    return *pool;
}

QByteArray ReplyBufferPool::take(qsizetype size)
{
    // A small reply would only take a kept buffer away from a preview.
    if (size < kSmallestKept || size > kLargestKept)
        return QByteArray(size, Qt::Uninitialized);
    QByteArray buffer = takeKept(size);
    if (buffer.isNull()) {
        // Made to the next power of two, so that it takes any later reply
        // of about the same size: previews of a few sizes then share buffers.
        buffer.reserve(qsizetype(std::bit_ceil(quint64(size))));
    }
    buffer.resize(size);
    return buffer;
}

QByteArray ReplyBufferPool::takeKept(qsizetype size)
{
    std::lock_guard lock(mutex_);
    const auto fitting
        = std::find_if(kept_.begin(), kept_.end(), [size](const QByteArray &kept) { return kept.capacity() >= size; });
    if (fitting == kept_.end())
        return {};
    QByteArray buffer = std::move(*fitting);
    kept_.erase(fitting);
    return buffer;
}

void ReplyBufferPool::giveBack(QByteArray &&buffer)
{
    // A buffer another owner still reads must not be written into.
    const bool keepable
        = buffer.isDetached() && buffer.capacity() >= kSmallestKept && buffer.capacity() <= kLargestKept;
    if (!keepable)
        return;
    std::lock_guard lock(mutex_);
    if (int(kept_.size()) < kMostKept)
        kept_.push_back(std::move(buffer));
}

int ReplyBufferPool::keptCount() const
{
    std::lock_guard lock(mutex_);
    return int(kept_.size());
}

} // namespace platform::helper
