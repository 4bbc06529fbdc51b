/*
 * Collects the request body, reads response bytes and sends them on, and reports upload and
 * download progress. The body builder gathers data or files, and finishBuildingPostBody runs once
 * to build it and set Content-Length. handleBytesAvailable reads chunks whose size depends on
 * throttling and hands each piece to a data block or delegate, a download file, or the in-memory
 * body. Gzip bodies are inflated either as they arrive or when the whole body is checked at the
 * end. Progress calls are posted to the main thread, and the delegate field is read again there
 * under cancelledLock_.
 */
#include "http/ConnectionTable.h"
#include "http/HTTPTemporaryFile.h"
#include "http/QWDataDecompressor.h"
#include "http/QWHTTPRequest.h"
#include "http/QWNetworkQueue.h"

#include "platform/foundation/Clock.h"

#include <QFileInfo>

namespace {

// The start of a "bytes first-last/total" Content-Range, or -1.
qint64 contentRangeStart(const QString &value)
{
    const QString text = value.trimmed();
    if (!text.startsWith(QLatin1String("bytes ")))
        return -1;
    bool ok = false;
    const qint64 start = text.mid(6).section(QLatin1Char('-'), 0, 0).trimmed().toLongLong(&ok);
    return ok ? start : -1;
}

} // namespace

// ---- collecting the body

void QWHTTPRequest::appendPostData(const QByteArray &data)
{
    body_.append(data);
}

void QWHTTPRequest::appendPostDataFromFile(const QString &path)
{
    body_.appendFile(path);
}

void QWHTTPRequest::setPostBody(const QByteArray &body)
{
    body_.setData(body);
    setRequestMethod(requestMethod_);
}

void QWHTTPRequest::setPostBodyFilePath(const QString &path)
{
    body_.setFilePath(path);
    setRequestMethod(requestMethod_);
}

void QWHTTPRequest::buildPostBody()
{
    // The body is built only once. Later calls return early while haveBuiltPostBody_ is set.
    if (haveBuiltPostBody_)
        return;
    finishBuildingPostBody();
}

void QWHTTPRequest::finishBuildingPostBody()
{
    QWErrorPtr buildError;
    // On failure the request fails and haveBuiltPostBody_ stays false, so a later buildPostBody
    // tries the build again.
    if (!body_.build(&buildError)) {
        failWithError(buildError);
        return;
    }
    // Only a non-empty body changes the method and adds the header. For example, a GET with a
    // 10-byte body becomes a POST with Content-Length "10". An empty body leaves both untouched.
    if (body_.length() > 0) {
        if (requestMethod_ == QLatin1String("GET") || requestMethod_ == QLatin1String("DELETE")
            || requestMethod_ == QLatin1String("HEAD"))
            setRequestMethod(QStringLiteral("POST"));
        addRequestHeader(QStringLiteral("Content-Length"), QString::number(body_.length()));
    }
    haveBuiltPostBody_ = true;
}

void QWHTTPRequest::removeTemporaryBodyFiles()
{
    QWErrorPtr removeError;
    if (!body_.removeTemporaryFiles(&removeError))
        failWithError(removeError);
}

// ---- receiving

bool QWHTTPRequest::isResponseCompressed() const
{
    // This is a case-insensitive substring test, so "GZIP" and "x-gzip" both count. A missing
    // header reads as an empty string and gives false.
    return responseHeaders_.value(QStringLiteral("Content-Encoding"))
        .contains(QLatin1String("gzip"), Qt::CaseInsensitive);
}

