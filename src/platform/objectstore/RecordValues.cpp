/*
 * Stores a record's attribute values in one heap block laid out by a ValueLayout, and holds a
 * record's keys in RecordKeys. ValueLayout gives each slot an offset: first the nil flag words,
 * one bit per slot, then the QString slots, the QByteArray slots and the plain values, widest
 * first. RecordValues allocates the block behind a small header that records where its QString and
 * QByteArray runs are, constructs those in place, and reads and writes slots by offset. Releasing
 * a block uses only that header. Boolean slots are never nil; every other slot starts nil and
 * clears its flag when set.
 */
#include "platform/objectstore/RecordValues.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace platform::objectstore {

namespace {

// Nil flags are kept in 64-bit words, one bit per slot.
constexpr size_t flagBits = 64;

// Integer16 takes the same four bytes as Integer32, and Date takes eight, like Double and
// Integer64.
size_t sizeOf(AttributeType type)
{
    switch (type) {
    case AttributeType::String:
        return sizeof(QString);
    case AttributeType::Binary:
        return sizeof(QByteArray);
    case AttributeType::Integer64:
    case AttributeType::Double:
    case AttributeType::Date:
        return sizeof(qint64);
    case AttributeType::Integer16:
    case AttributeType::Integer32:
        return sizeof(qint32);
    case AttributeType::Boolean:
        break;
    }
    return sizeof(bool);
}

// Where a value goes in a block: text first, then data, so that each forms
// one run; then the other values, widest first, so that every value is
// aligned without padding.
int placementRank(AttributeType type)
{
    if (type == AttributeType::String)
        return 0;
    if (type == AttributeType::Binary)
        return 1;
    // Eight-byte values rank 2, four-byte values 3 and Boolean 4.
    return sizeOf(type) == sizeof(qint64) ? 2 : sizeOf(type) == sizeof(qint32) ? 3 : 4;
}

// Kept in front of every block: where its text and data are, so that the
// block can be released without its layout. A record may outlive the store
// whose entity layouts its values follow (a notification observer may hold
// it longest); its values must still be freed then.
struct OwnedRuns {
    // Byte offsets measured from the start of the block, past this header, and the counts of the
    // consecutive QString and QByteArray slots.
    quint16 textOffset = 0;
    quint16 textCount = 0;
    quint16 dataOffset = 0;
    quint16 dataCount = 0;
};
// The header takes exactly eight bytes, so the block begins eight bytes into the allocation.
static_assert(sizeof(OwnedRuns) == sizeof(quint64));

// Allocates the header and the block together and returns a pointer past the header; the block's
// bytes are left for the caller to initialise.
std::byte *allocateBlock(const ValueLayout &layout)
{
    auto *memory = static_cast<std::byte *>(::operator new(sizeof(OwnedRuns) + layout.blockSize()));
    OwnedRuns runs;
    runs.textCount = quint16(layout.textSlots().size());
    // Text slots are placed one after another in the order textSlots lists them, so the first
    // slot's offset and the count describe the whole run; the same holds for data.
    runs.textOffset = runs.textCount ? quint16(layout.offset(layout.textSlots().front())) : 0;
    runs.dataCount = quint16(layout.dataSlots().size());
    runs.dataOffset = runs.dataCount ? quint16(layout.offset(layout.dataSlots().front())) : 0;
    new (memory) OwnedRuns(runs);
    return memory + sizeof(OwnedRuns);
}

void releaseBlock(std::byte *block)
{
    // Steps back over the header to read the runs and to free the allocation from its start.
    std::byte *memory = block - sizeof(OwnedRuns);
    const OwnedRuns runs = *reinterpret_cast<const OwnedRuns *>(memory);
    auto *texts = reinterpret_cast<QString *>(block + runs.textOffset);
    // Only text and data have destructors to run; the other values are plain bytes.
    std::destroy(texts, texts + runs.textCount);
    auto *data = reinterpret_cast<QByteArray *>(block + runs.dataOffset);
    std::destroy(data, data + runs.dataCount);
    ::operator delete(memory);
}

} // namespace

ValueLayout::ValueLayout(const std::vector<AttributeType> &types)
{
    slots_.resize(types.size());
    // Flag words come first: 3 slots need one 8-byte word and 65 slots need two. For {Boolean,
    // Integer32, Double} the flags take 8 bytes, the Double sits at 8, the Integer32 at 16 and the
    // Boolean at 20, for a block of 21 bytes.
    blockSize_ = (types.size() + flagBits - 1) / flagBits * sizeof(quint64);
    // One pass per rank, each scanning every slot, so slots of the same rank keep their order.
    for (int rank = 0; rank <= placementRank(AttributeType::Boolean); ++rank) {
        for (size_t slot = 0; slot < types.size(); ++slot) {
            if (placementRank(types[slot]) != rank)
                continue;
            slots_[slot] = {types[slot], blockSize_};
            blockSize_ += sizeOf(types[slot]);
            if (types[slot] == AttributeType::String)
                textSlots_.push_back(slot);
            else if (types[slot] == AttributeType::Binary)
                dataSlots_.push_back(slot);
        }
    }
    // OwnedRuns keeps offsets in 16 bits.
    Q_ASSERT(blockSize_ <= 0xffff);
}

