/*
 * Checks how QWHTTPRequest stores, inflates and sends bodies against a shared TestServer. On the
 * response side it covers gzip inflation into memory or files, inflated-size limits, and temporary
 * download files: their permissions, their removal or keeping for resume, and resuming from them.
 * It also checks that an existing destination file survives a failed answer, and that a data
 * listener with a progress delegate receives the body. On the request side it covers measured,
 * compressed, url-encoded and multipart bodies. Requests go through run, which gives a five-second
 * time-out unless the test set its own, then runs them synchronously. Downloaded files live under
 * testsupport::homePath().
 */
#include "TestServers.h"

#include "http/QWDataDecompressor.h"
#include "http/QWFormDataRequest.h"
#include "http/QWHTTPRequest.h"

#include "testsupport/TempHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Bytes cycle through 0 to 255, so a lost, doubled or shifted range changes the content; for
// example byte 300 holds 44.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(i % 256);
    return bytes;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened yields an empty array, so a missing file compares as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only for a file that exists with no group or other read or write bit; the owner bits and
// execute bits are not looked at.
bool readableByOwnerAlone(const QFileInfo &file)
{
    const QFile::Permissions others
        = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    return file.exists() && (file.permissions() & others) == 0;
}

class StorageTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new TestServer; }
    static void TearDownTestSuite() { delete server; }
    // Only the default time-out is replaced, so tests that chose 0.5 s keep it. The same pointer
    // is returned so calls can be chained.
    static std::shared_ptr<QWHTTPRequest> run(const std::shared_ptr<QWHTTPRequest> &request)
    {
        request->timeOutSeconds
            = request->timeOutSeconds == QWHTTPRequest::defaultTimeOutSeconds() ? 5 : request->timeOutSeconds;
        request->startSynchronous();
        return request;
    }
    static inline TestServer *server = nullptr;
};

TEST_F(StorageTest, GzipBodiesInflateInMemoryOnTheFlyAndIntoFiles)
{
    const QByteArray expected = pattern(50000);
    // Both settings of shouldWaitToInflateCompressedResponses must give the same inflated
    // 50000-byte body, in memory and in a file.
    for (bool wait : {true, false}) {
        auto inMemory = QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/gzip")));
        inMemory->shouldWaitToInflateCompressedResponses = wait;
        run(inMemory);
        ASSERT_FALSE(inMemory->error()) << wait;
        EXPECT_EQ(inMemory->responseData(), expected) << wait;

        auto toFile = QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/gzip")));
        toFile->shouldWaitToInflateCompressedResponses = wait;
        toFile->downloadDestinationPath = testsupport::homePath() + QStringLiteral("/inflated");
        run(toFile);
        ASSERT_FALSE(toFile->error()) << wait << toFile->error()->localizedDescription.toStdString();
        EXPECT_EQ(fileBytes(toFile->downloadDestinationPath), expected) << wait;
        // After a completed file download the temporary path field is left empty.
        EXPECT_TRUE(toFile->temporaryFileDownloadPath.isEmpty());
    }
}

TEST_F(StorageTest, AGzipBombKeptInMemoryStopsWithCodeElevenPastTheLimit)
{
    for (bool wait : {true, false}) {
        auto request = QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/gzip?kind=bomb")));
        request->shouldWaitToInflateCompressedResponses = wait;
        // The limit is 1 MiB, 1048576 bytes, which the bomb must exceed in both modes.
        request->maxInflatedResponseLength = 1 << 20;
        run(request);
        ASSERT_TRUE(request->error()) << wait;
        EXPECT_EQ(request->error()->code, QWCompressionError) << wait;
    }
}

