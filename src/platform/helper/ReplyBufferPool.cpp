#include "platform/helper/ReplyBufferPool.h"

#include <algorithm>
#include <bit>

namespace platform::helper {

namespace {

// A new buffer is made to the next of four steps between two powers of two,
// so that it takes later replies of about the same size: previews of a few
// sizes then share buffers. Powers of two alone made a preview of 1 MiB and
// a few bytes take 2 MiB.
qsizetype keptCapacityFor(qsizetype size)
{
    const quint64 octave = std::bit_floor(quint64(size));
    const quint64 step = std::max<quint64>(octave / 4, 1);
    return qsizetype((quint64(size) + step - 1) / step * step);
}

} // namespace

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
    if (buffer.isNull())
        buffer.reserve(keptCapacityFor(size));
    buffer.resize(size);
    return buffer;
}

// The smallest kept buffer that holds `size` bytes, so that the larger ones
// stay for the larger replies: previews of a text, a photo and a page differ
// by a few per cent, and a first fit left only buffers too small for the
// next one.
QByteArray ReplyBufferPool::takeKept(qsizetype size)
{
    std::lock_guard lock(mutex_);
    auto fitting = kept_.end();
    for (auto kept = kept_.begin(); kept != kept_.end(); ++kept) {
        if (kept->capacity() >= size && (fitting == kept_.end() || kept->capacity() < fitting->capacity()))
            fitting = kept;
    }
    if (fitting == kept_.end())
        return {};
    QByteArray buffer = std::move(*fitting);
    kept_.erase(fitting);
    keptBytes_ -= buffer.capacity();
    return buffer;
}

// When the pool is full, a buffer larger than the smallest kept one takes
// its place: the larger one serves every reply the smaller one would.
void ReplyBufferPool::giveBack(QByteArray &&buffer)
{
    // A buffer another owner still reads must not be written into.
    const bool keepable
        = buffer.isDetached() && buffer.capacity() >= kSmallestKept && buffer.capacity() <= kLargestKept;
    if (!keepable)
        return;
    std::lock_guard lock(mutex_);
    while (keptBytes_ + buffer.capacity() > kMostKeptBytes) {
        const auto smallest = std::min_element(kept_.begin(), kept_.end(),
            [](const QByteArray &left, const QByteArray &right) { return left.capacity() < right.capacity(); });
        if (smallest == kept_.end() || smallest->capacity() >= buffer.capacity())
            return;
        keptBytes_ -= smallest->capacity();
        kept_.erase(smallest);
    }
    keptBytes_ += buffer.capacity();
    kept_.push_back(std::move(buffer));
}

int ReplyBufferPool::keptCount() const
{
    std::lock_guard lock(mutex_);
    return int(kept_.size());
}

qsizetype ReplyBufferPool::keptBytes() const
{
    std::lock_guard lock(mutex_);
    return keptBytes_;
}

} // namespace platform::helper
