#pragma once

// What the benchmarks that run the program in processes of its own share:
// the home and library a run finds, the clock both sides read, and the start
// of the program over a home.
#include "database/DataBaseEngine.h"
#include "database/ImportRecordKeys.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <ctime>
#include <vector>

namespace benchprogram {

inline QString libraryOf(const QString &home)
{
    return home + QStringLiteral("/Documents/Paperloft 2 Library");
}

// Settles the program's state as a second run finds it: not a first run,
// the welcome window turned off, the library where it was.
inline void writeSettings(const QString &home)
{
    QDir().mkpath(home + QStringLiteral("/.config"));
    QFile file(home + QStringLiteral("/.config/com.quenwick.paperloft2.plist"));
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                              "<key>Bool_ProgramIsFirstRun</key><false/>"
                              "<key>Bool_IsShowWelcomWindow</key><false/>"
                              "<key>String_Library_Path</key><string>%1</string></dict></plist>")
                   .arg(libraryOf(home))
                   .toUtf8());
}

inline void setHome(const QString &home)
{
    qputenv("HOME", QFile::encodeName(home));
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
        qunsetenv(name);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home + QStringLiteral("/run")));
    QDir().mkpath(home + QStringLiteral("/run"));
    QFile::setPermissions(home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A library of `documents` documents, each with metadata and an index entry,
// made through the engine as imports leave it.
inline void makeLibrary(const QString &home, int documents)
{
    static const QDateTime kMadeAt = QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC);
    setHome(home);
    writeSettings(home);
    QDir().mkpath(libraryOf(home));
    platform::UserDefaults::resetStandardUserDefaults();
    QString error;
    if (!DataBaseEngine::dataBaseEngine().initDataBase(&error))
        qFatal("cannot make the library: %s", qPrintable(error));
    // In the batches an import saves, through the engine's own insertion.
    constexpr int kBatch = 5000;
    for (int first = 0; first < documents; first += kBatch) {
        QList<ImportRecord> batch;
        // With the size and dates an import reads while it copies, so that
        // no missing original is looked at (and logged) here.
        for (int i = first; i < std::min(documents, first + kBatch); ++i)
            batch.append({{importrecord::keyPath, QStringLiteral("/Documents/Jan 01, 2024/doc%1.pdf").arg(i)},
                {importrecord::keyOriginal, QStringLiteral("/home/someone/doc%1.pdf").arg(i)},
                {importrecord::keyFileSize, 1000 + i}, {importrecord::keyDateCreated, kMadeAt},
                {importrecord::keyDateModified, kMadeAt}});
        std::vector<platform::objectstore::ObjectID> newTags;
        DataBaseEngine::dataBaseEngine().insertRecords(batch, nullptr, nullptr, newTags);
        DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
    }
    DataBaseEngine::dataBaseEngine().writeToDiskAndWait();
    platform::dispatch::drainMainQueue();
    DataBaseEngine::resetForTesting();
    platform::UserDefaults::resetStandardUserDefaults();
}

// The monotonic clock, which every process of the machine shares.
inline qint64 monotonicNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The program's process over `home`, on the offscreen platform or the one
// named (xcb: the X server of $DISPLAY).
inline void startProgram(QProcess &child, const QString &home, const QStringList &arguments,
    const QString &platform = QStringLiteral("offscreen"))
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
}

// A child that reports the moment it asks to quit ("quit NANOSECONDS") on
// its standard output: what it reported up to then, and the time from that
// moment to the process's end; one that has not ended within `hangMs` is
// killed and counted as hung.
struct ChildQuit {
    QByteArray report;
    double ms = 0;
    bool hung = false;
};
inline ChildQuit timeQuitOf(QProcess &child, int startLimitMs, int hangMs)
{
    QByteArray out;
    while (!out.contains("quit ") && child.waitForReadyRead(startLimitMs))
        out += child.readAllStandardOutput();
    const qsizetype at = out.indexOf("quit ");
    if (at < 0) {
        child.waitForFinished(startLimitMs);
        qFatal("the session did not come to its quit (status %d): %s", child.exitCode(), out.constData());
    }
    const bool ended = child.waitForFinished(hangMs);
    const qint64 endedAt = monotonicNanoseconds();
    if (!ended) {
        child.kill();
        child.waitForFinished();
        return {out, 0, true};
    }
    const qint64 asked = out.mid(at + 5).split('\n').first().toLongLong();
    return {out, double(endedAt - asked) / 1e6, false};
}

} // namespace benchprogram
