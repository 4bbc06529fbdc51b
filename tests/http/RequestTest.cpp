/*
 * Exercises QWHTTPRequest end to end against a local scripted TestServer. It covers synchronous
 * and asynchronous gets, the order of delegate callbacks and blocks, body framing failures,
 * time-outs with retries, dropped and stale connections, cancellation, redirects of bodies
 * streamed from disk, and hosts with several addresses. Each request is built with requestWithURL
 * from a server path, tuned through its public fields, then run with startSynchronous or
 * startAsynchronous. Asynchronous cases poll their outcome with waitFor. Cases that depend on
 * per-request server state, such as how many times to stall or drop, pass a distinct key so the
 * shared server counts them apart.
 */
#include "TestServers.h"

#include "http/QWHTTPRequest.h"

#include "platform/foundation/Dispatch.h"
#include "testsupport/Capabilities.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// One scripted server for the suite; tests keep apart by their own keys.
class RequestTest : public testing::Test {
protected:
    // The server is built once before the first test of the suite and deleted after the last, so
    // it must outlive every request a test starts.
    static void SetUpTestSuite() { shared = new TestServer; }
    static void TearDownTestSuite() { delete shared; }
    // The cookie store is process-wide through shared(), so clearing it before each test keeps a
    // cookie set by one response from being sent in a later test.
    void SetUp() override { QWCookieStorage::shared().removeAll(); }
    static inline TestServer *shared = nullptr;
    // Bound when the fixture is constructed, which gtest does after SetUpTestSuite has run, so the
    // pointer it dereferences is already set.
    TestServer &server = *shared;
};

TEST_F(RequestTest, ASynchronousGetReadsStatusHeadersAndBody)
{
    auto request = QWHTTPRequest::requestWithURL(server.url(QStringLiteral("/hello")));
    // startSynchronous returns only after the request has finished, so the checks below read a
    // complete response.
    request->startSynchronous();
    // The streamed message is evaluated only when the assertion fails, that is when error() is
    // set, so the dereference has an object.
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription.toStdString();
    EXPECT_EQ(request->responseStatusCode(), 200);
    // The status message is the whole status line, version included, not just the reason phrase.
    EXPECT_EQ(request->responseStatusMessage(), "HTTP/1.1 200 OK");
    EXPECT_EQ(request->responseString(), "hello");
    EXPECT_EQ(request->responseEncoding(), QStringConverter::Utf8);
    // The length header reads "5" because the body "hello" is five bytes.
    EXPECT_EQ(request->responseHeaders().value(QStringLiteral("content-length")), "5");
}

TEST_F(RequestTest, AnAsynchronousRequestTellsItsDelegateAndBlocksOnTheMainThread)
{
    QStringList events;
    QWHTTPRequestDelegate delegate;
    delegate.requestStarted = [&](QWHTTPRequest &) { events << "started"; };
    delegate.didReceiveResponseHeaders = [&](QWHTTPRequest &, const QWHeaders &) { events << "headers"; };
    delegate.requestFinished = [&](QWHTTPRequest &) {
        // The request ran off the main thread, yet requestFinished must be delivered on the main
        // thread.
        EXPECT_TRUE(platform::dispatch::isMainThread());
        events << "finished";
    };
    auto request = QWHTTPRequest::requestWithURL(server.url(QStringLiteral("/hello")));
    request->setDelegate(&delegate);
    // The completion block is expected last, after the delegate's requestFinished.
    request->setCompletionBlock([&] { events << "block"; });
    request->startAsynchronous();
    // The block is the final event, so waiting for it means all four entries have been recorded.
    ASSERT_TRUE(waitFor([&] { return events.contains("block"); }));
    EXPECT_EQ(events, (QStringList {"started", "headers", "finished", "block"}));
    // isFinished is polled rather than asserted at once, so it is not assumed to be set by the
    // time the block runs.
    EXPECT_TRUE(waitFor([&] { return request->isFinished(); }));
}

TEST_F(RequestTest, NoURLFailsWithCodeFiveWithoutTheNetwork)
{
    // An empty QUrl must fail with the create-request error and its fixed description.
    auto request = QWHTTPRequest::requestWithURL(QUrl());
    request->startSynchronous();
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, QWUnableToCreateRequestErrorType);
    EXPECT_EQ(request->error()->localizedDescription, "Unable to create request (bad url?)");
}

// Code 0 means the request must succeed and its body match. Any other code is the error expected,
// and the body is then ignored.
struct BodyCase {
    const char *path;
    int code; // 0: success
    QByteArray body;
};

class RequestBodyTest : public RequestTest, public testing::WithParamInterface<BodyCase> { };

