/*
 * Tests the support code that builds and sends usage hits: URL escaping, the domain hash, the
 * event checks, the query string of a tracking request under a fixed clock, the public address
 * look-up against a local HTTP server, and the helper that queues hits in the background. Fixtures
 * reset the standard user defaults, so a client id, account code or echo service stored by one
 * test does not reach the next. Tests that use the public address clear its cache, because a found
 * address is kept for the whole process.
 */
#include "support/AnalyticsHelper.h"
#include "support/GoogleTracking.h"
#include "support/JFUrlUtil.h"
#include "support/PublicIP.h"
#include "support/TrackingRequest.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "support/SupportSettings.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// One escaping case: the input text and the exact expected result.
struct Encoding {
    const char *text;
    const char *encoded;
};

class EncodeUrlTest : public testing::TestWithParam<Encoding> { };

TEST_P(EncodeUrlTest, EscapesAsTheHitExpects)
{
    EXPECT_EQ(JFUrlUtil::encodeUrl(GetParam().text), GetParam().encoded);
}

// Worked cases: "a b?c.d" gives "a%20b?c%2Ed", so the first question mark stays but later
// punctuation is escaped. "a-b.c/d:e{f}" with no question mark is left alone. An existing escape
// such as "%2F" is kept. A percent sign without two hex digits after it, as in "%zz", "%4" or
// "50%", becomes "%25". The empty text stays empty.
INSTANTIATE_TEST_SUITE_P(Texts, EncodeUrlTest,
    testing::Values(Encoding {"a b?c.d", "a%20b?c%2Ed"}, Encoding {"%2F", "%2F"}, Encoding {"%zz", "%25zz"},
        Encoding {"%4", "%254"}, Encoding {"50%", "50%25"}, Encoding {";@^|~", "%3B%40%5E%7C%7E"},
        Encoding {"a-b.c/d:e{f}", "a-b.c/d:e{f}"}, Encoding {"x?-./:?{}", "x?%2D%2E%2F%3A%3F%7B%7D"},
        Encoding {"é(1)*", "é(1)*"}, Encoding {"", ""}));

// In "%4F%4" the sign at index 0 has two hex digits after it, but the one at index 3 has a single
// character before the end; in "%GA", G is not a hex digit.
TEST(JFUrlUtil, PercentNeedsTwoHexDigitsWithinTheText)
{
    const QString text = "%4F%4";
    EXPECT_TRUE(JFUrlUtil::isPercentAtIndex(0, text.constData(), text.size()));
    EXPECT_FALSE(JFUrlUtil::isPercentAtIndex(3, text.constData(), text.size()));
    const QString letters = "%GA";
    EXPECT_FALSE(JFUrlUtil::isPercentAtIndex(0, letters.constData(), letters.size()));
}

// This encoder escapes slash, percent and the other reserved characters; parentheses, asterisk,
// hyphen, underscore, dot and tilde pass through, and é becomes its two UTF-8 bytes.
TEST(JFUrlUtil, UrlEncodingEscapesReservedCharacters)
{
    EXPECT_EQ(urlEncodeUsingEncoding("a b!'\";:@&=+$,/?%#[]()*-_.~é", QStringConverter::Utf8),
        "a%20b%21%27%22%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D()*-_.~%C3%A9");
}

struct HashCase {
    const char *domain;
    quint32 hash;
};

class DomainHashTest : public testing::TestWithParam<HashCase> { };

// The empty domain hashes to 0 and "a" to 1589345; the last case checks a full host name.
TEST_P(DomainHashTest, MatchesTheCollectorsHash)
{
    TrackingRequest request;
    request.pageDomain = GetParam().domain;
    EXPECT_EQ(request.domainHash(), GetParam().hash);
}

INSTANTIATE_TEST_SUITE_P(Domains, DomainHashTest,
    testing::Values(HashCase {"", 0}, HashCase {"a", 1589345}, HashCase {"ab", 104356048},
        HashCase {"www.quenwick.com", 57894444}));

// An event is made only when all four texts are non-empty; the value may be an invalid QVariant.
TEST(GoogleEvent, NeedsEveryText)
{
    EXPECT_TRUE(GoogleEvent::initWithParams("d", "c", "a", "l", 1).has_value());
    EXPECT_TRUE(GoogleEvent::initWithParams("d", "c", "a", "l", QVariant()).has_value());
    EXPECT_FALSE(GoogleEvent::initWithParams("", "c", "a", "l", 1).has_value());
    EXPECT_FALSE(GoogleEvent::initWithParams("d", "", "a", "l", 1).has_value());
    EXPECT_FALSE(GoogleEvent::initWithParams("d", "c", "", "l", 1).has_value());
    EXPECT_FALSE(GoogleEvent::initWithParams("d", "c", "a", "", 1).has_value());
}

