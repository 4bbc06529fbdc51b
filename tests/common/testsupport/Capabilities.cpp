/*
 * Probes for what a test needs from the machine: each returns an empty string when the need is
 * met, or a reason to skip. Most probes ask one outside source: failureOf runs a tool and reduces
 * its result to a reason, missingHostName asks the resolver, missingRootMount reads the process's
 * mount table, and missingFuse opens the device. missingUnprivilegedAccess forks a child that
 * becomes nobody and checks each path. The child reports back only through its exit status.
 * checkAsNobody and its parent share one encoding: 1 for a failed drop, and 2 upward for the
 * paths, programs first.
 */
#include "testsupport/Capabilities.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <netdb.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace testsupport {

namespace {

// Runs `program` with `arguments`; empty when it ran and succeeded, else
// what it said.
QString failureOf(const QString &program, const QStringList &arguments)
{
    // Looking in PATH first gives a clear reason for a missing tool, rather than a failure to
    // start.
    if (QStandardPaths::findExecutable(program).isEmpty())
        return QStringLiteral("%1 is not installed").arg(program);
    QProcess process;
    // Merged channels let the single readAll below collect the tool's complaint, whichever stream
    // it wrote to.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A tool that runs past 30 seconds, or ends by a signal, counts as unmet, since its exit code
    // then means nothing.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("%1 did not finish").arg(program);
    if (process.exitCode() == 0)
        return {};
    const QString said = QString::fromLocal8Bit(process.readAll()).trimmed();
    // A tool that fails silently still yields a non-empty reason, so the caller never takes it for
    // success.
    return said.isEmpty() ? QStringLiteral("%1 failed").arg(program) : said;
}

// A child's way of saying which path it could not use.
constexpr int kCannotDrop = 1;
// Path codes start at 2, so they never collide with 0 (success) or with kCannotDrop.
constexpr int kFirstPath = 2;

// In a child that has become nobody: the index, counted from kFirstPath, of
// the first path it cannot use, or 0. Only system calls after the fork.
[[noreturn]] void checkAsNobody(const std::vector<QByteArray> &paths, size_t programs)
{
    // Groups must go before the user: once the user id is nobody, the process no longer has the
    // right to change its group.
    if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 || setuid(kUnprivilegedId) != 0)
        _exit(kCannotDrop);
    for (size_t index = 0; index < paths.size(); ++index) {
        // Indexes below `programs` are checked for execute and the rest for read, against the ids
        // that are now nobody's.
        if (access(paths[index].constData(), index < programs ? X_OK : R_OK) != 0)
            _exit(int(std::min<size_t>(kFirstPath + index, 255)));
    }
    _exit(0);
}

} // namespace

QString missingUserNamespaces()
{
    // `unshare -Ur true` succeeds only where the caller may make a user namespace and map itself
    // to root inside it.
    const QString failure = failureOf(QStringLiteral("unshare"), {QStringLiteral("-Ur"), QStringLiteral("true")});
    return failure.isEmpty() ? QString() : QStringLiteral("a user namespace cannot be made here: %1").arg(failure);
}

QString missingHostName(const QString &name)
{
    addrinfo *found = nullptr;
    const int status = getaddrinfo(QFile::encodeName(name).constData(), nullptr, nullptr, &found);
    // `found` is freed only when the resolver set it, which it need not do on failure.
    if (found)
        freeaddrinfo(found);
    if (status == 0)
        return {};
    return QStringLiteral("the host name \"%1\" does not resolve here (%2)")
        .arg(name, QString::fromLocal8Bit(gai_strerror(status)));
}

QString missingRootMount()
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return QStringLiteral("/proc/self/mountinfo cannot be read: /proc is not mounted here");
    // Each line: id, parent, device, root, mount point, ...
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The fifth field is the mount point. The size check skips the empty piece after the
        // trailing newline and any short line.
        if (fields.size() > 4 && fields[4] == "/")
            return {};
    }
    return QStringLiteral("\"/\" is no mount point here (a chroot)");
}

QString missingVisibleMount(const QString &path)
{
    // Without a visible mount covering `path`, QStorageInfo is invalid.
    if (QStorageInfo(path).isValid())
        return {};
    return QStringLiteral("no mount that this process can see holds %1 (a chroot)").arg(path);
}

QString missingFuse()
{
    const int fd = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("/dev/fuse cannot be opened: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    close(fd);
    return {};
}

QString missingUnprivilegedAccess(const QStringList &programs, const QStringList &readable)
{
    if (geteuid() != 0)
        return {};
    // Paths are encoded here, before the fork, so the child only passes ready bytes to access.
    // Programs go first, matching the X_OK test in checkAsNobody.
    std::vector<QByteArray> paths;
    for (const QStringList *list : {&programs, &readable})
        for (const QString &path : *list)
            paths.push_back(QFile::encodeName(path));
    const pid_t child = fork();
    if (child == 0)
        checkAsNobody(paths, size_t(programs.size()));
    int status = 0;
    // A failed fork, a failed wait and a child killed by a signal all give the same reason.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return QStringLiteral("no child could be run as user nobody");
    const int code = WEXITSTATUS(status);
    if (code == 0)
        return {};
    if (code == kCannotDrop)
        return QStringLiteral("a child cannot become user nobody here");
    // Example: programs {a, b} and readable {c}. A child exiting with 4 gives index 2, which is
    // past the programs, so `other` is 0 and the reason names c.
    const qsizetype index = code - kFirstPath;
    if (index < programs.size())
        return QStringLiteral("user nobody cannot run %1 (a folder on the way is closed to other users)")
            .arg(programs[index]);
    const qsizetype other = index - programs.size();
    return QStringLiteral("user nobody cannot read %1 (a folder on the way is closed to other users)")
        .arg(other < readable.size() ? readable[other] : QStringLiteral("one of the paths"));
}

QString missingUnprivilegedChild(const QStringList &programs, const QStringList &readable)
{
    // Unlike missingUnprivilegedAccess, a caller that is not root counts as unmet here.
    if (geteuid() != 0)
        return QStringLiteral("running a child as user nobody needs root");
    return missingUnprivilegedAccess(programs, readable);
}

} // namespace testsupport