TEST_F(StorageTest, AGzipBodyInflatedWhileItStreamsToAFileIsWholePastOneRead)
{
    // 3000 bytes can arrive in one read, while 200000 spans many. The file must hold exactly size
    // bytes, and its SHA-1 must match the X-Body-SHA1 header the server sent.
    for (const int size : {3000, 200000}) {
        auto request = QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/gzip?kind=noise&size=%1").arg(size)));
        request->shouldWaitToInflateCompressedResponses = false;
        request->downloadDestinationPath = testsupport::homePath() + QStringLiteral("/noise-%1").arg(size);
        run(request);
        ASSERT_FALSE(request->error()) << size << request->error()->localizedDescription.toStdString();
        const QByteArray written = fileBytes(request->downloadDestinationPath);
        EXPECT_EQ(written.size(), size);
        EXPECT_EQ(QCryptographicHash::hash(written, QCryptographicHash::Sha1).toHex(),
            request->responseHeaders().value(QStringLiteral("X-Body-SHA1")).toLatin1())
            << size;
    }
}

TEST_F(StorageTest, EveryBodyKeptInMemoryStopsAtTheLimitWithTheInflatedSizeError)
{
    // 8388608 bytes is eight times the 1 MiB limit. The limit applies to a body kept in memory
    // even without compression, and the error text names it.
    auto request = QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/endless?size=8388608")));
    request->maxInflatedResponseLength = 1 << 20;
    run(request);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, QWCompressionError);
    EXPECT_EQ(request->error()->localizedDescription,
        QStringLiteral("Decompression of data failed because it inflates past %1 bytes").arg(1 << 20));
    // Nothing of the partial body is kept once the limit fails.
    EXPECT_TRUE(request->responseData().isEmpty());
}

TEST_F(StorageTest, AGzipBodyThatFailedItsLimitHandsOutNothingLater)
{
    auto request = QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/gzip?kind=bomb&size=8388608")));
    request->maxInflatedResponseLength = 1 << 20;
    run(request);
    ASSERT_TRUE(request->error());
    // Changing the limit after the failure must not make any stored bytes readable.
    request->maxInflatedResponseLength = 0;
    EXPECT_TRUE(request->responseData().isEmpty());
    EXPECT_TRUE(request->responseString().isEmpty());
}

struct AbandonedDownloadCase {
    const char *name;
    // cancel false means the request ends by time-out; resume sets allowResumeForFileDownloads.
    bool cancel; // else a time-out
    bool resume;
};

class AbandonedDownloadTest : public StorageTest, public testing::WithParamInterface<AbandonedDownloadCase> { };

TEST_P(AbandonedDownloadTest, RemovesItsTemporaryFileUnlessItMayResumeAndKeepsItPrivate)
{
    const QString partial = testsupport::homePath() + QStringLiteral("/partial-%1").arg(GetParam().name);
    auto request = QWHTTPRequest::requestWithURL(
        server->url(QStringLiteral("/stall?key=abandoned-%1").arg(QLatin1String(GetParam().name))));
    request->downloadDestinationPath = testsupport::homePath() + QStringLiteral("/abandoned");
    request->temporaryFileDownloadPath = partial;
    request->allowResumeForFileDownloads = GetParam().resume;
    // Thirty seconds keeps the time-out from beating the cancel; the time-out cases stall past 0.5
    // s.
    request->timeOutSeconds = GetParam().cancel ? 30 : 0.5;
    if (GetParam().cancel) {
        request->startAsynchronous();
        // Cancelling only after the partial file exists makes the cancel hit a download in
        // progress and lets its permissions be checked first.
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(partial); }));
        EXPECT_TRUE(readableByOwnerAlone(QFileInfo(partial)));
        request->cancel();
        ASSERT_TRUE(waitFor([&] { return request->isFinished(); }));
        EXPECT_EQ(request->error()->code, QWRequestCancelledErrorType);
    } else {
        request->startSynchronous();
        ASSERT_TRUE(request->error());
        EXPECT_EQ(request->error()->code, QWRequestTimedOutErrorType);
    }
    // The partial file remains exactly when resume is allowed, and the destination is never
    // created.
    EXPECT_EQ(QFileInfo::exists(partial), GetParam().resume);
    EXPECT_FALSE(QFileInfo::exists(request->downloadDestinationPath));
}