void QWHTTPRequest::handleBytesAvailable()
{
    // Headers come first so that contentLength_ and the compression state are known before body
    // bytes are sized and routed.
    if (!headersRead_)
        readResponseHeaders();
    if (complete_ || !readStream_ || !readStream_->hasBytesAvailable())
        return;
    // For example, a contentLength_ of 50000 gives 16384, 100000 gives 65536, and 1000000 gives
    // 262144. The stack buffer below holds the largest tier, and readSizeUnderThrottle can only
    // shrink the length.
    const qsizetype bufferSize = contentLength_ <= 65536 ? 16384 : contentLength_ <= 262144 ? 65536 : 262144;
    const qsizetype length = readSizeUnderThrottle(bufferSize);
    char buffer[262144];
    const qsizetype count = readStream_->read(buffer, length);
    // A failed or empty read leaves every counter unchanged.
    if (count <= 0)
        return;
    // Taken before the count grows, so the download file is opened only on the first piece of an
    // attempt.
    const bool firstBytes = totalBytesRead_ == 0;
    totalBytesRead_ += quint64(count);
    lastActivityTime_ = platform::clock::now();
    incrementBandwidthUsedInLastSecond(quint64(count));
    // These bytes already count toward totals and bandwidth, but they are dropped instead of
    // delivered.
    if (redirects_.isPending() && shouldRedirect && allowResumeForFileDownloads)
        return;
    QWHTTPRequestDelegate *target = delegate_;
    // A data block or delegate takes priority, so no file is written even when
    // downloadDestinationPath is set.
    const bool passesOn = dataReceivedBlock_ || (target && target->didReceiveData);
    const bool toFile = !passesOn && !downloadDestinationPath.isEmpty();
    // A redirect's or a challenge's own body never goes near the destination.
    if (toFile && (isInterimResponse() || (firstBytes && !startDownloadFile())))
        return;
    // Raw bytes go to the file as read. When inflating as data arrives, the inflated output also
    // reaches the file through takeBodyPiece as writeInflated.
    if (toFile)
        downloadFile_.write(buffer, count);
    // The file is opened (and the inflater made afresh) before the first
    // piece is inflated; what it inflates to goes on in bounded pieces.
    const auto take = [&](const char *bytes, qsizetype length) { return takeBodyPiece(bytes, length, passesOn); };
    // Otherwise raw bytes go to the consumer or memory unchanged, including still-compressed bytes
    // when inflation waits. For a file, they were already written above.
    if (isResponseCompressed() && !shouldWaitToInflateCompressedResponses)
        inflatePiece(buffer, count, take);
    else if (!toFile)
        take(buffer, count);
}

// Delivers one piece to the consumer, the download file, or memory. It returns false only after
// cancelling and failing the request because the in-memory body would pass
// maxInflatedResponseLength. As the inflater's sink, that false stops the inflation.
bool QWHTTPRequest::takeBodyPiece(const char *bytes, qsizetype length, bool passesOn)
{
    if (passesOn) {
        passOnReceivedData(QByteArray(bytes, length));
        return true;
    }
    if (!downloadDestinationPath.isEmpty()) {
        downloadFile_.writeInflated(bytes, length);
        return true;
    }
    QWErrorPtr limitError;
    if (memoryBody_.append(QByteArray::fromRawData(bytes, length), maxInflatedResponseLength, &limitError))
        return true;
    cancelLoad();
    failWithError(limitError);
    return false;
}

bool QWHTTPRequest::startDownloadFile()
{
    // The first bytes of an attempt: continue the file only when the server
    // answered the Range with the bytes that follow those on disk.
    const bool askedRange = message_ && message_->headers.contains(QStringLiteral("Range"));
    // With no temporary path the size on disk counts as 0, which rules out resuming.
    const qint64 onDisk = temporaryFileDownloadPath.isEmpty() ? 0 : QFileInfo(temporaryFileDownloadPath).size();
    // For example, 5000 bytes on disk and a 206 with "bytes 5000-9999/10000" resume the file. A
    // 200, or a range starting at 0, starts the file over.
    const bool resume = askedRange && responseStatusCode_ == 206
        && contentRangeStart(responseHeaders_.value(QStringLiteral("Content-Range"))) == onDisk && onDisk > 0;
    // The server ignored the Range, so the size counted for the partial file is taken back out of
    // the download total.
    if (askedRange && !resume && partialDownloadSize_ > 0) {
        incrementDownloadSizeBy(-qint64(partialDownloadSize_));
        partialDownloadSize_ = 0;
    }
    if (!resume)
        dataDecompressor_.reset(); // afresh: the inflater starts over with this body
    const bool inflating = isResponseCompressed() && !shouldWaitToInflateCompressedResponses;
    QWErrorPtr openError;
    // On failure the request is cancelled and failed, and the false return makes
    // handleBytesAvailable drop the piece.
    if (downloadFile_.open(temporaryFileDownloadPath, resume, inflating, &openError))
        return true;
    cancelLoad();
    failWithError(openError);
    return false;
}

void QWHTTPRequest::inflatePiece(const char *bytes, qsizetype length, const QWDataDecompressor::Sink &sink)
{
    // The inflater is made on the first compressed piece. Its output is capped only when the body
    // goes to memory, not to a file.
    if (!dataDecompressor_) {
        dataDecompressor_ = QWDataDecompressor::decompressor();
        if (downloadDestinationPath.isEmpty())
            dataDecompressor_->setOutputLimit(maxInflatedResponseLength);
    }
    QWErrorPtr inflateError;
    if (dataDecompressor_->uncompressBytes(bytes, length, sink, &inflateError) || !inflateError)
        return; // whole, or stopped by a sink that failed the request itself
    cancelLoad();
    failWithError(inflateError);
}

