/*
 * Catches fatal signals and uncaught C++ exceptions, writes a crash record in the application's
 * support folder, and may relaunch the program once. On the next start the record is read,
 * removed, counted as an analytics event and optionally mailed. The singleton's constructor copies
 * the record and marker paths into fixed buffers and installs the handlers. setRelaunchCommand
 * prepares argv beforehand, so the signal handler only reads memory that is already prepared. A
 * marker file, created exclusively before each relaunch, stops crash loops until launchSucceeded
 * removes it.
 */
#include "support/CrashController.h"

#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Paths.h"
#include "support/AnalyticsHelper.h"
#include "support/SupportSettings.h"
#include "support/Utilities.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <mutex>
#include <typeinfo>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const char *const kTag = "CrashController";
constexpr int kMaxFrames = 128;
// Reads of a pending record stop at 1 MiB (1 << 20 bytes).
constexpr qint64 kMaxRecordSize = 1 << 20;

// The fatal signals; SIGPIPE is not one of them (a closed peer is an error
// the code handles, so it is ignored).
struct HandledSignal {
    int number;
    const char *name;
};
constexpr std::array<HandledSignal, 7> kHandledSignals = {{{SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"},
    {SIGFPE, "SIGFPE"}, {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"}}};

// Everything the signal handler needs, prepared beforehand: inside the
// handler nothing may allocate, lock or touch Qt.
struct HandlerState {
    // Filled by copyPath before any handler can run; a path longer than PATH_MAX - 1 bytes is cut
    // short.
    char recordPath[PATH_MAX] = {};
    char markerPath[PATH_MAX] = {};
    std::vector<QByteArray> relaunchStrings;
    std::vector<char *> relaunchArgv;
    // Null until a non-empty program is set; it then points into relaunchArgv, whose strings must
    // stay in place while it is set.
    std::atomic<char **> relaunch {nullptr};
    // Set by the terminate handler, so the SIGABRT from its abort() does not overwrite the
    // exception record.
    std::atomic<bool> recordWritten {false};
    // Lets only the first signal write the record and relaunch.
    std::atomic_flag handling = ATOMIC_FLAG_INIT;
    std::vector<char> alternateStack;
    std::terminate_handler previousTerminate = nullptr;
};

HandlerState &handlerState()
{
    static HandlerState state;
    return state;
}

void copyPath(char (&target)[PATH_MAX], const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    const size_t length = std::min(size_t(bytes.size()), size_t(PATH_MAX - 1));
    std::memcpy(target, bytes.constData(), length);
    target[length] = '\0';
}

void writeText(int fd, const char *text)
{
    size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t written = ::write(fd, text, length);
        // An interrupted write is retried; any other error or a zero-byte write ends the text
        // quietly.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

const char *signalName(int number)
{
    for (const HandledSignal &handled : kHandledSignals) {
        if (handled.number == number)
            return handled.name;
    }
    return "UNKNOWN";
}

// Async-signal-safe: the first backtrace() call, which may load its unwinder,
// is made when the handlers are installed.
void writeSignalRecord(int number)
{
    HandlerState &state = handlerState();
    // O_TRUNC replaces an older record, and O_NOFOLLOW refuses a symbolic link at the path.
    const int fd = ::open(state.recordPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    writeText(fd, "Signal ");
    writeText(fd, signalName(number));
    writeText(fd, "\n");
    void *frames[kMaxFrames];
    backtrace_symbols_fd(frames, backtrace(frames, kMaxFrames), fd);
    ::close(fd);
}

// Starts the relaunch command unless the previous start was itself a
// relaunch after a crash that has not yet started well. Async-signal-safe.
void relaunchOnce()
{
    HandlerState &state = handlerState();
    char **argv = state.relaunch.load();
    if (!argv)
        return;
    // O_EXCL fails when the marker already exists, that is, when the previous start was a relaunch
    // that never reached launchSucceeded, so no second relaunch is tried.
    const int marker = ::open(state.markerPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (marker < 0)
        return;
    ::close(marker);
    // The parent returns and goes on to end by its signal; the child becomes the new instance.
    const pid_t child = _Fork();
    if (child != 0)
        return;
    sigset_t none;
    sigemptyset(&none);
    // The child inherits the handler's blocked signals and the ignored SIGPIPE; both are reset so
    // the new program starts with defaults.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    ::setsid();
    ::execve(argv[0], argv, environ);
    // 127 is reached only when execve fails.
    _exit(127);
}

void crashSignalHandler(int number)
{
    HandlerState &state = handlerState();
    // A fault inside the handler ends the process at once.
    if (!state.handling.test_and_set()) {
        if (!state.recordWritten.load())
            writeSignalRecord(number);
        relaunchOnce();
    }
    // Restoring the default and re-raising ends the process with the original signal; a nested
    // signal skips straight to here.
    signal(number, SIG_DFL);
    raise(number);
}

QString demangled(const char *name)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    // Falls back to the mangled name when demangling fails.
    return QString::fromUtf8(status == 0 && readable ? readable.get() : name);
}

QString exceptionCrashText()
{
    QString name = QStringLiteral("std::terminate");
    QString reason;
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception &error) {
            name = demangled(typeid(error).name());
            reason = QString::fromUtf8(error.what());
        } catch (...) {
            // Exceptions not derived from std::exception give only their type name, with an empty
            // reason.
            const std::type_info *type = abi::__cxa_current_exception_type();
            name = type ? demangled(type->name()) : QStringLiteral("unknown");
        }
    }
    // For example, an uncaught std::runtime_error("x") gives "Exception std::runtime_error x",
    // then one line per frame of the current stack.
    QString text = QStringLiteral("Exception %1 %2").arg(name, reason);
    for (const QString &frame : CrashController::callstackAsArray())
        text += u'\n' + frame;
    return text;
}

// Uncaught exceptions: not in a signal handler, so the text may be built
// normally; the abort() that follows then only relaunches.
[[noreturn]] void crashTerminateHandler()
{
    HandlerState &state = handlerState();
    QFile record(QFile::decodeName(state.recordPath));
    if (record.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        record.write(exceptionCrashText().toUtf8());
        record.close();
        // Set only when the record was written, so a failed open leaves the signal handler to
        // write its own.
        state.recordWritten = true;
    }
    // abort() raises SIGABRT, which crashSignalHandler catches to relaunch without rewriting the
    // record.
    std::abort();
}

void installHandlers()
{
    HandlerState &state = handlerState();
    void *warmUp[1];
    // Makes the first backtrace() call here, so any loading it does happens outside the handler.
    backtrace(warmUp, 1);
    // Room to run the handler when the fault was a stack overflow.
    state.alternateStack.resize(std::max<size_t>(SIGSTKSZ, 64 * 1024));
    stack_t stack {};
    stack.ss_sp = state.alternateStack.data();
    stack.ss_size = state.alternateStack.size();
    sigaltstack(&stack, nullptr);

    struct sigaction action { };
    action.sa_handler = crashSignalHandler;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK runs the handler on the alternate stack; SA_RESETHAND restores the default action
    // on entry, so a fault inside the handler ends the process.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const HandledSignal &handled : kHandledSignals)
        sigaction(handled.number, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // Kept so that restoreHandlers can put it back.
    state.previousTerminate = std::set_terminate(crashTerminateHandler);
}

void restoreHandlers()
{
    for (const HandledSignal &handled : kHandledSignals)
        signal(handled.number, SIG_DFL);
    std::set_terminate(handlerState().previousTerminate);
}

QString crashFolder()
{
    return platform::paths::applicationSupport() + u'/' + platform::Bundle::mainBundle().bundleIdentifier();
}

} // namespace

CrashController &CrashController::sharedInstance()
{
    static std::mutex mutex;
    static std::unique_ptr<CrashController> instance;
    std::lock_guard lock(mutex);
    // Made on the first call, under the lock; its constructor installs the handlers.
    if (!instance)
        instance.reset(new CrashController);
    return *instance;
}

CrashController::CrashController()
{
    HandlerState &state = handlerState();
    QDir().mkpath(crashFolder());
    copyPath(state.recordPath, crashRecordPath());
    copyPath(state.markerPath, relaunchMarkerPath());
    installHandlers();
}

CrashController::~CrashController()
{
    restoreHandlers();
}

void CrashController::setRelaunchCommand(const QString &program, const QStringList &arguments)
{
    HandlerState &state = handlerState();
    // Cleared first, so a signal during the rebuild sees no relaunch rather than a half-built
    // argv.
    state.relaunch = nullptr;
    state.relaunchStrings.clear();
    // The program path uses the file-name encoding, and the arguments use the local 8-bit
    // encoding.
    state.relaunchStrings.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        state.relaunchStrings.push_back(argument.toLocal8Bit());
    state.relaunchArgv.clear();
    for (QByteArray &text : state.relaunchStrings)
        state.relaunchArgv.push_back(text.data());
    // execve needs argv to end in a null pointer.
    state.relaunchArgv.push_back(nullptr);
    if (!program.isEmpty())
        state.relaunch = state.relaunchArgv.data();
}

QStringList CrashController::callstackAsArray()
{
    void *frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    std::unique_ptr<char *, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    QStringList stack;
    // A null result from backtrace_symbols gives an empty list.
    for (int index = 0; symbols && index < count; ++index)
        stack.append(QString::fromLocal8Bit(symbols.get()[index]));
    return stack;
}

QString CrashController::pendingCrashReport()
{
    QFile record(crashRecordPath());
    if (!record.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(record.read(kMaxRecordSize)).trimmed();
    record.close();
    // Removed once read, so each crash is reported once.
    record.remove();
    return text;
}

bool CrashController::reportPendingCrash()
{
    const QString crashText = pendingCrashReport();
    if (crashText.isEmpty())
        return false;
    handleError(crashText);
    return true;
}

void CrashController::handleError(const QString &crashText)
{
    AnalyticsHelper::fireEventEventValue(QStringLiteral("crash"), 1);
    LogMessage(kTag, 0, "Crash Handle Error: %@", crashText);
    // Mailed only when a delegate is set and agrees; the analytics hit and the log entry happen
    // either way.
    if (delegate_ && delegate_->crashControllerShouldReport(crashText))
        SendMailClient::sendMail(crashReportMessage());
}

MailMessage CrashController::crashReportMessage()
{
    const platform::Bundle &bundle = platform::Bundle::mainBundle();
    const QString version = QStringLiteral("%1(%2)").arg(bundle.shortVersionString(), bundle.shortVersionString());
    MailMessage message {
        {QStringLiteral("Subject"),
            platform::format(platform::localized(QStringLiteral("%@ v%@ Crash Report")), "Paperloft 2", version)},
        {QStringLiteral("Content"), platform::localized(QStringLiteral("ReportBugsContentStr"))},
        {QStringLiteral("Address"), SupportSettings::crashReportAddress()},
    };
    const QString logFile = LogFilePath();
    // The log file is attached only when it exists.
    if (QFileInfo::exists(logFile))
        message.insert(QStringLiteral("Files"), QStringList {logFile});
    return message;
}

void CrashController::launchSucceeded()
{
    // Without the marker, a later crash may relaunch again.
    QFile::remove(relaunchMarkerPath());
}

QString CrashController::crashRecordPath()
{
    return crashFolder() + QStringLiteral("/CrashRecord.txt");
}

QString CrashController::relaunchMarkerPath()
{
    return crashFolder() + QStringLiteral("/RelaunchedAfterCrash");
}