TEST_P(RequestBodyTest, FramesTheBodyOrFailsClearly)
{
    auto request = QWHTTPRequest::requestWithURL(server.url(QString::fromLatin1(GetParam().path)));
    // A five-second bound turns a framing case that never ends into an error instead of a hung
    // test.
    request->timeOutSeconds = 5;
    request->startSynchronous();
    if (GetParam().code == 0) {
        ASSERT_FALSE(request->error()) << request->error()->localizedDescription.toStdString();
        EXPECT_EQ(request->responseData(), GetParam().body);
    } else {
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code, GetParam().code);
    }
}

// A chunked body is decoded. A chunked body that lies fails as a connection failure. A 204 yields
// no body despite a Content-Length of 10. A truncated gzip body is a compression error. An unknown
// route still succeeds, returning its body rather than an error.
INSTANTIATE_TEST_SUITE_P(Bodies, RequestBodyTest,
    testing::Values(BodyCase {"/chunked", 0, "hello chunked world"},
        BodyCase {"/chunked?lie=1", QWConnectionFailureErrorType, ""},
        BodyCase {"/status?code=204&h_Content-Length=10", 0, ""},
        BodyCase {"/gzip?kind=truncated", QWCompressionError, ""}, BodyCase {"/nothing-here", 0, "no such route"}));

TEST_F(RequestTest, AStalledServerTimesOutWithCodeTwoAfterTheRetries)
{
    // The server stalls the first two attempts for key "a". With one retry both attempts stall, so
    // the error is a time-out and retryCount is 1. Key "b" with two retries gets its third attempt
    // answered with 100 'y' bytes.
    auto request = QWHTTPRequest::requestWithURL(server.url(QStringLiteral("/stall?key=a&times=2")));
    request->timeOutSeconds = 0.5;
    request->numberOfTimesToRetryOnTimeout = 1;
    request->startSynchronous();
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, QWRequestTimedOutErrorType);
    EXPECT_EQ(request->error()->localizedDescription, "The request timed out");
    EXPECT_EQ(request->retryCount(), 1);

    auto patient = QWHTTPRequest::requestWithURL(server.url(QStringLiteral("/stall?key=b&times=2")));
    patient->timeOutSeconds = 0.5;
    patient->numberOfTimesToRetryOnTimeout = 2;
    patient->startSynchronous();
    ASSERT_FALSE(patient->error());
    EXPECT_EQ(patient->responseData(), QByteArray(100, 'y'));
}

TEST_F(RequestTest, APostThatStallsIsNotSentAgainByItself)
{
    // A request with a body must not be retried on time-out: three retries are allowed, yet
    // retryCount stays 0.
    auto request = QWHTTPRequest::requestWithURL(server.url(QStringLiteral("/stall?key=post")));
    request->appendPostData("order=1");
    request->timeOutSeconds = 0.5;
    request->numberOfTimesToRetryOnTimeout = 3;
    request->startSynchronous();
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, QWRequestTimedOutErrorType);
    EXPECT_EQ(request->retryCount(), 0);
}

TEST_F(RequestTest, AConnectionLostBeforeTheAnswerIsTriedOnceOnANewOne)
{
    // With times=1 only the first connection is dropped, and the one retry reads "second try".
    // With times=2 both are dropped, and after exactly one retry the request fails as a connection
    // failure.
    for (const char *times : {"1", "2"}) {
        auto request = QWHTTPRequest::requestWithURL(
            server.url(QStringLiteral("/dropfirst?key=fresh%1&times=%1").arg(QLatin1String(times))));
        // Without persistent connections each attempt opens a new connection, so this case is a
        // drop on a fresh one, not on a reused one.
        request->shouldAttemptPersistentConnection = false;
        request->startSynchronous();
        EXPECT_EQ(request->retryCount(), 1);
        if (QByteArray(times) == "1") {
            ASSERT_FALSE(request->error()) << request->error()->localizedDescription.toStdString();
            EXPECT_EQ(request->responseString(), "second try");
        } else {
            ASSERT_TRUE(request->error());
            EXPECT_EQ(request->error()->code, QWConnectionFailureErrorType);
        }
    }
}

TEST_F(RequestTest, AKeptConnectionTheServerClosedMeanwhileIsReplacedWithoutFailing)
{
    // Three requests in a row: each may find the connection from the previous answer already
    // closed, and must open a new one without reporting an error.
    for (int i = 0; i < 3; ++i) {
        // Each answer closes its connection without saying so beforehand.
        auto request
            = QWHTTPRequest::requestWithURL(server.url(QStringLiteral("/dropfirst?key=stale%1&times=1").arg(i)));
        request->startSynchronous();
        ASSERT_FALSE(request->error()) << i;
    }
}

