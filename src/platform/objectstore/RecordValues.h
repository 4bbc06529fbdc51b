#pragma once

#include "platform/objectstore/Model.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <vector>

namespace platform::objectstore {

// Where each attribute of an entity lives in a record's value block: nil
// flags first, then the values, each in its type's own size.
class ValueLayout {
public:
    ValueLayout() = default;
    explicit ValueLayout(const std::vector<AttributeType> &types);

    size_t slotCount() const { return slots_.size(); }
    AttributeType type(size_t slot) const { return slots_[slot].type; }
    size_t offset(size_t slot) const { return slots_[slot].offset; }
    size_t blockSize() const { return blockSize_; }
    // Slots whose values own memory (text and data), which a block must copy
    // and release one by one.
    const std::vector<size_t> &textSlots() const { return textSlots_; }
    const std::vector<size_t> &dataSlots() const { return dataSlots_; }

private:
    struct Slot {
        AttributeType type = AttributeType::String;
        size_t offset = 0;
    };
    std::vector<Slot> slots_;
    std::vector<size_t> textSlots_;
    std::vector<size_t> dataSlots_;
    size_t blockSize_ = 0;
};

// The attribute values of one record in one block laid out by the entity's
// ValueLayout: booleans and numbers as plain bytes, dates as milliseconds,
// text and data as QString and QByteArray, nil as a flag. A large insert
// keeps hundreds of thousands of records, and a QVariant per attribute made
// each of them several hundred bytes larger.
class RecordValues {
public:
    RecordValues() = default;
    // Every value nil, booleans false.
    explicit RecordValues(const ValueLayout *layout);
    RecordValues(const RecordValues &other);
    RecordValues(RecordValues &&other) noexcept;
    RecordValues &operator=(const RecordValues &other);
    RecordValues &operator=(RecordValues &&other) noexcept;
    ~RecordValues();

    size_t size() const { return layout_ ? layout_->slotCount() : 0; }
    AttributeType type(size_t slot) const { return layout_->type(slot); }

    // As QVariant: nil is invalid, booleans are never nil, dates are UTC.
    QVariant value(size_t slot) const;
    // `value` in the slot's stored form (see storedFormOf).
    void setValue(size_t slot, const QVariant &value);
    // Takes the slot's value from `other`, a block of the same layout.
    void copySlot(size_t slot, const RecordValues &other);

    bool isNil(size_t slot) const;
    bool boolean(size_t slot) const { return *at<bool>(slot); }
    // Integers of every width, widened.
    qint64 integer(size_t slot) const;
    double real(size_t slot) const { return *at<double>(slot); }
    qint64 dateMilliseconds(size_t slot) const { return *at<qint64>(slot); }
    const QString &text(size_t slot) const { return *at<QString>(slot); }
    const QByteArray &data(size_t slot) const { return *at<QByteArray>(slot); }

    void setNil(size_t slot);
    void setBoolean(size_t slot, bool value) { *at<bool>(slot) = value; }
    void setInteger(size_t slot, qint64 value);
    void setReal(size_t slot, double value);
    void setDateMilliseconds(size_t slot, qint64 milliseconds);
    void setText(size_t slot, QString text);
    void setData(size_t slot, QByteArray data);

private:
    template<typename T> T *at(size_t slot) const { return reinterpret_cast<T *>(block_ + layout_->offset(slot)); }
    quint64 *nilFlags() const { return reinterpret_cast<quint64 *>(block_); }
    void markNil(size_t slot, bool nil);
    void release();

    const ValueLayout *layout_ = nullptr;
    std::byte *block_ = nullptr;
};

// The to-one keys of a record (0 for none) in slot order. Most entities have
// one or two to-one relationships, so those keys are kept in place; only
// more take an allocation.
class RecordKeys {
public:
    RecordKeys() = default;
    // `count` keys, all 0.
    explicit RecordKeys(size_t count);
    RecordKeys(const RecordKeys &other);
    RecordKeys(RecordKeys &&other) noexcept;
    RecordKeys &operator=(const RecordKeys &other);
    RecordKeys &operator=(RecordKeys &&other) noexcept;
    ~RecordKeys() { release(); }

    size_t size() const { return size_; }
    qint64 &operator[](size_t slot) { return keys()[slot]; }
    qint64 operator[](size_t slot) const { return keys()[slot]; }
    const qint64 *begin() const { return keys(); }
    const qint64 *end() const { return keys() + size_; }

private:
    static constexpr size_t inlineCount = 2;

    bool isWide() const { return size_ > inlineCount; }
    qint64 *keys() { return isWide() ? wide_ : inline_; }
    const qint64 *keys() const { return isWide() ? wide_ : inline_; }
    void release();

    union {
        qint64 inline_[inlineCount] = {0, 0};
        qint64 *wide_;
    };
    quint32 size_ = 0;
};

} // namespace platform::objectstore
