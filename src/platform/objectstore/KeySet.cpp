#include "platform/objectstore/KeySet.h"

#include <algorithm>

namespace platform::objectstore {

size_t KeySet::home(qint64 key) const
{
    // Keys come mostly in runs of consecutive numbers; multiplying spreads
    // them over the slots.
    const quint64 spread = quint64(key) * 0x9E3779B97F4A7C15ull;
    return size_t(spread >> 32) & (index_.size() - 1);
}

size_t KeySet::slotFor(qint64 key) const
{
    const size_t mask = index_.size() - 1;
    size_t slot = home(key);
    while (index_[slot] != 0 && keys_[index_[slot] - 1] != key)
        slot = (slot + 1) & mask;
    return slot;
}

size_t KeySet::position(qint64 key) const
{
    if (index_.empty()) {
        const auto found = std::find(keys_.begin(), keys_.end(), key);
        return found == keys_.end() ? npos : size_t(found - keys_.begin());
    }
    const quint32 entry = index_[slotFor(key)];
    return entry == 0 ? npos : entry - 1;
}

bool KeySet::insert(qint64 key)
{
    if (contains(key))
        return false;
    // Most records link a handful of others: one allocation serves them.
    if (keys_.capacity() == 0)
        keys_.reserve(4);
    keys_.push_back(key);
    if (keys_.size() <= linearLimit)
        return true;
    // Half the slots at most are taken, so probes stay short.
    if (index_.size() < 2 * keys_.size())
        reindex();
    else
        index_[slotFor(key)] = quint32(keys_.size());
    return true;
}

bool KeySet::remove(qint64 key)
{
    const size_t found = position(key);
    if (found == npos)
        return false;
    const size_t last = keys_.size() - 1;
    if (!index_.empty()) {
        unindex(slotFor(key));
        if (found != last)
            index_[slotFor(keys_[last])] = quint32(found + 1);
    }
    keys_[found] = keys_[last];
    keys_.pop_back();
    if (keys_.size() <= linearLimit)
        index_ = std::vector<quint32>();
    return true;
}

void KeySet::clear()
{
    keys_ = std::vector<qint64>();
    index_ = std::vector<quint32>();
}

// Empties a slot with linear probing's backward shift: later entries of the
// same probe run move up, so no look-up stops early at the hole.
void KeySet::unindex(size_t slot)
{
    const size_t mask = index_.size() - 1;
    size_t hole = slot;
    for (size_t next = (hole + 1) & mask; index_[next] != 0; next = (next + 1) & mask) {
        const size_t wanted = home(keys_[index_[next] - 1]);
        const bool reachableFromHole
            = hole <= next ? (wanted <= hole || wanted > next) : (wanted <= hole && wanted > next);
        if (reachableFromHole) {
            index_[hole] = index_[next];
            hole = next;
        }
    }
    index_[hole] = 0;
}

void KeySet::reindex()
{
    if (keys_.size() <= linearLimit) {
        index_ = std::vector<quint32>();
        return;
    }
    // Twice the keys, rounded up to a power of two: between a quarter and
    // half of the slots taken. A tag linked to every new document of a large
    // import grows its set thousands of times; more room per key would make
    // the index the larger part of it.
    size_t slotCount = 1;
    while (slotCount < 2 * keys_.size())
        slotCount <<= 1;
    index_.assign(slotCount, 0);
    for (size_t i = 0; i < keys_.size(); ++i)
        index_[slotFor(keys_[i])] = quint32(i + 1);
}

} // namespace platform::objectstore
