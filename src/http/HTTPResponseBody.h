#pragma once

#include "http/QWError.h"

#include <QByteArray>

#include <optional>

// A response body kept in memory. It never grows past its limit, whatever
// the framing; kept gzipped, it is checked whole at its end without keeping
// what it inflates to, and inflated once when first asked for. A body that
// failed hands out nothing afterwards.
class HTTPResponseBody {
public:
    void clear();
    // Adds the bytes, or fails with the limit's error (limit 0: none).
    bool append(const QByteArray &bytes, qint64 limit, QWErrorPtr *error);
    // A body taken whole, from the cache.
    void setBytes(const QByteArray &bytes);
    const QByteArray &bytes() const { return bytes_; }

    // Inflates the kept gzip body to its end, keeping nothing of it.
    bool checkInflates(qint64 limit, QWErrorPtr *error);
    // The body as handed out: inflated (once) when asked, nothing after a failure.
    QByteArray handedOut(bool inflate, qint64 limit);

private:
    QByteArray bytes_;
    std::optional<QByteArray> inflated_;
    bool failed_ = false;
};
