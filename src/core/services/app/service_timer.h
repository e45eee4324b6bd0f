#pragma once

#include <chrono>
#include <functional>
#include <memory>

// A started timer. Destroying it cancels it: the callback is never called
// afterwards. It may be destroyed from inside its own callback.
class ServiceTimer
{
public:
    virtual ~ServiceTimer() = default;
};

// Starts a timer that calls `callback` once after `interval`, or every
// `interval` when `periodic`, on the calling (UI) thread. Services take one so
// that tests can run their timers on a virtual clock instead of waiting.
using TimerFactory = std::function<std::unique_ptr<ServiceTimer>(std::chrono::milliseconds interval, bool periodic,
                                                                 std::function<void()> callback)>;

// The real timers: QTimer on the current thread's event loop.
TimerFactory qtTimerFactory();
