/*
 * Finds the application's log file, makes its folder and removes the file once it is full, then
 * gives it to the default logger, starts the logger and routes platform log lines through it.
 */
#include "logger/LogFile.h"

#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString LoggerLogFilePath()
{
    const QString folder = QDir(platform::paths::applicationSupport())
                               .filePath(platform::Bundle::mainBundle().bundleIdentifier() + QStringLiteral("/Logs"));
    return QDir(folder).filePath(QStringLiteral("Paperloft 2.log"));
}

bool PrepareLogFile(const QString &path, QString *error)
{
    const QFileInfo file(path);
    if (!QDir().mkpath(file.absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create the folder %1").arg(file.absolutePath());
        return false;
    }
    // A missing file passes. A file of exactly LogFileRemovalSize bytes is removed, so the logger
    // starts on a new one.
    if (file.exists() && file.size() >= LogFileRemovalSize && !QFile::remove(path)) {
        if (error)
            *error = QStringLiteral("cannot remove the full log file %1").arg(path);
        return false;
    }
    return true;
}

bool LoggerSetUpForApplication(QString *error)
{
    const QString path = LoggerLogFilePath();
    const bool prepared = PrepareLogFile(path, error);
    Logger *logger = LoggerGetDefaultLogger();
    // When preparation fails the logger is still started, only without a buffer file.
    if (prepared)
        LoggerSetBufferFile(logger, path);
    LoggerStart(logger);
    platform::setLogSink([](const QString &tag, int level, const QString &text) { LogText(tag, level, text); });
    // Without a QCoreApplication instance, no flush on aboutToQuit is connected.
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QObject::connect(
            application, &QCoreApplication::aboutToQuit, application, [] { LoggerFlushQueue(nullptr, false); });
    }
    return prepared;
}
