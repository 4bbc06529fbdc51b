/*
 * Parses an HTTP/1.x response as its bytes arrive. feed passes input to feedHead until the head is
 * complete, then to feedBody, which frames the body by length, chunks or connection close and
 * passes body bytes to sink_. Lines are gathered across calls in line_, within limits on line
 * length, head length and header count, and interim 1xx heads are discarded. feedEnd must follow
 * the connection's close; any error moves state_ to Failed and stops consumption.
 */
#include "http/HTTPResponseParser.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

bool isTokenCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool parseDecimal(const QByteArray &text, quint64 *value)
{
    // Nineteen decimal digits always fit in 64 bits; signs, spaces and empty text are refused.
    if (text.isEmpty() || text.size() > 19)
        return false;
    quint64 result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + quint64(c - '0');
    }
    *value = result;
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

HTTPResponseParser::HTTPResponseParser(bool requestWasHead)
    : requestWasHead_(requestWasHead)
{
}

qsizetype HTTPResponseParser::feed(const char *bytes, qsizetype length)
{
    qsizetype used = 0;
    // Each step takes at most one line or one body piece; a zero step means nothing more can be
    // taken now.
    while (used < length && (state_ == State::Head || state_ == State::Body)) {
        const qsizetype step
            = state_ == State::Head ? feedHead(bytes + used, length - used) : feedBody(bytes + used, length - used);
        used += step;
        if (step == 0)
            break;
    }
    // bytesSeen_ lets feedEnd tell a connection that sent nothing from one cut inside the head.
    bytesSeen_ += used;
    return used;
}

void HTTPResponseParser::feedEnd()
{
    if (state_ == State::Head) {
        if (bytesSeen_ == 0)
            fail(QWStreamConnectionLost, QStringLiteral("The network connection was lost"));
        else
            fail(QWStreamTruncated, QStringLiteral("The connection closed inside the response head"));
    } else if (state_ == State::Body) {
        // Only a close-framed body may end with the connection; length and chunked bodies would be
        // cut short.
        if (framing_ == Framing::UntilClose)
            state_ = State::Done;
        else
            fail(QWStreamTruncated, QStringLiteral("The connection closed before the end of the response body"));
    }
}

bool HTTPResponseParser::takeLine(const char *bytes, qsizetype length, qsizetype *used, QByteArray *line)
{
    // Without a newline the whole input joins line_, and the line waits for the next call.
    const char *end = static_cast<const char *>(std::memchr(bytes, '\n', size_t(length)));
    const qsizetype take = end ? qsizetype(end - bytes) + 1 : length;
    // The two extra bytes allow for CR and LF; bytes already gathered count too, so a long line
    // split over calls is still caught.
    if (line_.size() + take > maxLineLength + 2) {
        fail(QWStreamBadResponse, QStringLiteral("A response line is too long"));
        *used = take;
        return false;
    }
    line_.append(bytes, take);
    *used = take;
    if (!end)
        return false;
    // Drops LF and an optional CR: "HTTP/1.1 200 OK\r\n" yields "HTTP/1.1 200 OK".
    line_.chop(1);
    if (line_.endsWith('\r'))
        line_.chop(1);
    *line = std::move(line_);
    line_.clear();
    return true;
}

qsizetype HTTPResponseParser::feedHead(const char *bytes, qsizetype length)
{
    qsizetype used = 0;
    QByteArray line;
    const bool complete = takeLine(bytes, length, &used, &line);
    // headLength_ counts partial lines and is not reset for interim 1xx heads, so they share
    // maxHeadLength with the final head.
    headLength_ += used;
    if (state_ == State::Failed || !complete)
        return used;
    if (headLength_ > maxHeadLength)
        fail(QWStreamBadResponse, QStringLiteral("The response head is too long"));
    else if (line.contains('\0'))
        fail(QWStreamBadResponse, QStringLiteral("The response head holds a NUL byte"));
    else if (!sawStatusLine_)
        parseStatusLine(line);
    else if (line.isEmpty())
        finishHead();
    else
        parseHeaderLine(line);
    return used;
}

