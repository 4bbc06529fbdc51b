#include "logger/Logger.h"

#include "platform/foundation/Log.h"

void LogTextWithLocation(const char *, int, const char *, const QString &tag, int level, const QString &text)
{
    platform::log(tag, level, text);
}
