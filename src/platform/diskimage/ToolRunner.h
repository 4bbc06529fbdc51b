#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

// Runs an outside program with an argument vector, feeds its standard input
// and collects what it writes while it runs, so that neither a full pipe nor
// a hung program can hold the caller for ever. The program gets the search
// path as its whole environment and no descriptor but its standard streams:
// a server it leaves behind must not keep the caller's settings or files.
namespace platform::diskimage {

enum class OutputCapture {
    // Pipes drained while the program runs.
    Pipes,
    // Anonymous in-memory files: for a program that leaves a server behind
    // which keeps its standard output, so that the server never writes into a
    // pipe whose reader has gone.
    MemoryFiles,
};

struct ToolCommand {
    QString program; // looked up on PATH
    QStringList arguments;
    QByteArray input;
    std::chrono::milliseconds timeout {std::chrono::seconds(60)};
    OutputCapture capture = OutputCapture::Pipes;
};

struct ToolRun {
    bool started = false;
    bool timedOut = false;
    // The exit status; -1 when the program did not exit by itself.
    int exitCode = -1;
    QByteArray output;
    QByteArray errorOutput;
    // Why the program could not be run; empty when it ran.
    QString launchError;

    bool succeeded() const { return started && !timedOut && exitCode == 0; }
};

// Runs the command to its end, or kills its process group at the time-out.
ToolRun runTool(const ToolCommand &command);

} // namespace platform::diskimage