INSTANTIATE_TEST_SUITE_P(Ends, AbandonedDownloadTest,
    testing::Values(AbandonedDownloadCase {"timeout", false, false}, AbandonedDownloadCase {"cancel", true, false},
        AbandonedDownloadCase {"timeout_resumable", false, true},
        AbandonedDownloadCase {"cancel_resumable", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StorageTest, ATemporaryFileOfItsOwnChoosingIsPrivateAndGoesWithATimeOut)
{
    const QDir temporary = QDir::temp();
    const QStringList before = temporary.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Finds the first regular file in the temp directory that was not there at the snapshot, or an
    // empty QFileInfo whose exists() is false.
    const auto newFile = [&] {
        for (const QString &name : temporary.entryList(QDir::Files))
            if (!before.contains(name))
                return QFileInfo(temporary.filePath(name));
        return QFileInfo();
    };
    auto request = QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/stall?key=own-temporary")));
    request->downloadDestinationPath = testsupport::homePath() + QStringLiteral("/own-temporary");
    request->timeOutSeconds = 0.5;
    request->startAsynchronous();
    ASSERT_TRUE(waitFor([&] { return newFile().exists(); }));
    EXPECT_TRUE(readableByOwnerAlone(newFile()));
    ASSERT_TRUE(waitFor([&] { return request->isFinished(); }));
    EXPECT_EQ(request->error()->code, QWRequestTimedOutErrorType);
    // With no temporary path given, the request picks its own in the temp directory, and that file
    // must be gone after the time-out.
    EXPECT_EQ(temporary.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

struct DestinationCase {
    const char *name;
    const char *path;
    bool viaProxy;
    int code;
};

class DestinationKeptTest : public StorageTest, public testing::WithParamInterface<DestinationCase> { };

TEST_P(DestinationKeptTest, WhenTheFinalAnswerFailsOrNeverComes)
{
    // The destination already holds "precious", and none of the failing answers may overwrite it.
    const QString destination = testsupport::writeFile(QStringLiteral("precious-%1").arg(GetParam().name), "precious");
    // This proxy demands credentials p:q, and the request supplies none, so going through it ends
    // in an authentication error.
    TestServer proxy(QStringLiteral("proxy"), QStringLiteral("127.0.0.1"),
        {QStringLiteral("--proxy-credentials"), QStringLiteral("p:q")});
    auto request = QWHTTPRequest::requestWithURL(server->url(QString::fromLatin1(GetParam().path)));
    request->downloadDestinationPath = destination;
    // The proxy is started for every case but used only in the proxy_challenge case.
    if (GetParam().viaProxy) {
        request->proxyHost = QStringLiteral("127.0.0.1");
        request->proxyPort = proxy.port();
    }
    run(request);
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, GetParam().code);
    EXPECT_EQ(fileBytes(destination), "precious");
}

// A redirect's or a challenge's own body is no answer; port 1 of the loopback
// address has nobody listening, so the next hop fails.
INSTANTIATE_TEST_SUITE_P(Answers, DestinationKeptTest,
    testing::Values(DestinationCase {"redirect", "/redirect?to=http%3A%2F%2F127.0.0.1%3A1%2Fx", false,
                        QWConnectionFailureErrorType},
        DestinationCase {"redirect_with_body", "/status?code=302&h_Location=http%3A%2F%2F127.0.0.1%3A1%2Fx&body=moved",
            false, QWConnectionFailureErrorType},
        DestinationCase {"server_challenge", "/basic", false, QWAuthenticationErrorType},
        DestinationCase {"proxy_challenge", "/hello", true, QWAuthenticationErrorType},
        DestinationCase {"truncated_gzip", "/gzip?kind=truncated", false, QWCompressionError}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(StorageTest, ATimeOutRetryResumesOnlyFromTheBytesOnDisk)
{
    const QByteArray expected = pattern(300000);
    // With ignorerange 0 the server honours Range, so the retry appends the rest after the first
    // 100000 bytes on disk. With 1 it sends the whole body again, which must replace the partial
    // bytes rather than follow them. Either way the file must equal the 300000-byte pattern.
    for (const char *ignore : {"0", "1"}) {
        auto request = QWHTTPRequest::requestWithURL(server->url(
            QStringLiteral("/range?size=300000&stallfirst=100000&ignorerange=%1&key=%2").arg(ignore, ignore)));
        request->downloadDestinationPath = testsupport::homePath() + QStringLiteral("/download-%1").arg(ignore);
        request->temporaryFileDownloadPath = testsupport::homePath() + QStringLiteral("/partial-%1").arg(ignore);
        request->allowResumeForFileDownloads = true;
        // One retry is enough: the first attempt stalls after 100000 bytes and times out at 0.5 s.
        request->numberOfTimesToRetryOnTimeout = 1;
        request->timeOutSeconds = 0.5;
        run(request);
        ASSERT_FALSE(request->error()) << ignore;
        EXPECT_EQ(fileBytes(request->downloadDestinationPath), expected) << "server ignoring Range: " << ignore;
    }
}

TEST_F(StorageTest, ABodyIsMeasuredAndAGetWithABodyBecomesAPost)
{
    auto request = QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/echo")));
    // Appended pieces are sent as one body of 4 + 4 + 5 = 13 bytes, and a GET with a body goes out
    // as POST.
    request->appendPostData("one ");
    request->appendPostData("two ");
    request->appendPostData("three");
    run(request);
    const QJsonObject echo = echoOf(*request);
    EXPECT_EQ(echo[QStringLiteral("method")].toString(), "POST");
    EXPECT_EQ(echo[QStringLiteral("headers")].toObject()[QStringLiteral("content-length")].toString(), "13");
    EXPECT_EQ(echo[QStringLiteral("body")].toString(), "one two three");

    auto put = QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/echo")));
    // A method set explicitly is kept even though the body is streamed from disk.
    put->setRequestMethod(QStringLiteral("PUT"));
    put->setShouldStreamPostDataFromDisk(true);
    put->appendPostData(pattern(100000));
    run(put);
    EXPECT_EQ(echoOf(*put)[QStringLiteral("method")].toString(), "PUT");
    EXPECT_EQ(echoOf(*put)[QStringLiteral("body")].toString().size(), 100000);
}

TEST_F(StorageTest, ACompressedBodyIsSentWithItsGzipLength)
{
    auto request = QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/echo")));
    // The Content-Length sent must equal the gzip size the server received, not the 10000 bytes
    // before compression.
    request->setShouldCompressRequestBody(true);
    request->appendPostData(QByteArray(10000, 'a'));
    run(request);
    const QJsonObject echo = echoOf(*request);
    const QByteArray body = echo[QStringLiteral("body")].toString().toLatin1();
    EXPECT_EQ(
        echo[QStringLiteral("headers")].toObject()[QStringLiteral("content-length")].toString().toInt(), body.size());
    EXPECT_LT(body.size(), 10000);
    // The echoed body must inflate back to the original 10000 bytes.
    EXPECT_EQ(QWDataDecompressor::uncompressData(body, nullptr), QByteArray(10000, 'a'));
}

TEST_F(StorageTest, FormValuesAreUrlEncoded)
{
    auto request = QWFormDataRequest::requestWithURL(server->url(QStringLiteral("/echo")));
    // addPostValue takes the value first and the key second.
    request->addPostValue(1, QStringLiteral("a"));
    request->addPostValue(QStringLiteral("x y"), QStringLiteral("b"));
    for (int i = 0; i < 3; ++i)
        request->addPostValue(i, QStringLiteral("c"));
    // setPostValue replaces all three earlier "c" values with one, so the body holds c=last once.
    // The space is sent as %20, not +.
    request->setPostValue(QStringLiteral("last"), QStringLiteral("c"));
    run(request);
    const QJsonObject echo = echoOf(*request);
    EXPECT_EQ(echo[QStringLiteral("body")].toString(), "a=1&b=x%20y&c=last");
    EXPECT_EQ(echo[QStringLiteral("headers")].toObject()[QStringLiteral("content-type")].toString(),
        "application/x-www-form-urlencoded; charset=utf-8");
}

TEST_F(StorageTest, AMultipartBodyIsReadBackByTheServersOwnParserWithQuotesEscaped)
{
    const QString file = testsupport::writeFile(QStringLiteral("note.txt"), "file content");
    auto request = QWFormDataRequest::requestWithURL(server->url(QStringLiteral("/form")));
    request->addPostValue(QStringLiteral("plain"), QStringLiteral("value"));
    request->addFile(file, QStringLiteral("attached"));
    // addData takes data, file name, content type and key. The empty content type becomes
    // application/octet-stream. The quote, backslash and CRLF in the file name and key must reach
    // the server as one field without adding a header: the CR and LF are gone while the quote and
    // backslash survive.
    request->addData("bytes", QStringLiteral("name\"with\\quote\r\nX-Injected: 1"), QString(), QStringLiteral("k\"ey"));
    run(request);
    ASSERT_FALSE(request->error());
    // A form carrying a file switches the request to streaming its body from disk.
    EXPECT_TRUE(request->shouldStreamPostDataFromDisk());
    const QJsonArray parts
        = QJsonDocument::fromJson(request->responseData()).object()[QStringLiteral("parts")].toArray();
    ASSERT_EQ(parts.size(), 3) << request->responseString().toStdString();
    EXPECT_EQ(parts[0].toObject()[QStringLiteral("content")].toString(), "plain");
    EXPECT_EQ(parts[1].toObject()[QStringLiteral("filename")].toString(), "note.txt");
    EXPECT_EQ(parts[1].toObject()[QStringLiteral("type")].toString(), "text/plain");
    EXPECT_EQ(parts[1].toObject()[QStringLiteral("content")].toString(), "file content");
    EXPECT_EQ(parts[2].toObject()[QStringLiteral("name")].toString(), "k\"ey");
    EXPECT_EQ(parts[2].toObject()[QStringLiteral("filename")].toString(), "name\"with\\quoteX-Injected: 1");
    EXPECT_EQ(parts[2].toObject()[QStringLiteral("type")].toString(), "application/octet-stream");
}

TEST_F(StorageTest, AFolderGivenAsAFileFailsWithCodeSixBeforeTheStart)
{
    auto request = QWFormDataRequest::requestWithURL(server->url(QStringLiteral("/form")));
    // The error for a folder is set by addFile itself, before any start.
    request->addFile(testsupport::homePath(), QStringLiteral("folder"));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, QWInternalErrorWhileBuildingRequestType);
    EXPECT_EQ(
        request->error()->localizedDescription, QStringLiteral("No file exists at %1").arg(testsupport::homePath()));
}

TEST_F(StorageTest, ADataListenerGetsTheBodyAndProgressMovesToFull)
{
    QByteArray received;
    double downloadFraction = 0;
    QWProgressDelegate progress;
    progress.setDoubleValue = [&](double value) { downloadFraction = value; };
    auto request = QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/range?size=200000")));
    // A data-received block takes the body, so responseData stays empty afterwards.
    request->setDataReceivedBlock([&](const QByteArray &data) { received += data; });
    request->setDownloadProgressDelegate(&progress);
    run(request);
    ASSERT_FALSE(request->error());
    // The wait allows for callbacks delivered after startSynchronous returns; its result is not
    // asserted, and the checks below decide.
    waitFor([&] { return received.size() == 200000 && downloadFraction == 1.0; }, 5000);
    EXPECT_EQ(received, pattern(200000));
    EXPECT_TRUE(request->responseData().isEmpty());
    EXPECT_DOUBLE_EQ(downloadFraction, 1.0);
}

} // namespace