using Parameters = std::vector<std::pair<QString, QString>>;

// Splits the part of a hit URL after prefix into name and value pairs, in order. Every pair ends
// with &, so the query must end with one, and empty pieces are skipped. A value keeps any later =
// signs, because section takes everything after the first one.
Parameters queryOf(const QString &url, const QString &prefix)
{
    EXPECT_TRUE(url.startsWith(prefix)) << url.toStdString();
    const QString query = url.mid(prefix.size());
    EXPECT_TRUE(query.endsWith('&'));
    Parameters parameters;
    for (const QString &pair : query.split('&', Qt::SkipEmptyParts))
        parameters.emplace_back(pair.section('=', 0, 0), pair.section('=', 1));
    return parameters;
}

class TrackingRequestTest : public testing::Test {
protected:
    // Fresh defaults and a clock fixed at 1700000000 seconds make every time value in the hit
    // known.
    void SetUp() override
    {
        platform::UserDefaults::resetStandardUserDefaults();
        platform::clock::setFixedNow(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    }
    void TearDown() override { platform::clock::reset(); }

    // Built when the fixture is constructed: the event value 2 reappears as the second group of
    // utme.
    TrackingRequest request = RequestFactory().buildRequest(
        *GoogleEvent::initWithParams("www.quenwick.com", "Paperloft2 2.0.0", "theme", "CLIENT-ID", 2), "UA-00000000-1");
};

// The first language, "de", becomes utmul; the given address becomes utmip, the last parameter.
// utmn and utmhid only need to be 1 to 9 digits, and the cookie must carry the fixed time three
// times.
TEST_F(TrackingRequestTest, HitCarriesEveryParameterInOrder)
{
    request.requestedByIpAddress = "203.0.113.7";
    SupportSettings::setAppleLanguages(QVariantList {"de", "en"});
    const QString number = "^\\d{1,9}$";
    const QString cookie = "^__utma=0\\.\\d{1,9}\\.1700000000\\.1700000000\\.1700000000\\.2%3B\\+__utmz=0\\."
                           "1700000000\\.1\\.1\\.utmcsr=\\(direct\\)%7Cutmccn=\\(direct\\)%7Cutmcmd=\\(none\\)%3B$";
    const Parameters expected = {
        {"utmwv", "^5\\.2\\.2d$"},
        {"utmn", number},
        {"utmhn", "^$"},
        {"utmcs", "^UTF-8$"},
        {"utmsr", "^0x0$"},
        {"utmsc", "^-$"},
        {"utmul", "^de$"},
        {"utmje", "^0$"},
        {"utmfl", "^-$"},
        {"utmni", "^1$"},
        {"utmdt", "^$"},
        {"utmhid", number},
        {"utmr", "^-$"},
        {"utmp", "^/$"},
        {"utmac", "^UA-00000000-1$"},
        {"utmcc", cookie},
        {"utme", "^5\\(Paperloft2%202\\.0\\.0\\*theme\\*CLIENT-ID\\)\\(2\\)$"},
        {"gaq", "^1$"},
        {"utmt", "^event$"},
        {"utmip", "^203\\.0\\.113\\.7$"},
    };
    // Names are compared in order and each value is matched against its pattern; SCOPED_TRACE
    // names the parameter in any failure.
    const Parameters actual = queryOf(request.trackingGifURL(), TrackingRequest::kCollectionEndpoint + "/__utm.gif?");
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        SCOPED_TRACE(expected[index].first.toStdString());
        EXPECT_EQ(actual[index].first, expected[index].first);
        EXPECT_TRUE(QRegularExpression(expected[index].second).match(actual[index].second).hasMatch())
            << actual[index].second.toStdString();
    }
}

// Without a value, utme ends in an empty "()". With no address set, utmip is left out, and with no
// language list utmul at index 6 is "-". Dropping the event also removes utme, gaq and utmt, so 20
// parameters less utmip and those three leaves 16, ending with utmcc.
TEST_F(TrackingRequestTest, OptionalParametersFollowTheRequest)
{
    request.trackingEvent->val = QVariant();
    const Parameters withoutValue
        = queryOf(request.trackingGifURL(), TrackingRequest::kCollectionEndpoint + "/__utm.gif?");
    EXPECT_EQ(withoutValue.back().first, "utmt") << "no address, no utmip";
    EXPECT_EQ(withoutValue.at(6).second, "-") << "no language list";
    const auto utme
        = std::find_if(withoutValue.begin(), withoutValue.end(), [](const auto &p) { return p.first == "utme"; });
    ASSERT_NE(utme, withoutValue.end());
    EXPECT_EQ(utme->second, "5(Paperloft2%202.0.0*theme*CLIENT-ID)()");

    request.trackingEvent.reset();
    const Parameters withoutEvent
        = queryOf(request.trackingGifURL(), TrackingRequest::kCollectionEndpoint + "/__utm.gif?");
    EXPECT_EQ(withoutEvent.size(), 16u);
    EXPECT_EQ(withoutEvent.back().first, "utmcc");
}

