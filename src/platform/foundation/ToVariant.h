#pragma once

#include <QString>
#include <QVariant>

#include <type_traits>

namespace platform {

// A call's argument as the QVariant that format strings and predicates take:
// C strings become QString (read as UTF-8), enums qint64, anything else goes
// in as it is.
template<typename T> QVariant toVariant(const T &value)
{
    if constexpr (std::is_convertible_v<T, const char *>)
        return QString::fromUtf8(static_cast<const char *>(value));
    else if constexpr (std::is_enum_v<T>)
        return QVariant::fromValue(static_cast<qint64>(value));
    else
        return QVariant::fromValue(value);
}

} // namespace platform
