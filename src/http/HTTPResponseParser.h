#pragma once

#include "http/QWError.h"
#include "http/QWHeaders.h"

#include <QByteArray>

#include <functional>

// The status line and header fields of one response.
struct HTTPResponseHead {
    int statusCode = 0;
    QString version; // "HTTP/1.1"
    QString statusLine;
    QWHeaders headers;
};

// Reads one HTTP/1.x response from the bytes of a connection as they come:
// informational (1xx) answers are skipped, the head is checked against
// limits, and the body is framed by chunked coding, Content-Length or the
// close of the connection. Body bytes go to the sink as they are decoded.
class HTTPResponseParser {
public:
    enum class State { Head, Body, Done, Failed };
    using BodySink = std::function<void(const char *bytes, qsizetype length)>;

    static constexpr qsizetype maxLineLength = 16 * 1024;
    static constexpr int maxHeaderCount = 200;
    static constexpr qsizetype maxHeadLength = 128 * 1024;

    // A response to HEAD has no body whatever its head says.
    explicit HTTPResponseParser(bool requestWasHead = false);

    void setBodySink(BodySink sink) { sink_ = std::move(sink); }
    // Consumes what it can of `bytes`; answers how many were used. Bytes
    // after the end of the response are left (they belong to no one).
    qsizetype feed(const char *bytes, qsizetype length);
    // The connection closed: the end of a close-delimited body, else an
    // error when the response was not complete.
    void feedEnd();

    State state() const { return state_; }
    bool headComplete() const { return state_ == State::Body || state_ == State::Done; }
    const HTTPResponseHead &head() const { return head_; }
    QWErrorPtr error() const { return error_; }
    // The body runs to the close of the connection, so it cannot be reused.
    bool bodyEndsAtClose() const { return framing_ == Framing::UntilClose; }
    // Bytes of the response seen so far (head and body).
    qint64 bytesSeen() const { return bytesSeen_; }

private:
    enum class Framing { None, Length, Chunked, UntilClose };
    enum class ChunkState { Size, Data, DataEnd, Trailer };

    qsizetype feedHead(const char *bytes, qsizetype length);
    qsizetype feedBody(const char *bytes, qsizetype length);
    qsizetype feedChunked(const char *bytes, qsizetype length);
    bool takeLine(const char *bytes, qsizetype length, qsizetype *used, QByteArray *line);
    bool parseStatusLine(const QByteArray &line);
    bool parseHeaderLine(const QByteArray &line);
    bool finishHead();
    bool parseChunkSize(const QByteArray &line);
    void fail(int code, const QString &text);
    void emitBody(const char *bytes, qsizetype length);

    bool requestWasHead_;
    State state_ = State::Head;
    HTTPResponseHead head_;
    QWErrorPtr error_;
    BodySink sink_;
    QByteArray line_;
    bool sawStatusLine_ = false;
    qsizetype headLength_ = 0;
    Framing framing_ = Framing::None;
    ChunkState chunkState_ = ChunkState::Size;
    quint64 remaining_ = 0;
    qint64 bytesSeen_ = 0;
};