TEST_F(TrackingRequestTest, TimeStampIsWholeSecondsSince1970)
{
    // The fixed clock's whole seconds, written as decimal text.
    EXPECT_EQ(request.timeStampCurrent(), "1700000000");
}

// Answers every request on 127.0.0.1 with a fixed page.
class EchoServer {
public:
    // Listens on a free port of the loopback address. Each connection is read until the blank line
    // that ends the request headers, then answered with the body and closed.
    explicit EchoServer(QByteArray body)
        : body_(std::move(body))
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                // Counts accepted connections, which the tests read as the number of look-ups.
                ++requests;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request_ += socket->readAll();
                    if (!request_.contains("\r\n\r\n"))
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: "
                        + QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
                    socket->disconnectFromHost();
                });
                // Each socket is freed once its connection closes, rather than living on as a
                // child of the server.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString url() const { return QString("http://127.0.0.1:%1/ip").arg(server_.serverPort()); }
    int requests = 0;

private:
    QTcpServer server_;
    QByteArray body_;
    QByteArray request_;
};

class PublicIPTest : public testing::Test {
protected:
    // The cache is cleared before and after each test so that every test makes its own look-up.
    void SetUp() override
    {
        platform::UserDefaults::resetStandardUserDefaults();
        PublicIP::resetCachedAddress();
    }
    void TearDown() override { PublicIP::resetCachedAddress(); }

    void setEchoService(const QString &url) { SupportSettings::setPublicAddressEchoURL(url); }
};

struct EchoAnswer {
    const char *page;
    const char *address;
};

class EchoAnswerTest : public PublicIPTest, public testing::WithParamInterface<EchoAnswer> { };

// Only a well-formed IPv4 address is taken from the page. IPv6, an octet above 255, trailing
// characters such as ";rm", three parts, or no address at all give an empty string that is not
// null. The second call is answered from the cache, so the server sees one connection.
TEST_P(EchoAnswerTest, OnlyAnIPv4AddressIsTaken)
{
    EchoServer server(GetParam().page);
    setEchoService(server.url());
    const QString address = PublicIP::getIPAddress();
    EXPECT_FALSE(address.isNull());
    EXPECT_EQ(address, GetParam().address);
    EXPECT_EQ(PublicIP::getIPAddress(), GetParam().address);
    EXPECT_EQ(server.requests, 1) << "the answer is kept for the process";
}

INSTANTIATE_TEST_SUITE_P(Pages, EchoAnswerTest,
    testing::Values(EchoAnswer {"<html><body><p>Current IP Address: 203.0.113.7</p></body></html>", "203.0.113.7"},
        EchoAnswer {"Address: 198.51.100.23\n", "198.51.100.23"},
        EchoAnswer {"<b>Address:</b> <i>192.0.2.1</i>", "192.0.2.1"}, EchoAnswer {"Address: 2001:db8::1", ""},
        EchoAnswer {"Address: 256.1.1.1", ""}, EchoAnswer {"Address: 1.2.3.4;rm", ""},
        EchoAnswer {"Address: 1.2.3", ""}, EchoAnswer {"no address here", ""}, EchoAnswer {"", ""}));

// With no echo service set, the look-up returns a null string without asking anyone.
TEST_F(PublicIPTest, NothingIsAskedWithoutAService)
{
    EXPECT_TRUE(PublicIP::getIPAddress().isNull());
}

// Plain http to any host other than the loopback address, and any other scheme, is refused before
// a connection is made, so the server counts none.
TEST_F(PublicIPTest, PlainHttpIsOnlyAllowedOnThisMachine)
{
    EchoServer server("Address: 203.0.113.7");
    setEchoService(QString(server.url()).replace("127.0.0.1", "192.0.2.10"));
    EXPECT_TRUE(PublicIP::getIPAddress().isNull());
    setEchoService("ftp://127.0.0.1/ip");
    EXPECT_TRUE(PublicIP::getIPAddress().isNull());
    EXPECT_EQ(server.requests, 0);
}

