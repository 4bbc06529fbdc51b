#pragma once

#include "platform/foundation/ToVariant.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

namespace platform {

// printf-style formatting over QVariant arguments, as the system's format
// strings expect: %@ (any value), %d %i %u %ld %lu %lld %llu %x %X %c, %f %g
// %e with width and precision, %s, %%. A missing argument prints nothing; a
// surplus one is ignored, so no input can make it read past its arguments.
QString formatString(const QString &format, const QVariantList &arguments);

template<typename... Args> QString format(const QString &formatText, const Args &...arguments)
{
    return formatString(formatText, QVariantList {toVariant(arguments)...});
}

} // namespace platform
