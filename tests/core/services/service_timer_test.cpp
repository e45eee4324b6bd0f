#include "core/services/app/service_timer.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace std::chrono_literals;

namespace {

// Waits for a one-shot timer of `interval` to fire: every timer due before it
// has fired by then (Qt fires due timers in order), so a check after it sees
// what the timers under test did in that time.
bool passed(const TimerFactory &timers, std::chrono::milliseconds interval)
{
    bool fired = false;
    auto sentinel = timers(interval, false, [&] { fired = true; });
    return QTest::qWaitFor([&] { return fired; }, 5000);
}

TEST(QtTimerFactory, OneShotFiresOnceAndPeriodicRepeats)
{
    const TimerFactory timers = qtTimerFactory();
    int once = 0;
    int repeated = 0;
    auto single = timers(1ms, false, [&] { ++once; });
    auto periodic = timers(1ms, true, [&] { ++repeated; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return repeated >= 3; }, 5000));
    ASSERT_TRUE(passed(timers, 5ms));
    EXPECT_EQ(once, 1);
}

TEST(QtTimerFactory, DestroyingCancels)
{
    const TimerFactory timers = qtTimerFactory();
    int fired = 0;
    auto timer = timers(1ms, true, [&] { ++fired; });
    timer.reset();
    ASSERT_TRUE(passed(timers, 20ms));
    EXPECT_EQ(fired, 0);
}

TEST(QtTimerFactory, ATimerMayBeDroppedFromItsOwnCallback)
{
    const TimerFactory timers = qtTimerFactory();
    int fired = 0;
    std::unique_ptr<ServiceTimer> timer;
    timer = timers(1ms, true, [&] {
        ++fired;
        timer.reset();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired == 1; }, 5000));
    ASSERT_TRUE(passed(timers, 20ms));
    EXPECT_EQ(fired, 1);
}

} // namespace
