#include "http/QWCookieStorage.h"
#include "http/QWHTTPRequest.h"

#include <gtest/gtest.h>

namespace {

struct ContentTypeCase {
    const char *text;
    const char *mimeType;
    std::optional<QStringConverter::Encoding> encoding;
};

class ContentTypeTest : public testing::TestWithParam<ContentTypeCase> { };

TEST_P(ContentTypeTest, SplitsTheTypeFromItsCharset)
{
    QString mimeType;
    std::optional<QStringConverter::Encoding> encoding;
    QWHTTPRequest::parseMimeType(&mimeType, &encoding, QString::fromLatin1(GetParam().text));
    EXPECT_EQ(mimeType, GetParam().mimeType);
    EXPECT_EQ(encoding, GetParam().encoding);
}

INSTANTIATE_TEST_SUITE_P(Texts, ContentTypeTest,
    testing::Values(ContentTypeCase {"text/html; charset=utf-8", "text/html", QStringConverter::Utf8},
        ContentTypeCase {"text/html", "text/html", std::nullopt},
        ContentTypeCase {" text/plain ;CHARSET=\"UTF-8\"", "text/plain", QStringConverter::Utf8},
        ContentTypeCase {"text/html; charset=no-such-set", "text/html", std::nullopt}));

TEST(HeaderParsingTest, BothDateFormsParse)
{
    const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    EXPECT_EQ(QWHTTPRequest::dateFromRFC1123String(QStringLiteral("Sun, 06 Nov 1994 08:49:37 GMT")), expected);
    EXPECT_EQ(QWHTTPRequest::dateFromRFC1123String(QStringLiteral("06 Nov 1994 08:49 GMT")), expected.addSecs(-37));
    EXPECT_FALSE(QWHTTPRequest::dateFromRFC1123String(QStringLiteral("yesterday")).isValid());
}

TEST(HeaderParsingTest, ASessionCookieOfTheSameDomainPathAndNameReplacesTheListedOne)
{
    QWHTTPRequest::setSessionCookies({});
    QWHTTPRequest::addSessionCookie(QWCookie {"a", "1", "example.org", "/", {}, false, false, true});
    QWHTTPRequest::addSessionCookie(QWCookie {"b", "1", "example.org", "/", {}, false, false, true});
    QWHTTPRequest::addSessionCookie(QWCookie {"a", "2", "example.org", "/", {}, false, false, true});
    const auto cookies = QWHTTPRequest::sessionCookies();
    ASSERT_EQ(cookies.size(), 2);
    EXPECT_EQ(cookies[0].name, "b");
    EXPECT_EQ(cookies[1].value, "2");
    QWHTTPRequest::setSessionCookies({});
}

struct CookieCase {
    const char *setting;
    const char *setFrom;
    const char *askedFor;
    bool sent;
};

class CookieMatchTest : public testing::TestWithParam<CookieCase> { };

TEST_P(CookieMatchTest, MatchesByDomainPathSecureAndExpiry)
{
    QWCookieStorage storage;
    QWHeaders headers;
    headers.append(QStringLiteral("Set-Cookie"), QString::fromLatin1(GetParam().setting));
    const QUrl origin(QString::fromLatin1(GetParam().setFrom));
    storage.setCookies(QWCookieStorage::cookiesWithResponseHeaderFields(headers, origin), origin);
    EXPECT_EQ(!storage.cookiesForURL(QUrl(QString::fromLatin1(GetParam().askedFor))).isEmpty(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Rules, CookieMatchTest,
    testing::Values(CookieCase {"a=1", "http://www.example.org/", "http://www.example.org/x", true},
        CookieCase {"a=1", "http://www.example.org/", "http://sub.www.example.org/", false},
        CookieCase {"a=1; Domain=example.org", "http://www.example.org/", "http://other.example.org/", true},
        CookieCase {"a=1; Domain=other.org", "http://www.example.org/", "http://other.org/", false},
        CookieCase {"a=1; Domain=org", "http://www.example.org/", "http://x.org/", false},
        CookieCase {"a=1; Path=/docs", "http://example.org/", "http://example.org/docs/a", true},
        CookieCase {"a=1; Path=/docs", "http://example.org/", "http://example.org/docsets", false},
        CookieCase {"a=1; Secure", "https://example.org/", "http://example.org/", false},
        CookieCase {"a=1; Secure", "https://example.org/", "https://example.org/", true},
        CookieCase {"a=1; Max-Age=0", "http://example.org/", "http://example.org/", false},
        CookieCase {
            "a=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT", "http://example.org/", "http://example.org/", false}));

} // namespace
