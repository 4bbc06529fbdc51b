#pragma once

#include "platform/foundation/OperationQueue.h"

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
    void waitUntilAllOperationsAreFinished();

private:
    std::unique_ptr<platform::OperationQueue> importQueue_;
};
