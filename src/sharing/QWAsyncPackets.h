#pragma once

#include <QByteArray>
#include <QVariantMap>

#include <cstddef>
#include <memory>
#include <optional>

namespace sharing {

// Bytes read from a connection before a read wanted them. The storage is
// reused from its start each time it runs empty (or when it must make room)
// and never shrinks.
class QWAsyncSocketPreBuffer {
public:
    explicit QWAsyncSocketPreBuffer(size_t capacity);
    void ensureCapacityForWrite(size_t length);
    size_t availableBytes() const { return write_ - read_; }
    const char *readBuffer() const { return storage_.constData() + read_; }
    void didRead(size_t length);
    size_t availableSpace() const { return static_cast<size_t>(storage_.size()) - write_; }
    char *writeBuffer() { return storage_.data() + write_; }
    // The read position and the unread count, and the write position and
    // the free space, each given where asked for.
    void getReadBuffer(const char **buffer, size_t *available) const;
    void getWriteBuffer(char **buffer, size_t *space);
    void didWrite(size_t length) { write_ += length; }
    void reset() { read_ = write_ = 0; }

private:
    QByteArray storage_;
    size_t read_ = 0;
    size_t write_ = 0;
};

// One queued read: to an exact length, up to a terminator, or of whatever
// is available (optionally bounded by a maximum). The bytes go into a buffer
// of the packet's own or into a caller's buffer from an offset on.
struct QWAsyncReadPacket {
    std::shared_ptr<QByteArray> buffer;
    size_t startOffset = 0;
    size_t bytesDone = 0;
    size_t maxLength = 0;
    double timeout = -1;
    size_t readLength = 0;
    QByteArray term;
    // The caller's buffer's length when the read began.
    size_t originalBufferLength = 0;
    long tag = 0;

    // Without `callerBuffer` the packet makes its own buffer of `readLength`
    // bytes and `offset` is not used.
    QWAsyncReadPacket(size_t maxLength, double timeout, size_t readLength, QByteArray term, long tag,
        std::shared_ptr<QByteArray> callerBuffer = nullptr, size_t offset = 0);
    void ensureCapacityForAdditionalDataOfLength(size_t length);
    // Where the next byte received goes.
    char *writePointer() { return buffer->data() + startOffset + bytesDone; }
    // The bytes read, as the completion hands them over; a caller's buffer
    // that grew is cut back to what the read filled.
    QByteArray completedData();
    size_t readLengthForNonTermWithHint(size_t hint) const;
    // How much a terminator read asks of the socket: the estimate, within
    // the most the read may take.
    size_t readLengthForTermWithHint(size_t hint, bool *shouldPreBuffer) const;
    // How many pre-buffer bytes to move into the packet, and whether the
    // terminator ends within them; a terminator may straddle the bytes
    // already in the packet and the new ones.
    size_t readLengthForTermWithPreBuffer(const QWAsyncSocketPreBuffer &preBuffer, bool *found) const;
    void append(const char *data, size_t length);
};

// One queued write; the data is shared with the caller, not copied.
struct QWAsyncWritePacket {
    QByteArray buffer;
    size_t bytesDone = 0;
    long tag = 0;
    double timeout = -1;
};

// The marker that starts TLS between the reads and writes queued before it
// and those queued after it.
struct QWAsyncSpecialPacket {
    QVariantMap tlsSettings;
};

} // namespace sharing