RecordValues::RecordValues(const ValueLayout *layout)
    : layout_(layout)
{
    // A layout with no slots has a block size of 0, and no block is allocated.
    if (layout_->blockSize() == 0)
        return;
    block_ = allocateBlock(*layout_);
    // Zeroing clears every flag and value, so Boolean slots start false and every other slot reads
    // 0 before it is marked nil.
    std::memset(block_, 0, layout_->blockSize());
    for (size_t slot = 0; slot < layout_->slotCount(); ++slot) {
        if (layout_->type(slot) != AttributeType::Boolean)
            markNil(slot, true);
    }
    // QString and QByteArray objects are then constructed in place over the zeroed bytes, so that
    // later assignments have a live object to replace.
    for (size_t slot : layout_->textSlots())
        new (at<QString>(slot)) QString();
    for (size_t slot : layout_->dataSlots())
        new (at<QByteArray>(slot)) QByteArray();
}

RecordValues::RecordValues(const RecordValues &other)
    : layout_(other.layout_)
{
    if (!other.block_)
        return;
    block_ = allocateBlock(*layout_);
    // The plain values and flags as they are; text and data constructed as
    // copies over the bytes just copied.
    std::memcpy(block_, other.block_, layout_->blockSize());
    for (size_t slot : layout_->textSlots())
        new (at<QString>(slot)) QString(other.text(slot));
    for (size_t slot : layout_->dataSlots())
        new (at<QByteArray>(slot)) QByteArray(other.data(slot));
}

// The moved-from record keeps no layout and no block, so its destructor frees nothing.
RecordValues::RecordValues(RecordValues &&other) noexcept
    : layout_(std::exchange(other.layout_, nullptr))
    , block_(std::exchange(other.block_, nullptr))
{
}

RecordValues &RecordValues::operator=(const RecordValues &other)
{
    // Copies into a temporary and moves it in, so the old block is released only after the copy
    // has been built.
    if (this != &other)
        *this = RecordValues(other);
    return *this;
}

RecordValues &RecordValues::operator=(RecordValues &&other) noexcept
{
    if (this != &other) {
        release();
        layout_ = std::exchange(other.layout_, nullptr);
        block_ = std::exchange(other.block_, nullptr);
    }
    return *this;
}

RecordValues::~RecordValues()
{
    release();
}

void RecordValues::release()
{
    if (!block_)
        return;
    releaseBlock(block_);
    block_ = nullptr;
}

bool RecordValues::isNil(size_t slot) const
{
    // Slot 70, for example, is bit 6 of the second flag word.
    return (nilFlags()[slot / flagBits] >> (slot % flagBits)) & 1u;
}

void RecordValues::markNil(size_t slot, bool nil)
{
    const quint64 bit = quint64(1) << (slot % flagBits);
    quint64 &word = nilFlags()[slot / flagBits];
    word = nil ? word | bit : word & ~bit;
}

qint64 RecordValues::integer(size_t slot) const
{
    // Integer16 and Integer32 slots are read as qint32 and widened.
    return type(slot) == AttributeType::Integer64 ? *at<qint64>(slot) : *at<qint32>(slot);
}

QVariant RecordValues::value(size_t slot) const
{
    const AttributeType slotType = type(slot);
    // Boolean slots have no nil flag and always give a bool, false until set.
    if (slotType == AttributeType::Boolean)
        return QVariant(boolean(slot));
    if (isNil(slot))
        return {};
    switch (slotType) {
    case AttributeType::String:
        return QVariant(text(slot));
    case AttributeType::Integer16:
    case AttributeType::Integer32:
        // Both narrow integer types come back as int, and Integer64 comes back as qint64.
        return QVariant(int(integer(slot)));
    case AttributeType::Integer64:
        return QVariant(integer(slot));
    case AttributeType::Double:
        return QVariant(real(slot));
    case AttributeType::Date:
        return QVariant(QDateTime::fromMSecsSinceEpoch(dateMilliseconds(slot), Qt::UTC));
    case AttributeType::Binary:
    case AttributeType::Boolean:
        break;
    }
    // Binary slots reach here and return their bytes.
    return QVariant(data(slot));
}

