#pragma once

#include <functional>

class AppDelegate;

// The program's run from the display check to the end of its event loop;
// `launched` (optional) is called once the start has run, with the delegate.
int applicationMain(int argc, char **argv, const std::function<void(AppDelegate &)> &launched = {});
