/*
 * Runs one program to completion. runTool builds a Run, which opens three channels (a socket pair
 * for standard input, and pipes or in-memory files for standard output and standard error), spawns
 * the program through SpawnSetup, and then closes the child's ends in this process. waitForExit
 * feeds the input and drains the pipes until the program exits or the time-out passes; at the
 * time-out the whole process group is killed. The child is reaped only after that, and collectRest
 * then reads whatever output is still left.
 */
#include "platform/diskimage/ToolRunner.h"

#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform::diskimage {
namespace {

// What a program may write before the rest is read and dropped: error texts
// are short, and a runaway program must not fill the memory.
constexpr qsizetype kOutputLimit = 1 << 20;
// Reads are done through a buffer of this size on the stack.
constexpr int kChunk = 64 * 1024;

// Owns one descriptor, with -1 meaning none. It cannot be copied, so each descriptor is closed
// exactly once: by reset or by the destructor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// One standard stream of the child: the end the child gets and the end we keep.
struct Channel {
    Descriptor ours;
    Descriptor theirs;
    QByteArray collected;
};

bool setNonBlocking(int fd)
{
    // Adds O_NONBLOCK to the flags already set. It is false only when the F_SETFL call fails.
    return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0;
}

// Standard input is one end of a socket pair: a send to a program that has
// gone fails with an error instead of raising SIGPIPE in this process.
bool openInput(Channel &channel)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    channel.ours.reset(fds[0]);
    channel.theirs.reset(fds[1]);
    // Both ends are close-on-exec, and only our end is made non-blocking. The dup2 in the child's
    // file actions gives the child a copy of its end without the close-on-exec flag.
    return setNonBlocking(fds[0]);
}

