#pragma once

// Waiting until a session has nothing left in flight, for fixtures' teardown
// (instead of sleeping a guess) and for tests that check what did not happen.

#include "core/utils/detached_task.h"
#include "features/session/session_controller.h"
#include "support/fake/fake_service.h"

#include <chrono>

// No sync, no busy operation and none of the steps the controller started on
// its own behalf (a realtime event, a drain after unlock, an autofill reset).
inline bool sessionIdle(const SessionController &controller)
{
    return !controller.isSyncing() && !controller.isBusy() && ownedWorkRunning(&controller) == 0;
}

// Runs the event loop until the session is idle; false when it still is not
// after `bound` (generous: the machine may be loaded).
inline bool waitUntilIdle(const SessionController &controller,
                          std::chrono::milliseconds bound = std::chrono::seconds(10))
{
    return FakeService::waitFor([&controller] { return sessionIdle(controller); }, bound);
}
