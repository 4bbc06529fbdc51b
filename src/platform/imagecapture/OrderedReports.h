#pragma once

#include <functional>
#include <map>
#include <mutex>

namespace platform::imagecapture {

// Reports made on several threads, passed on in the order they were
// numbered: a page encoded early waits for the pages scanned before it.
class OrderedReports {
public:
    // The number of the next report.
    int reserve();
    // Passes on report `number` once every report numbered before it has
    // been; `pass` runs on whichever thread completes the run, under a lock,
    // so it should only hand the report on.
    void report(int number, std::function<void()> pass);

private:
    std::mutex mutex_;
    int reserved_ = 0;
    int next_ = 0;
    std::map<int, std::function<void()>> waiting_;
};

} // namespace platform::imagecapture