bool openOutput(Channel &channel, OutputCapture capture)
{
    if (capture == OutputCapture::MemoryFiles) {
        // Both descriptors refer to one file. What the child writes stays in it, and no write can
        // block or fail for want of a reader.
        const int fd = memfd_create("tool output", MFD_CLOEXEC);
        if (fd < 0)
            return false;
        channel.ours.reset(fd);
        // This is a second descriptor for the same file, numbered 3 or above.
        channel.theirs.reset(fcntl(fd, F_DUPFD_CLOEXEC, 3));
        return channel.theirs.valid();
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    channel.ours.reset(fds[0]);
    channel.theirs.reset(fds[1]);
    return setNonBlocking(fds[0]);
}

void keep(Channel &channel, const char *data, qsizetype size)
{
    // Keeps bytes only up to kOutputLimit. For example, with 10 bytes of room left and a 64 KiB
    // read, 10 bytes are appended. Past the limit, reading goes on but the bytes are dropped, so
    // the writer is never stalled.
    const qsizetype room = kOutputLimit - channel.collected.size();
    if (room > 0)
        channel.collected.append(data, std::min(room, size));
}

// Reads what the pipe holds now; closes it at its end.
void drainPipe(Channel &channel)
{
    char buffer[kChunk];
    while (channel.ours.valid()) {
        const ssize_t got = read(channel.ours.get(), buffer, sizeof buffer);
        if (got > 0) {
            keep(channel, buffer, got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        // EAGAIN means nothing is there yet, so the pipe stays open. End of file (all writers
        // closed) or any other error closes our end.
        if (got == 0 || errno != EAGAIN)
            channel.ours.reset();
        return;
    }
}

void readMemoryFile(Channel &channel)
{
    char buffer[kChunk];
    off_t offset = 0;
    while (channel.collected.size() < kOutputLimit) {
        // pread reads from offset 0 however far the child's writes moved the shared file position.
        // It stops at the end of the file or once the limit is reached.
        const ssize_t got = pread(channel.ours.get(), buffer, sizeof buffer, offset);
        if (got <= 0)
            break;
        keep(channel, buffer, got);
        offset += got;
    }
}

// Sends what is left of the input; closes it once everything went, or when
// the program stopped reading.
void feedInput(Channel &input, const QByteArray &data, qsizetype &sent)
{
    while (input.ours.valid() && sent < data.size()) {
        const ssize_t put = send(input.ours.get(), data.constData() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (put > 0) {
            sent += put;
        } else if (put < 0 && errno == EINTR) {
            continue;
        } else {
            // On EAGAIN the channel and `sent` are kept for the next call. Any other error, such
            // as a reader that has gone, closes the channel.
            if (errno != EAGAIN)
                input.ours.reset();
            return;
        }
    }
    // Reached once all the data has gone or the channel is already closed. Closing our end gives
    // the program end of file on its standard input, at once when the input is empty.
    input.ours.reset();
}

class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup &) = delete;
    SpawnSetup &operator=(const SpawnSetup &) = delete;

    // The child's standard streams and no other descriptor of ours (a server
    // the tool leaves behind would hold them for the life of a mount), its
    // own process group (so that a time-out kills everything it started) and
    // default signal handling.
    void prepare(int input, int output, int error)
    {
        posix_spawn_file_actions_adddup2(&actions_, input, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions_, error, STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        sigset_t none;
        sigemptyset(&none);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        // A process group of 0 makes the child's own pid its group id, which is the group that
        // kill(-pid_) targets.
        posix_spawnattr_setpgroup(&attributes_, 0);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    int spawn(pid_t &pid, const QString &program, const QStringList &arguments)
    {
        // argv points into these byte arrays, so they must stay alive until posix_spawnp returns.
        std::vector<QByteArray> storage;
        storage.push_back(QFile::encodeName(program));
        for (const QString &argument : arguments)
            storage.push_back(QFile::encodeName(argument));
        std::vector<char *> argv;
        for (QByteArray &item : storage)
            argv.push_back(item.data());
        argv.push_back(nullptr);
        QByteArray search = "PATH=" + qgetenv("PATH");
        std::vector<char *> environment {search.data(), nullptr};
        // posix_spawnp returns an error number instead of setting errno, which is why its result
        // is passed to strerror.
        return posix_spawnp(&pid, argv[0], &actions_, &attributes_, argv.data(), environment.data());
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

int exitCodeOf(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Run {
public:
    explicit Run(const ToolCommand &command)
        : command_(command)
    {
    }

    ToolRun execute()
    {
        ToolRun result;
        if (!openInput(input_) || !openOutput(output_, command_.capture) || !openOutput(error_, command_.capture)) {
            result.launchError
                = QStringLiteral("cannot make the pipes: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            return result;
        }
        SpawnSetup setup;
        setup.prepare(input_.theirs.get(), output_.theirs.get(), error_.theirs.get());
        const int spawned = setup.spawn(pid_, command_.program, command_.arguments);
        // The child's ends are closed here whether or not the spawn worked. Without this, the
        // pipes would never reach end of file while this process held their write ends.
        input_.theirs.reset();
        output_.theirs.reset();
        error_.theirs.reset();
        if (spawned != 0) {
            result.launchError
                = QStringLiteral("cannot run %1: %2").arg(command_.program, QString::fromLocal8Bit(strerror(spawned)));
            return result;
        }
        result.started = true;
        // This returns -1 where pidfd_open fails, and the handle then stays invalid, so
        // waitForExit falls back to checking every 20 ms.
        processHandle_.reset(int(syscall(SYS_pidfd_open, pid_, 0)));
        result.timedOut = !waitForExit();
        if (result.timedOut)
            kill(-pid_, SIGKILL);
        int status = 0;
        // The child is reaped only here, retrying when a signal interrupts the wait.
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) { }
        // After a time-out the code is -1 even though the status shows SIGKILL; exitCodeOf also
        // gives -1 for any death by signal.
        result.exitCode = result.timedOut ? -1 : exitCodeOf(status);
        // Runs after the child is reaped. A server left behind that still holds a pipe makes
        // drainPipe return at EAGAIN with whatever is there.
        collectRest();
        result.output = output_.collected;
        result.errorOutput = error_.collected;
        return result;
    }

private:
    bool exited()
    {
        siginfo_t info {};
        // WNOWAIT leaves the child waitable for the later waitpid. With WNOHANG, a child still
        // running leaves si_pid at 0, which the zeroed info then shows.
        return waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    }

    // Serves the streams until the program exits; false at the time-out.
    bool waitForExit()
    {
        QElapsedTimer clock;
        clock.start();
        qsizetype sent = 0;
        feedInput(input_, command_.input, sent);
        const bool pipes = command_.capture == OutputCapture::Pipes;
        while (!exited()) {
            // For example, with a 60000 ms time-out and 59500 ms elapsed, 500 ms are left, so poll
            // waits at most 500 ms.
            const qint64 left = command_.timeout.count() - clock.elapsed();
            if (left <= 0)
                return false;
            std::vector<pollfd> watched;
            if (input_.ours.valid())
                watched.push_back({input_.ours.get(), POLLOUT, 0});
            for (Channel *channel : {&output_, &error_}) {
                if (pipes && channel->ours.valid())
                    watched.push_back({channel->ours.get(), POLLIN, 0});
            }
            if (processHandle_.valid())
                watched.push_back({processHandle_.get(), POLLIN, 0});
            // Without a process handle the exit is looked for every few milliseconds.
            const int wait = processHandle_.valid() ? int(std::min<qint64>(left, 1000)) : 20;
            // The result of poll is not checked. Every stream is served after it anyway, and all
            // our ends are non-blocking.
            poll(watched.data(), nfds_t(watched.size()), wait);
            feedInput(input_, command_.input, sent);
            if (pipes) {
                drainPipe(output_);
                drainPipe(error_);
            }
        }
        return true;
    }

    void collectRest()
    {
        for (Channel *channel : {&output_, &error_}) {
            if (command_.capture == OutputCapture::Pipes)
                drainPipe(*channel);
            else
                readMemoryFile(*channel);
        }
    }

    // Only a reference is kept, so a Run must not outlive its ToolCommand; runTool uses it within
    // a single call.
    const ToolCommand &command_;
    Channel input_;
    Channel output_;
    Channel error_;
    Descriptor processHandle_;
    pid_t pid_ = -1;
};

} // namespace

ToolRun runTool(const ToolCommand &command)
{
    return Run(command).execute();
}

} // namespace platform::diskimage
