#pragma once

#include "platform/foundation/Dispatch.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The request layer between the SafeBox panels and the disk image: packs an
// operation into a request, runs it in the background and hands the reply to
// the stored callback on the main queue. Typed passwords are replaced by their
// request values as soon as the client is made.
class SafeBoxXPCClient : public std::enable_shared_from_this<SafeBoxXPCClient> {
public:
    using CompletedBlock = std::function<void(bool success, const QString &error)>;
    using AttachCompletedBlock
        = std::function<void(bool success, const QString &mountPoint, const QString &disk, const QString &error)>;

    // A client without an image, enough for detach.
    static std::shared_ptr<SafeBoxXPCClient> init();
    // initWithSafeBoxPath:Parameter: (`parameter` may be empty).
    static std::shared_ptr<SafeBoxXPCClient> initWithSafeBoxPath(
        const QString &safeBoxPath, const QVariantMap &parameter);

    void creatorWithCompletedBlock(CompletedBlock block);
    void attachWithCompletedBlock(AttachCompletedBlock block);
    // detachWithCompletedBlock:Block: the device, then the callback. While a
    // program holds a file or folder inside, it fails with an error that
    // holds "the SafeBox is busy"; `force`, once the user agreed, detaches
    // anyway and cuts off what is open.
    void detachWithCompletedBlock(const QString &disk, CompletedBlock block, bool force = false);
    void changeWithCompletedBlock(CompletedBlock block);
    void resizeWithCompletedBlock(CompletedBlock block);
    // Detaches the image when an earlier run left it attached; no reply.
    void logoutCheck();
    // Queues a request; the pending reply keeps the client alive.
    void sendMessage(const QVariantMap &request);

    QString safeBoxPath() const { return safeBoxPath_; }
    // The parameters as they are sent, request values in place of passwords.
    QVariantMap parameter() const { return parameter_; }

    // Runs one request and makes its reply; nothing for a request that has none.
    static std::optional<QVariantMap> replyToRequest(const QVariantMap &request);
    // The one queue every SafeBox command runs on, one at a time, so that two
    // commands never work on an image at once.
    static platform::dispatch::QueuePtr commandQueue();

private:
    SafeBoxXPCClient(const QString &safeBoxPath, const QVariantMap &parameter);
    QVariantMap requestFor(const QString &command) const;
    void sendWithCallback(const QString &command, CompletedBlock &slot, CompletedBlock block);
    void deliver(const QVariantMap &reply);

    QString safeBoxPath_;
    QVariantMap parameter_;
    CompletedBlock createCompletedBlock_;
    AttachCompletedBlock attachCompletedBlock_;
    CompletedBlock detachCompletedBlock_;
    CompletedBlock changeCompletedBlock_;
    CompletedBlock resizeCompletedBlock_;
};
