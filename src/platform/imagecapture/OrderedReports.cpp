/*
 * Numbers reports when they are reserved and then passes them on strictly in that order, whatever
 * order they finish in on different threads.
 */
#include "platform/imagecapture/OrderedReports.h"

namespace platform::imagecapture {

int OrderedReports::reserve()
{
    std::lock_guard lock(mutex_);
    return reserved_++;
}

void OrderedReports::report(int number, std::function<void()> pass)
{
    std::lock_guard lock(mutex_);
    waiting_.emplace(number, std::move(pass));
    // Runs every report from next_ onward while the numbers stay consecutive; a gap stops the run
    // until the missing report arrives.
    for (auto first = waiting_.begin(); first != waiting_.end() && first->first == next_; first = waiting_.begin()) {
        const std::function<void()> due = std::move(first->second);
        waiting_.erase(first);
        ++next_;
        due();
    }
}

} // namespace platform::imagecapture
