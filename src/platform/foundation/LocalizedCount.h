#pragma once

#include <QString>

namespace platform {

// The localised text that shows `count` of something: the singular form for
// exactly one, the plural form for any other count, zero included.
QString localizedCount(qint64 count, const QString &singularText, const QString &pluralText);

} // namespace platform
