// Feeds arbitrary bytes to the keyed-archive decoder. Whatever it accepts
// must archive again and decode to the same value.

#include "platform/foundation/KeyedArchiver.h"

#include <QDebug>

#include <cstdint>
#include <cstdlib>

namespace {

using platform::KeyedArchiver;
using platform::KeyedUnarchiver;

QString describe(const QVariant &value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const KeyedUnarchiver::Result result = KeyedUnarchiver::unarchiveObjectWithData(input);
    if (!result.ok())
        return 0;
    const QByteArray again = KeyedArchiver::archivedDataWithRootObject(result.value);
    if (again.isEmpty())
        std::abort();
    const KeyedUnarchiver::Result reread = KeyedUnarchiver::unarchiveObjectWithData(again);
    if (!reread.ok() || describe(reread.value) != describe(result.value))
        std::abort();
    return 0;
}
