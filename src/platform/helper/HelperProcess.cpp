#include "platform/helper/HelperProcess.h"

#include "platform/foundation/Log.h"
#include "platform/helper/ReplyBufferPool.h"
#include "platform/helper/Wire.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace platform::helper {

namespace {

// The descriptor on which the helper finds its end of the socket pair.
constexpr int kHelperChannelFd = 3;
// How often a wait wakes up to look at the cancel flags.
constexpr int kCancelPollMs = 50;
constexpr int kExitGraceMs = 100;

qint64 nowMs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// The helper's program, arguments and environment, made before it is
// started.
struct SpawnPlan {
    QByteArray executable;
    std::vector<QByteArray> environmentStrings;
    std::vector<char *> argv;
    std::vector<char *> envp;

    explicit SpawnPlan(const QString &path)
        : executable(QFile::encodeName(path))
    {
        for (char **entry = environ; *entry; ++entry) {
            if (qstrncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0)
                environmentStrings.emplace_back(*entry);
        }
        // The helper draws text previews without a display.
        environmentStrings.emplace_back("QT_QPA_PLATFORM=offscreen");
        argv = {executable.data(), nullptr};
        for (QByteArray &entry : environmentStrings)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
};

// The child's descriptors: its end of the channel on descriptor 3, the
// standard streams on /dev/null, nothing else.
struct SpawnDescriptors {
    posix_spawn_file_actions_t actions {};

    explicit SpawnDescriptors(int channel)
    {
        posix_spawn_file_actions_init(&actions);
        // A descriptor moved onto itself loses its close-on-exec flag.
        posix_spawn_file_actions_adddup2(&actions, channel, kHelperChannelFd);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, kHelperChannelFd + 1);
    }
    ~SpawnDescriptors() { posix_spawn_file_actions_destroy(&actions); }
    SpawnDescriptors(const SpawnDescriptors &) = delete;
    SpawnDescriptors &operator=(const SpawnDescriptors &) = delete;
};

// The child starts with no signal blocked, whatever the starting thread
// blocks.
struct SpawnAttributes {
    posix_spawnattr_t attributes {};

    SpawnAttributes()
    {
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;
};

// A sanitizer's shadow memory takes terabytes of address space: a helper
// built with one would fail its first allocation under the limit.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitsAddressSpace = false;
#else
constexpr bool kLimitsAddressSpace = true;
#endif

// The helper's limits, set from here before it is sent anything: until its
// first request it reads nothing from outside.
bool limitHelper(pid_t helper)
{
    const rlimit addressSpace {rlim_t(HelperProcess::kAddressSpaceLimit), rlim_t(HelperProcess::kAddressSpaceLimit)};
    const rlimit noCore {0, 0};
    return (!kLimitsAddressSpace || prlimit(helper, RLIMIT_AS, &addressSpace, nullptr) == 0)
        && prlimit(helper, RLIMIT_CORE, &noCore, nullptr) == 0;
}

} // namespace

HelperProcess::HelperProcess(QString executablePath)
    : executablePath_(std::move(executablePath))
    , callOffSignal_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

HelperProcess::~HelperProcess()
{
    stop();
    if (callOffSignal_ >= 0)
        close(callOffSignal_);
}

void HelperProcess::callOffExchange()
{
    calledOff_ = true;
    const quint64 one = 1;
    if (callOffSignal_ >= 0 && write(callOffSignal_, &one, sizeof one) < 0 && errno != EAGAIN)
        platform::log(QStringLiteral("helper"), LogError,
            QStringLiteral("An exchange called off is noticed late: %1").arg(qt_error_string(errno)));
}

void HelperProcess::clearCallOff()
{
    calledOff_ = false;
    drainCallOffSignal();
}

void HelperProcess::drainCallOffSignal() const
{
    quint64 count = 0;
    if (callOffSignal_ >= 0)
        while (read(callOffSignal_, &count, sizeof count) < 0 && errno == EINTR) { }
}

bool HelperProcess::start(QString *error)
{
    if (!QFileInfo(executablePath_).isExecutable()) {
        *error = QStringLiteral("the helper program %1 is missing").arg(executablePath_);
        return false;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        *error = QStringLiteral("no socket pair for the helper: %1").arg(qt_error_string(errno));
        return false;
    }
    // Spawned without copying this process's memory: a fork of a large,
    // busy application took up to a quarter of a second per helper and made
    // every thread of it fault on its own pages until the exec. The helper
    // is not tied to its parent by PR_SET_PDEATHSIG, which fires when the
    // starting thread ends, not the process; it leaves instead when its
    // channel closes, and its processor limit ends any request it is stuck
    // in.
    const SpawnPlan plan(executablePath_);
    const SpawnDescriptors descriptors(pair[1]);
    const SpawnAttributes attributes;
    pid_t child = -1;
    const int spawnError = posix_spawn(&child, plan.executable.constData(), &descriptors.actions,
        &attributes.attributes, plan.argv.data(), plan.envp.data());
    close(pair[1]);
    if (spawnError != 0) {
        close(pair[0]);
        *error = QStringLiteral("the helper could not be started: %1").arg(qt_error_string(spawnError));
        return false;
    }
    pid_ = child;
    socket_ = pair[0];
    ready_ = false;
    if (!limitHelper(child)) {
        *error = QStringLiteral("the helper's limits could not be set: %1").arg(qt_error_string(errno));
        kill();
        return false;
    }
    return true;
}

bool HelperProcess::isRunning()
{
    if (pid_ <= 0)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0)
        return true;
    pid_ = -1;
    close(socket_);
    socket_ = -1;
    ready_ = false;
    return false;
}

