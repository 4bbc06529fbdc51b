// Frames as a peer sends them: a length, then that many bytes of parameter
// archive, arriving in pieces of any size. The pieces go through the
// pre-buffer and the read packets the socket uses; each whole frame goes
// through the parameter decoder. Nothing may crash, read out of bounds,
// take a byte past a terminator or a maximum, or accept a length outside
// its bounds.
#include "sharing/QWAsyncPackets.h"
#include "sharing/SharingWire.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace sharing;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads up to a terminator out of the arriving bytes, as the socket does.
void readToTerminator(const uint8_t *data, size_t size)
{
    if (size < 3)
        return;
    const QByteArray term(reinterpret_cast<const char *>(data + 1), 1 + data[0] % 2);
    const size_t maxLength = data[0] / 2;
    QWAsyncSocketPreBuffer preBuffer(4);
    QWAsyncReadPacket packet(maxLength >= size_t(term.size()) ? maxLength : 0, -1, 0, term, 0);
    size_t offset = 3;
    while (offset < size) {
        const size_t piece = std::min<size_t>(1 + data[offset] % 7, size - offset);
        preBuffer.ensureCapacityForWrite(piece);
        std::memcpy(preBuffer.writeBuffer(), data + offset, piece);
        preBuffer.didWrite(piece);
        offset += piece;
        bool found = false;
        const size_t count = packet.readLengthForTermWithPreBuffer(preBuffer, &found);
        check(count <= preBuffer.availableBytes());
        packet.append(preBuffer.readBuffer(), count);
        preBuffer.didRead(count);
        check(packet.maxLength == 0 || packet.bytesDone <= packet.maxLength);
        if (found) {
            check(packet.buffer.left(qsizetype(packet.bytesDone)).endsWith(term));
            return;
        }
        if (packet.maxLength > 0 && packet.bytesDone >= packet.maxLength)
            return;
    }
}

// Splits the input into frames and decodes each accepted one.
void readFrames(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    qsizetype offset = 0;
    while (offset + 4 <= input.size()) {
        const qint32 length = wire::readInt32(input.mid(offset, 4));
        offset += 4;
        if (length <= 0 || length > wire::maxArchiveLength)
            return; // the server closes the connection here
        QWAsyncReadPacket packet(0, -1, size_t(length), {}, 0);
        const size_t available = size_t(input.size() - offset);
        const size_t count = packet.readLengthForNonTermWithHint(available);
        check(count <= size_t(length));
        packet.append(input.constData() + offset, count);
        offset += qsizetype(count);
        if (packet.bytesDone < packet.readLength)
            return; // cut short: the read times out
        QString error;
        const auto parameter = wire::decodeParameter(packet.buffer, &error);
        check(parameter.has_value() == error.isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        readToTerminator(data + 1, size - 1);
    else
        readFrames(data + 1, size - 1);
    return 0;
}