void QWHTTPRequest::finishResponseBody()
{
    // An interim response's body, or an earlier file error, leaves nothing to finish.
    if (fileError_ || isInterimResponse())
        return;
    // The file side gets both paths and the compression state, and reports any problem into
    // fileError_.
    if (!downloadDestinationPath.isEmpty()) {
        downloadFile_.finish(downloadDestinationPath, temporaryFileDownloadPath, isResponseCompressed(),
            !shouldWaitToInflateCompressedResponses, &fileError_);
        return;
    }
    // A body kept compressed in memory is checked whole now, so a truncated
    // or endless stream fails here rather than later.
    if (isResponseCompressed() && shouldWaitToInflateCompressedResponses)
        memoryBody_.checkInflates(maxInflatedResponseLength, &fileError_);
}

void QWHTTPRequest::discardDownload()
{
    // For a memory-only body, a completed body is kept for responseData and only an unfinished one
    // is cleared.
    if (downloadDestinationPath.isEmpty() && !downloadFile_.isOpen()) {
        if (!complete_)
            memoryBody_.clear();
        return;
    }
    downloadFile_.close();
    // Unfinished or failed: what was written goes, unless it may be resumed.
    if (complete_ && !error_)
        return;
    QWErrorPtr removeError;
    // allowResumeForFileDownloads is passed so that discard can keep a partial file for a later
    // Range request.
    if (!downloadFile_.discard(temporaryFileDownloadPath, allowResumeForFileDownloads, &removeError))
        failWithError(removeError);
}

bool QWHTTPRequest::updatePartialDownloadSize()
{
    // Records the size of an existing temporary file only when resuming is allowed and both paths
    // are set. It returns true in every case.
    if (allowResumeForFileDownloads && !downloadDestinationPath.isEmpty() && !temporaryFileDownloadPath.isEmpty()
        && QFileInfo::exists(temporaryFileDownloadPath)) {
        const QFileInfo info(temporaryFileDownloadPath);
        partialDownloadSize_ = quint64(info.size());
    }
    return true;
}

QByteArray QWHTTPRequest::responseData()
{
    // handedOut is told whether the stored bytes are still gzip, and gets the same inflation limit
    // used elsewhere.
    return memoryBody_.handedOut(
        isResponseCompressed() && shouldWaitToInflateCompressedResponses, maxInflatedResponseLength);
}

QString QWHTTPRequest::responseString()
{
    const QByteArray data = responseData();
    // A null body gives an empty string. Otherwise the bytes are decoded with responseEncoding_.
    if (data.isNull())
        return {};
    QStringDecoder decoder(responseEncoding_);
    return decoder.decode(data);
}

void QWHTTPRequest::useDataFromCache()
{
    // The cached response is applied to the main request when there is one, otherwise to this
    // request.
    auto head = mainRequest();
    QWHTTPRequest &target = head ? *head : *this;
    const QWHeaders headers = downloadCache->cachedResponseHeadersForURL(url_);
    const QString dataPath = downloadCache->pathToCachedResponseDataForURL(url_);
    if (!headers.isEmpty() && !dataPath.isEmpty()) {
        // The status comes from a header stored alongside the cached response, not from the cached
        // body.
        responseStatusCode_ = headers.value(QStringLiteral("X-QWHTTPRequest-Response-Status-Code")).toInt();
        didUseCachedResponse_ = true;
        target.responseHeaders_ = headers;
        target.responseStatusCode_ = responseStatusCode_;
        // A memory body takes the cached bytes. A file download instead points its destination at
        // the cache's data file.
        if (target.downloadDestinationPath.isEmpty())
            target.memoryBody_.setBytes(downloadCache->cachedResponseDataForURL(url_));
        else
            target.downloadDestinationPath = dataPath;
        target.contentLength_ = headers.value(QStringLiteral("Content-Length")).toULongLong();
        // Bytes read are set to the full length so that progress shows the body as complete.
        target.totalBytesRead_ = target.contentLength_;
        target.parseStringEncodingFromHeaders();
        target.responseCookies_ = QWCookieStorage::cookiesWithResponseHeaderFields(headers, url_);
        // A cached redirect is followed, unless the delegate must confirm it, and the request is
        // not marked finished here.
        if (target.willRedirect()) {
            if (!target.willAskDelegateToConfirmRedirect())
                target.performRedirect();
            return;
        }
    }
    // This is also reached when the cache holds no headers or no data path, finishing the request
    // without response data.
    target.complete_ = true;
    target.downloadComplete_ = true;
    target.redirects_.startAttempt(target.url_);
    target.updateProgressIndicators();
    target.requestFinished();
    target.markAsFinished();
    // When this request stood in for the main request, it is finished as well.
    if (head)
        markAsFinished();
}

