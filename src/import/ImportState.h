#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

// The one import state of the process, shared by the running import and the
// commands of the import queue: 0 run, 1 paused, 2 roll back, 3 save now.
// Changes wake a waiting import; the import waits while it is paused.
class ImportState {
public:
    enum Value { Run = 0, Paused = 1, RollBack = 2, SaveNow = 3 };

    static int current();
    static void set(int value);
    // Waits as long as the state is paused; the state that ended the wait.
    static int waitWhilePaused();

    // How far the running import has come: its files taken into the
    // library of all it holds; 0 of 0 between imports.
    struct Progress {
        qint64 done = 0;
        qint64 total = 0;
    };
    static Progress progress();
    static void setProgress(Progress progress);

    // The pause after "ImportStart" and "SaveDataBaseStart" that lets the
    // window show the stage.
    static std::chrono::milliseconds settleDelay();
    static void setSettleDelayForTesting(std::chrono::milliseconds delay);
    // Called on the import thread after each file was taken into the
    // library, with its index; lets tests change the state at a known file.
    static void setAfterFileHookForTesting(std::function<void(int index)> hook);
    // Whether an import is held by the pause within `timeout`.
    static bool waitForPausedImportForTesting(std::chrono::milliseconds timeout);
    static void afterFile(int index);
    static void resetForTesting();
};
