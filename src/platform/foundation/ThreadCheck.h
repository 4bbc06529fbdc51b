#pragma once

#include <functional>

namespace platform {

// What is told of a call made on a thread it must not be made on. The
// checks run in every build: the default reports the fault to the log and
// lets the program go on, a test program makes it fail the run.
using WrongThreadHandler = std::function<void(const char *where, const char *what)>;

// Installs `handler` (null: the default) and gives back the one before.
WrongThreadHandler setWrongThreadHandler(WrongThreadHandler handler);
// Tells the installed handler of a call made on the wrong thread.
void reportWrongThread(const char *where, const char *what);

} // namespace platform