// ---- progress

void QWHTTPRequest::setUploadProgressDelegate(QWProgressDelegate *delegate)
{
    // The field is swapped under cancelledLock_, the same lock callProgress uses when it reads the
    // field on the main thread.
    std::lock_guard lock(cancelledLock_);
    uploadProgressDelegate_ = delegate;
    // The maximum is 1.0 because setIndicator always sends a fraction between 0 and 1.
    callProgress(&QWHTTPRequest::uploadProgressDelegate_, [](QWProgressDelegate &target, QWHTTPRequest &) {
        if (target.setMaxValue)
            target.setMaxValue(1.0);
    });
}

void QWHTTPRequest::setDownloadProgressDelegate(QWProgressDelegate *delegate)
{
    std::lock_guard lock(cancelledLock_);
    downloadProgressDelegate_ = delegate;
    callProgress(&QWHTTPRequest::downloadProgressDelegate_, [](QWProgressDelegate &target, QWHTTPRequest &) {
        if (target.setMaxValue)
            target.setMaxValue(1.0);
    });
}

void QWHTTPRequest::callProgress(QWProgressDelegate *QWHTTPRequest::*field,
    const std::function<void(QWProgressDelegate &, QWHTTPRequest &)> &call) const
{
    // The shared pointer keeps the request alive until the posted call runs. The const cast is
    // needed because this method is const.
    auto self
        = std::const_pointer_cast<QWHTTPRequest>(std::static_pointer_cast<const QWHTTPRequest>(shared_from_this()));
    // The field is read again on the main thread, so a delegate cleared there is not called.
    onMainThread([self, field, call] {
        QWProgressDelegate *target = nullptr;
        {
            std::lock_guard lock(self->cancelledLock_);
            target = (*self).*field;
        }
        if (target)
            call(*target, *self);
    });
}

void QWHTTPRequest::setIndicator(QWProgressDelegate *QWHTTPRequest::*field, double progress, double total) const
{
    // A zero total gives 0 instead of a division by zero. For example, 250 of 1000 gives 0.25.
    const double fraction = total > 0 ? progress / total : 0;
    callProgress(field, [fraction](QWProgressDelegate &target, QWHTTPRequest &) {
        if (target.setDoubleValue)
            target.setDoubleValue(fraction);
    });
}

void QWHTTPRequest::performBlockOnMainThread(const std::function<void()> &block) const
{
    // An empty function is never posted.
    if (block)
        onMainThread(block);
}

void QWHTTPRequest::resetProgressDelegates()
{
    if (shouldResetUploadProgress) {
        // In accurate mode the whole body length is added to the upload total. Otherwise a single
        // unit is added.
        incrementUploadSizeBy(showAccurateProgress ? qint64(body_.length()) : 1);
        setIndicator(&QWHTTPRequest::uploadProgressDelegate_, 0, 1);
    }
    // The download indicator is not reset to zero while a partial file is counted.
    if (shouldResetDownloadProgress && partialDownloadSize_ == 0)
        setIndicator(&QWHTTPRequest::downloadProgressDelegate_, 0, 1);
}

void QWHTTPRequest::reportSentBytes(qint64 amount, double shown, double total)
{
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self, amount] {
        if (auto *owner = self->queue())
            owner->requestDidSendBytes(*self, amount);
    });
    callProgress(&QWHTTPRequest::uploadProgressDelegate_, [amount](QWProgressDelegate &target, QWHTTPRequest &request) {
        if (target.didSendBytes)
            target.didSendBytes(request, amount);
    });
    setIndicator(&QWHTTPRequest::uploadProgressDelegate_, shown, total);
    // The body length is captured now, and the block is checked again on the main thread because
    // it may be cleared meanwhile.
    const qint64 bodyLength = qint64(body_.length());
    if (bytesSentBlock_)
        performBlockOnMainThread([self, amount, bodyLength] {
            if (self->bytesSentBlock_)
                self->bytesSentBlock_(amount, bodyLength);
        });
}

void QWHTTPRequest::removeUploadProgressSoFar()
{
    // The negative amount takes back every byte sent so far, and the indicator drops to 0.
    const qint64 amount = -qint64(totalBytesSent_);
    reportSentBytes(amount, 0, double(body_.length()));
}

