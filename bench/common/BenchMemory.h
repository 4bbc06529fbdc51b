#pragma once

#include <QByteArray>
#include <QFile>

#include <sys/resource.h>

// Resident memory of this process now, in KiB, from the kernel's status file;
// 0 when it cannot be read.
inline qint64 residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// The most resident memory this process has had so far, in KiB.
inline long peakResidentKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
