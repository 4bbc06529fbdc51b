#pragma once

#include "platform/foundation/StringFormat.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>

class QImage;

// The logging client: a log call builds a binary record, queues it and
// returns; the logger's own worker thread appends the records to its log file
// and, when the user has named a log viewer, sends them there over TLS.
// Formats take %@ and the printf conversions; level 0 marks errors, 1 notices.
// Functions that take a logger use the default logger when given none.

// One logger: its settings, its queue and its worker thread.
struct Logger;

// --- The program's own logging.

// Waits until the queue has been delivered; with `waitForConnection` also
// when records can only wait for a viewer (then until the next change).
void LoggerFlushQueue(Logger *logger, bool waitForConnection);

// What every formatted log call comes down to.
void LogMessageToWithLocationArgs(Logger *logger, const char *file, int line, const char *function, const QString &tag,
    int level, const QString &format, const QVariantList &arguments);

namespace loggerdetail {
template<typename... Args> QVariantList arguments(const Args &...values)
{
    return QVariantList {platform::toVariant(values)...};
}
} // namespace loggerdetail

template<typename... Args> void LogMessageSimple(const QString &format, const Args &...arguments)
{
    LogMessageToWithLocationArgs(
        nullptr, nullptr, 0, nullptr, QString(), 0, format, loggerdetail::arguments(arguments...));
}

template<typename... Args>
void LogMessage(const QString &tag, int level, const QString &format, const Args &...arguments)
{
    LogMessageToWithLocationArgs(
        nullptr, nullptr, 0, nullptr, tag, level, format, loggerdetail::arguments(arguments...));
}

template<typename... Args>
void LogMessageWithLocation(const char *file, int line, const char *function, const QString &tag, int level,
    const QString &format, const Args &...arguments)
{
    LogMessageToWithLocationArgs(
        nullptr, file, line, function, tag, level, format, loggerdetail::arguments(arguments...));
}

// --- For callers outside the program.

enum LoggerOption : uint32_t {
    // Print records on the terminal instead of sending or keeping them.
    LoggerOptionConsole = 0x01,
    // Keep records in memory until a viewer connects, when no log file is open.
    LoggerOptionKeepUntilConnected = 0x02,
    // Look for viewers on the local network (not available on this system).
    LoggerOptionBrowseNetwork = 0x04,
    LoggerOptionBrowseLocalDomainOnly = 0x08,
    LoggerOptionTLS = 0x10,
    // Log what the process writes to standard output and standard error.
    LoggerOptionCaptureOutput = 0x20,
};

// Nothing is looked for on the network unless the user asks for it.
constexpr uint32_t LoggerDefaultOptions
    = LoggerOptionKeepUntilConnected | LoggerOptionBrowseLocalDomainOnly | LoggerOptionTLS | LoggerOptionCaptureOutput;

// The default logger, made on first use.
Logger *LoggerGetDefaultLogger();
void LoggerSetDefaultLogger(const std::shared_ptr<Logger> &logger);
// A new logger with the default options; it becomes the default logger when there is none yet.
std::shared_ptr<Logger> LoggerInit();
// Console logging (0x01) turns capture (0x20) off.
void LoggerSetOptions(Logger *logger, uint32_t options);
uint32_t LoggerGetOptions(Logger *logger);
// The viewer to connect to; an empty host removes it and keeps the port.
void LoggerSetViewerHost(Logger *logger, const QString &hostName, uint32_t port);
// The service type and name of the viewers to look for on the network; an
// empty type means the usual one ("_logviewer-ssl._tcp" with TLS, else
// "_logviewer._tcp") and an empty name takes any viewer. They are kept as the
// logger's settings, though on this system the client connects only to the
// host set with LoggerSetViewerHost.
void LoggerSetBonjourService(Logger *logger, const QString &serviceType, const QString &serviceName);
// The log file records are appended to; an empty path removes it.
void LoggerSetBufferFile(Logger *logger, const QString &path);
Logger *LoggerStart(Logger *logger);
// Delivers what is queued, ends the worker and, for the default logger (or
// none given), clears the default.
void LoggerStop(Logger *logger);

void LogMessageArgs(const QString &tag, int level, const QString &format, const QVariantList &arguments);
void LogMessageToArgs(
    Logger *logger, const QString &tag, int level, const QString &format, const QVariantList &arguments);
void LogMessageWithLocationArgs(const char *file, int line, const char *function, const QString &tag, int level,
    const QString &format, const QVariantList &arguments);

template<typename... Args>
void LogMessageTo(Logger *logger, const QString &tag, int level, const QString &format, const Args &...arguments)
{
    LogMessageToWithLocationArgs(
        logger, nullptr, 0, nullptr, tag, level, format, loggerdetail::arguments(arguments...));
}

template<typename... Args>
void LogMessageToWithLocation(Logger *logger, const char *file, int line, const char *function, const QString &tag,
    int level, const QString &format, const Args &...arguments)
{
    LogMessageToWithLocationArgs(
        logger, file, line, function, tag, level, format, loggerdetail::arguments(arguments...));
}

// A finished text instead of a format; a null text gives an empty message.
void LogText(const QString &tag, int level, const QString &text);
void LogTextWithLocation(
    const char *file, int line, const char *function, const QString &tag, int level, const QString &text);
void LogTextTo(Logger *logger, const QString &tag, int level, const QString &text);

void LogBinary(const QString &tag, int level, const QByteArray &data);
void LogBinaryWithLocation(
    const char *file, int line, const char *function, const QString &tag, int level, const QByteArray &data);
void LogBinaryTo(Logger *logger, const QString &tag, int level, const QByteArray &data);

// `data` holds an image file (PNG, JPEG, ...).
void LogImage(const QString &tag, int level, int width, int height, const QByteArray &data);
void LogImageWithLocation(const char *file, int line, const char *function, const QString &tag, int level, int width,
    int height, const QByteArray &data);
void LogImageTo(Logger *logger, const QString &tag, int level, int width, int height, const QByteArray &data);
// Logs the image as PNG at its pixel size.
void LogCGImage(const QString &tag, int level, const QImage &image);

// Opens a nested group of the entries that follow, titled by the formatted
// text (none for a null format), until the matching end.
void LogBeginGroupToArgs(Logger *logger, const QString &format, const QVariantList &arguments);
// Nothing while the logger prints on the console.
void LogEndGroup();
void LogEndGroupTo(Logger *logger);
// A null text marks the current date and time.
void LogMark(const QString &text);
void LogMarkTo(Logger *logger, const QString &text);

template<typename... Args> void LogBeginGroup(const QString &format, const Args &...arguments)
{
    LogBeginGroupToArgs(nullptr, format, loggerdetail::arguments(arguments...));
}

template<typename... Args> void LogBeginGroupTo(Logger *logger, const QString &format, const Args &...arguments)
{
    LogBeginGroupToArgs(logger, format, loggerdetail::arguments(arguments...));
}
