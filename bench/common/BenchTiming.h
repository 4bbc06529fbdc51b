#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <ctime>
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

// CPU time of the calling thread: what a step cost it, apart from the time
// the shared machine gave to others meanwhile.
inline double threadCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The longest of a run of steps on the calling thread, by the wall clock
// and by the thread's CPU time.
class LongestStep {
public:
    template<typename Step> void measure(Step &&step)
    {
        QElapsedTimer wall;
        const double cpu = threadCpuMilliseconds();
        wall.start();
        step();
        wallMs_ = std::max(wallMs_, double(wall.nsecsElapsed()) / 1e6);
        cpuMs_ = std::max(cpuMs_, threadCpuMilliseconds() - cpu);
    }
    double wallMs() const { return wallMs_; }
    double cpuMs() const { return cpuMs_; }

private:
    double wallMs_ = 0;
    double cpuMs_ = 0;
};

// CPU time of the whole process, user and system, in seconds: what a run
// cost on every thread, apart from the time the shared machine gave to
// others meanwhile.
inline double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}
