#pragma once

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One running program per user: the first start holds a lock and listens on
// a socket in a folder only this user may enter; a later start hands it the
// paths it was given (none: show the window again) and ends.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    enum class Role { Primary, HandedOver, Failed };

    // The private folder of the lock and the socket; empty when no folder
    // only this user can enter can be had.
    static QString channelFolder();
    // Where that folder is made: the runtime folder, else the temporary
    // one, else the system's; the first whose socket path the system takes.
    static QString channelBase(const QString &runtime, const QString &temporary);

    explicit InstanceChannel(QObject *parent = nullptr);
    ~InstanceChannel() override;

    // Becomes the running program, or hands `paths` to the one that runs.
    // Failed (with `error`) when neither works; the caller may then run
    // without the channel.
    Role startOrHandOver(const QStringList &paths, QString *error = nullptr);
    // Stops listening and lets the lock go, so that a new program started now
    // becomes the running one.
    void close();

    // What a message of another start asks for: the absolute paths in it,
    // in order, whether or not they still exist; the rest is dropped with a
    // log line.
    // Nothing for a message that is not a list of paths.
    static std::optional<QStringList> pathsFromMessage(const QByteArray &message);
    static QByteArray messageForPaths(const QStringList &paths);

signals:
    // Another start asked for these paths (empty: show the window again).
    void pathsReceived(const QStringList &paths);

private:
    bool listen(QString *error);
    bool handOver(const QStringList &paths, QString *error);
    void readClient(QLocalSocket *socket);

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QPointer<QLocalServer> server_;
};
