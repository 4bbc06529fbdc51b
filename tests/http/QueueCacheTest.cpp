#include "TestServers.h"

#include "http/QWDownloadCache.h"
#include "http/QWHTTPRequest.h"
#include "http/QWInputStream.h"
#include "http/QWNetworkQueue.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/PropertyList.h"

#include "testsupport/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

class QueueCacheTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new TestServer; }
    static void TearDownTestSuite() { delete server; }
    static inline TestServer *server = nullptr;
};

// ---- the queue

TEST_F(QueueCacheTest, AFailureCancelsTheRestAndTheQueueFinishesOnce)
{
    QStringList events;
    QWNetworkQueue::Delegate delegate;
    delegate.requestDidFinish = [&](QWHTTPRequest &) { events << "finished"; };
    delegate.requestDidFail = [&](QWHTTPRequest &r) { events << QStringLiteral("failed %1").arg(r.error()->code); };
    delegate.queueDidFinish = [&](QWNetworkQueue &) { events << "queue"; };
    auto queue = QWNetworkQueue::queue();
    queue->delegate = &delegate;
    queue->setMaxConcurrentOperationCount(1);
    auto failing = QWHTTPRequest::requestWithURL(QUrl(QStringLiteral("http://127.0.0.1:1/")));
    auto waiting = QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/stall?key=queue")));
    EXPECT_TRUE(queue->addOperation(failing));
    EXPECT_TRUE(queue->addOperation(waiting));
    EXPECT_FALSE(queue->addOperation(std::make_shared<platform::BlockOperation>([] {})));
    EXPECT_EQ(queue->requestsCount(), 2);
    queue->go();
    ASSERT_TRUE(waitFor([&] { return events.contains("queue"); }));
    EXPECT_EQ(events, (QStringList {"failed 1", "failed 4", "queue"}));
}

TEST_F(QueueCacheTest, WithoutCancelOnFailureTheOthersRunToTheirEnd)
{
    QStringList events;
    QWNetworkQueue::Delegate delegate;
    delegate.requestDidFinish = [&](QWHTTPRequest &) { events << "finished"; };
    delegate.requestDidFail = [&](QWHTTPRequest &) { events << "failed"; };
    delegate.queueDidFinish = [&](QWNetworkQueue &) { events << "queue"; };
    auto queue = QWNetworkQueue::queue();
    queue->delegate = &delegate;
    queue->shouldCancelAllRequestsOnFailure = false;
    queue->setMaxConcurrentOperationCount(1);
    queue->addOperation(QWHTTPRequest::requestWithURL(QUrl(QStringLiteral("http://127.0.0.1:1/"))));
    queue->addOperation(QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/hello"))));
    queue->go();
    ASSERT_TRUE(waitFor([&] { return events.contains("queue"); }));
    EXPECT_EQ(events, (QStringList {"failed", "finished", "queue"}));
}

TEST_F(QueueCacheTest, AccurateProgressSendsAHeadRequestFirstAndAddsUpTheTotals)
{
    auto queue = QWNetworkQueue::queue();
    queue->showAccurateProgress = true;
    double fraction = 0;
    QWProgressDelegate progress;
    progress.setDoubleValue = [&](double value) { fraction = value; };
    queue->setDownloadProgressDelegate(&progress);
    bool done = false;
    QWNetworkQueue::Delegate delegate;
    delegate.queueDidFinish = [&](QWNetworkQueue &) { done = true; };
    queue->delegate = &delegate;
    const int before = int(server->logLines().size());
    queue->addOperation(QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/range?size=5000&key=accurate"))));
    queue->go();
    ASSERT_TRUE(waitFor([&] { return done; }));
    const QStringList lines = server->logLines().mid(before);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("HEAD "));
    EXPECT_TRUE(lines[1].startsWith("GET "));
    EXPECT_EQ(queue->totalBytesToDownload(), 5000u);
    EXPECT_EQ(queue->bytesDownloadedSoFar(), 5000u);
    EXPECT_DOUBLE_EQ(fraction, 1.0);
}

// ---- the cache

class CacheTest : public QueueCacheTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cache.setStoragePath(testsupport::homePath() + QStringLiteral("/cache")));
        platform::clock::reset();
    }
    void TearDown() override { platform::clock::reset(); }
    std::shared_ptr<QWHTTPRequest> fetch(const QString &path, int policy = 0)
    {
        auto request = QWHTTPRequest::requestWithURL(server->url(path), &cache, policy);
        request->timeOutSeconds = 5;
        request->startSynchronous();
        return request;
    }
    QWDownloadCache cache;
};

