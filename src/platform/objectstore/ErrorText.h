#pragma once

#include <QString>

namespace platform::objectstore {

// Hands an error text to a caller that may not have asked for it.
inline void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

} // namespace platform::objectstore
