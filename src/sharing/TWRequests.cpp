/*
 * Runs client requests against a data server, one socket per attempt. A base request connects,
 * sends its type as a 32-bit handshake and, on reply 0, hands over to a subclass; on reply 1 it
 * either waits with doubling pauses and reconnects, or fails as busy. Data requests send their
 * archived parameter and read a length-prefixed reply. Downloads read a 64-bit total, then
 * length-prefixed packages into a temporary file, acknowledging each one. Uploads wait for a
 * go-ahead and send the file in parts, and each length and each body is acknowledged. finish,
 * cancel and an unexpected disconnect all set finished_ under the lock, so later events report
 * nothing, and uploadFilesInTurn chains uploads one after another.
 */
#include "sharing/TWRequests.h"

#include "logger/Logger.h"
#include "sharing/SharingWire.h"

#include <algorithm>

namespace sharing {

using namespace wire;

namespace {

// All data requests share this serial queue, created on first use; their socket events and delayed
// retries are handled on it in turn.
platform::dispatch::QueuePtr dataRequestQueue()
{
    static const platform::dispatch::QueuePtr queue
        = platform::dispatch::createSerialQueue(QStringLiteral("TWDataRequest_Queue"));
    return queue;
}

// Downloads and uploads alike share this one serial queue.
platform::dispatch::QueuePtr fileRequestQueue()
{
    static const platform::dispatch::QueuePtr queue
        = platform::dispatch::createSerialQueue(QStringLiteral("Client_Request_Queue"));
    return queue;
}

// Connect timeout in seconds for data requests; file requests pass -1 instead.
constexpr double dataConnectTimeout = 15.0;

} // namespace

// ---- base

TWBaseRequest::TWBaseRequest(TWServerInfo serverInfo, QVariantMap paramater, QString domain, qint32 type,
    double connectTimeout, platform::dispatch::QueuePtr queue)
    : serverInfo_(std::move(serverInfo))
    , paramater_(std::move(paramater))
    , domain_(std::move(domain))
    , type_(type)
    , connectTimeout_(connectTimeout)
    , queue_(std::move(queue))
{
}

TWBaseRequest::~TWBaseRequest()
{
    // Closes a connection still open when the last owner lets go of the request.
    if (asyncSocket_)
        asyncSocket_->disconnect();
}

MaybeError TWBaseRequest::start()
{
    // Each start, including each retry after a busy reply, makes a fresh socket; the earlier
    // socket's events are then ignored because it no longer equals asyncSocket_.
    SocketPtr socket = QWAsyncSocket::create(weak_from_this(), queue_);
    {
        std::lock_guard lock(mutex_);
        asyncSocket_ = socket;
        // Clearing askingAgain_ lets the new socket's events through isCurrent and
        // socketDidDisconnect.
        askingAgain_ = false;
    }
    SocketError error;
    // Only the low 16 bits of the stored port are used.
    if (!socket->connectToHost(
            serverInfo_.address(), static_cast<quint16>(serverInfo_.port() & 0xFFFF), connectTimeout_, &error)) {
        std::lock_guard lock(mutex_);
        // A failed connect ends the request; the error is returned rather than reported, except
        // that askAgain reports it itself.
        finished_ = true;
        return requestError(RequestSocketRefused, error.description);
    }
    return std::nullopt;
}

void TWBaseRequest::askAgainWhenBusy(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    // A first pause above zero turns a busy handshake reply into a retry; a zero pause leaves busy
    // as an error.
    std::lock_guard lock(mutex_);
    firstPause_ = first;
    longestPause_ = longest;
}

std::chrono::milliseconds pauseAfterRefusals(
    int refusals, std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    // Doubling stops at the longest pause long before the shift could overflow.
    const int doublings = std::clamp(refusals - 1, 0, 30);
    // Example with 1 s and 15 s: refusals 1, 2, 3 and 4 give 1, 2, 4 and 8 s, and refusal 5 gives
    // 15 s because 16 s is capped; zero or fewer refusals give the first pause.
    return std::chrono::milliseconds(std::min<qint64>(first.count() * (qint64(1) << doublings), longest.count()));
}

bool TWBaseRequest::isCurrent(const SocketPtr &socket) const
{
    std::lock_guard lock(mutex_);
    // Drops events from a refused socket that is being replaced, and anything that arrives after
    // the request has ended.
    return !finished_ && !askingAgain_ && socket == asyncSocket_;
}

// The refused connection closes; its close is not the request's end.
void TWBaseRequest::askAgainLater()
{
    SocketPtr refused;
    std::chrono::milliseconds pause {};
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;
        // Set before the disconnect so that the refused socket's close, seen in
        // socketDidDisconnect, is not taken as the request's end.
        askingAgain_ = true;
        refused = asyncSocket_;
        // refusals_ only grows here, so each further busy reply lengthens the next pause.
        pause = pauseAfterRefusals(++refusals_, firstPause_, longestPause_);
    }
    refused->disconnect();
    std::weak_ptr<TWBaseRequest> weak = weak_from_this();
    // Only a weak reference waits out the pause, so a request released in the meantime is not
    // retried.
    platform::dispatch::after(pause, queue_, [weak] {
        if (const auto request = weak.lock())
            request->askAgain();
    });
}

