#pragma once

#include "platform/foundation/Bundle.h"
#include "platform/foundation/StringFormat.h"

#include <QString>

// The one text that refuses a name another item of its kind already has:
// a tag, a folder, a colour label or a document's file.
inline QString takenNameMessage(const QString &name)
{
    return platform::format(
        platform::localized(QStringLiteral("The name \"%@\" is already taken. Plase choose a different name.")), name);
}
