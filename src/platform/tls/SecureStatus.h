#pragma once

#include <QString>

// The status codes TLS operations answer with: 0 for success, the classic
// -9800..-9818 range for everything else, so callers that already know those
// numbers (and show their texts) keep working.
namespace platform::tls {

enum Status : int {
    StatusSuccess = 0,
    StatusProtocol = -9800,
    StatusNegotiation = -9801,
    StatusFatalAlert = -9802,
    StatusWouldBlock = -9803,
    StatusSessionNotFound = -9804,
    StatusClosedGraceful = -9805,
    StatusClosedAbort = -9806,
    StatusCertChainInvalid = -9807,
    StatusBadCert = -9808,
    StatusCrypto = -9809,
    StatusInternal = -9810,
    StatusModuleAttach = -9811,
    StatusUnknownRootCert = -9812,
    StatusNoRootCert = -9813,
    StatusCertExpired = -9814,
    StatusCertNotYetValid = -9815,
    StatusClosedNoNotify = -9816,
    StatusBufferOverflow = -9817,
    StatusBadCipherSuite = -9818,
};

// True for a code of the -9818..-9800 range.
bool isTlsStatus(int status);
// A short description of `status`; empty for a code outside the range.
QString statusText(int status);

} // namespace platform::tls
