#pragma once

#include "database/QWCoreDataAction.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"

// Tells the tag backups which library document each file is: every
// document at once when the library opens, and the documents that leave it
// as the saves that delete them are made, whatever road they leave by. The
// backups hear it on a queue of their own, never on the saving thread.
class LibraryBackupTies {
public:
    explicit LibraryBackupTies(const StorePtr &store);
    ~LibraryBackupTies();
    LibraryBackupTies(const LibraryBackupTies &) = delete;
    LibraryBackupTies &operator=(const LibraryBackupTies &) = delete;

private:
    void tellLibraryOpened(const StorePtr &store);

    platform::dispatch::QueuePtr queue_;
    platform::NotificationCenter::Token leavingObserver_ = 0;
};