TEST_F(CacheTest, KeysIgnoreOneTrailingSlashAndScriptPagesAreStoredAsHtml)
{
    EXPECT_EQ(QWDownloadCache::keyForURL(QUrl(QStringLiteral("http://a.example/x/"))),
        QWDownloadCache::keyForURL(QUrl(QStringLiteral("http://a.example/x"))));
    EXPECT_EQ(QWDownloadCache::keyForURL(QUrl(QStringLiteral("http://a.example/x"))).size(), 32);
    EXPECT_EQ(QWDownloadCache::dataExtensionForURL(QUrl(QStringLiteral("http://a.example/index.php"))), "html");
    EXPECT_EQ(QWDownloadCache::dataExtensionForURL(QUrl(QStringLiteral("http://a.example/a.pdf"))), "pdf");
    EXPECT_EQ(QWDownloadCache::dataExtensionForURL(QUrl(QStringLiteral("http://a.example/"))), "html");
}

TEST_F(CacheTest, AFreshResponseIsAnsweredFromTheCacheAndAStaleOneAfterANotModified)
{
    const QString path = QStringLiteral("/cache?etag=%22a%22&cc=max-age%3D60");
    auto first = fetch(path);
    EXPECT_EQ(first->responseString(), "body 1");
    EXPECT_FALSE(first->didUseCachedResponse());
    auto second = fetch(path);
    EXPECT_TRUE(second->didUseCachedResponse());
    EXPECT_EQ(second->responseString(), "body 1");

    platform::clock::setFixedNow(QDateTime::currentDateTimeUtc().addSecs(120));
    auto stale = fetch(path);
    EXPECT_TRUE(stale->didUseCachedResponse()) << "the server's 304 made it current again";
    EXPECT_EQ(stale->responseString(), "body 1");
    EXPECT_EQ(stale->responseStatusCode(), 200);
}

struct StoreCase {
    const char *name;
    const char *query;
    bool stored;
};

class CacheStoreTest : public CacheTest, public testing::WithParamInterface<StoreCase> { };