void RecordValues::setValue(size_t slot, const QVariant &value)
{
    const AttributeType slotType = type(slot);
    // A Boolean slot takes toBool of any value, so an invalid QVariant sets it to false rather
    // than to nil.
    if (slotType == AttributeType::Boolean) {
        setBoolean(slot, value.toBool());
        return;
    }
    if (!value.isValid()) {
        setNil(slot);
        return;
    }
    switch (slotType) {
    case AttributeType::String:
        setText(slot, value.toString());
        return;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        setInteger(slot, value.toLongLong());
        return;
    case AttributeType::Double:
        setReal(slot, value.toDouble());
        return;
    case AttributeType::Date:
        // Dates are stored as milliseconds since the Unix epoch, and value() reads them back in
        // UTC.
        setDateMilliseconds(slot, value.toDateTime().toMSecsSinceEpoch());
        return;
    case AttributeType::Binary:
    case AttributeType::Boolean:
        break;
    }
    setData(slot, value.toByteArray());
}

// Reads other's slot through this record's types and offsets, so both records must share one
// layout; the nil flag is copied too, except for Boolean slots, which have none.
void RecordValues::copySlot(size_t slot, const RecordValues &other)
{
    switch (type(slot)) {
    case AttributeType::String:
        *at<QString>(slot) = other.text(slot);
        break;
    case AttributeType::Binary:
        *at<QByteArray>(slot) = other.data(slot);
        break;
    default:
        std::memcpy(at<std::byte>(slot), other.at<std::byte>(slot), sizeOf(type(slot)));
        break;
    }
    if (type(slot) != AttributeType::Boolean)
        markNil(slot, other.isNil(slot));
}

void RecordValues::setNil(size_t slot)
{
    // Text and data let go of their memory; a nil number reads as 0.
    if (type(slot) == AttributeType::String)
        *at<QString>(slot) = QString();
    else if (type(slot) == AttributeType::Binary)
        *at<QByteArray>(slot) = QByteArray();
    else if (type(slot) != AttributeType::Boolean)
        std::memset(at<std::byte>(slot), 0, sizeOf(type(slot)));
    // A Boolean slot is left as it is and is not marked nil.
    if (type(slot) != AttributeType::Boolean)
        markNil(slot, true);
}

// For 16- and 32-bit slots, the value is narrowed by the cast to qint32.
void RecordValues::setInteger(size_t slot, qint64 value)
{
    if (type(slot) == AttributeType::Integer64)
        *at<qint64>(slot) = value;
    else
        *at<qint32>(slot) = qint32(value);
    markNil(slot, false);
}

void RecordValues::setReal(size_t slot, double value)
{
    *at<double>(slot) = value;
    markNil(slot, false);
}

void RecordValues::setDateMilliseconds(size_t slot, qint64 milliseconds)
{
    *at<qint64>(slot) = milliseconds;
    markNil(slot, false);
}

void RecordValues::setText(size_t slot, QString text)
{
    *at<QString>(slot) = std::move(text);
    markNil(slot, false);
}

void RecordValues::setData(size_t slot, QByteArray data)
{
    *at<QByteArray>(slot) = std::move(data);
    markNil(slot, false);
}

// When isWide() holds for this size, a zero-filled heap array of count keys is allocated.
RecordKeys::RecordKeys(size_t count)
    : size_(quint32(count))
{
    if (isWide())
        wide_ = new qint64[count]();
}

// Delegates to the size constructor, so a wide copy gets its own array, and then copies the keys
// into it.
RecordKeys::RecordKeys(const RecordKeys &other)
    : RecordKeys(other.size_)
{
    std::copy(other.begin(), other.end(), keys());
}

RecordKeys::RecordKeys(RecordKeys &&other) noexcept
    : size_(other.size_)
{
    // The bytes of inline_ are copied as they are, and other is left with size 0.
    std::memcpy(static_cast<void *>(inline_), static_cast<const void *>(other.inline_), sizeof(inline_));
    other.size_ = 0;
}

RecordKeys &RecordKeys::operator=(const RecordKeys &other)
{
    // Copies into a temporary and then moves it in, as RecordValues does.
    if (this != &other)
        *this = RecordKeys(other);
    return *this;
}

RecordKeys &RecordKeys::operator=(RecordKeys &&other) noexcept
{
    if (this != &other) {
        // Frees this object's own heap keys before it takes over other's.
        release();
        size_ = other.size_;
        std::memcpy(static_cast<void *>(inline_), static_cast<const void *>(other.inline_), sizeof(inline_));
        other.size_ = 0;
    }
    return *this;
}

void RecordKeys::release()
{
    if (isWide())
        delete[] wide_;
    size_ = 0;
}

} // namespace platform::objectstore
