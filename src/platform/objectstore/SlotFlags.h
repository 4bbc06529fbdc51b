#pragma once

#include <QtGlobal>

#include <algorithm>

namespace platform::objectstore {

// One flag per slot of a record (which values changed since the last save).
// Entities rarely have more than 64 slots of a kind, so the flags usually
// live in the record itself, in the word that otherwise points to an
// allocation of their own: every record has two of these.
class SlotFlags {
public:
    SlotFlags() = default;
    ~SlotFlags() { releaseWide(); }
    SlotFlags(const SlotFlags &) = delete;
    SlotFlags &operator=(const SlotFlags &) = delete;

    // `count` slots, none flagged.
    void reset(size_t count)
    {
        releaseWide();
        count_ = quint32(count);
        if (isWide())
            wide_ = new quint64[wordCount()]();
        else
            inline_ = 0;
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

    bool isWide() const { return count_ > inlineBits; }
    void releaseWide()
    {
        if (isWide())
            delete[] wide_;
        count_ = 0;
        inline_ = 0;
    }
    size_t wordCount() const { return (size_t(count_) + inlineBits - 1) / inlineBits; }
    quint64 *words() { return isWide() ? wide_ : &inline_; }
    const quint64 *words() const { return isWide() ? wide_ : &inline_; }

    union {
        quint64 inline_ = 0;
        quint64 *wide_;
    };
    quint32 count_ = 0;
};

} // namespace platform::objectstore
