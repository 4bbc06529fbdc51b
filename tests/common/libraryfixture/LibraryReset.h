#pragma once

#include "database/DataBaseEngine.h"
#include "import/QWLibraryFileManager.h"
#include "platform/foundation/Dispatch.h"

namespace libraryfixture {

// The library's store and files closed, queued main-thread work done first,
// so that the next test opens a library of its own.
inline void closeStore()
{
    platform::dispatch::drainMainQueue();
    DataBaseEngine::resetForTesting();
    QWLibraryFileManager::resetForTesting();
}

} // namespace libraryfixture
