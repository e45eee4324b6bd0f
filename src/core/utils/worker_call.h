#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// Work handed to the thread pool and awaited by a coroutine, with what it
// throws carried back to the awaiting thread instead of ending up in a
// QUnhandledException.
//
//     QFuture<WorkerResult<Plan>> running = startOnWorker([input] { return plan(input); });
//     WorkerResult<Plan> done = co_await running;
//     Plan plan = std::move(done).take(); // rethrows here what the worker threw
//
// The lambda must own everything it reads (copies, shared pointers): the
// awaiting frame may be gone when it runs. Start it outside any co_await
// expression (g++ 12 destroys lambda temporaries there twice).
// Held through a shared pointer: QCoro hands back a copy of the future's
// result, and a deep copy (a JSON tree) would cost the awaiting thread what
// the worker saved it.
template <typename T> struct WorkerResult
{
    std::shared_ptr<T> value;
    std::exception_ptr failure;

    T take() &&
    {
        if (failure) std::rethrow_exception(failure);
        return std::move(*value);
    }
};

template <typename Work, typename T = std::invoke_result_t<Work &>> QFuture<WorkerResult<T>> startOnWorker(Work work)
{
    static_assert(!std::is_void_v<T>, "return a value (a bool) from worker work");
    return QtConcurrent::run([work = std::move(work)]() mutable {
        WorkerResult<T> result;
        try {
            result.value = std::make_shared<T>(work());
        } catch (...) {
            result.failure = std::current_exception();
        }
        return result;
    });
}

// Lets the last references to big containers (thousands of records or rows)
// go on a worker: freeing them held the UI thread for milliseconds. Pass them
// moved; what other holders still share is freed by the last of them.
template <typename... T> void releaseOnWorker(T... values)
{
    // The task, and with it the values, is deleted on the worker that ran it.
    static_cast<void>(QtConcurrent::run([... held = std::move(values)]() { (static_cast<void>(held), ...); }));
}

// Runs `work(begin, end)` over [0, count) split into a few ranges on the
// thread pool, the calling thread taking its share, and returns when all are
// done. For CPU-bound work per item (sealing or reading thousands of records)
// that a worker already runs: one worker took most of a second. `work` must
// touch nothing shared but what its range owns. What it throws reaches the
// caller as thrown (the earliest range's), once every range has ended:
// QtConcurrent itself would hand back a QUnhandledException in its place.
// Since the calling thread works too, this may run on a pool thread and never
// waits on a full pool. Fewer than `minPerRange` items per range run here in
// one call.
template <typename Work> void forEachRangeInParallel(qsizetype count, qsizetype minPerRange, Work work)
{
    if (count <= 0) return;
    // One core short of the pool: with every core sealing or reading, the UI
    // thread waited for a core for 20-35 ms at a time on a busy machine.
    const qsizetype threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount() - 1);
    const qsizetype ranges = std::clamp<qsizetype>(count / std::max<qsizetype>(1, minPerRange), 1, threads);
    if (ranges <= 1) {
        work(qsizetype(0), count);
        return;
    }
    struct Range
    {
        qsizetype begin = 0;
        qsizetype end = 0;
        std::exception_ptr failure;
    };
    std::vector<Range> bounds(static_cast<size_t>(ranges));
    for (qsizetype i = 0; i < ranges; ++i)
        bounds[size_t(i)] = {count * i / ranges, count * (i + 1) / ranges, nullptr};
    QtConcurrent::blockingMap(bounds, [&work](Range &range) {
        try {
            work(range.begin, range.end);
        } catch (...) {
            range.failure = std::current_exception();
        }
    });
    for (const Range &range : bounds) {
        if (range.failure) std::rethrow_exception(range.failure);
    }
}