void HelperProcess::kill()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) { }
    }
    if (socket_ >= 0)
        close(socket_);
    pid_ = -1;
    socket_ = -1;
    ready_ = false;
}

void HelperProcess::stop()
{
    closeChannel();
    endBy(endDeadline());
}

qint64 HelperProcess::endDeadline()
{
    return nowMs() + kExitGraceMs;
}

void HelperProcess::closeChannel()
{
    if (pid_ > 0)
        shutdown(socket_, SHUT_RDWR);
}

void HelperProcess::endBy(qint64 deadlineMs)
{
    if (pid_ <= 0)
        return;
    while (nowMs() < deadlineMs) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        usleep(2000);
    }
    kill();
}

// The helper's time limits count the time it ran or waited for its input,
// not the time it stood in line for a processor: on a busy machine a page
// that takes a second alone may take five, and is no runaway for that.
// Where the system keeps no such figure the limits are wall-clock time.
qint64 HelperProcess::helperClockMs() const
{
    queuedMs_ = 0;
    const pid_t helper = pid_;
    QFile schedule(QStringLiteral("/proc/%1/schedstat").arg(helper));
    if (helper > 0 && schedule.open(QIODevice::ReadOnly)) {
        // Nanoseconds on a processor, nanoseconds waiting for one, time slices.
        const QList<QByteArray> fields = schedule.readAll().simplified().split(' ');
        queuedMs_ = fields.size() >= 2 ? fields.at(1).toLongLong() / 1'000'000 : 0;
    }
    return nowMs() - queuedMs_;
}

// The time waiting for a processor only grows, so the clock reckoned with
// the figure last read is never behind the helper's: the system is asked
// again only when that reckoning says the time is up, not at every wait.
qint64 HelperProcess::remainingMs(qint64 deadlineMs) const
{
    const qint64 reckoned = deadlineMs - (nowMs() - queuedMs_);
    return reckoned > 0 ? reckoned : deadlineMs - helperClockMs();
}

HelperProcess::Wait HelperProcess::waitFor(short events, qint64 deadlineMs, const std::atomic_bool *cancel) const
{
    for (;;) {
        if ((cancel && cancel->load()) || calledOff_.load())
            return Wait::Cancelled;
        const qint64 remaining = remainingMs(deadlineMs);
        if (remaining <= 0)
            return Wait::TimedOut;
        pollfd entries[] {{socket_, events, 0}, {callOffSignal_, POLLIN, 0}};
        const int slice = int(std::min<qint64>(remaining, kCancelPollMs));
        const int ready = poll(entries, 2, slice);
        if (ready > 0 && calledOff_.load())
            return Wait::Cancelled;
        if (ready > 0 && entries[0].revents != 0)
            return Wait::Ready;
        // A signal left by a call-off that came just before this exchange
        // forgot it.
        if (ready > 0)
            drainCallOffSignal();
        if (ready < 0 && errno != EINTR)
            return Wait::Failed;
    }
}

