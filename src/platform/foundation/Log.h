#pragma once

#include <QString>

#include <functional>

// The platform layer's own log line. The platform sits below the logging
// client, so it writes through a sink that the logging client installs at
// start; until then lines go to Qt's message handler.
namespace platform {

enum LogLevel { LogError = 0, LogNotice = 1 };

using LogSink = std::function<void(const QString &tag, int level, const QString &text)>;

void setLogSink(LogSink sink);
void log(const QString &tag, int level, const QString &text);

} // namespace platform
