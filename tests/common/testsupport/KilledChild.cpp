/*
 * Runs one test of this same executable in a child and kills it after a random delay. The first
 * call finds wholeRunMs_ at -1, so it lets the child finish, expects success, and records how long
 * the run took. Later calls draw each kill moment from that recorded span. With a begin marker,
 * timing starts only once the child prints the marker.
 */
#include "testsupport/KilledChild.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

namespace testsupport {

namespace {

constexpr int kChildTimeoutMs = 120000;

} // namespace

KilledChild::KilledChild(QString testName, QByteArray beginMarker)
    : testName_(std::move(testName))
    , beginMarker_(std::move(beginMarker))
{
}

qint64 KilledChild::runTrial(const Environment &environment)
{
    const bool whole = wholeRunMs_ < 0;
    // The draw is uniform over [0, wholeRunMs_], inclusive. For a whole run of 800 ms, a kill
    // lands between 0 and 800 ms, so a child can sometimes finish before it is killed.
    lastKillAfterMs_ = whole ? -1 : std::uniform_int_distribution<int>(0, int(wholeRunMs_))(random_);
    QProcess child;
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    for (const auto &[name, value] : environment)
        childEnvironment.insert(name, value);
    child.setProcessEnvironment(childEnvironment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer ran;
    ran.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + testName_});
    if (!child.waitForStarted())
        return -1;
    if (!beginMarker_.isEmpty()) {
        QByteArray printed;
        // Output accumulates across reads, because the marker may arrive split between chunks.
        // Each wait lasts up to two minutes.
        while (!printed.contains(beginMarker_) && child.waitForReadyRead(kChildTimeoutMs))
            printed += child.readAllStandardOutput();
        if (!printed.contains(beginMarker_))
            return -1;
        ran.restart();
    }
    // The timed wait returns false while the child still runs, and only then is the child killed.
    if (lastKillAfterMs_ >= 0 && !child.waitForFinished(lastKillAfterMs_))
        child.kill();
    child.waitForFinished(kChildTimeoutMs);
    if (whole) {
        EXPECT_EQ(child.exitCode(), 0) << "the child that was not killed failed";
        wholeRunMs_ = ran.elapsed();
    }
    return ran.elapsed();
}

} // namespace testsupport
