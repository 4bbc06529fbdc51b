/*
 * Sends the process's standard output and error into pipes and reads them on a worker thread,
 * handing each decoded chunk to a sink. writeConsoleLine still reaches the terminal through a
 * saved copy of the real standard error. start swaps the descriptors in and points
 * consoleDescriptor at that copy under consoleMutex. The destructor points it back, restores both
 * descriptors, wakes the thread through a self-pipe, joins it, and closes every descriptor.
 * Utf8TextAssembler holds back a trailing partial UTF-8 sequence so that a character split across
 * reads is decoded once it is whole.
 */
#include "logger/ConsoleCapture.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace {

// Where console lines go: standard error, or the terminal's standard error
// saved aside while a capture runs.
std::mutex consoleMutex;
int consoleDescriptor = STDERR_FILENO;

void writeAll(int descriptor, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.constData() + written, bytes.size() - written);
        // A write interrupted by a signal is retried.
        if (count < 0 && errno == EINTR)
            continue;
        // On another error, or a write of nothing, the rest of the bytes is dropped.
        if (count <= 0)
            return;
        written += count;
    }
}

void closeDescriptor(int &descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    // Setting -1 makes a second call do nothing.
    descriptor = -1;
}

// The number of bytes a UTF-8 sequence with this lead byte has; 0 for a byte
// that cannot lead one.
int utf8SequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// Where the bytes stop being whole characters: the start of a sequence that
// is cut by the end, or the end itself.
qsizetype completeUtf8Prefix(const QByteArray &bytes)
{
    const qsizetype size = bytes.size();
    // Walks back over at most four bytes, skipping continuation bytes (10xxxxxx). For example,
    // bytes ending E2 82: 82 is skipped, then E2 needs 3 > 2 bytes, so both are held back. Ending
    // E2 82 AC, 3 is not > 3, so everything is whole.
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const int length = utf8SequenceLength(byte);
        // A byte that cannot lead has length 0, so it is passed on for fromUtf8 to handle.
        return length > back ? size - back : size;
    }
    // An empty buffer, or four continuation bytes in a row, is all taken.
    return size;
}

} // namespace

QString Utf8TextAssembler::take(QByteArrayView bytes)
{
    pending_.append(bytes.data(), bytes.size());
    const qsizetype complete = completeUtf8Prefix(pending_);
    const QString text = QString::fromUtf8(pending_.constData(), complete);
    // Only the held-back tail stays for the next call.
    pending_.remove(0, complete);
    return text;
}

QString Utf8TextAssembler::finish()
{
    // Whatever remains is decoded even if it is cut off.
    const QString text = QString::fromUtf8(pending_);
    pending_.clear();
    return text;
}

std::unique_ptr<ConsoleCapture> ConsoleCapture::start(Sink sink)
{
    auto capture = std::make_unique<ConsoleCapture>(Token {}, std::move(sink));
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0)
        return nullptr;
    capture->wakeRead_ = wake[0];
    capture->wakeWrite_ = wake[1];
    // Stdio buffers are flushed so that earlier text reaches the terminal rather than the pipes.
    fflush(stdout);
    fflush(stderr);
    if (!capture->redirect(capture->output_, STDOUT_FILENO))
        return nullptr;
    if (!capture->redirect(capture->error_, STDERR_FILENO)) {
        // If standard error cannot be redirected, standard output is restored too, so a failed
        // start leaves both as they were.
        capture->restore(capture->output_, STDOUT_FILENO);
        return nullptr;
    }
    {
        std::lock_guard lock(consoleMutex);
        consoleDescriptor = capture->error_.savedDescriptor;
    }
    // The thread starts last, once every descriptor is in place. The raw pointer stays valid
    // because the destructor joins the thread before the object goes.
    capture->thread_ = std::thread([raw = capture.get()] { raw->run(); });
    return capture;
}

ConsoleCapture::ConsoleCapture(Token, Sink sink)
    : sink_(std::move(sink))
{
}

ConsoleCapture::~ConsoleCapture()
{
    // Flushing sends buffered text into the pipes before they are swapped out.
    fflush(stdout);
    fflush(stderr);
    {
        std::lock_guard lock(consoleMutex);
        consoleDescriptor = STDERR_FILENO;
    }
    // Restoring first drops the standard descriptors' hold on the pipes, so the thread's final
    // drain sees everything written.
    restore(output_, STDOUT_FILENO);
    restore(error_, STDERR_FILENO);
    if (thread_.joinable()) {
        const char wake = 1;
        // A single byte on the wake pipe ends the poll loop.
        while (::write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) { }
        thread_.join();
    }
    // The read ends are closed only after the join, because the thread reads them until then.
    closeDescriptor(output_.readEnd);
    closeDescriptor(error_.readEnd);
    closeDescriptor(wakeRead_);
    closeDescriptor(wakeWrite_);
}

bool ConsoleCapture::redirect(Stream &stream, int descriptor)
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    // The copy is placed at 3 or above, so it never lands on 0 to 2.
    stream.savedDescriptor = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (stream.savedDescriptor < 0 || dup2(ends[1], descriptor) < 0) {
        closeDescriptor(stream.savedDescriptor);
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    ::close(ends[1]);
    // Non-blocking, so drain stops with EAGAIN when the pipe is empty instead of waiting.
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    stream.readEnd = ends[0];
    return true;
}

void ConsoleCapture::restore(Stream &stream, int descriptor)
{
    // A stream that was never redirected is left alone.
    if (stream.savedDescriptor < 0)
        return;
    dup2(stream.savedDescriptor, descriptor);
    closeDescriptor(stream.savedDescriptor);
}

void ConsoleCapture::run()
{
    pollfd descriptors[3] = {{output_.readEnd, POLLIN, 0}, {error_.readEnd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    Stream *streams[2] = {&output_, &error_};
    for (;;) {
        if (poll(descriptors, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int index = 0; index < 2; ++index) {
            // A drain that ends on end of file or an error drops that pipe from the poll, since
            // poll skips negative descriptors.
            if (descriptors[index].fd >= 0 && descriptors[index].revents != 0 && !drain(*streams[index]))
                descriptors[index].fd = -1;
        }
        // The wake is checked after the pipes, so data ready in the same poll is read first.
        if (descriptors[2].revents != 0)
            break;
    }
    // What was written before the terminal was given back is still in the pipes.
    for (Stream *stream : streams) {
        drain(*stream);
        deliver(stream->assembler.finish());
    }
}

bool ConsoleCapture::drain(Stream &stream)
{
    // A write longer than 1000 bytes arrives over several reads, each delivered on its own.
    char buffer[1000];
    for (;;) {
        const ssize_t count = ::read(stream.readEnd, buffer, sizeof buffer);
        if (count > 0) {
            deliver(stream.assembler.take(QByteArrayView(buffer, count)));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // True only when the pipe is empty for now; end of file (0) or an error gives false.
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void ConsoleCapture::deliver(const QString &text)
{
    // Only one trailing newline is cut, and a read may hold several lines or part of one. An empty
    // result reaches no sink.
    const QString line = text.endsWith(u'\n') ? text.chopped(1) : text;
    if (!line.isEmpty())
        sink_(line);
}

void writeConsoleLine(const QString &text)
{
    // The line is built before locking, and the lock keeps the descriptor from switching during
    // the write.
    const QByteArray bytes = text.toUtf8() + '\n';
    std::lock_guard lock(consoleMutex);
    writeAll(consoleDescriptor, bytes);
}
