/*
 * Builds POSIX-domain errors from errno values and tells which errors are lost connections that
 * may be tried again.
 */
#include "http/QWError.h"

#include <cerrno>
#include <cstring>

QWErrorPtr makePosixError(int errnoValue)
{
    return makeError(QWPOSIXErrorDomain, errnoValue, QString::fromLocal8Bit(std::strerror(errnoValue)));
}

bool isConnectionLostError(const QWErrorPtr &error)
{
    if (!error)
        return false;
    if (error->domain == QWPOSIXErrorDomain)
        return error->code == ENOTCONN || error->code == EPIPE || error->code == ECONNRESET;
    return error->domain == QWStreamErrorDomain && error->code == QWStreamConnectionLost;
}
