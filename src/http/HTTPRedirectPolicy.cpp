/*
 * Decides whether an answer redirects and where, compares origins, and follows one request's
 * redirects across its attempts. startAttempt records the first URL only while no redirect has
 * been counted. setPending, takeTargetForConfirmation, confirm and count then carry a single
 * redirect from its answer to the next attempt.
 */
#include "http/HTTPRedirectPolicy.h"

namespace {

int portOrDefault(const QUrl &url)
{
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

std::optional<HTTPRedirectPolicy::Redirect> HTTPRedirectPolicy::redirectFor(
    int status, const QWHeaders &responseHeaders, const QUrl &current, bool rfc2616Behaviour)
{
    const QString location = QStringLiteral("Location");
    // Only 301, 302, 303 and 307 that carry a Location field are followed.
    if (!responseHeaders.contains(location) || (status != 301 && status != 302 && status != 303 && status != 307))
        return std::nullopt;
    const QUrl target = current.resolved(QUrl(responseHeaders.value(location)));
    if (!isWebAddress(target))
        return std::nullopt;
    return Redirect {target, status == 307 || ((status == 301 || status == 302) && rfc2616Behaviour)};
}

bool HTTPRedirectPolicy::sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && portOrDefault(a) == portOrDefault(b);
}

void HTTPRedirectPolicy::startAttempt(const QUrl &url)
{
    if (count_ == 0)
        originalURL_ = url;
}

bool HTTPRedirectPolicy::isAtOriginalOrigin(const QUrl &current) const
{
    return count_ == 0 || originalURL_.isEmpty() || sameOrigin(originalURL_, current);
}

void HTTPRedirectPolicy::setPending(const QUrl &target)
{
    target_ = target;
    pending_ = true;
}

QUrl HTTPRedirectPolicy::takeTargetForConfirmation()
{
    const QUrl taken = target_;
    // The target is cleared, so the next attempt sees none until confirm() hands one back.
    target_ = QUrl();
    return taken;
}

bool HTTPRedirectPolicy::count()
{
    pending_ = false;
    ++count_;
    // With a maximum of five, the sixth call returns false.
    return count_ <= maximumRedirects;
}
