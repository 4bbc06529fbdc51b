#pragma once

#include <QString>
#include <QStringList>

// The whole number a timing program was given as `name` (such as
// "--runs="), or `fallback`.
inline int intArgument(const QStringList &arguments, const QString &name, int fallback)
{
    for (const QString &argument : arguments) {
        if (argument.startsWith(name))
            return argument.mid(name.size()).toInt();
    }
    return fallback;
}
