/*
 * Implements the recording delegate. Every callback changes the shared fields through record,
 * which does so under the mutex and then wakes every waiter. waitFor blocks on the condition
 * variable until a test's predicate holds over the recorder or the time runs out.
 */
#include "SocketRecorder.h"

namespace sharingtest {

// The predicate runs with the mutex held, so it must not lock the mutex again. The result is false
// when the time ran out with the predicate still false.
bool SocketRecorder::waitFor(const std::function<bool(SocketRecorder &)> &condition, int milliseconds)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return condition(*this); });
}

void SocketRecorder::socketDidAcceptNewSocket(const sharing::SocketPtr &, const sharing::SocketPtr &socket)
{
    record([&] { accepted.push_back(socket); });
}

void SocketRecorder::socketDidConnectToHost(const sharing::SocketPtr &, const QString &host, quint16)
{
    record([&] {
        connected = true;
        connectedHost = host;
    });
}

void SocketRecorder::socketDidReadData(const sharing::SocketPtr &socket, const QByteArray &data, long tag)
{
    record([&] { reads.push_back({data, tag}); });
    // onRead runs after the lock is released, so the handler may queue further reads, or wait on
    // the recorder, without deadlocking on the non-recursive mutex.
    if (onRead)
        onRead(socket, data, tag);
}

void SocketRecorder::socketDidReadPartialData(const sharing::SocketPtr &, size_t length, long)
{
    record([&] { partialBytes += length; });
}

// Each question takes the next queued extension. For example, with extensions {2.5}, the first
// answer is 2.5 and every later one is 0.
double SocketRecorder::socketShouldTimeoutRead(const sharing::SocketPtr &, long, double elapsed, size_t)
{
    double answer = 0;
    record([&] {
        timeoutQuestions.push_back(elapsed);
        if (!extensions.empty()) {
            answer = extensions.front();
            extensions.erase(extensions.begin());
        }
    });
    return answer;
}

void SocketRecorder::socketDidWriteData(const sharing::SocketPtr &, long tag)
{
    record([&] { writes.push_back(tag); });
}

void SocketRecorder::socketDidSecure(const sharing::SocketPtr &)
{
    record([&] { secured = true; });
}

void SocketRecorder::socketDidCloseReadStream(const sharing::SocketPtr &)
{
    record([&] { readStreamClosed = true; });
}

// The count shows whether the disconnect callback came more than once; error holds only the latest
// failure.
void SocketRecorder::socketDidDisconnect(const sharing::SocketPtr &, const sharing::MaybeError &failure)
{
    record([&] {
        disconnected = true;
        ++disconnects;
        error = failure;
    });
}

} // namespace sharingtest
