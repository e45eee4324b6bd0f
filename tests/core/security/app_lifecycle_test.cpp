/*
 * Checks how AppLifecycle merges the application state and the window's visibility into one state,
 * and when it signals a change. Suspended gives paused whatever the window does; otherwise the
 * result is hidden if either input hides the app, and resumed if neither does. The tests feed both
 * report methods, then read state() or the recorded stateChanged signals.
 */
#include "core/services/security/app_lifecycle.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(AppLifecycle, StartsResumed)
{
    AppLifecycle lifecycle;
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::resumed);
}

TEST(AppLifecycle, CombinesTheApplicationAndTheWindow)
{
    struct Case
    {
        Qt::ApplicationState application;
        bool windowOnScreen;
        AppLifecycleState expected;
    };
    const Case cases[] = {
        {Qt::ApplicationActive, true, AppLifecycleState::resumed},
        // Another program has the focus; the window is still on screen.
        {Qt::ApplicationInactive, true, AppLifecycleState::resumed},
        {Qt::ApplicationHidden, true, AppLifecycleState::hidden},
        {Qt::ApplicationSuspended, true, AppLifecycleState::paused},
        {Qt::ApplicationActive, false, AppLifecycleState::hidden},
        {Qt::ApplicationInactive, false, AppLifecycleState::hidden},
        {Qt::ApplicationSuspended, false, AppLifecycleState::paused},
    };
    for (const Case &c : cases) {
        // Names the failing case in one number: the tens hold the application state, the last
        // digit the window, so active (4) with the window off screen gives 40.
        SCOPED_TRACE(int(c.application) * 10 + int(c.windowOnScreen));
        AppLifecycle lifecycle;
        lifecycle.reportWindowOnScreen(c.windowOnScreen);
        lifecycle.reportApplicationState(c.application);
        EXPECT_EQ(lifecycle.state(), c.expected);
    }
}

TEST(AppLifecycle, EmitsOncePerChange)
{
    AppLifecycle lifecycle;
    QSignalSpy spy(&lifecycle, &AppLifecycle::stateChanged);
    lifecycle.reportApplicationState(Qt::ApplicationInactive); // still on screen
    lifecycle.reportWindowOnScreen(false);                     // minimised
    lifecycle.reportApplicationState(Qt::ApplicationHidden);   // the system agrees
    lifecycle.reportApplicationState(Qt::ApplicationSuspended);
    // Leaves paused, but only as far as hidden, because the window report from before still
    // counts.
    lifecycle.reportApplicationState(Qt::ApplicationActive); // window still minimised
    lifecycle.reportWindowOnScreen(true);
    lifecycle.reportWindowOnScreen(true);

    // Seven reports give four signals, as the first, third and last leave the combined state
    // unchanged. ASSERT stops here on a wrong count, so the indexes below stay in range.
    ASSERT_EQ(spy.count(), 4);
    EXPECT_EQ(spy.at(0).at(0).value<AppLifecycleState>(), AppLifecycleState::hidden);
    EXPECT_EQ(spy.at(1).at(0).value<AppLifecycleState>(), AppLifecycleState::paused);
    EXPECT_EQ(spy.at(2).at(0).value<AppLifecycleState>(), AppLifecycleState::hidden);
    EXPECT_EQ(spy.at(3).at(0).value<AppLifecycleState>(), AppLifecycleState::resumed);
}

} // namespace
