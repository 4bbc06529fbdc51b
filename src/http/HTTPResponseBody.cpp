/*
 * Keeps a response body in memory under a size limit, and checks or inflates it when gzipped.
 * append enforces the limit, checkInflates runs the whole body through a decompressor and discards
 * its output, and handedOut inflates once and caches the result. failed_, set by any of them,
 * blocks all later output until clear.
 */
#include "http/HTTPResponseBody.h"

#include "http/QWDataDecompressor.h"

#include <algorithm>

void HTTPResponseBody::clear()
{
    bytes_.clear();
    inflated_.reset();
    failed_ = false;
}

bool HTTPResponseBody::append(const QByteArray &bytes, qint64 limit, QWErrorPtr *error)
{
    if (limit > 0 && bytes_.size() + bytes.size() > limit) {
        *error = QWDataDecompressor::outputLimitError(limit);
        // A body over the limit is dropped, not truncated.
        bytes_.clear();
        failed_ = true;
        return false;
    }
    // Room grows in doublings that stop at the limit, so a body near the
    // limit never holds twice its size, not even while it moves.
    const qint64 needed = bytes_.size() + bytes.size();
    if (limit > 0 && needed > bytes_.capacity())
        bytes_.reserve(std::min(limit, std::max<qint64>(2 * bytes_.capacity(), needed)));
    bytes_.append(bytes);
    return true;
}

void HTTPResponseBody::setBytes(const QByteArray &bytes)
{
    clear();
    bytes_ = bytes;
}

bool HTTPResponseBody::checkInflates(qint64 limit, QWErrorPtr *error)
{
    auto checker = QWDataDecompressor::decompressor();
    checker->setOutputLimit(limit);
    if (checker->uncompressBytes(
            bytes_.constData(), bytes_.size(), [](const char *, qsizetype) { return true; }, error))
        *error = checker->finishStream();
    failed_ = *error != nullptr;
    return !failed_;
}

QByteArray HTTPResponseBody::handedOut(bool inflate, qint64 limit)
{
    if (failed_)
        return {};
    if (!inflate)
        return bytes_;
    // The inflated copy is made once and then handed out on every later call.
    if (!inflated_) {
        auto decompressor = QWDataDecompressor::decompressor();
        decompressor->setOutputLimit(limit);
        QWErrorPtr inflateError;
        QByteArray inflated = decompressor->uncompressBytes(bytes_.constData(), bytes_.size(), &inflateError);
        if (inflateError || decompressor->finishStream()) {
            failed_ = true;
            return {};
        }
        inflated_ = std::move(inflated);
    }
    return *inflated_;
}
