#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <functional>

// Wall-clock timing for the benchmark programs that compare two ways of doing
// one job in the same run.
inline double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The machine is shared: the best of a few runs says what the code costs,
// a single run also what else was running.
inline double bestMillisecondsOf(const std::function<void()> &work, int runs = 5)
{
    double best = millisecondsOf(work);
    for (int run = 1; run < runs; ++run)
        best = std::min(best, millisecondsOf(work));
    return best;
}
