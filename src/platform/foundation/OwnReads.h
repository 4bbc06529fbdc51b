#pragma once

#include <QString>

#include <chrono>
#include <functional>

// The program's own reads of files (thumbnails, previews, the text of the
// content index) on a volume that is about to be unmounted: each read is
// registered for its length, so that the folder can be closed to them first.
// Closing calls off the reads under way below it, waits for them to end and
// refuses new ones until the folder is opened again. Thread-safe.
namespace platform::ownreads {

// One read, registered from its construction to its destruction.
class Read {
public:
    // `callOff` ends the read early; it runs on the thread that closes the
    // folder, must not block and must not make or end a Read. Empty for a
    // read that is short anyway. An empty path registers nothing.
    explicit Read(const QString &path, std::function<void()> callOff = {});
    ~Read();
    Read(const Read &) = delete;
    Read &operator=(const Read &) = delete;

    // False when the path lies in a closed folder: the read must not start.
    bool allowed() const { return allowed_; }

private:
    quint64 id_ = 0;
    bool allowed_ = true;
};

// Closes `folder` to the program's reads: calls off those under way below
// it and waits up to `timeout` for them to end. Whether none is left.
bool closeFolder(const QString &folder, std::chrono::milliseconds timeout);
// Lets the program read below `folder` again.
void reopenFolder(const QString &folder);

} // namespace platform::ownreads
