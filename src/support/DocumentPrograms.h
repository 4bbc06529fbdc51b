#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// The one way the program starts the programs that open, show or mail the
// user's documents. Their standard input, output and error are the null
// device: the program's log takes over its own standard output and error,
// and a child that inherited them would write into the log whatever it says
// about a document, one of the SafeBox too. Never through a shell.
namespace documentprograms {

// Starts `program` (looked up on PATH when it names no folder) with
// `arguments`, detached. False with the reason when it could not be started.
bool startDetached(const QString &program, const QStringList &arguments, QString *error = nullptr);

// Runs `program` with `arguments`, never blocking, and tells `finished`
// later, on this thread's event loop, whether it ended with status 0 (false
// when it could not be started, failed or crashed). The process has no
// parent: a program that stays with what it started outlives this one
// rather than being killed at its end.
void run(const QString &program, const QStringList &arguments, std::function<void(bool succeeded)> finished);

// The desktop's opener run on `url` as above: whether anything opened it is
// in the opener's exit status alone.
void openWithDesktop(const QUrl &url, std::function<void(bool opened)> finished);

} // namespace documentprograms