QString HelperProcess::describeWait(Wait wait)
{
    switch (wait) {
    case Wait::TimedOut:
        return QStringLiteral("the helper overran its time limit");
    case Wait::Cancelled:
        return QStringLiteral("the request was cancelled");
    default:
        return QStringLiteral("the helper channel failed");
    }
}

QString HelperProcess::sendAll(const QByteArray &data, qint64 deadlineMs, const std::atomic_bool *cancel)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const Wait wait = waitFor(POLLOUT, deadlineMs, cancel);
        if (wait != Wait::Ready)
            return describeWait(wait);
        const ssize_t written = send(socket_, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (written < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (written <= 0)
            return describeExit();
        sent += written;
    }
    return {};
}

QString HelperProcess::receiveExactly(
    QByteArray &buffer, qsizetype count, qint64 deadlineMs, const std::atomic_bool *cancel)
{
    buffer.resize(count);
    qsizetype received = 0;
    while (received < count) {
        const Wait wait = waitFor(POLLIN, deadlineMs, cancel);
        if (wait != Wait::Ready)
            return describeWait(wait);
        const ssize_t got = recv(socket_, buffer.data() + received, size_t(count - received), MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return describeExit();
        received += got;
    }
    return {};
}

QString HelperProcess::describeExit()
{
    int status = 0;
    // The helper closed its end; give it a moment to finish dying so the
    // reason can be told.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            if (WIFSIGNALED(status))
                return QStringLiteral("the helper stopped with signal %1").arg(WTERMSIG(status));
            return QStringLiteral("the helper exited with status %1").arg(WEXITSTATUS(status));
        }
        usleep(2000);
    }
    return QStringLiteral("the helper closed its channel");
}

bool HelperProcess::ensureStarted(QString *error)
{
    return isRunning() || start(error);
}

QString HelperProcess::receiveReady(qint64 deadlineMs, const std::atomic_bool *cancel)
{
    QByteArray frame;
    QString error = receiveExactly(frame, kFrameHeaderBytes + 1, deadlineMs, cancel);
    if (error.isEmpty()
        && (decodeFrameLength(frame.constData()) != 1 || quint8(frame.back()) != quint8(ReplyStatus::Ready)))
        error = QStringLiteral("the helper did not say it was ready");
    ready_ = error.isEmpty();
    return error;
}

bool HelperProcess::awaitReady(int timeoutMs, QString *error)
{
    if (ready_)
        return true;
    const pid_t helper = pid_;
    *error
        = pid_ > 0 ? receiveReady(helperClockMs() + timeoutMs, nullptr) : QStringLiteral("the helper is not running");
    if (ready_)
        return true;
    platform::log(
        QStringLiteral("helper"), LogError, QStringLiteral("Helper %1 not ready: %2").arg(helper).arg(*error));
    kill();
    return false;
}

ExchangeResult HelperProcess::exchange(const QByteArray &requestFrame, int timeoutMs, const std::atomic_bool *cancel)
{
    ExchangeResult result;
    if (!ensureStarted(&result.error))
        return result;
    const qint64 deadline = helperClockMs() + timeoutMs;
    const pid_t helper = pid_;
    QByteArray header;
    if (!ready_)
        result.error = receiveReady(deadline, cancel);
    if (result.error.isEmpty())
        result.error = sendAll(requestFrame, deadline, cancel);
    if (result.error.isEmpty())
        result.error = receiveExactly(header, kFrameHeaderBytes, deadline, cancel);
    if (result.error.isEmpty()) {
        const quint32 length = decodeFrameLength(header.constData());
        if (length > kMaxReplyBytes)
            result.error = QStringLiteral("the helper's reply of %1 bytes is over the limit").arg(length);
        else {
            result.body = ReplyBufferPool::shared().take(length);
            result.error = receiveExactly(result.body, length, deadline, cancel);
        }
    }
    if (!result.ok()) {
        result.overran = remainingMs(deadline) <= 0;
        platform::log(
            QStringLiteral("helper"), LogError, QStringLiteral("Helper %1 stopped: %2").arg(helper).arg(result.error));
        kill();
        result.body.clear();
    }
    return result;
}

} // namespace platform::helper
