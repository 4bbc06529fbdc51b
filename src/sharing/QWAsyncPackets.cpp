#include "sharing/QWAsyncPackets.h"

#include <algorithm>
#include <cstring>

namespace sharing {

QWAsyncSocketPreBuffer::QWAsyncSocketPreBuffer(size_t capacity)
    : storage_(static_cast<qsizetype>(capacity), Qt::Uninitialized)
{
}

void QWAsyncSocketPreBuffer::ensureCapacityForWrite(size_t length)
{
    // Unread bytes move to the start before the storage grows, so a buffer
    // that never quite runs empty does not grow with everything that
    // passed through it.
    if (length > availableSpace() && read_ > 0) {
        std::memmove(storage_.data(), storage_.constData() + read_, write_ - read_);
        write_ -= read_;
        read_ = 0;
    }
    if (length > availableSpace())
        storage_.resize(storage_.size() + static_cast<qsizetype>(length - availableSpace()));
}

void QWAsyncSocketPreBuffer::didRead(size_t length)
{
    read_ += length;
    if (read_ == write_)
        reset();
}

QWAsyncReadPacket::QWAsyncReadPacket(size_t maxLength, double timeout, size_t readLength, QByteArray term, long tag,
    std::shared_ptr<QByteArray> callerBuffer, size_t offset)
    : buffer(std::move(callerBuffer))
    , startOffset(buffer ? offset : 0)
    , maxLength(maxLength)
    , timeout(timeout)
    , readLength(readLength)
    , term(std::move(term))
    , originalBufferLength(buffer ? static_cast<size_t>(buffer->size()) : 0)
    , tag(tag)
{
    // Only the bytes received are ever handed on, so the room need not be cleared first.
    if (!buffer)
        buffer = std::make_shared<QByteArray>(static_cast<qsizetype>(readLength), Qt::Uninitialized);
}

void QWAsyncReadPacket::ensureCapacityForAdditionalDataOfLength(size_t length)
{
    const size_t room = static_cast<size_t>(buffer->size()) - startOffset - bytesDone;
    if (length > room)
        buffer->resize(buffer->size() + static_cast<qsizetype>(length - room));
}

QByteArray QWAsyncReadPacket::completedData()
{
    // The packet's own buffer has no offset and no length of the caller's,
    // so the same cut serves it: `mid` of the whole array shares its bytes.
    if (static_cast<size_t>(buffer->size()) > originalBufferLength)
        buffer->truncate(static_cast<qsizetype>(std::max(startOffset + bytesDone, originalBufferLength)));
    // A copy: the caller may change its buffer once the read is done.
    return buffer->mid(static_cast<qsizetype>(startOffset), static_cast<qsizetype>(bytesDone));
}

void QWAsyncSocketPreBuffer::getReadBuffer(const char **buffer, size_t *available) const
{
    if (buffer)
        *buffer = readBuffer();
    if (available)
        *available = availableBytes();
}

void QWAsyncSocketPreBuffer::getWriteBuffer(char **buffer, size_t *space)
{
    if (buffer)
        *buffer = writeBuffer();
    if (space)
        *space = availableSpace();
}

// A terminator read always goes through the pre-buffer, whatever room the
// packet has: what follows the terminator stays there for the next read,
// and nothing has to be searched and handed back after the fact.
size_t QWAsyncReadPacket::readLengthForTermWithHint(size_t hint, bool *shouldPreBuffer) const
{
    *shouldPreBuffer = true;
    return maxLength > 0 ? std::min(hint, maxLength - bytesDone) : hint;
}

size_t QWAsyncReadPacket::readLengthForNonTermWithHint(size_t hint) const
{
    if (readLength > 0)
        return std::min(hint, readLength - bytesDone);
    if (maxLength > 0)
        return std::min(hint, maxLength - bytesDone);
    return hint;
}

size_t QWAsyncReadPacket::readLengthForTermWithPreBuffer(const QWAsyncSocketPreBuffer &preBuffer, bool *found) const
{
    const size_t termLength = static_cast<size_t>(term.size());
    const size_t available = preBuffer.availableBytes();
    if (bytesDone + available < termLength)
        return available;
    const size_t movable = maxLength > 0 ? std::min(available, maxLength - bytesDone) : available;
    // Search the last bytes already in the packet followed by the movable
    // pre-buffer bytes, so a terminator split between them is found.
    const size_t carried = std::min(bytesDone, termLength - 1);
    QByteArray window
        = buffer->mid(static_cast<qsizetype>(startOffset + bytesDone - carried), static_cast<qsizetype>(carried));
    window.append(preBuffer.readBuffer(), static_cast<qsizetype>(movable));
    const qsizetype at = window.indexOf(term);
    if (at < 0)
        return movable;
    *found = true;
    return static_cast<size_t>(at) + termLength - carried;
}

void QWAsyncReadPacket::append(const char *data, size_t length)
{
    ensureCapacityForAdditionalDataOfLength(length);
    std::memcpy(writePointer(), data, length);
    bytesDone += length;
}

} // namespace sharing