// The first server is gone before the look-up, so the connection fails and the result is null.
// Nothing is cached from that failure, so the next call asks the working service.
TEST_F(PublicIPTest, AFailedLookUpIsTriedAgainNextTime)
{
    QString url;
    {
        EchoServer gone("Address: 203.0.113.7");
        url = gone.url();
    }
    setEchoService(url);
    EXPECT_TRUE(PublicIP::getIPAddress().isNull());

    EchoServer server("Address: 203.0.113.9");
    setEchoService(server.url());
    EXPECT_EQ(PublicIP::getIPAddress(), "203.0.113.9");
}

class AnalyticsHelperTest : public testing::Test {
protected:
    void SetUp() override { platform::UserDefaults::resetStandardUserDefaults(); }
    // Waiting for the queue keeps one test's background hit from running into the next test.
    void TearDown() override { AnalyticsHelper::trackingQueue().waitUntilAllOperationsAreFinished(); }
};

// The first event creates and stores an upper-case hex id in 8-4-4-4-12 form; the second event
// reuses it without changing it.
TEST_F(AnalyticsHelperTest, FirstEventStoresTheClientIdAndLaterOnesReuseIt)
{
    EXPECT_TRUE(SupportSettings::uniqueIdentifier().isEmpty());
    AnalyticsHelper::fireEventEventValue("applaunch", 1);
    const QString identifier = SupportSettings::uniqueIdentifier();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(identifier)
                    .hasMatch())
        << identifier.toStdString();
    AnalyticsHelper::fireEventEventValue("theme", 2);
    EXPECT_EQ(SupportSettings::uniqueIdentifier(), identifier);
}

TEST_F(AnalyticsHelperTest, EventsWithoutANameOrDomainQueueNothing)
{
    // Starts from an empty queue. An empty event name queues nothing, and neither does a helper
    // with no domain, even though its call returns true.
    AnalyticsHelper::trackingQueue().waitUntilAllOperationsAreFinished();
    AnalyticsHelper::fireEventEventValue("", 1);
    AnalyticsHelper withoutDomain;
    EXPECT_TRUE(withoutDomain.fireEventEventValue("crash", QVariant(1)));
    EXPECT_EQ(AnalyticsHelper::trackingQueue().operationCount(), 0);
}

TEST_F(AnalyticsHelperTest, HitIsPreparedInTheBackgroundWithTheAccountCode)
{
    // The default account code has the UA-8 digits-1 digit form; the stored setting then overrides
    // it for this hit.
    EXPECT_TRUE(QRegularExpression("^UA-\\d{8}-\\d$").match(AnalyticsHelper::kDefaultAccountCode).hasMatch());
    SupportSettings::setAnalyticsAccountCode("UA-12345678-9");
    AnalyticsHelper::fireEventEventValue("act-safebox", 1);
    const auto operations = AnalyticsHelper::trackingQueue().operations();
    ASSERT_EQ(operations.size(), 1u);
    auto tracking = std::dynamic_pointer_cast<GoogleTracking>(operations.front());
    ASSERT_TRUE(tracking);
    tracking->waitUntilFinished();
    const QString url = tracking->trackingURL();
    // The account code is a whole parameter between & signs, and the event name sits between
    // asterisks inside utme; with no echo service set there is no utmip.
    EXPECT_TRUE(url.contains("&utmac=UA-12345678-9&")) << url.toStdString();
    EXPECT_TRUE(url.contains("*act-safebox*")) << url.toStdString();
    EXPECT_EQ(tracking->request().analyticsAccountCode, "UA-12345678-9");
    EXPECT_FALSE(url.contains("utmip=")) << "no echo service is set, so no address";
}

TEST_F(AnalyticsHelperTest, HitCarriesThePublicAddressFromTheEchoService)
{
    // Clearing the cache makes the look-up reach this server instead of reusing an earlier answer.
    PublicIP::resetCachedAddress();
    EchoServer server("<html>Your Address: 203.0.113.7</html>");
    SupportSettings::setPublicAddressEchoURL(server.url());
    AnalyticsHelper::fireEventEventValue("applaunch", 1);
    const auto operations = AnalyticsHelper::trackingQueue().operations();
    ASSERT_EQ(operations.size(), 1u);
    auto tracking = std::dynamic_pointer_cast<GoogleTracking>(operations.front());
    ASSERT_TRUE(tracking);
    // The look-up runs on the queue's thread; this thread serves the answer.
    while (!tracking->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The address from the page becomes the last parameter, and exactly one look-up reaches the
    // server.
    EXPECT_TRUE(tracking->trackingURL().endsWith("&utmip=203.0.113.7&")) << tracking->trackingURL().toStdString();
    EXPECT_EQ(server.requests, 1);
    PublicIP::resetCachedAddress();
}

} // namespace
