#include "core/utils/worker_call.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

struct RangeFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Enough pool threads for several ranges, also on a two-core machine (the
// split keeps one core of the pool for the UI thread).
class WiderPool
{
public:
    WiderPool() : m_was(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(std::max(m_was, 4));
    }
    ~WiderPool() { QThreadPool::globalInstance()->setMaxThreadCount(m_was); }
    WiderPool(const WiderPool &) = delete;
    WiderPool &operator=(const WiderPool &) = delete;

private:
    int m_was;
};

// Every index is worked on exactly once, whether the items fit one range or
// many, and also when the call itself runs on a pool thread.
TEST(ForEachRangeInParallel, WorksOnEveryIndexOnce)
{
    const WiderPool pool;
    for (const qsizetype count : {qsizetype(0), qsizetype(1), qsizetype(511), qsizetype(512), qsizetype(10007)}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
        forEachRangeInParallel(count, 256, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                seen[size_t(i)].fetch_add(1);
        });
        for (const std::atomic<int> &times : seen)
            ASSERT_EQ(times.load(), 1);
    }
    std::vector<std::atomic<int>> seen(5000);
    QtConcurrent::run([&] {
        forEachRangeInParallel(qsizetype(seen.size()), 64, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                seen[size_t(i)].fetch_add(1);
        });
    }).waitForFinished();
    for (const std::atomic<int> &times : seen)
        ASSERT_EQ(times.load(), 1);
}

// What the work throws reaches the caller as its own type (callers tell a
// locked vault from other failures by it), from the earliest failing range.
TEST(ForEachRangeInParallel, AFailureReachesTheCallerAsThrown)
{
    const WiderPool pool;
    for (const qsizetype count : {qsizetype(100), qsizetype(10000)}) {
        SCOPED_TRACE(count);
        try {
            forEachRangeInParallel(count, 256, [&](qsizetype begin, qsizetype end) {
                for (qsizetype i = begin; i < end; ++i) {
                    if (i == count / 2 || i == count - 1) throw RangeFailure(std::to_string(i));
                }
            });
            ADD_FAILURE() << "nothing was thrown";
        } catch (const RangeFailure &failure) {
            EXPECT_EQ(failure.what(), std::to_string(count / 2));
        }
    }
}

} // namespace
