#pragma once

#include "logger/LogFile.h"
#include "logger/Logger.h"
#include "platform/foundation/Log.h"
#include "testsupport/TempHome.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <utility>

// Header only: the test programs that use it link the logger already.
namespace testsupport {

// The files under the test's HOME, hidden ones too, whose bytes hold `text`,
// but those named in `except`. Links are not followed.
inline QStringList filesHolding(const QString &text, const QStringList &except = {})
{
    QStringList holding;
    QDirIterator files(homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (except.contains(path) || files.fileInfo().isSymLink())
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            holding.append(path);
    }
    return holding;
}

// The program's log in the test's HOME, set up as the program sets it up at
// start: it takes over standard output and standard error, so that what this
// process, and every program it starts with them, writes there reaches the
// log file. Ended, with the terminal given back, when it goes.
class ProgramLog {
public:
    ProgramLog()
    {
        LoggerStop(nullptr);
        LoggerSetUpForApplication();
    }
    ~ProgramLog() { finish(); }
    ProgramLog(const ProgramLog &) = delete;
    ProgramLog &operator=(const ProgramLog &) = delete;

    // Writes out what is queued and what is still in the pipes, and ends
    // the capture.
    void finish()
    {
        if (!std::exchange(running_, false))
            return;
        LoggerStop(nullptr);
        platform::setLogSink(nullptr);
    }
    static QString path() { return LoggerLogFilePath(); }

    // What a search for `text` after the capture found.
    struct Search {
        // Whether a line this process wrote to standard error reached the
        // log: without it, finding nothing there proves nothing.
        bool logTookOwnLine = false;
        // The files under HOME holding the text, but those in `except`.
        QStringList holding;
    };
    // Ends the capture after a line of this process's own and searches the
    // home for `text`.
    Search finishAndSearch(const QString &text, const QStringList &except)
    {
        const QString ownLine = QStringLiteral("capture ends here");
        std::fprintf(stderr, "%s\n", qPrintable(ownLine));
        finish();
        return {!filesHolding(ownLine).isEmpty(), filesHolding(text, except)};
    }

private:
    bool running_ = true;
};

} // namespace testsupport
