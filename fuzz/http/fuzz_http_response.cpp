// Feeds arbitrary bytes to the response parser, split at a point the input
// chooses, and checks that a finished parse never reports more body than it
// was given.
#include "http/HTTPResponseParser.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const bool head = data[0] & 1;
    const size_t split = data[1] % (size - 1);
    const char *bytes = reinterpret_cast<const char *>(data + 2);
    const qsizetype length = qsizetype(size - 2);
    HTTPResponseParser parser(head);
    qint64 body = 0;
    parser.setBodySink([&](const char *, qsizetype pieceLength) { body += pieceLength; });
    qsizetype used = parser.feed(bytes, std::min<qsizetype>(qsizetype(split), length));
    used += parser.feed(bytes + used, length - used);
    parser.feedEnd();
    if (body > length || used > length)
        std::abort();
    return 0;
}
