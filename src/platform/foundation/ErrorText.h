#pragma once

#include <QString>

namespace platform {

// Hands an error text to a caller that may not have asked for it: the
// trailing `QString *error` of fallible calls may be null.
inline void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace platform
