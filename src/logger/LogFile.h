#pragma once

#include <QString>

// The application's log file and its preparation at start.

// A log file of this size or more is removed at start.
constexpr qint64 LogFileRemovalSize = 5242881;

// "<Application Support>/<bundle identifier>/Logs/Paperloft 2.log".
QString LoggerLogFilePath();

// Makes the log file's folder and removes the file when it has reached
// LogFileRemovalSize bytes; false with the reason.
bool PrepareLogFile(const QString &path, QString *error);

// The first thing the application does: prepares the log file, gives it to
// the default logger as its file and starts it, and routes the platform
// layer's log lines through the logger. What is still queued when the
// application quits or the process exits is written out first. False with
// the reason when the log file cannot be prepared; the logger then runs
// without a file.
bool LoggerSetUpForApplication(QString *error = nullptr);
