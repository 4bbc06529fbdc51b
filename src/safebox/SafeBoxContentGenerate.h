#pragma once

#include <QString>
#include <QVariantMap>

// Turns a typed password into the request value that the SafeBox requests
// carry instead of it, and into the key of the open SafeBox's session.
class SafeBoxContentGenerate {
public:
    // initWithValue:
    explicit SafeBoxContentGenerate(const QString &value);

    // 32 lower-case hexadecimal digits, the same for the same password.
    QString generate() const;
    // The session {"Key": two fixed characters, generate(), four fixed characters}.
    QVariantMap generateD() const;
    // The request value inside a session key; empty when the key is not one.
    static QString requestValueOfKey(const QString &key);
    // The session key that wraps a request value.
    static QString keyOfRequestValue(const QString &requestValue);

private:
    QString sourceValue_;
};
