/*
 * Reads a request body from a buffer or a file. Each read passes through the process-wide
 * bandwidth throttle first and then reports its byte count to it. The stream holds its request
 * weakly, so a destroyed request skips the throttling call but not the read.
 */
#include "http/QWInputStream.h"

#include "http/QWHTTPRequest.h"

#include <cstring>
#include <mutex>

namespace {

// Keeps the length choice and the throttling step of concurrent body reads apart.
std::mutex &throttleReadMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::shared_ptr<QWInputStream> QWInputStream::inputStreamWithFileAtPath(
    const QString &path, const std::shared_ptr<QWHTTPRequest> &request)
{
    std::shared_ptr<QWInputStream> stream(new QWInputStream);
    stream->file_ = std::make_unique<QFile>(path);
    stream->request_ = request;
    return stream;
}

std::shared_ptr<QWInputStream> QWInputStream::inputStreamWithData(
    const QByteArray &data, const std::shared_ptr<QWHTTPRequest> &request)
{
    std::shared_ptr<QWInputStream> stream(new QWInputStream);
    stream->data_ = data;
    stream->request_ = request;
    return stream;
}

bool QWInputStream::open()
{
    // A data stream always opens; only a file can fail, which leaves Error status and the file's
    // message.
    if (file_ && !file_->open(QIODevice::ReadOnly)) {
        status_ = Error;
        error_ = makeError(QWStreamErrorDomain, QWStreamBodyUnreadable, file_->errorString());
        return false;
    }
    status_ = Open;
    return true;
}

void QWInputStream::close()
{
    if (file_)
        file_->close();
    status_ = Closed;
}

qsizetype QWInputStream::read(char *buffer, qsizetype maxLength)
{
    qsizetype length = maxLength;
    {
        std::lock_guard lock(throttleReadMutex());
        if (QWHTTPRequest::isBandwidthThrottled()) {
            const quint64 allowance = QWHTTPRequest::maxUploadReadLength();
            // The read is capped by the upload allowance: maxLength 4096 with 1000 allowed reads
            // 1000, and an allowance of 0 still reads one byte.
            if (allowance <= quint64(maxLength))
                length = allowance == 0 ? 1 : qsizetype(allowance);
            if (auto owner = request_.lock())
                owner->performThrottling();
        }
    }
    const qsizetype count = readWrapped(buffer, length);
    if (count > 0)
        QWHTTPRequest::incrementBandwidthUsedInLastSecond(quint64(count));
    return count;
}

qsizetype QWInputStream::readWrapped(char *buffer, qsizetype length)
{
    // Reads before open, or after close or an error, return -1.
    if (status_ != Open && status_ != AtEnd)
        return -1;
    qsizetype count = 0;
    if (file_) {
        count = file_->read(buffer, length);
        if (count < 0) {
            status_ = Error;
            error_ = makeError(QWStreamErrorDomain, QWStreamBodyUnreadable, file_->errorString());
            return -1;
        }
    } else {
        // Copies from offset_ onward; once offset_ reaches the end, the read yields 0 and the
        // stream is AtEnd.
        count = std::min(length, data_.size() - offset_);
        std::memcpy(buffer, data_.constData() + offset_, size_t(count));
        offset_ += count;
    }
    if (count == 0)
        status_ = AtEnd;
    return count;
}
