#pragma once

#include <QString>

#include <memory>

// An error as the HTTP client reports it: a domain, a code, a text and the
// error that caused it, if any.
struct QWError {
    QString domain;
    int code = 0;
    QString localizedDescription;
    QString failureReason;
    std::shared_ptr<const QWError> underlyingError;
};

using QWErrorPtr = std::shared_ptr<const QWError>;

inline const QString QWHTTPRequestErrorDomain = QStringLiteral("QWHTTPRequestErrorDomain");
// Errors of the socket layer: the code is the errno value.
inline const QString QWPOSIXErrorDomain = QStringLiteral("QWPOSIXErrorDomain");
// Errors of the HTTP stream itself (codes below).
inline const QString QWStreamErrorDomain = QStringLiteral("QWStreamErrorDomain");
// TLS failures, with codes from -9818 to -9800.
inline const QString QWTLSErrorDomain = QStringLiteral("QWTLSErrorDomain");

// The request error codes.
enum QWHTTPRequestErrorCode {
    QWConnectionFailureErrorType = 1,
    QWRequestTimedOutErrorType = 2,
    QWAuthenticationErrorType = 3,
    QWRequestCancelledErrorType = 4,
    QWUnableToCreateRequestErrorType = 5,
    QWInternalErrorWhileBuildingRequestType = 6,
    QWInternalErrorWhileApplyingCredentialsType = 7,
    QWFileManagementError = 8,
    QWTooMuchRedirectionErrorType = 9,
    QWUnhandledExceptionError = 10,
    QWCompressionError = 11,
};

// Codes of the stream domain.
enum QWStreamErrorCode {
    QWStreamConnectionLost = -1005, // the peer closed a connection before the answer began
    QWStreamBadResponse = -1011, // the response broke the protocol
    QWStreamTruncated = -1012, // the peer closed before the announced end of the body
    QWStreamCannotConnect = -1004,
    QWStreamHostNotFound = -1003,
    QWStreamProxyRefused = -1020,
    QWStreamBodyUnreadable = -1021,
};

inline QWErrorPtr makeError(const QString &domain, int code, const QString &text, QWErrorPtr underlying = {})
{
    return std::make_shared<const QWError>(QWError {domain, code, text, QString(), std::move(underlying)});
}

inline QWErrorPtr makeRequestError(int code, const QString &text, QWErrorPtr underlying = {})
{
    return makeError(QWHTTPRequestErrorDomain, code, text, std::move(underlying));
}

// A socket error from errno.
QWErrorPtr makePosixError(int errnoValue);

// The peer closed or reset a connection that may be tried again on a new one
// (not connected, broken pipe, reset, or lost before any answer).
bool isConnectionLostError(const QWErrorPtr &error);
