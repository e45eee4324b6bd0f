// The waiter list that replaces awaiting an object's own signal: each waiter
// resumes once and on a later turn, and a time-out resumes it once as well.

#include "core/services/sync/record_sync_gate.h"
#include "core/utils/coro_waiters.h"
#include "support/async.h"
#include "support/fake/fake_service.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

namespace {

QCoro::Task<> waitOnceThenCount(CoroWaiters &waiters, int &resumed, bool &woken, std::chrono::milliseconds timeout)
{
    woken = co_await waiters.wait(timeout);
    ++resumed;
}

QCoro::Task<> enterWriteThenCount(RecordSyncGate &gate, int &entered)
{
    co_await gate.enterWrite();
    ++entered;
}

void drainPostedEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(CoroWaitersTest, RepeatedWakesResumeEachWaiterOnceAndOnALaterTurn)
{
    QObject context;
    CoroWaiters waiters(&context);
    int resumed = 0;
    bool woken = false;
    QCoro::Task<> task = waitOnceThenCount(waiters, resumed, woken, std::chrono::milliseconds(-1));
    EXPECT_EQ(waiters.waiting(), 1);
    waiters.wakeAll();
    waiters.wakeAll();
    waiters.wakeAll();
    EXPECT_EQ(resumed, 0); // queued, not inside the caller
    runSync(std::move(task));
    drainPostedEvents();
    EXPECT_EQ(resumed, 1);
    EXPECT_TRUE(woken);
    EXPECT_EQ(waiters.waiting(), 0);
}

TEST(CoroWaitersTest, ATimeOutResumesOnceAndALaterWakeDoesNothing)
{
    QObject context;
    CoroWaiters waiters(&context);
    int resumed = 0;
    bool woken = true;
    QCoro::Task<> task = waitOnceThenCount(waiters, resumed, woken, std::chrono::milliseconds(1));
    runSync(std::move(task));
    EXPECT_EQ(resumed, 1);
    EXPECT_FALSE(woken);
    waiters.wakeAll();
    drainPostedEvents();
    EXPECT_EQ(resumed, 1);
}

TEST(RecordSyncGateTest, OpeningsInARowLetAWaitingWriteInOnce)
{
    // The sync leaves and another writer leaves in the same turn: two
    // openings before the waiting write runs. Awaiting the gate's own signal
    // resumed that write twice, the second time after its task had ended.
    for (int round = 0; round < 50; ++round) {
        auto gate = std::make_unique<RecordSyncGate>();
        runSync(gate->enterSync());
        int entered = 0;
        std::optional<QCoro::Task<>> waiting;
        waiting.emplace(enterWriteThenCount(*gate, entered));
        ASSERT_EQ(entered, 0);
        gate->leaveSync();
        gate->leaveWrite();
        gate->leaveWrite();
        runSync(std::move(*waiting));
        waiting.reset();
        drainPostedEvents();
        EXPECT_EQ(entered, 1);
        EXPECT_EQ(gate->writers(), 1);
    }
}

} // namespace
