/*
 * Reports gaps between turns of the event loop by comparing wall and CPU time at successive timer
 * ticks. start() and mark() both do nothing unless enabled(), whose answer is fixed at its first
 * call.
 */
#include "core/services/launch/stall_trace.h"

#include "core/services/launch/process_start_clock.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

// CPU time of the calling thread, here the one that runs the timer; -1 when the clock fails.
double stallThreadCpuMs()
{
    timespec used{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) return -1;
    return static_cast<double>(used.tv_sec) * 1000.0 + static_cast<double>(used.tv_nsec) / 1e6;
}

double stallNowMs()
{
    return ProcessStartClock::millisecondsSinceStart().value_or(-1);
}

} // namespace

bool StallTrace::enabled()
{
    static const bool on = !qEnvironmentVariableIsEmpty("QZ_STALL_TRACE");
    return on;
}

void StallTrace::start()
{
    if (!enabled()) return;
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(1);
    struct Last
    {
        double wall;
        double cpu;
    };
    auto last = std::make_shared<Last>(Last{stallNowMs(), stallThreadCpuMs()});
    QObject::connect(timer, &QTimer::timeout, timer, [last] {
        const double wall = stallNowMs();
        const double cpu = stallThreadCpuMs();
        // From wall 1200 and cpu 300 to wall 1240 and cpu 338 this prints a 40 ms stall with 38
        // cpu-ms: the thread was computing. A small cpu figure would mean it was waiting.
        if (wall - last->wall >= 16) {
            std::fprintf(stderr, "qz-stall %.0f ms at %.0f ms %.0f cpu-ms\n", wall - last->wall, wall, cpu - last->cpu);
            // Flushed at once so that lines survive a crash.
            std::fflush(stderr);
        }
        *last = Last{wall, cpu};
    });
    timer->start();
}

void StallTrace::mark(const char *what)
{
    if (!enabled()) return;
    std::fprintf(stderr, "qz-mark %s at %.0f ms\n", what, stallNowMs());
    std::fflush(stderr);
}
