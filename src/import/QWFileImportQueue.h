#pragma once

#include "platform/foundation/OperationQueue.h"

#include <chrono>
#include <memory>

// Runs the imports one at a time and carries the user's pause, continue,
// roll-back and save-now commands to the running one through the shared
// import state.
class QWFileImportQueue {
public:
    QWFileImportQueue();
    ~QWFileImportQueue(); // waits for the running import

    // Replaces the operation's completion block by continueImport().
    void addOperation(const std::shared_ptr<platform::Operation> &operation);
    // Sets the state to paused; answers NO.
    bool pauseImport();
    void continueImport();
    void deleteImported();
    void saveImported();
    // Cancels what waits; a running import runs to its end.
    void cancelAll();
    bool isImporing() const;
    // Whether any queue of the process has an import waiting or running.
    static bool isAnyImporting();
    void waitUntilAllOperationsAreFinished();

    // How long after it is made the queue starts the preview helpers.
    static constexpr std::chrono::milliseconds kHelperHeadStart {2000};

private:
    std::unique_ptr<platform::OperationQueue> importQueue_;
    // Gone with the queue, so that a late start of the helpers is dropped.
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};