void TWBaseRequest::askAgain()
{
    {
        std::lock_guard lock(mutex_);
        // A cancel during the pause sets finished_, and the retry is dropped.
        if (finished_)
            return;
    }
    // On failure start has already marked the request finished; the error is reported here unless
    // the request was cancelled.
    if (const MaybeError refused = start(); refused && !isCancel_)
        report({}, {}, refused);
}

void TWBaseRequest::cancel()
{
    // finish, askAgain and socketDidDisconnect check this flag before reporting, so nothing is
    // reported from here on.
    isCancel_ = true;
    bool wasFinished = false;
    SocketPtr socket;
    {
        std::lock_guard lock(mutex_);
        wasFinished = finished_;
        // Marking the request finished before disconnecting makes the close that follows report
        // nothing.
        finished_ = true;
        socket = asyncSocket_;
    }
    if (socket)
        socket->disconnect();
    // A caller still waiting hears once, with no data and no error, unless the request had already
    // ended.
    if (!wasFinished && hasCompletion())
        report({}, {}, std::nullopt);
    clearCompletion();
    // The exchange's own queue owns the received file.
    queue_->async([self = shared_from_this()] { self->forgetResult(); });
}

bool TWBaseRequest::hasCompletion() const
{
    std::lock_guard lock(mutex_);
    return storedCompletion_;
}

SocketError TWBaseRequest::requestError(int code, const QString &description) const
{
    return SocketError {domain_, code, description, {}, {}};
}

// Success and most failures end here; because finished_ is set first, a second call, or the
// disconnect this one causes, does nothing.
void TWBaseRequest::finish(const QByteArray &data, const MaybeError &error, const QString &path)
{
    {
        std::lock_guard lock(mutex_);
        if (finished_)
            return;
        finished_ = true;
    }
    asyncSocket_->disconnect();
    if (!isCancel_)
        report(path, data, error);
}

void TWBaseRequest::sendParameter(long tag)
{
    QString error;
    // An empty frame means archiving failed: the request ends as RequestRefused and nothing is
    // sent.
    const QByteArray framed = framedArchive(paramater_, &error);
    if (framed.isEmpty()) {
        LogMessage(domain_, 0, QStringLiteral("Arachiver paramater data error: %@"), error);
        finish({}, requestError(RequestRefused, QStringLiteral("the parameter cannot be sent: %1").arg(error)));
        return;
    }
    asyncSocket_->writeData(framed, -1, tag);
}

