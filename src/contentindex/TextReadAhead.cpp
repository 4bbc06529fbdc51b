#include "contentindex/TextReadAhead.h"

#include <algorithm>

namespace {

// Jobs held per reader: enough that a slow text leaves the other readers
// something to read while the writer waits for it.
constexpr size_t kJobsPerReader = 4;
// Texts read and not yet written stop further reading beyond this, so that
// a writer held up (a slow commit) costs no more memory than a few texts.
constexpr qsizetype kReadyTextBytes = 16 * 1024 * 1024;
// The stop flag is not a condition anyone signals: a waiting writer looks
// at it this often.
constexpr std::chrono::milliseconds kStopPoll(50);

qsizetype bytesOf(const ExtractedText &text)
{
    return text.text.size() * qsizetype(sizeof(QChar));
}

} // namespace

TextReadAhead::TextReadAhead(int readers, Reader read, const std::atomic_bool &stop)
    : read_(std::move(read))
    , stop_(stop)
    , window_(size_t(std::max(1, readers)) * kJobsPerReader)
{
    for (int i = 0; i < std::max(1, readers); ++i)
        threads_.emplace_back([this] { readLoop(); });
}

TextReadAhead::~TextReadAhead()
{
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    for (std::thread &thread : threads_)
        thread.join();
}

bool TextReadAhead::hasRoom() const
{
    std::lock_guard lock(mutex_);
    return entries_.size() < window_;
}

void TextReadAhead::add(TextJob job)
{
    {
        std::lock_guard lock(mutex_);
        entries_.push_back({std::move(job), State::Waiting});
    }
    changed_.notify_all();
}

bool TextReadAhead::take(TextJob &job)
{
    std::unique_lock lock(mutex_);
    Entries::iterator entry = entries_.end();
    const auto decided = [&] {
        entry = nextToTake();
        return stop_ || entries_.empty() || entry != entries_.end();
    };
    while (!decided())
        changed_.wait_for(lock, kStopPoll);
    if (stop_ || entry == entries_.end())
        return false;
    readyBytes_ -= bytesOf(entry->job.text);
    job = std::move(entry->job);
    entries_.erase(entry);
    lock.unlock();
    changed_.notify_all();
    return true;
}

void TextReadAhead::readLoop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        Entries::iterator entry = entries_.end();
        changed_.wait(lock, [&] {
            entry = nextToRead();
            return ending_ || entry != entries_.end();
        });
        if (ending_)
            return;
        // Only this thread touches the entry until it is ready, and the
        // writer takes no entry before that: it stays where it is.
        entry->state = State::Reading;
        const QString path = entry->job.path;
        lock.unlock();
        ExtractedText text = read_(path);
        lock.lock();
        readyBytes_ += bytesOf(text);
        entry->job.text = std::move(text);
        entry->state = State::Ready;
        changed_.notify_all();
    }
}

// Called with mutex_ held.
TextReadAhead::Entries::iterator TextReadAhead::nextToRead()
{
    if (!mayReadMore())
        return entries_.end();
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->state == State::Waiting && !entry->job.path.isEmpty() && isFree(entry))
            return entry;
    }
    return entries_.end();
}

// Called with mutex_ held. The earliest job that is read, or that needs no
// text and waits for no earlier job.
TextReadAhead::Entries::iterator TextReadAhead::nextToTake()
{
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
        if (entry->state == State::Ready)
            return entry;
        if (entry->state == State::Waiting && entry->job.path.isEmpty() && isFree(entry))
            return entry;
    }
    return entries_.end();
}

// Called with mutex_ held. A job is free when no earlier job still held
// touches what it touches; once free it stays free, as later jobs only
// ever come after it.
bool TextReadAhead::isFree(Entries::const_iterator entry) const
{
    for (auto earlier = entries_.cbegin(); earlier != entry; ++earlier) {
        for (const QString &touched : entry->job.touches) {
            if (earlier->job.touches.contains(touched))
                return false;
        }
    }
    return true;
}

// Called with mutex_ held.
bool TextReadAhead::mayReadMore() const
{
    return !stop_ && readyBytes_ < kReadyTextBytes;
}
