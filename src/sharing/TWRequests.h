#pragma once

#include "sharing/QWAsyncSocket.h"

#include <QFile>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

namespace sharing {

// The peer a request talks to: a dotted IPv4 address and its data port.
class TWServerInfo {
public:
    TWServerInfo(QString address, qint32 port)
        : address_(std::move(address))
        , port_(port)
    {
    }
    QString address() const { return address_; }
    qint32 port() const { return port_; }
    QString GUID() const { return guid_; }
    void setGUID(const QString &guid) { guid_ = guid; }

private:
    QString address_;
    qint32 port_;
    QString guid_;
};

// Error codes of the requests, in the domain named after the request's class.
enum RequestErrorCode {
    RequestSocketRefused = 0,
    RequestServerBusy = 1,
    RequestLengthViolation = 2,
    // The server answered with one of its error replies, the parameter could
    // not be sent, or the received file could not be kept.
    RequestRefused = 3,
    // The connection ended before the exchange did.
    RequestConnectionEnded = 4,
};

// One exchange with one peer's data server over one connection; reports its
// ending once through the completion, on the request family's queue.
class TWBaseRequest : public QWAsyncSocketDelegate, public std::enable_shared_from_this<TWBaseRequest> {
public:
    ~TWBaseRequest() override;
    // Closes the connection; a stored completion is called at once with nothing.
    void cancel();
    bool isCancel() const { return isCancel_; }
    const TWServerInfo &serverInfo() const { return serverInfo_; }
    QVariantMap paramater() const { return paramater_; }

    void socketDidConnectToHost(const SocketPtr &socket, const QString &, quint16) override;
    void socketDidReadData(const SocketPtr &socket, const QByteArray &data, long tag) override;
    void socketDidDisconnect(const SocketPtr &socket, const MaybeError &error) override;

protected:
    TWBaseRequest(TWServerInfo serverInfo, QVariantMap paramater, QString domain, qint32 type, double connectTimeout,
        platform::dispatch::QueuePtr queue);
    // Starts connecting; answers the socket's refusal, if any.
    MaybeError start();
    // A peer at its limit is asked again rather than the request failing:
    // after `first`, and after twice the pause before for each further
    // refusal in a row up to `longest`, until it serves the request or the
    // request is cancelled.
    void askAgainWhenBusy(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    virtual void didAccept() = 0;
    virtual void handleRead(const QByteArray &data, long tag) = 0;
    // Reports the ending once: success, an error found in the exchange, or
    // the connection's end.
    virtual void report(const QString &path, const QByteArray &data, const MaybeError &error) = 0;
    // Closes the connection and reports, once.
    void finish(const QByteArray &data = {}, const MaybeError &error = std::nullopt, const QString &path = {});
    SocketError requestError(int code, const QString &description) const;
    void sendParameter(long tag);
    bool hasCompletion() const;
    virtual void clearCompletion() = 0;
    virtual void forgetResult() { }

    SocketPtr asyncSocket_;
    mutable std::mutex mutex_;
    bool storedCompletion_ = false;

private:
    // Whether `socket` is the connection of the exchange under way.
    bool isCurrent(const SocketPtr &socket) const;
    void askAgainLater();
    void askAgain();

    TWServerInfo serverInfo_;
    QVariantMap paramater_;
    QString domain_;
    qint32 type_;
    double connectTimeout_;
    platform::dispatch::QueuePtr queue_;
    std::atomic<bool> isCancel_ {false};
    bool finished_ = false;
    // Asking a busy peer again: the pauses, the refusals so far, and whether
    // the refused connection is closing before the next is made.
    std::chrono::milliseconds firstPause_ {0};
    std::chrono::milliseconds longestPause_ {0};
    int refusals_ = 0;
    bool askingAgain_ = false;
};

// The pause before asking a busy peer again after `refusals` refusals in a
// row: `first`, doubling with each further one up to `longest`.
std::chrono::milliseconds pauseAfterRefusals(
    int refusals, std::chrono::milliseconds first, std::chrono::milliseconds longest);

// A request whose completion gets the request, its results and an error.
template<typename Self, typename... Results> class TWCompletingRequest : public TWBaseRequest {
public:
    using Completion = std::function<void(const std::shared_ptr<Self> &, const Results &..., const MaybeError &)>;

    // Starts the request; does nothing when it has started already. When the
    // socket refuses to start, the completion runs at once with code 0.
    void requestWithCompltedBlock(Completion completion)
    {
        {
            std::lock_guard lock(mutex_);
            if (asyncSocket_)
                return;
            compltedBlock_ = completion;
            storedCompletion_ = bool(completion);
        }
        if (const MaybeError refused = start()) {
            clearCompletion();
            if (completion)
                completion(self(), Results()..., refused);
        }
    }

protected:
    using TWBaseRequest::TWBaseRequest;
    std::shared_ptr<Self> self() { return std::static_pointer_cast<Self>(shared_from_this()); }
    void complete(const Results &...results, const MaybeError &error)
    {
        Completion completion;
        {
            std::lock_guard lock(mutex_);
            completion = compltedBlock_;
        }
        if (completion)
            completion(self(), results..., error);
    }
    void clearCompletion() override
    {
        std::lock_guard lock(mutex_);
        compltedBlock_ = nullptr;
        storedCompletion_ = false;
    }

private:
    Completion compltedBlock_;
};

// Asks a peer for a reply to a parameter dictionary (request type 1). A peer
// at its limit is asked again, after a pause that grows from one second to
// fifteen, until it answers or the request is cancelled.
class TWDataRequest : public TWCompletingRequest<TWDataRequest, QByteArray> {
public:
    static std::shared_ptr<TWDataRequest> create(const TWServerInfo &server, const QVariantMap &paramater);
    // Other pauses before asking a busy peer again; set before starting.
    void setRetryPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest);

protected:
    void didAccept() override;
    void handleRead(const QByteArray &data, long tag) override;
    void report(const QString &, const QByteArray &data, const MaybeError &error) override;

private:
    using TWCompletingRequest::TWCompletingRequest;
    bool bReadedRequestDataHeader_ = false;
};

// Downloads a file from a peer (request type 2) into a private temporary
// file whose path is the result; a failed download leaves no file.
class TWFileRequest : public TWCompletingRequest<TWFileRequest, QString> {
public:
    static std::shared_ptr<TWFileRequest> create(const TWServerInfo &server, const QVariantMap &paramater);
    ~TWFileRequest() override;

protected:
    void didAccept() override;
    void handleRead(const QByteArray &data, long tag) override;
    void report(const QString &path, const QByteArray &, const MaybeError &error) override;
    void forgetResult() override;

private:
    using TWCompletingRequest::TWCompletingRequest;
    void handleTotal(const QByteArray &data);
    void handlePackage(const QByteArray &data);