void TWBaseRequest::socketDidConnectToHost(const SocketPtr &socket, const QString &, quint16)
{
    // The 4-byte reply read is queued before the type is written, tagged TagHandshake so that
    // socketDidReadData routes the answer to the handshake branch.
    socket->readDataToLength(4, requestTimeout, TagHandshake);
    socket->writeData(int32Data(type_), -1, TagHandshake);
}

void TWBaseRequest::socketDidReadData(const SocketPtr &socket, const QByteArray &data, long tag)
{
    if (!isCurrent(socket))
        return;
    if (tag != TagHandshake) {
        handleRead(data, tag);
        return;
    }
    const qint32 reply = readInt32(data);
    bool asksAgain = false;
    {
        std::lock_guard lock(mutex_);
        asksAgain = firstPause_.count() > 0;
    }
    // 0 accepts and 1 means busy; any other value is refused, e.g. reply 2 ends with "unexpected
    // handshake reply 2".
    if (reply == 0)
        didAccept();
    else if (reply == 1 && asksAgain)
        askAgainLater();
    else if (reply == 1)
        finish({}, requestError(RequestServerBusy, QStringLiteral("too many connections, disconnect by server!")));
    else
        finish({}, requestError(RequestRefused, QStringLiteral("unexpected handshake reply %1").arg(reply)));
}

void TWBaseRequest::socketDidDisconnect(const SocketPtr &socket, const MaybeError &error)
{
    {
        std::lock_guard lock(mutex_);
        // Only an unexpected close of the live socket is reported; closes caused by finish, cancel
        // or a retry are ignored.
        if (finished_ || askingAgain_ || socket != asyncSocket_)
            return;
        finished_ = true;
    }
    if (!isCancel_)
        report({}, {},
            error ? *error
                  : requestError(
                      RequestConnectionEnded, QStringLiteral("the connection ended before the request finished")));
}

// ---- data request

std::shared_ptr<TWDataRequest> TWDataRequest::create(const TWServerInfo &server, const QVariantMap &paramater)
{
    std::shared_ptr<TWDataRequest> request(new TWDataRequest(
        server, paramater, QStringLiteral("TWDataRequest"), DataRequest, dataConnectTimeout, dataRequestQueue()));
    // Busy replies are retried after 1, 2, 4 and 8 s, then every 15 s.
    request->setRetryPauses(std::chrono::seconds(1), std::chrono::seconds(15));
    return request;
}

void TWDataRequest::setRetryPauses(std::chrono::milliseconds first, std::chrono::milliseconds longest)
{
    askAgainWhenBusy(first, longest);
}

void TWDataRequest::didAccept()
{
    asyncSocket_->readDataToLength(4, requestTimeout, TagDataReply);
    sendParameter(TagDataCommand);
}

void TWDataRequest::handleRead(const QByteArray &data, long tag)
{
    if (tag != TagDataReply)
        return;
    // The header and the body both arrive under TagDataReply; this flag tells them apart.
    if (bReadedRequestDataHeader_) {
        finish(data);
        return;
    }
    const qint32 length = readInt32(data);
    // Length 0 succeeds with empty data, a negative length is the server's refusal code, and a
    // length above maxDataReplyLength is rejected before any body is read.
    if (length == 0) {
        finish();
    } else if (length < 0) {
        finish({}, requestError(RequestRefused, QStringLiteral("the server refused the request (%1)").arg(length)));
    } else if (length > maxDataReplyLength) {
        finish({}, requestError(RequestLengthViolation, QStringLiteral("read data overflow, disconnect by client!")));
    } else {
        bReadedRequestDataHeader_ = true;
        asyncSocket_->readDataToLength(static_cast<size_t>(length), requestTimeout, TagDataReply);
    }
}

void TWDataRequest::report(const QString &, const QByteArray &data, const MaybeError &error)
{
    complete(data, error);
}

// ---- download

