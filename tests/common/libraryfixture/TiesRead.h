#pragma once

#include "metadata/FileMetaState.h"

#include <future>

namespace libraryfixture {

// Returns once the ties of files to documents are read, as they are soon
// after a start, and what waited for the read is done: the interface thread
// never waits for them, and a restore asked there before they are read is
// done only after.
inline void waitForDocumentTies()
{
    std::promise<void> read;
    std::future<void> done = read.get_future();
    FileMetaState::shared().ties.afterReading([&read] { read.set_value(); });
    done.wait();
}

} // namespace libraryfixture
