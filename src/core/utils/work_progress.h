#pragma once

#include <QtGlobal>

#include <atomic>

// How far a piece of work on a worker thread has come, read by the UI thread
// to show a progress bar. Both sides only touch the atomics: the worker sets
// the total once and counts up; the reader polls.
struct WorkProgress
{
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};

    void start(qint64 count)
    {
        done.store(0, std::memory_order_relaxed);
        total.store(count, std::memory_order_relaxed);
    }
    void advance(qint64 step = 1) { done.fetch_add(step, std::memory_order_relaxed); }
    // 0..1; 0 while the total is unknown.
    double fraction() const
    {
        const qint64 all = total.load(std::memory_order_relaxed);
        if (all <= 0) return 0;
        const qint64 now = done.load(std::memory_order_relaxed);
        return now >= all ? 1.0 : double(now) / double(all);
    }
};
