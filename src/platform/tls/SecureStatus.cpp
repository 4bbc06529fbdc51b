/*
 * Gives the English text for the TLS status codes of SecureStatus.h, found by a code's position in
 * its range.
 */
#include "platform/tls/SecureStatus.h"

#include <array>

namespace platform::tls {

namespace {
// Indexed by -9800 - status.
constexpr std::array<const char *, 19> statusTexts = {
    "TLS protocol error",
    "Cipher suite negotiation failed",
    "The peer sent a fatal alert",
    "The operation would block",
    "The session to resume is unknown",
    "The connection was closed gracefully",
    "The connection was closed by an error",
    "The certificate chain is invalid",
    "The certificate is badly formed",
    "An underlying cryptographic operation failed",
    "Internal TLS error",
    "A TLS module could not be attached",
    "The certificate chain is valid but its root is not trusted",
    "The certificate chain does not lead to a root",
    "A certificate of the chain has expired",
    "A certificate of the chain is not yet valid",
    "The peer closed the session without notice",
    "The buffer given is too small",
    "The cipher suite is not valid",
};
} // namespace

bool isTlsStatus(int status)
{
    // Codes are negative, so the range runs from StatusProtocol (-9800) down to
    // StatusBadCipherSuite (-9818); 0 and every other code answer false.
    return status <= StatusProtocol && status >= StatusBadCipherSuite;
}

QString statusText(int status)
{
    if (!isTlsStatus(status))
        return {};
    // StatusProtocol - status turns -9800 into 0 and -9818 into 18, the last of the 19 texts; the
    // range check above keeps the index in bounds.
    return QString::fromLatin1(statusTexts[static_cast<size_t>(StatusProtocol - status)]);
}

} // namespace platform::tls
