#pragma once

#include <QString>

// The first steps of a run, before the event loop: the log file, the run's
// first log line and the registered settings.
namespace AppStart {

// Whether a window can be shown here; empty when it can, else why not, in
// one line for the terminal. Asked before the window system is touched.
QString missingDisplayReason();

// Prepares and starts logging. A log folder that cannot be made leaves the
// logger running without a file; the start goes on.
void setupLogFile();
// "Run Date: <date>, v: <version>".
QString runDateLine();
// The start of `main`: logging, the run-date line, the settings' defaults.
// What the program writes to its standard error goes to the log from here on.
void prepareRun();
// Writes one line where the user who started the program sees it: the
// terminal it was started from, also once the log has taken standard error.
void tellUser(const QString &line);

} // namespace AppStart
