#include "core/services/app/service_timer.h"

#include <gtest/gtest.h>

#include <QTest>

using namespace std::chrono_literals;

namespace {

TEST(QtTimerFactory, OneShotFiresOnceAndPeriodicRepeats)
{
    const TimerFactory timers = qtTimerFactory();
    int once = 0;
    int repeated = 0;
    auto single = timers(1ms, false, [&] { ++once; });
    auto periodic = timers(1ms, true, [&] { ++repeated; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return repeated >= 3; }, 5000));
    QTest::qWait(5);
    EXPECT_EQ(once, 1);
}

TEST(QtTimerFactory, DestroyingCancels)
{
    const TimerFactory timers = qtTimerFactory();
    int fired = 0;
    auto timer = timers(1ms, true, [&] { ++fired; });
    timer.reset();
    QTest::qWait(20);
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
    QTest::qWait(20);
    EXPECT_EQ(fired, 1);
}

} // namespace