std::shared_ptr<TWFileRequest> TWFileRequest::create(const TWServerInfo &server, const QVariantMap &paramater)
{
    return std::shared_ptr<TWFileRequest>(
        new TWFileRequest(server, paramater, QStringLiteral("TWFileRequest"), FileDownload, -1, fileRequestQueue()));
}

TWFileRequest::~TWFileRequest()
{
    // A received file that was never handed to the caller is deleted when the request goes away.
    forgetResult();
}

void TWFileRequest::didAccept()
{
    asyncSocket_->readDataToLength(8, requestTimeout, TagDownloadTotal);
    sendParameter(TagDownloadCommand);
}

void TWFileRequest::handleRead(const QByteArray &data, long tag)
{
    if (tag == TagDownloadTotal)
        handleTotal(data);
    else if (tag == TagDownloadPackage)
        handlePackage(data);
}

void TWFileRequest::handleTotal(const QByteArray &data)
{
    requestDataLength_ = readInt64(data);
    if (requestDataLength_ == 0) {
        finish({},
            requestError(RequestLengthViolation, QStringLiteral("read file data size == 0, disconnect by client!")));
        return;
    }
    if (requestDataLength_ < 0) {
        finish({},
            requestError(
                RequestRefused, QStringLiteral("the server refused the download (%1)").arg(requestDataLength_)));
        return;
    }
    // The announced size is checked against the temporary folder before any file is created.
    if (!fitsInTemporaryFolder(requestDataLength_)) {
        finish({},
            requestError(RequestRefused,
                QStringLiteral("a download of %1 bytes does not fit in the temporary folder").arg(requestDataLength_)));
        return;
    }
    QString error;
    outputPath_ = createReceivingFile(&error);
    outputStream_.setFileName(outputPath_);
    if (outputPath_.isEmpty() || !outputStream_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // The creation error is used when there is one; otherwise the stream's open error is used.
        finish({}, requestError(RequestRefused, error.isEmpty() ? outputStream_.errorString() : error));
        return;
    }
    asyncSocket_->readDataToLength(4, requestTimeout, TagDownloadPackage);
    // A line feed acknowledges the total and asks for the first package.
    asyncSocket_->writeData(lf(), -1, TagDownloadTotal);
}

void TWFileRequest::handlePackage(const QByteArray &data)
{
    // Packages alternate a 4-byte length and its body, both under TagDownloadPackage;
    // bPackageHeaderReaded_ tells which one is arriving.
    if (!bPackageHeaderReaded_) {
        const qint32 length = readInt32(data);
        if (length == 0) {
            finish(
                {}, requestError(RequestLengthViolation, QStringLiteral("read data size == 0, disconnect by client!")));
        } else if (length < 0 || length > packageSize || length > requestDataLength_ - readedDataLength_) {
            // Checking against the bytes still due keeps the file within the announced total: with
            // a total of 10 and 7 bytes received, a header of 4 fails.
            finish(
                {}, requestError(RequestLengthViolation, QStringLiteral("read data overflow, disconnect by client!")));
        } else {
            bPackageHeaderReaded_ = true;
            asyncSocket_->readDataToLength(static_cast<size_t>(length), requestTimeout, TagDownloadPackage);
        }
        return;
    }
    bPackageHeaderReaded_ = false;
    if (outputStream_.write(data) != data.size()) {
        finish({},
            requestError(
                RequestRefused, QStringLiteral("cannot write the download: %1").arg(outputStream_.errorString())));
        return;
    }
    readedDataLength_ += data.size();
    // Each package except the last is acknowledged with a line feed, which asks for the next one.
    if (readedDataLength_ < requestDataLength_) {
        asyncSocket_->readDataToLength(4, requestTimeout, TagDownloadPackage);
        asyncSocket_->writeData(lf(), -1, TagDownloadTotal);
        return;
    }
    // The file is closed before its path is reported.
    outputStream_.close();
    finish({}, std::nullopt, outputPath_);
}

