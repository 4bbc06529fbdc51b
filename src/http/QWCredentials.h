#pragma once

#include <QString>

#include <memory>

// A user name, password and (for NTLM) account domain. Records of the
// session stores hold them by identity, as the request hands them out.
struct QWCredentials {
    QString username;
    QString password;
    QString domain;
};

using QWCredentialsPtr = std::shared_ptr<const QWCredentials>;
