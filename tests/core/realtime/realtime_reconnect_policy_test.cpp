// The back-off sequence of the realtime client, without timers.

#include "core/services/realtime/realtime_reconnect_policy.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;

namespace {

// Asks for one delay per flag, in milliseconds, and leaves the policy where the last call put it,
// so a test can go on to read step().
std::vector<long long> delays(RealtimeReconnectPolicy &policy, const std::vector<bool> &fast)
{
    std::vector<long long> out;
    for (const bool f : fast)
        out.push_back(policy.nextDelay(f).count());
    return out;
}

TEST(RealtimeReconnectPolicyTest, ConsecutiveFailuresWaitLongerUpToTheLastStep)
{
    RealtimeReconnectPolicy policy;
    EXPECT_EQ(delays(policy, {false, false, false, false, false, false, false}),
              (std::vector<long long>{1000, 2000, 5000, 15000, 30000, 30000, 30000}));
    // Five delays are numbered 0 to 4; the step stops at 4, so 30000 repeats.
    EXPECT_EQ(policy.step(), 4);
}

TEST(RealtimeReconnectPolicyTest, FastWaitsLeaveTheStepAndResetStartsOver)
{
    RealtimeReconnectPolicy policy;
    // Two failures bring the step to 2. The fast waits of 300 do not move it, so the next failure
    // takes 5000 and leaves 3.
    EXPECT_EQ(delays(policy, {false, false, true, true, false}), (std::vector<long long>{1000, 2000, 300, 300, 5000}));
    EXPECT_EQ(policy.step(), 3);
    policy.reset();
    EXPECT_EQ(policy.step(), 0);
    EXPECT_EQ(policy.nextDelay(false), 1000ms);
}

TEST(RealtimeReconnectPolicyTest, UsesTheInjectedTimings)
{
    RealtimeTimings timings;
    timings.fastReconnect = 3ms;
    timings.backoff = {10ms, 20ms, 50ms, 150ms, 300ms};
    RealtimeReconnectPolicy policy(timings);
    EXPECT_EQ(delays(policy, {true, false, false, false, false, false, false}),
              (std::vector<long long>{3, 10, 20, 50, 150, 300, 300}));
}

} // namespace
