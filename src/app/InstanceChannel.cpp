#include "app/InstanceChannel.h"

#include "logger/Logger.h"
#include "platform/foundation/Bundle.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kLogTag = QStringLiteral("Instance");
const QString kPathsKey = QStringLiteral("Paths");
// A list of paths is far smaller; anything larger is not ours.
constexpr qint64 kMessageLimit = 4 * 1024 * 1024;
constexpr int kTimeoutMs = 5000;
// The running program may still be setting up its socket.
constexpr int kConnectAttempts = 20;
// How long an empty lock file must have stayed so to count as abandoned.
constexpr qint64 kEmptyLockAgeMs = 2000;

bool isOwnPrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info { };
    return lstat(native.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid()
        && (info.st_mode & 077) == 0;
}

QString socketPath(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("instance.socket"));
}

// The system caps a local socket's path (sun_path) at this many bytes.
constexpr qsizetype kMaxSocketPathBytes = 107;

QString channelFolderName()
{
    return platform::Bundle::mainBundle().bundleIdentifier() + QStringLiteral("-%1").arg(geteuid());
}

// A lock file a start left empty (it ended between making the file and
// writing its owner) names no process, so it never reads as stale and every
// later start would wait for a program that is not there. It is removed when
// no process holds it and it has stayed empty past a moment, which a start
// still writing its owner does not.
void removeAbandonedEmptyLock(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() != 0
        || info.lastModified().msecsTo(QDateTime::currentDateTimeUtc()) < kEmptyLockAgeMs)
        return;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    struct stat opened { };
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && opened.st_size == 0) {
        ::unlink(native.constData());
        LogMessage(kLogTag, 1, QStringLiteral("An empty instance lock left by an earlier start was removed"));
    }
    ::close(fd);
}

} // namespace

QString InstanceChannel::channelBase(const QString &runtime, const QString &temporary)
{
    // A long temporary folder (TMPDIR) must not leave the program without a
    // socket: the system's own short one is the last resort.
    for (const QString &base : {runtime, temporary, QStringLiteral("/tmp")}) {
        const QString socket = socketPath(QDir(base).filePath(channelFolderName()));
        if (!base.isEmpty() && QFileInfo(base).isDir() && QFile::encodeName(socket).size() <= kMaxSocketPathBytes)
            return base;
    }
    return {};
}

QString InstanceChannel::channelFolder()
{
    const QString base = channelBase(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath());
    if (base.isEmpty())
        return {};
    const QString folder = QDir(base).filePath(channelFolderName());
    return isOwnPrivateFolder(folder) ? folder : QString();
}

InstanceChannel::InstanceChannel(QObject *parent)
    : QObject(parent)
{
}

InstanceChannel::~InstanceChannel()
{
    close();
}

InstanceChannel::Role InstanceChannel::startOrHandOver(const QStringList &paths, QString *error)
{
    folder_ = channelFolder();
    if (folder_.isEmpty()) {
        if (error)
            *error = QStringLiteral("no private folder for the instance socket");
        return Role::Failed;
    }
    const QString lockPath = QDir(folder_).filePath(QStringLiteral("instance.lock"));
    removeAbandonedEmptyLock(lockPath);
    lock_ = std::make_unique<QLockFile>(lockPath);
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0))
        return listen(error) ? Role::Primary : Role::Failed;
    lock_.reset();
    return handOver(paths, error) ? Role::HandedOver : Role::Failed;
}

bool InstanceChannel::listen(QString *error)
{
    const QString path = socketPath(folder_);
    // We hold the lock, so a socket file left here belongs to a program that ended.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        if (error)
            *error = QStringLiteral("cannot listen on %1: %2").arg(path, server_->errorString());
        delete server_;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection())
            readClient(socket);
    });
    return true;
}

void InstanceChannel::readClient(QLocalSocket *socket)
{
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
        buffer->append(socket->readAll());
        if (buffer->size() > kMessageLimit) {
            LogMessage(kLogTag, 0, QStringLiteral("A message of another start was too long; dropped"));
            buffer->clear();
            socket->abort();
        }
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
        buffer->append(socket->readAll());
        socket->deleteLater();
        if (const auto paths = pathsFromMessage(*buffer))
            emit pathsReceived(*paths);
    });
}

bool InstanceChannel::handOver(const QStringList &paths, QString *error)
{
    QLocalSocket socket;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        socket.connectToServer(socketPath(folder_));
        if (socket.waitForConnected(kTimeoutMs / kConnectAttempts))
            break;
        QThread::msleep(kTimeoutMs / kConnectAttempts);
    }
    if (socket.state() != QLocalSocket::ConnectedState) {
        if (error)
            *error = QStringLiteral("the running Paperloft 2 does not answer: %1").arg(socket.errorString());
        return false;
    }
    socket.write(messageForPaths(paths));
    const bool written = socket.waitForBytesWritten(kTimeoutMs) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kTimeoutMs);
    if (!written && error)
        *error = QStringLiteral("the paths could not be handed to the running Paperloft 2");
    return written;
}

void InstanceChannel::close()
{
    if (server_) {
        server_->close();
        delete server_;
    }
    lock_.reset();
}

QByteArray InstanceChannel::messageForPaths(const QStringList &paths)
{
    QJsonObject message;
    message.insert(kPathsKey, QJsonArray::fromStringList(paths));
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

std::optional<QStringList> InstanceChannel::pathsFromMessage(const QByteArray &message)
{
    QJsonParseError parseError {};
    const QJsonDocument document = QJsonDocument::fromJson(message, &parseError);
    if (!document.isObject() || !document.object().value(kPathsKey).isArray()) {
        LogMessage(kLogTag, 0, QStringLiteral("A message of another start is not a list of paths; dropped"));
        return std::nullopt;
    }
    QStringList paths;
    for (const QJsonValue &value : document.object().value(kPathsKey).toArray()) {
        const QString path = value.toString();
        // A path that is gone by now is still handed on: the import lists
        // it as gone, so the user learns what became of it.
        if (value.isString() && QDir::isAbsolutePath(path) && !path.contains(QChar(0)))
            paths.append(QDir::cleanPath(path));
        else
            LogMessage(kLogTag, 0, QStringLiteral("Another start handed over \"%@\", not an absolute path; dropped"),
                value.isString() ? path : QStringLiteral("(not a text)"));
    }
    return paths;
}