TEST_F(RequestTest, CancellingARunningRequestReportsCodeFourOnce)
{
    int failures = 0;
    auto request = QWHTTPRequest::requestWithURL(server.url(QStringLiteral("/stall?key=cancel")));
    request->setFailedBlock([&] { ++failures; });
    request->startAsynchronous();
    // Waiting until the request is in progress makes cancel hit a running request, not one still
    // being set up.
    ASSERT_TRUE(waitFor([&] { return request->isInProgress(); }));
    request->cancel();
    ASSERT_TRUE(waitFor([&] { return failures == 1 && request->isCancelled(); }));
    EXPECT_EQ(request->error()->code, QWRequestCancelledErrorType);
    // A second cancel on an already cancelled request must not call the failed block again.
    request->cancel();
    // The predicate never holds, so this just waits the full 100 ms to give a late duplicate
    // callback time to show up.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(failures, 1);
}

TEST_F(RequestTest, AHeadThatArrivesSlowlyIsActivityAndDoesNotTimeOut)
{
    // Ten lines 0.2 s apart: two seconds in all, never one without bytes.
    auto request = QWHTTPRequest::requestWithURL(server.url(QStringLiteral("/slowhead?gap=0.2&lines=9")));
    // One second is shorter than the whole head takes, so this passes only if each arriving line
    // resets the time-out.
    request->timeOutSeconds = 1;
    request->startSynchronous();
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription.toStdString();
    EXPECT_EQ(request->responseString(), "slow");
}

// method and body are what the /echo target reports receiving after the redirect, and rfc2616 sets
// shouldUseRFC2616RedirectBehaviour.
struct StreamedRedirectCase {
    const char *name;
    int code;
    bool rfc2616;
    const char *method; // seen at the target
    const char *body;
};

class StreamedBodyRedirectTest : public RequestTest, public testing::WithParamInterface<StreamedRedirectCase> { };

TEST_P(StreamedBodyRedirectTest, ABodyStreamedFromDiskGoesAgainAndItsFileGoesAtTheEnd)
{
    // Snapshot of the temp directory, compared at the end to show the body file written for
    // streaming is gone.
    const QStringList before = QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    auto request
        = QWHTTPRequest::requestWithURL(server.url(QStringLiteral("/redirect?code=%1&to=/echo").arg(GetParam().code)));
    request->setRequestMethod(QStringLiteral("POST"));
    // The post data goes to a temporary file and is sent from there, so following a redirect means
    // sending that file's contents again.
    request->setShouldStreamPostDataFromDisk(true);
    request->appendPostData("streamed body");
    // A 307 keeps POST and its body, and so does a 302 with RFC 2616 behaviour. A 303 switches to
    // GET with an empty body.
    request->shouldUseRFC2616RedirectBehaviour = GetParam().rfc2616;
    request->timeOutSeconds = 5;
    request->startSynchronous();
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription.toStdString();
    // echoOf gives the echo endpoint's answer as a JSON object with the method, body and headers
    // it saw.
    const QJsonObject echo = echoOf(*request);
    EXPECT_EQ(echo[QStringLiteral("method")].toString(), GetParam().method);
    EXPECT_EQ(echo[QStringLiteral("body")].toString(), GetParam().body);
    EXPECT_EQ(QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before)
        << "the temporary body file is removed when the request ends";
}

INSTANTIATE_TEST_SUITE_P(Statuses, StreamedBodyRedirectTest,
    testing::Values(StreamedRedirectCase {"temporary", 307, false, "POST", "streamed body"},
        StreamedRedirectCase {"found_rfc", 302, true, "POST", "streamed body"},
        StreamedRedirectCase {"see_other", 303, false, "GET", ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST_F(RequestTest, AHostOfSeveralAddressesIsReachedOnTheOneThatAnswers)
{
    // The test is skipped when the capability check reports that "localhost" cannot be resolved
    // here.
    SKIP_UNLESS_CAPABLE(testsupport::missingHostName(QStringLiteral("localhost")));
    // "localhost" names ::1 first on many systems; the server listens on 127.0.0.1 alone.
    QUrl url = server.url(QStringLiteral("/hello"));
    // Only the host changes, so the port still points at the test server. The request must move
    // past an address that refuses and reach 127.0.0.1.
    url.setHost(QStringLiteral("localhost"));
    auto request = QWHTTPRequest::requestWithURL(url);
    request->startSynchronous();
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription.toStdString();
    EXPECT_EQ(request->responseString(), "hello");
}

} // namespace
