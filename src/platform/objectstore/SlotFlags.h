#pragma once

#include <QtGlobal>

#include <algorithm>
#include <memory>

namespace platform::objectstore {

// One flag per slot of a record (which values changed since the last save).
// Entities rarely have more than 64 slots of a kind, so the flags usually
// live in the record itself instead of in an allocation of their own.
class SlotFlags {
public:
    // `count` slots, none flagged.
    void reset(size_t count)
    {
        count_ = count;
        inline_ = 0;
        wide_.reset(count > inlineBits ? new quint64[wordCount()]() : nullptr);
    }
    size_t size() const { return count_; }
    bool operator[](size_t slot) const { return (words()[slot / inlineBits] >> (slot % inlineBits)) & 1u; }
    void set(size_t slot) { words()[slot / inlineBits] |= quint64(1) << (slot % inlineBits); }
    bool any() const
    {
        const quint64 *first = words();
        return std::any_of(first, first + wordCount(), [](quint64 word) { return word != 0; });
    }
    void clear() { std::fill_n(words(), wordCount(), 0); }

private:
    static constexpr size_t inlineBits = 64;

    size_t wordCount() const { return (count_ + inlineBits - 1) / inlineBits; }
    quint64 *words() { return wide_ ? wide_.get() : &inline_; }
    const quint64 *words() const { return wide_ ? wide_.get() : &inline_; }

    size_t count_ = 0;
    quint64 inline_ = 0;
    std::unique_ptr<quint64[]> wide_;
};

} // namespace platform::objectstore
