#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace testsupport {

// Sets an environment variable for the length of a scope, then puts back
// what was there, unsetting it if it was unset, so that no later test sees
// this one's value.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char *name, const QString &value)
        : name_(name)
        , had_(qEnvironmentVariableIsSet(name))
        , old_(qgetenv(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnvironment()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *name_;
    bool had_;
    QByteArray old_;
};

} // namespace testsupport