bool HTTPResponseParser::parseStatusLine(const QByteArray &line)
{
    // "HTTP/x.y SSS reason"; the reason may be empty.
    const bool versionOk = line.size() >= 12 && line.startsWith("HTTP/") && std::isdigit(uchar(line[5]))
        && line[6] == '.' && std::isdigit(uchar(line[7])) && line[8] == ' ';
    if (!versionOk) {
        fail(QWStreamBadResponse, QStringLiteral("The response has no valid status line"));
        return false;
    }
    const QByteArray code = line.mid(9, 3);
    quint64 status = 0;
    // A thirteenth byte must be the space before the reason, so "HTTP/1.1 2000" fails.
    if (!parseDecimal(code, &status) || status < 100 || status > 599 || (line.size() > 12 && line[12] != ' ')) {
        fail(QWStreamBadResponse, QStringLiteral("The response has a bad status code"));
        return false;
    }
    sawStatusLine_ = true;
    head_.statusCode = int(status);
    head_.version = QString::fromLatin1(line.left(8));
    head_.statusLine = QString::fromLatin1(line);
    return true;
}

bool HTTPResponseParser::parseHeaderLine(const QByteArray &line)
{
    // The line is never empty here, since an empty line ends the head in feedHead; leading
    // whitespace marks a continuation line, which is refused.
    if (line[0] == ' ' || line[0] == '\t') {
        fail(QWStreamBadResponse, QStringLiteral("The response folds a header line"));
        return false;
    }
    const qsizetype colon = line.indexOf(':');
    // A colon at 0 means an empty name, and a space before the colon fails the token check; only
    // the value is trimmed.
    if (colon <= 0 || !std::all_of(line.begin(), line.begin() + colon, isTokenCharacter)) {
        fail(QWStreamBadResponse, QStringLiteral("The response has a malformed header line"));
        return false;
    }
    if (head_.headers.count() >= maxHeaderCount) {
        fail(QWStreamBadResponse, QStringLiteral("The response has too many header fields"));
        return false;
    }
    head_.headers.append(QString::fromLatin1(line.left(colon)), QString::fromLatin1(line.mid(colon + 1).trimmed()));
    return true;
}

bool HTTPResponseParser::finishHead()
{
    const int status = head_.statusCode;
    if (status >= 100 && status < 200) {
        if (status == 101) {
            fail(QWStreamBadResponse, QStringLiteral("The server switched protocols"));
            return false;
        }
        // An interim answer: the real one follows.
        head_ = HTTPResponseHead();
        sawStatusLine_ = false;
        return true;
    }
    const QString transferEncoding = head_.headers.value(QStringLiteral("Transfer-Encoding")).toLower();
    const QList<QString> lengths = head_.headers.values(QStringLiteral("Content-Length"));
    // These answers carry no body, whatever their length or coding fields say.
    if (requestWasHead_ || status == 204 || status == 304) {
        framing_ = Framing::None;
        state_ = State::Done;
        return true;
    }
    if (!transferEncoding.isEmpty()) {
        if (!lengths.isEmpty()) {
            fail(QWStreamBadResponse, QStringLiteral("The response gives both a length and a transfer coding"));
            return false;
        }
        // Only the last coding decides: "gzip, chunked" is chunked, while "chunked, gzip" is read
        // until close.
        framing_ = transferEncoding.split(',').last().trimmed() == QLatin1String("chunked") ? Framing::Chunked
                                                                                            : Framing::UntilClose;
        state_ = State::Body;
        return true;
    }
    if (lengths.isEmpty()) {
        framing_ = Framing::UntilClose;
        state_ = State::Body;
        return true;
    }
    // Every length given, in one field or several, must be the same number.
    std::optional<quint64> length;
    // Example: "10, 10" or two fields of 10 give 10; "10, 12" fails, and so does an empty part
    // such as the one in "10,".
    for (const QString &text : lengths)
        for (const QString &part : text.split(',')) {
            quint64 value = 0;
            if (!parseDecimal(part.trimmed().toLatin1(), &value)) {
                fail(QWStreamBadResponse, QStringLiteral("The response has a bad Content-Length"));
                return false;
            }
            if (length && *length != value) {
                fail(QWStreamBadResponse, QStringLiteral("The response gives conflicting lengths"));
                return false;
            }
            length = value;
        }
    framing_ = Framing::Length;
    // length is set here, since lengths is not empty and each split yields at least one part that
    // either parses or fails.
    remaining_ = *length;
    state_ = remaining_ == 0 ? State::Done : State::Body;
    return true;
}

