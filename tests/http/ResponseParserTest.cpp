/*
 * Drives HTTPResponseParser directly with raw response bytes and no network. The parse helper
 * feeds the text in fixed-size slices, honouring how many bytes each feed call consumes. It then
 * signals the end of the connection with feedEnd and reads the final state, status code and error.
 * Good framings must reach Done with the same body at split sizes of 1, 3 and 1000 bytes.
 * Malformed or hostile inputs must end Failed with a specific error code. A last test checks that
 * bytes after a complete response are left unconsumed.
 */
#include "http/HTTPResponseParser.h"

#include <gtest/gtest.h>

namespace {

// status comes from the parsed head, and errorCode stays 0 when the parser reports no error.
struct Parsed {
    HTTPResponseParser::State state;
    QByteArray body;
    int status = 0;
    int errorCode = 0;
};

// Feeds the text in pieces of `step` bytes, then the close of the connection.
Parsed parse(const QByteArray &text, qsizetype step, bool head = false, bool close = true)
{
    // The flag marks a response to HEAD, so a Content-Length there announces no body; the "head"
    // case relies on this.
    HTTPResponseParser parser(head);
    Parsed parsed;
    // Body bytes reach the test only through this sink, which appends them in arrival order.
    parser.setBodySink([&](const char *bytes, qsizetype length) { parsed.body.append(bytes, length); });
    // Feeding stops at the end of the text or as soon as the parser fails; feed may take fewer
    // bytes than offered.
    for (qsizetype at = 0; at < text.size() && parser.state() != HTTPResponseParser::State::Failed;) {
        const qsizetype used = parser.feed(text.constData() + at, std::min(step, text.size() - at));
        // A feed that consumes nothing means the parser takes no more; stopping here avoids
        // looping forever.
        if (used == 0)
            break;
        at += used;
    }
    // The close is what ends a body framed only by the connection, and what turns a missing part
    // into a truncation error.
    if (close)
        parser.feedEnd();
    parsed.state = parser.state();
    parsed.status = parser.head().statusCode;
    parsed.errorCode = parser.error() ? parser.error()->code : 0;
    return parsed;
}

struct GoodCase {
    const char *name;
    QByteArray text;
    int status;
    QByteArray body;
    bool head = false;
};

class ResponseParserGoodTest : public testing::TestWithParam<GoodCase> { };

TEST_P(ResponseParserGoodTest, ReadsTheBodyWhateverTheSplit)
{
    // Single bytes split every token, three bytes land splits across CRLF pairs, and 1000 delivers
    // each message whole.
    for (qsizetype step : {qsizetype(1), qsizetype(3), qsizetype(1000)}) {
        const Parsed parsed = parse(GetParam().text, step, GetParam().head);
        EXPECT_EQ(parsed.state, HTTPResponseParser::State::Done) << "step " << step;
        EXPECT_EQ(parsed.status, GetParam().status);
        EXPECT_EQ(parsed.body, GetParam().body) << "step " << step;
    }
}

// Chunk extensions and trailers are skipped. HTTP/1.0 without a length reads until the close. A
// 100 interim response is passed over for the final 201. A 204 or 304 has no body despite any
// length. "2, 2" counts as one length. Bare LF endings and a missing reason phrase are accepted.
INSTANTIATE_TEST_SUITE_P(Framings, ResponseParserGoodTest,
    testing::Values(GoodCase {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 200, "hello"},
        GoodCase {"chunked",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n1\r\n!\r\n0\r\n"
            "Trailer: t\r\n\r\n",
            200, "hello!"},
        GoodCase {"close", "HTTP/1.0 200 OK\r\n\r\nuntil the end", 200, "until the end"},
        GoodCase {
            "interim", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Made\r\nContent-Length: 2\r\n\r\nok", 201, "ok"},
        GoodCase {"no content", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", 204, ""},
        GoodCase {"not modified", "HTTP/1.1 304 Not Modified\r\n\r\n", 304, ""},
        GoodCase {"head", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", 200, "", true},
        GoodCase {"same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok", 200, "ok"},
        GoodCase {"no reason", "HTTP/1.1 200\nContent-Length: 1\n\nx", 200, "x"}),
    [](const auto &info) {
        // gtest test names cannot contain spaces, so they become underscores.
        QString name = QString::fromLatin1(info.param.name);
        return name.replace(' ', '_').toStdString();
    });

struct BadCase {
    const char *name;
    QByteArray text;
    int errorCode;
};

class ResponseParserBadTest : public testing::TestWithParam<BadCase> { };

TEST_P(ResponseParserBadTest, FailsWithAClearError)
{
    // A seven-byte step makes each failure occur partway through a series of feeds rather than on
    // one call.
    const Parsed parsed = parse(GetParam().text, 7);
    EXPECT_EQ(parsed.state, HTTPResponseParser::State::Failed);
    EXPECT_EQ(parsed.errorCode, GetParam().errorCode);
}

// A header line that never ends must fail as a bad response rather than keep buffering its 100000
// bytes.
const QByteArray endlessLine = "HTTP/1.1 200 OK\r\nX: " + QByteArray(100000, 'a');
// Builds 300 distinct header fields and a blank line, which the parser must reject as too many.
QByteArray tooManyHeaders()
{
    QByteArray text = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 300; ++i)
        text += "X-" + QByteArray::number(i) + ": v\r\n";
    return text + "\r\n";
}

// The NUL case gives the length 27 explicitly: 17 bytes of status line, 8 of the header with its
// NUL, 2 of the blank line. Building it from the C string alone would stop at the NUL. Bodies that
// simply end early are truncations, malformed framing is a bad response, and empty input is a lost
// connection.
INSTANTIATE_TEST_SUITE_P(Hostile, ResponseParserBadTest,
    testing::Values(BadCase {"no version", "200 OK\r\n\r\n", QWStreamBadResponse},
        BadCase {"bad code", "HTTP/1.1 2x0 OK\r\n\r\n", QWStreamBadResponse},
        BadCase {"code out of range", "HTTP/1.1 999 OK\r\n\r\n", QWStreamBadResponse},
        BadCase {"nul", QByteArray("HTTP/1.1 200 OK\r\nX: a\0b\r\n\r\n", 27), QWStreamBadResponse},
        BadCase {"folded", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\n\r\n", QWStreamBadResponse},
        BadCase {"endless line", endlessLine, QWStreamBadResponse},
        BadCase {"too many fields", tooManyHeaders(), QWStreamBadResponse},
        BadCase {
            "chunk past data", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nshort", QWStreamTruncated},
        BadCase {"chunk size overflow", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n",
            QWStreamBadResponse},
        BadCase {"chunk longer than said", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n",
            QWStreamBadResponse},
        BadCase {"no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n", QWStreamTruncated},
        BadCase {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
            QWStreamBadResponse},
        BadCase {"length and chunked", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n",
            QWStreamBadResponse},
        BadCase {"short body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", QWStreamTruncated},
        BadCase {"nothing at all", "", QWStreamConnectionLost}),
    [](const auto &info) {
        QString name = QString::fromLatin1(info.param.name);
        return name.replace(' ', '_').toStdString();
    });

TEST(ResponseParserTest, LeavesTheBytesOfTheNextResponse)
{
    const QByteArray two = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\naHTTP/1.1 200 OK\r\n";
    HTTPResponseParser parser;
    // The whole buffer is offered at once, and the parser must stop at the end of the first
    // response.
    const qsizetype used = parser.feed(two.constData(), two.size());
    EXPECT_EQ(parser.state(), HTTPResponseParser::State::Done);
    // The first response is 39 bytes: 17 of status line, 19 of header, 2 of blank line and 1 of
    // body. That leaves the 17-byte status line of the next response.
    EXPECT_EQ(two.mid(used), "HTTP/1.1 200 OK\r\n");
    // The body was framed by Content-Length, so its end does not depend on the connection closing.
    EXPECT_FALSE(parser.bodyEndsAtClose());
}

} // namespace