void TWFileRequest::report(const QString &finishedPath, const QByteArray &, const MaybeError &error)
{
    const QString path = finishedPath; // may name outputPath_, which is cleared below
    // On failure, or on a finish with no path, the partial file is deleted; on success, clearing
    // outputPath_ stops forgetResult and the destructor from deleting it.
    if (error || path.isEmpty())
        forgetResult();
    else
        outputPath_.clear(); // the file is the caller's now
    complete(path, error);
}

void TWFileRequest::forgetResult()
{
    // Called from report, cancel and the destructor; once outputPath_ is empty, later calls delete
    // nothing.
    outputStream_.close();
    if (!outputPath_.isEmpty())
        QFile::remove(outputPath_);
    outputPath_.clear();
}

// ---- upload

std::shared_ptr<TWFileUploadRequest> TWFileUploadRequest::create(
    const TWServerInfo &server, const QVariantMap &paramater, const QString &filePath)
{
    std::shared_ptr<TWFileUploadRequest> request(new TWFileUploadRequest(
        server, paramater, QStringLiteral("TWFileUploadRequest"), FileUpload, -1, fileRequestQueue()));
    // The file is opened only after the server's go-ahead, so a missing file fails after the
    // handshake rather than at create.
    request->filePath_ = filePath;
    return request;
}

void TWFileUploadRequest::didAccept()
{
    // The 8-byte reply to the parameter and the later 1-byte acknowledgements all arrive under
    // TagUploadCommand; readReply_ tells them apart.
    asyncSocket_->readDataToLength(8, requestTimeout, TagUploadCommand);
    sendParameter(TagUploadCommand);
}

QByteArray TWFileUploadRequest::readNextData()
{
    // Files larger than packageSize go out in packageSize parts with a shorter last part, and
    // smaller files go whole; e.g. a file of 2.5 packages sends two full parts, then a half one.
    const qint64 length
        = dataLength_ > packageSize ? std::min(packageSize, dataLength_ - dataSendedLength_) : dataLength_;
    if (!fileHandle_.seek(dataSendedLength_))
        return {};
    // The offset advances before the read, so a short read is caught by sendNextPart's size check,
    // which ends the upload.
    dataSendedLength_ += length;
    return fileHandle_.read(length);
}

void TWFileUploadRequest::handleRead(const QByteArray &data, long tag)
{
    if (tag == TagUploadPackageLength) {
        // The peer answers each part length with one line feed, and only then is the part body
        // sent.
        if (data != lf()) {
            finish({}, requestError(RequestRefused, QStringLiteral("unexpected acknowledgement")));
            return;
        }
        asyncSocket_->readDataToLength(1, requestTimeout, TagUploadCommand);
        asyncSocket_->writeData(currentPartData_, -1, TagUploadPackage);
        return;
    }
    if (tag != TagUploadCommand)
        return;
    // After the go-ahead, each 1-byte reply under this tag acknowledges a part body and asks for
    // the next part.
    if (readReply_) {
        if (data != lf()) {
            finish({}, requestError(RequestRefused, QStringLiteral("unexpected acknowledgement")));
            return;
        }
        sendNextPart();
        return;
    }
    readReply_ = true;
    // -2 is the go-ahead (and also the answer to a bad archive, which the
    // server follows by closing); -1 and -3 are refusals.
    const qint64 reply = readInt64(data);
    if (reply != -2) {
        finish({}, requestError(RequestRefused, QStringLiteral("the server refused the upload (%1)").arg(reply)));
        return;
    }
    fileHandle_.setFileName(filePath_);
    if (!fileHandle_.open(QIODevice::ReadOnly)) {
        finish({},
            requestError(
                RequestRefused, QStringLiteral("cannot read %1: %2").arg(filePath_, fileHandle_.errorString())));
        return;
    }
    dataLength_ = fileHandle_.size();
    // An empty file is refused here rather than sent as zero parts.
    if (dataLength_ == 0) {
        finish({}, requestError(RequestRefused, QStringLiteral("the file to send is empty")));
        return;
    }
    sendNextPart();
}