qsizetype HTTPResponseParser::feedBody(const char *bytes, qsizetype length)
{
    switch (framing_) {
    case Framing::Length: {
        const qsizetype take = qsizetype(std::min<quint64>(remaining_, quint64(length)));
        remaining_ -= quint64(take);
        emitBody(bytes, take);
        if (remaining_ == 0)
            state_ = State::Done;
        return take;
    }
    case Framing::UntilClose:
        emitBody(bytes, length);
        return length;
    case Framing::Chunked:
        return feedChunked(bytes, length);
    case Framing::None:
        break;
    }
    // Without framing there is no body; returning 0 stops feed's loop.
    state_ = State::Done;
    return 0;
}

qsizetype HTTPResponseParser::feedChunked(const char *bytes, qsizetype length)
{
    // Data bytes pass through as they are, without line parsing, so a chunk may hold newlines.
    if (chunkState_ == ChunkState::Data) {
        const qsizetype take = qsizetype(std::min<quint64>(remaining_, quint64(length)));
        remaining_ -= quint64(take);
        emitBody(bytes, take);
        if (remaining_ == 0)
            chunkState_ = ChunkState::DataEnd;
        return take;
    }
    qsizetype used = 0;
    QByteArray line;
    const bool complete = takeLine(bytes, length, &used, &line);
    if (state_ == State::Failed || !complete)
        return used;
    switch (chunkState_) {
    case ChunkState::Size:
        parseChunkSize(line);
        break;
    case ChunkState::DataEnd:
        // After a chunk's data only the empty line of its CRLF may come.
        if (!line.isEmpty())
            fail(QWStreamBadResponse, QStringLiteral("A chunk is longer than its size says"));
        chunkState_ = ChunkState::Size;
        break;
    case ChunkState::Trailer:
        // Trailer lines count toward the head limit and are discarded unparsed.
        headLength_ += used;
        if (line.isEmpty())
            state_ = State::Done;
        else if (headLength_ > maxHeadLength)
            fail(QWStreamBadResponse, QStringLiteral("The response trailer is too long"));
        break;
    case ChunkState::Data:
        break;
    }
    return used;
}

bool HTTPResponseParser::parseChunkSize(const QByteArray &line)
{
    const qsizetype extension = line.indexOf(';');
    // Extensions after ';' are ignored: "1a;x=y" gives a size of 26.
    const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
    // Fifteen hex digits keep the size far from overflow.
    if (digits.isEmpty() || digits.size() > 15) {
        fail(QWStreamBadResponse, QStringLiteral("A chunk size is missing or too large"));
        return false;
    }
    quint64 size = 0;
    for (char c : digits) {
        const int value = hexValue(c);
        if (value < 0) {
            fail(QWStreamBadResponse, QStringLiteral("A chunk size is not a hexadecimal number"));
            return false;
        }
        size = size * 16 + quint64(value);
    }
    remaining_ = size;
    chunkState_ = size == 0 ? ChunkState::Trailer : ChunkState::Data;
    return true;
}

void HTTPResponseParser::fail(int code, const QString &text)
{
    // The first error is kept; later failures do not replace it.
    if (state_ == State::Failed)
        return;
    state_ = State::Failed;
    error_ = makeError(QWStreamErrorDomain, code, text);
}

void HTTPResponseParser::emitBody(const char *bytes, qsizetype length)
{
    // Empty pieces never reach the sink; without a sink, body bytes are still framed but
    // discarded.
    if (length > 0 && sink_)
        sink_(bytes, length);
}
