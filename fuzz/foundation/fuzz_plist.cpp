// Feeds arbitrary bytes to the property-list readers. Whatever they accept
// must write back, read again and write the same bytes a second time.

#include "platform/foundation/PropertyList.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace platform::plist;

// Small limits keep each run quick: shared references can make a few bytes
// stand for many objects.
constexpr Limits kLimits {.maxDepth = 64, .maxObjects = 2'000, .maxInputBytes = 1 << 20};

void checkRewrite(const QVariant &value, Format format)
{
    const QByteArray written = write(value, format);
    if (written.isEmpty())
        return; // XML cannot carry every string and date that binary can
    // Binary counts dictionary keys as objects, XML does not.
    const ReadResult again = read(written, {kLimits.maxDepth, 2 * kLimits.maxObjects});
    if (!again.ok() || write(again.value, format) != written)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const ReadResult result = read(input, kLimits);
    if (!result.ok())
        return 0;
    if (write(result.value, Format::Binary).isEmpty())
        std::abort();
    checkRewrite(result.value, Format::Binary);
    checkRewrite(result.value, Format::Xml);
    return 0;
}
