#include "TestServers.h"

#include "http/HTTPAuthentication.h"
#include "http/QWHTTPRequest.h"

#include "platform/foundation/Dispatch.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Two origins: the scripted server on 127.0.0.1 and another on 127.0.0.2.
class TwoOriginTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        first = new TestServer;
        second = new TestServer(QStringLiteral("http"), QStringLiteral("127.0.0.2"));
    }
    static void TearDownTestSuite()
    {
        delete first;
        delete second;
    }
    void SetUp() override
    {
        QWCookieStorage::shared().removeAll();
        QWHTTPRequest::clearSession();
    }
    int requestsTo(const QString &path) const
    {
        int seen = 0;
        for (const QString &line : first->logLines())
            seen += line.section(QLatin1Char(' '), 1, 1).startsWith(path) ? 1 : 0;
        return seen;
    }
    static inline TestServer *first = nullptr;
    static inline TestServer *second = nullptr;
};

struct RedirectCase {
    const char *name;
    int code;
    bool rfc2616;
    const char *method; // seen at the target
    const char *body;
};

class RedirectMethodTest : public TwoOriginTest, public testing::WithParamInterface<RedirectCase> { };

TEST_P(RedirectMethodTest, KeepsOrDropsTheMethodAndBodyByStatus)
{
    const QUrl url = first->url(QStringLiteral("/redirect?code=%1&to=/echo").arg(GetParam().code));
    auto request = runRequest(url, [](QWHTTPRequest &r) {
        r.setRequestMethod(QStringLiteral("POST"));
        r.appendPostData("x=1");
        r.shouldUseRFC2616RedirectBehaviour = GetParam().rfc2616;
    });
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription.toStdString();
    const QJsonObject echo = echoOf(*request);
    EXPECT_EQ(echo[QStringLiteral("method")].toString(), GetParam().method);
    EXPECT_EQ(echo[QStringLiteral("body")].toString(), GetParam().body);
    EXPECT_EQ(request->redirectCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Statuses, RedirectMethodTest,
    testing::Values(RedirectCase {"found", 302, false, "GET", ""}, RedirectCase {"found_rfc", 302, true, "POST", "x=1"},
        RedirectCase {"see_other", 303, true, "GET", ""}, RedirectCase {"temporary", 307, false, "POST", "x=1"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TwoOriginTest, RelativeLocationsResolveAndOnlyWebAddressesAreFollowed)
{
    auto relative = runRequest(first->url(QStringLiteral("/redirect/deeper?to=../echo")));
    EXPECT_EQ(echoOf(*relative)[QStringLiteral("path")].toString(), "/echo");

    auto elsewhere = runRequest(first->url(QStringLiteral("/redirect?to=ftp://127.0.0.1/file")));
    EXPECT_FALSE(elsewhere->error());
    EXPECT_EQ(elsewhere->responseStatusCode(), 302);
    EXPECT_EQ(elsewhere->redirectCount(), 0);

    auto notFollowed = runRequest(first->url(QStringLiteral("/status?code=308&h_Location=/echo")));
    EXPECT_EQ(notFollowed->responseStatusCode(), 308);
}

TEST_F(TwoOriginTest, AnEndlessRedirectLoopFailsWithCodeNineAtTheSixth)
{
    const int before = requestsTo(QStringLiteral("/loop"));
    auto request = runRequest(first->url(QStringLiteral("/loop?n=0")));
    ASSERT_TRUE(request->error());
    EXPECT_EQ(request->error()->code, QWTooMuchRedirectionErrorType);
    EXPECT_EQ(request->error()->localizedDescription, "The request failed because it redirected too many times");
    EXPECT_EQ(requestsTo(QStringLiteral("/loop")) - before, 6);
}

TEST_F(TwoOriginTest, CredentialsAndCookiesStayWithTheirOwnOriginAcrossRedirects)
{
    runRequest(first->url(QStringLiteral("/setcookie?c1=session%3Dfirst")));
    for (int code : {302, 307}) {
        const QUrl target = second->url(QStringLiteral("/echo"));
        auto request = runRequest(first->url(QStringLiteral("/redirect?code=%1&to=%2")
                                                 .arg(code)
                                                 .arg(QString::fromLatin1(QUrl::toPercentEncoding(target.toString())))),
            [](QWHTTPRequest &r) {
                r.username = QStringLiteral("user");
                r.password = QStringLiteral("secret");
                r.setAuthenticationScheme(QStringLiteral("Basic"));
                r.addRequestHeader(QStringLiteral("Proxy-Authorization"), QStringLiteral("Basic eDp5"));
            });
        ASSERT_FALSE(request->error());
        const QJsonObject headers = echoOf(*request)[QStringLiteral("headers")].toObject();
        EXPECT_FALSE(headers.contains(QStringLiteral("authorization"))) << code;
        EXPECT_FALSE(headers.contains(QStringLiteral("proxy-authorization"))) << code;
        EXPECT_FALSE(headers.contains(QStringLiteral("cookie"))) << code;
    }
    // The same origin still gets both.
    auto same = runRequest(first->url(QStringLiteral("/redirect?code=307&to=/echo")), [](QWHTTPRequest &r) {
        r.username = QStringLiteral("user");
        r.password = QStringLiteral("secret");
        r.setAuthenticationScheme(QStringLiteral("Basic"));
    });
    const QJsonObject headers = echoOf(*same)[QStringLiteral("headers")].toObject();
    EXPECT_TRUE(headers[QStringLiteral("authorization")].toString().startsWith("Basic "));
    EXPECT_EQ(headers[QStringLiteral("cookie")].toString(), "session=first");
}

struct ForeignChallengeCase {
    const char *name;
    const char *path;
    const char *username;
};

class ForeignChallengeTest : public TwoOriginTest, public testing::WithParamInterface<ForeignChallengeCase> { };

TEST_P(ForeignChallengeTest, AnotherPortThatChallengesAfterARedirectGetsNoCredentialsOfTheFirst)
{
    TestServer otherPort;
    const QUrl target = otherPort.url(QString::fromLatin1(GetParam().path));
    auto request = runRequest(first->url(QStringLiteral("/redirect?code=302&to=%1")
                                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(target.toString())))),
        [](QWHTTPRequest &r) {
            r.username = QString::fromLatin1(GetParam().username);
            r.password = QStringLiteral("secret");
        });
    ASSERT_TRUE(request->error()) << "the other origin accepted: " << request->responseString().toStdString();
    EXPECT_EQ(request->error()->code, QWAuthenticationErrorType);
    EXPECT_EQ(otherPort.logLines().size(), 1) << "only the challenged request reached it";
    // Its own origin still gets them.
    auto own = runRequest(target, [](QWHTTPRequest &r) {
        r.username = QString::fromLatin1(GetParam().username);
        r.password = QStringLiteral("secret");
    });
    EXPECT_FALSE(own->error());
}

INSTANTIATE_TEST_SUITE_P(Schemes, ForeignChallengeTest,
    testing::Values(ForeignChallengeCase {"basic", "/basic", "user"},
        ForeignChallengeCase {"digest", "/digest", "user"}, ForeignChallengeCase {"ntlm", "/ntlm", "CORP\\alice"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TwoOriginTest, CookiesGoBackInOrderAndForeignDomainsAndSecureOnesAreRefused)
{
    runRequest(first->url(
        QStringLiteral("/setcookie?c1=a%3D1&c2=b%3D2&c3=f%3D1%3B%20Domain%3Dexample.com&c4=s%3D1%3B%20Secure")));
    auto request = runRequest(first->url(QStringLiteral("/echo")));
    EXPECT_EQ(echoOf(*request)[QStringLiteral("headers")].toObject()[QStringLiteral("cookie")].toString(), "a=1; b=2");
    auto other = runRequest(second->url(QStringLiteral("/echo")));
    EXPECT_FALSE(echoOf(*other)[QStringLiteral("headers")].toObject().contains(QStringLiteral("cookie")));
}

TEST_F(TwoOriginTest, BasicCredentialsAnswerTheChallengeAndAreSentBeforeItNextTime)
{
    const QUrl url = first->url(QStringLiteral("/basic"));
    auto refused = runRequest(url);
    ASSERT_TRUE(refused->error());
    EXPECT_EQ(refused->error()->code, QWAuthenticationErrorType);
    EXPECT_EQ(refused->error()->localizedDescription, "Authentication needed");

    const int before = requestsTo(QStringLiteral("/basic"));
    auto answered = runRequest(url, [](QWHTTPRequest &r) {
        r.username = QStringLiteral("user");
        r.password = QStringLiteral("secret");
    });
    ASSERT_FALSE(answered->error());
    EXPECT_EQ(answered->responseString(), "welcome");
    EXPECT_EQ(requestsTo(QStringLiteral("/basic")) - before, 2);

    auto again = runRequest(url);
    EXPECT_EQ(again->responseString(), "welcome");
    EXPECT_EQ(requestsTo(QStringLiteral("/basic")) - before, 3) << "the session store answered before the challenge";

    QUrl withUser = first->url(QStringLiteral("/basic"));
    withUser.setUserName(QStringLiteral("user"));
    withUser.setPassword(QStringLiteral("secret"));
    QWHTTPRequest::clearSession();
    EXPECT_EQ(runRequest(withUser)->responseString(), "welcome");
}

TEST_F(TwoOriginTest, DigestAnswersEachAlgorithm)
{
    for (const char *algorithm : {"MD5", "MD5-sess", "SHA-256"}) {
        QWHTTPRequest::clearSession();
        auto request = runRequest(
            first->url(QStringLiteral("/digest?algorithm=%1").arg(QLatin1String(algorithm))), [](QWHTTPRequest &r) {
                r.username = QStringLiteral("user");
                r.password = QStringLiteral("secret");
            });
        ASSERT_FALSE(request->error()) << algorithm;
        EXPECT_EQ(request->responseString(), "digest ok") << algorithm;
    }
}

TEST_F(TwoOriginTest, NtlmSendsTheDomainPartOfABackslashedUserName)
{
    auto request = runRequest(first->url(QStringLiteral("/ntlm")), [](QWHTTPRequest &r) {
        r.username = QStringLiteral("CORP\\alice");
        r.password = QStringLiteral("secret");
    });
    ASSERT_FALSE(request->error()) << request->error()->localizedDescription.toStdString();
    EXPECT_EQ(request->responseString(), "CORP\\alice");
}

TEST_F(TwoOriginTest, TheDelegateIsAskedForCredentialsAndTheRequestResumes)
{
    QWHTTPRequestDelegate delegate;
    bool finished = false;
    int asked = 0;
    delegate.authenticationNeeded = [&](QWHTTPRequest &r) {
        ++asked;
        r.username = QStringLiteral("user");
        r.password = QStringLiteral("secret");
        r.retryUsingSuppliedCredentials();
    };
    delegate.requestFinished = [&](QWHTTPRequest &) { finished = true; };
    auto request = QWHTTPRequest::requestWithURL(first->url(QStringLiteral("/basic?asked")));
    request->setDelegate(&delegate);
    request->startAsynchronous();
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(request->responseString(), "welcome");
}

// The Basic header is the standard Base64 of "user:password" in UTF-8.
TEST(AuthenticationVectorTest, BasicHeaderIsTheBase64OfTheUserAndPassword)
{
    const struct {
        QString user, password, header;
    } cases[] {{QStringLiteral("Aladdin"), QStringLiteral("open sesame"),
                   QStringLiteral("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==")},
        {QStringLiteral("user"), QString(), QStringLiteral("Basic dXNlcjo=")},
        {QStringLiteral("jos\u00e9"), QStringLiteral("p\u00e4ss"), QStringLiteral("Basic am9zw6k6cMOkc3M=")}};
    for (const auto &c : cases) {
        const auto request = QWHTTPRequest::requestWithURL(QUrl(QStringLiteral("http://127.0.0.1/")));
        request->addBasicAuthenticationHeaderWithUsername(c.user, c.password);
        EXPECT_EQ(request->requestHeaders().value(QStringLiteral("Authorization")), c.header) << c.user.toStdString();
        EXPECT_EQ(request->authenticationScheme(), QStringLiteral("Basic"));
    }
}

TEST(AuthenticationVectorTest, DigestMatchesThePublishedExamples)
{
    EXPECT_EQ(HTTPAuthentication::digestResponse(QStringLiteral("MD5"), QStringLiteral("Mufasa"),
                  QStringLiteral("testrealm@host.com"), QStringLiteral("Circle Of Life"), QStringLiteral("GET"),
                  QStringLiteral("/dir/index.html"), QStringLiteral("dcd98b7102dd2f0e8b11d0f600bfb0c093"),
                  QStringLiteral("00000001"), QStringLiteral("0a4f113b"), QStringLiteral("auth")),
        "6629fae49393a05397450978507c4ef1");
    const QString nonce = QStringLiteral("7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v");
    const QString cnonce = QStringLiteral("f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ");
    EXPECT_EQ(HTTPAuthentication::digestResponse(QStringLiteral("SHA-256"), QStringLiteral("Mufasa"),
                  QStringLiteral("http-auth@example.org"), QStringLiteral("Circle of Life"), QStringLiteral("GET"),
                  QStringLiteral("/dir/index.html"), nonce, QStringLiteral("00000001"), cnonce, QStringLiteral("auth")),
        "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1");
    EXPECT_EQ(HTTPAuthentication::digestResponse(QStringLiteral("MD5"), QStringLiteral("Mufasa"),
                  QStringLiteral("http-auth@example.org"), QStringLiteral("Circle of Life"), QStringLiteral("GET"),
                  QStringLiteral("/dir/index.html"), nonce, QStringLiteral("00000001"), cnonce, QStringLiteral("auth")),
        "8ca523f5e9506fed4657c9700eebdbec");
}

TEST(AuthenticationVectorTest, NtlmV2MatchesThePublishedExample)
{
    const QByteArray key
        = HTTPAuthentication::ntowfv2(QStringLiteral("User"), QStringLiteral("Domain"), QStringLiteral("Password"));
    EXPECT_EQ(key.toHex(), "0c868a403bfd7a93a3001ef22ef02e3f");
    const QByteArray serverChallenge = QByteArray::fromHex("0123456789abcdef");
    const QByteArray clientChallenge = QByteArray::fromHex("aaaaaaaaaaaaaaaa");
    const QByteArray targetInfo = QByteArray::fromHex("02000c0044006f006d00610069006e0001000c00530065007200760065007200"
                                                      "00000000");
    const QByteArray blob = HTTPAuthentication::ntlmClientBlob(QByteArray(8, '\0'), clientChallenge, targetInfo);
    EXPECT_EQ(
        HTTPAuthentication::ntProofString(key, serverChallenge, blob).toHex(), "68cd0ab851e51c96aabc927bebef6a1c");
    EXPECT_EQ(HTTPAuthentication::lmv2Response(key, serverChallenge, clientChallenge).toHex(),
        "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
}

} // namespace
