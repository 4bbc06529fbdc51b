#pragma once

#include <QFile>
#include <QString>

// The machine's load averages over 1, 5 and 15 minutes, printed beside a
// figure: what else ran weighs on every timing. Empty where unknown.
inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2) : QString();
}
