#pragma once

#include "http/QWHeaders.h"

#include <QUrl>

#include <optional>

// A request's redirects: which answers are followed and how (303, and 301
// and 302 unless the RFC 2616 behaviour is asked for, turn into a GET; 307
// keeps the method and body; 308 and the rest are not followed), the redirect
// waiting to be made, the count that stops at the sixth, and whether the
// request has left the origin its credentials were given for.
class HTTPRedirectPolicy {
public:
    // What an answer asks for.
    struct Redirect {
        QUrl target; // absolute
        bool keepsMethod = false; // method, body and headers go again
    };
    static std::optional<Redirect> redirectFor(
        int status, const QWHeaders &responseHeaders, const QUrl &current, bool rfc2616Behaviour);
    // Same scheme, host and port, a missing port being the scheme's own.
    static bool sameOrigin(const QUrl &a, const QUrl &b);
    static constexpr int maximumRedirects = 5;

    // The URL of the first attempt, kept across redirects.
    void startAttempt(const QUrl &url);
    QUrl originalURL() const { return originalURL_; }
    // Credentials given for the first URL go only to its origin.
    bool isAtOriginalOrigin(const QUrl &current) const;

    // The redirect waiting for the end of the stream (and for confirmation).
    void setPending(const QUrl &target);
    bool isPending() const { return pending_; }
    QUrl target() const { return target_; }
    // The target handed to whoever confirms it; it answers with confirm().
    QUrl takeTargetForConfirmation();
    void confirm(const QUrl &target) { target_ = target; }
    void forgetTarget() { target_ = QUrl(); }
    // Counts the redirect being made; false at the one past the maximum.
    bool count();
    int redirectCount() const { return count_; }

private:
    QUrl originalURL_;
    QUrl target_;
    bool pending_ = false;
    int count_ = 0;
};