void TWFileUploadRequest::sendNextPart()
{
    // Every byte has been sent and acknowledged, so the upload succeeds.
    if (dataSendedLength_ >= dataLength_) {
        finish();
        return;
    }
    const qint64 expected
        = dataLength_ > packageSize ? std::min(packageSize, dataLength_ - dataSendedLength_) : dataLength_;
    currentPartData_ = readNextData();
    if (currentPartData_.size() != expected) {
        finish({}, requestError(RequestRefused, QStringLiteral("cannot read %1").arg(filePath_)));
        return;
    }
    asyncSocket_->readDataToLength(1, requestTimeout, TagUploadPackageLength);
    asyncSocket_->writeData(int32Data(static_cast<qint32>(currentPartData_.size())), -1, TagUploadPackageLength);
}

void TWFileUploadRequest::report(const QString &, const QByteArray &, const MaybeError &error)
{
    complete(error);
}

// ---- uploads in turn

namespace {

// The files still to send, and who hears of them.
struct UploadTurns {
    TWServerInfo server;
    QList<TWUploadFile> files;
    std::function<void(const TWUploadFile &, const MaybeError &)> ended;
    std::function<void()> finished;
};

// A peer still closing an upload that failed on this side answers the next
// one as busy for a moment: that one is asked again, for a while, before
// it counts as failed.
constexpr std::chrono::milliseconds busyPause {100};
constexpr int busyAttempts = 50;

bool isBusy(const MaybeError &error)
{
    // Only the uploads' busy error counts; any other error ends that file at once.
    return error && error->domain == QStringLiteral("TWFileUploadRequest") && error->code == RequestServerBusy;
}

void uploadFrom(const std::shared_ptr<UploadTurns> &turns, qsizetype index, int attempt = 1)
{
    // Past the last file, finished runs once; an empty list gets here straight away.
    if (index >= turns->files.size()) {
        if (turns->finished)
            turns->finished();
        return;
    }
    const TWUploadFile &file = turns->files.at(index);
    auto request = TWFileUploadRequest::create(turns->server, file.paramater, file.path);
    // The request lives until it has ended: its completion holds it.
    auto held = std::make_shared<std::shared_ptr<TWFileUploadRequest>>(request);
    request->requestWithCompltedBlock([turns, index, attempt, held](const auto &, const MaybeError &error) {
        // Dropping the holder here releases the request once its completion has run.
        held->reset();
        // The next step starts from a worker rather than from within this
        // request's completion, which may run inside the request's own start.
        if (isBusy(error) && attempt < busyAttempts) {
            // A file gets at most busyAttempts tries: attempts 1 to 49 may retry, so a busy peer
            // gets 49 pauses of 100 ms, about 4.9 s, before the 50th busy reply is reported.
            platform::dispatch::after(busyPause, platform::dispatch::globalQueue(),
                [turns, index, attempt] { uploadFrom(turns, index, attempt + 1); });
            return;
        }
        // ended hears of each file once, with its final error or none, before the next file
        // starts.
        if (turns->ended)
            turns->ended(turns->files.at(index), error);
        platform::dispatch::async(platform::dispatch::globalQueue(), [turns, index] { uploadFrom(turns, index + 1); });
    });
}

} // namespace

void uploadFilesInTurn(const TWServerInfo &server, QList<TWUploadFile> files,
    std::function<void(const TWUploadFile &, const MaybeError &)> ended, std::function<void()> finished)
{
    auto turns
        = std::make_shared<UploadTurns>(UploadTurns {server, std::move(files), std::move(ended), std::move(finished)});
    // The uploads start on a global worker queue, not on the caller's thread.
    platform::dispatch::async(platform::dispatch::globalQueue(), [turns] { uploadFrom(turns, 0); });
}

} // namespace sharing
