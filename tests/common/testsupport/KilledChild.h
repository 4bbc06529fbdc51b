#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <random>

// Runs one test of this test program again in a child process and kills it
// at moments drawn from a fixed seed, as a crash or a power loss would stop
// the program. The first trial runs whole and tells how long the work
// takes; the later kills are spread over that time.
namespace testsupport {

class KilledChild {
public:
    using Environment = QList<QPair<QString, QString>>;

    // `testName` is the gtest filter the child runs. With `beginMarker`, the
    // time counts from the line the child prints as its work begins, so that
    // kills land in the work and not in the child's start.
    explicit KilledChild(QString testName, QByteArray beginMarker = {});

    // Runs the next trial with `environment` added to this process's. How
    // long the child's work ran, or -1 when it did not begin. A child that
    // is not killed must succeed.
    qint64 runTrial(const Environment &environment);
    // The moment the last trial was killed at, in milliseconds after its
    // work began; -1 for a trial that ran whole.
    int lastKillAfterMs() const { return lastKillAfterMs_; }

private:
    QString testName_;
    QByteArray beginMarker_;
    std::mt19937 random_ {36};
    qint64 wholeRunMs_ = -1;
    int lastKillAfterMs_ = -1;
};

} // namespace testsupport