void QWHTTPRequest::incrementUploadSizeBy(qint64 amount)
{
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self, amount] {
        if (auto *owner = self->queue())
            owner->requestIncrementUploadSizeBy(*self, amount);
        if (self->uploadSizeIncrementedBlock_)
            self->uploadSizeIncrementedBlock_(amount);
    });
    callProgress(&QWHTTPRequest::uploadProgressDelegate_, [amount](QWProgressDelegate &target, QWHTTPRequest &request) {
        if (target.incrementUploadSizeBy)
            target.incrementUploadSizeBy(request, amount);
    });
}

void QWHTTPRequest::incrementDownloadSizeBy(qint64 amount)
{
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self, amount] {
        if (auto *owner = self->queue())
            owner->requestIncrementDownloadSizeBy(*self, amount);
        if (self->downloadSizeIncrementedBlock_)
            self->downloadSizeIncrementedBlock_(amount);
    });
    callProgress(
        &QWHTTPRequest::downloadProgressDelegate_, [amount](QWProgressDelegate &target, QWHTTPRequest &request) {
            if (target.incrementDownloadSizeBy)
                target.incrementDownloadSizeBy(request, amount);
        });
}

void QWHTTPRequest::updateProgressIndicators()
{
    // Requests with a main request leave progress to it.
    if (mainRequest())
        return;
    // In inaccurate mode progress is reported once, and only after completion.
    if (!showAccurateProgress && (!complete_ || updatedProgress_))
        return;
    // The class-wide progress lock keeps updates from different requests from interleaving.
    std::lock_guard lock(requestshared::progressLock());
    updateUploadProgress();
    updateDownloadProgress();
}

void QWHTTPRequest::updateUploadProgress()
{
    if (cancelled_ || totalBytesSent_ == 0)
        return;
    const quint64 postLength = body_.length();
    // The first partial send is treated as buffered and taken out of the total. For example, with
    // a 1000-byte body and 300 first sent, the total drops by 300 and the indicator then runs over
    // the remaining 700.
    if (uploadBufferSize_ == 0 && totalBytesSent_ != postLength) {
        uploadBufferSize_ = totalBytesSent_;
        incrementUploadSizeBy(-qint64(uploadBufferSize_));
    }
    qint64 amount = 0;
    if (showAccurateProgress) {
        // The amount reported is the difference since lastBytesSent_, and only once everything is
        // sent or something was recorded earlier.
        if (totalBytesSent_ == postLength || lastBytesSent_ > 0)
            amount = qint64(totalBytesSent_) - qint64(lastBytesSent_);
    } else {
        amount = 1;
        updatedProgress_ = true;
    }
    if (amount == 0)
        return;
    reportSentBytes(amount, double(totalBytesSent_ - uploadBufferSize_), double(postLength - uploadBufferSize_));
}

void QWHTTPRequest::updateDownloadProgress()
{
    // Nothing is reported before headers arrive, unless the response came from the cache.
    if (!headersRead_ && !didUseCachedResponse_)
        return;
    // Progress waits during a pending redirect, and while the length is unknown and the body is
    // unfinished.
    if (redirects_.isPending() || (contentLength_ == 0 && !complete_))
        return;
    // Bytes already on disk count as received. For example, 4000 on disk plus 1000 read with a
    // contentLength_ of 6000 shows 5000 of 10000, which is 0.5.
    const quint64 soFar = totalBytesRead_ + partialDownloadSize_;
    qint64 amount = 0;
    // Without accurate progress or a known length, one unit is reported and updatedProgress_ stops
    // further reports.
    if (showAccurateProgress && contentLength_ > 0) {
        amount = qint64(soFar) - qint64(lastBytesRead_);
        if (amount == 0)
            return;
    } else {
        amount = 1;
        updatedProgress_ = true;
    }
    auto self = std::static_pointer_cast<QWHTTPRequest>(shared_from_this());
    onMainThread([self, amount] {
        if (auto *owner = self->queue())
            owner->requestDidReceiveBytes(*self, amount);
    });
    callProgress(
        &QWHTTPRequest::downloadProgressDelegate_, [amount](QWProgressDelegate &target, QWHTTPRequest &request) {
            if (target.didReceiveBytes)
                target.didReceiveBytes(request, amount);
        });
    const qint64 total = qint64(contentLength_ + partialDownloadSize_);
    setIndicator(&QWHTTPRequest::downloadProgressDelegate_, double(soFar), double(total));
    if (bytesReceivedBlock_)
        performBlockOnMainThread([self, amount, total] {
            if (self->bytesReceivedBlock_)
                self->bytesReceivedBlock_(amount, total);
        });
    // Stored so that the next call reports only the new bytes.
    lastBytesRead_ = soFar;
}