    qint64 requestDataLength_ = 0;
    qint64 readedDataLength_ = 0;
    bool bPackageHeaderReaded_ = false;
    QFile outputStream_;
    QString outputPath_;
};

// Uploads a file to a peer (request type 3) in parts of at most 1 MiB; the
// parameter holds "Size" and "Name".
class TWFileUploadRequest : public TWCompletingRequest<TWFileUploadRequest> {
public:
    static std::shared_ptr<TWFileUploadRequest> create(
        const TWServerInfo &server, const QVariantMap &paramater, const QString &filePath);
    // The next part to send, from where the last one ended.
    QByteArray readNextData();

protected:
    void didAccept() override;
    void handleRead(const QByteArray &data, long tag) override;
    void report(const QString &, const QByteArray &, const MaybeError &error) override;

private:
    using TWCompletingRequest::TWCompletingRequest;
    void sendNextPart();

    QString filePath_;
    QFile fileHandle_;
    qint64 dataLength_ = 0;
    qint64 dataSendedLength_ = 0;
    QByteArray currentPartData_;
    bool readReply_ = false;
};

// A file to upload: where it is and the parameter ("Size", "Name") that
// announces it to the peer.
struct TWUploadFile {
    QString path;
    QVariantMap paramater;
};

// Uploads files to one peer one after the other, each once the one before
// has ended, so that they keep within the peer's uploads at a time; a file
// that fails does not stop the rest. `ended` hears of each file in order and
// `finished` once after the last, both on a worker queue.
void uploadFilesInTurn(const TWServerInfo &server, QList<TWUploadFile> files,
    std::function<void(const TWUploadFile &, const MaybeError &)> ended, std::function<void()> finished);

} // namespace sharing