TEST_P(CacheStoreTest, StoresOnlyWhatTheServerAllows)
{
    const QString path
        = QStringLiteral("/cache?%1&n=%2").arg(QLatin1String(GetParam().query), QLatin1String(GetParam().name));
    fetch(path);
    EXPECT_EQ(!cache.pathToCachedResponseDataForURL(server->url(path)).isEmpty(), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(Headers, CacheStoreTest,
    testing::Values(StoreCase {"plain", "cc=max-age%3D60", true}, StoreCase {"nocache", "cc=no-cache", false},
        StoreCase {"private_nostore", "cc=private%2C%20no-store", false},
        StoreCase {"nostore_maxage", "cc=max-age%3D5%2C%20no-store", false},
        StoreCase {"pragma", "pragma=no-cache", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CacheTest, AServerCannotSetTheCachesOwnExpiry)
{
    const QString path = QStringLiteral("/cache?own=99999999999");
    auto request = fetch(path);
    const auto stored = platform::plist::readFile(cache.pathToCachedResponseHeadersForURL(server->url(path)));
    ASSERT_TRUE(stored.ok());
    EXPECT_FALSE(stored.value.toMap().contains(QStringLiteral("X-QWHTTPRequest-Expires")));
    EXPECT_FALSE(cache.isCachedDataCurrentForRequest(*request));
}

TEST_F(CacheTest, PoliciesDecideWhetherTheNetworkIsAsked)
{
    const qsizetype asked = server->logLines().size();
    auto nothing = fetch(QStringLiteral("/cache?n=never-stored"), QWDontLoadCachePolicy);
    EXPECT_FALSE(nothing->error());
    EXPECT_TRUE(nothing->responseData().isEmpty());
    EXPECT_EQ(server->logLines().size(), asked) << "the network was not asked";

    const QString path = QStringLiteral("/cache?n=policies");
    fetch(path);
    EXPECT_FALSE(fetch(path, QWDoNotReadFromCacheCachePolicy)->didUseCachedResponse());
    EXPECT_TRUE(fetch(path, QWOnlyLoadIfNotCachedCachePolicy)->didUseCachedResponse());
    EXPECT_EQ(QWHTTPRequest::requestWithURL(server->url(QStringLiteral("/status?code=404")), &cache)->cachePolicy, 0);
    fetch(QStringLiteral("/status?code=404"));
    EXPECT_TRUE(cache.pathToCachedResponseDataForURL(server->url(QStringLiteral("/status?code=404"))).isEmpty());
}

TEST_F(CacheTest, AFileWhereTheFolderShouldBeIsRefusedByName)
{
    const QString file = testsupport::writeFile(QStringLiteral("plain-file"), "x");
    QWDownloadCache other;
    QString name;
    EXPECT_FALSE(other.setStoragePath(file, &name));
    EXPECT_EQ(name, "FileExistsAtCachePath");
}

// ---- throttling

class ThrottleTest : public testing::Test {
protected:
    void SetUp() override
    {
        now = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
        platform::clock::setNowProvider([this] { return now; });
        QWHTTPRequest::setMaxBandwidthPerSecond(4096);
        QWHTTPRequest::recordBandwidthUsage();
    }
    void TearDown() override
    {
        QWHTTPRequest::setMaxBandwidthPerSecond(0);
        platform::clock::reset();
    }
    QDateTime now;
};

TEST_F(ThrottleTest, ReadsAreAQuarterOfTheAllowanceAndAnOverspendPausesPastTheSecond)
{
    EXPECT_EQ(QWHTTPRequest::readSizeUnderThrottle(262144), 1024);
    EXPECT_EQ(QWHTTPRequest::maxUploadReadLength(), 1024u);
    QWHTTPRequest::incrementBandwidthUsedInLastSecond(4096 + 2048);
    EXPECT_EQ(QWHTTPRequest::readSizeUnderThrottle(262144), 1);
    QWHTTPRequest::measureBandwidthUsage();
    EXPECT_TRUE(QWHTTPRequest::isThrottleWakeUpPending());
    now = now.addMSecs(1400);
    EXPECT_TRUE(QWHTTPRequest::isThrottleWakeUpPending()) << "1.5 s past the second's start";
    now = now.addMSecs(200);
    EXPECT_FALSE(QWHTTPRequest::isThrottleWakeUpPending());
    QWHTTPRequest::setMaxBandwidthPerSecond(0);
    EXPECT_EQ(QWHTTPRequest::readSizeUnderThrottle(262144), 262144);
}

TEST_F(ThrottleTest, BodyReadsTakeOneByteWhenNothingIsLeftAndCountWhatTheyRead)
{
    const QByteArray body(5000, 'b');
    auto stream = QWInputStream::inputStreamWithData(body, nullptr);
    ASSERT_TRUE(stream->open());
    char buffer[8192];
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 1024);
    QWHTTPRequest::incrementBandwidthUsedInLastSecond(4096);
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 1);
    QWHTTPRequest::setMaxBandwidthPerSecond(0);
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 5000 - 1025);
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);
}

} // namespace
