/*
 * Picks the singular text only for a count of exactly one, then localizes it.
 */
#include "platform/foundation/LocalizedCount.h"

#include "platform/foundation/Bundle.h"

namespace platform {

QString localizedCount(qint64 count, const QString &singularText, const QString &pluralText)
{
    return localized(count == 1 ? singularText : pluralText);
}

} // namespace platform
