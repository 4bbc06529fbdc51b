#pragma once

#include <QtGlobal>

#include <vector>

namespace platform::objectstore {

// A set of record keys, as a record's pending links to other records are
// kept. Most records link a handful of others, so a small set is one short
// vector searched in place; only a set that grows past a few dozen keys gets
// a hash index over the vector. Iteration order is unspecified.
class KeySet {
public:
    using const_iterator = std::vector<qint64>::const_iterator;

    bool isEmpty() const { return keys_.empty(); }
    size_t size() const { return keys_.size(); }
    const_iterator begin() const { return keys_.begin(); }
    const_iterator end() const { return keys_.end(); }

    bool contains(qint64 key) const { return position(key) != npos; }
    // False when the key was there already.
    bool insert(qint64 key);
    // False when the key was not there.
    bool remove(qint64 key);
    // Gives the memory back: a saved record keeps no room for changes.
    void clear();
    template<typename Predicate> void removeIf(Predicate &&predicate)
    {
        std::erase_if(keys_, predicate);
        reindex();
    }

private:
    static constexpr size_t npos = size_t(-1);
    // Up to this many keys a linear search beats hashing.
    static constexpr size_t linearLimit = 32;

    size_t position(qint64 key) const;
    // The index slot holding `key`, or the empty slot where it belongs.
    size_t slotFor(qint64 key) const;
    size_t home(qint64 key) const;
    void unindex(size_t slot);
    void reindex();

    std::vector<qint64> keys_;
    // Open addressing over keys_: each slot holds a position in keys_ plus
    // one, 0 for an empty slot. Empty while the set is small.
    std::vector<quint32> index_;
};

} // namespace platform::objectstore
