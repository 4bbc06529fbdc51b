/*
 * Folds each UTF-8 byte into the state by XOR then multiplication by the prime; the final mask
 * keeps every result below 2^63.
 */
#include "platform/foundation/StableHash.h"

namespace platform {

quint64 stableHash(const QString &text)
{
    constexpr quint64 offsetBasis = 14695981039346656037ULL;
    constexpr quint64 prime = 1099511628211ULL;
    quint64 hash = offsetBasis;
    for (const char byte : text.toUtf8()) {
        hash ^= quint8(byte);
        hash *= prime;
    }
    return hash & 0x7FFFFFFFFFFFFFFFULL;
}

} // namespace platform
