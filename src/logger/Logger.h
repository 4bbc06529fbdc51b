#pragma once

#include "platform/foundation/StringFormat.h"

#include <QString>

// The system's log functions. Formats take %@ and the printf conversions;
// level 0 marks errors, 1 notices.

void LogTextWithLocation(const char *file, int line, const char *function, const QString &tag, int level,
                         const QString &text);

template <typename... Args>
void LogMessageSimple(const QString &format, const Args &...arguments)
{
    LogTextWithLocation(nullptr, 0, nullptr, QString(), -1, platform::format(format, arguments...));
}

template <typename... Args>
void LogMessage(const QString &tag, int level, const QString &format, const Args &...arguments)
{
    LogTextWithLocation(nullptr, 0, nullptr, tag, level, platform::format(format, arguments...));
}

template <typename... Args>
void LogMessageWithLocation(const char *file, int line, const char *function, const QString &tag, int level,
                            const QString &format, const Args &...arguments)
{
    LogTextWithLocation(file, line, function, tag, level, platform::format(format, arguments...));
}
