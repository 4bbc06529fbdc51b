#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <type_traits>

namespace platform {

// printf-style formatting over QVariant arguments, as the system's format
// strings expect: %@ (any value), %d %i %u %ld %lu %lld %llu %x %X %c, %f %g
// %e with width and precision, %s, %%. A missing argument prints nothing; a
// surplus one is ignored, so no input can make it read past its arguments.
QString formatString(const QString &format, const QVariantList &arguments);

namespace detail {
template <typename T>
QVariant formatArgument(const T &value)
{
    if constexpr (std::is_convertible_v<T, const char *>)
        return QString::fromUtf8(static_cast<const char *>(value));
    else if constexpr (std::is_enum_v<T>)
        return QVariant::fromValue(static_cast<qint64>(value));
    else
        return QVariant::fromValue(value);
}
} // namespace detail

template <typename... Args>
QString format(const QString &formatText, const Args &...arguments)
{
    return formatString(formatText, QVariantList{detail::formatArgument(arguments)...});
}

} // namespace platform
