#pragma once

#include <optional>

// How long this process has been running and how much memory it holds, read
// from /proc so that no start-up flag or environment is needed to measure the
// time to the first frame.
class ProcessStartClock
{
public:
    ProcessStartClock() = delete;

    // Milliseconds since the kernel started this process (10 ms steps), or
    // none where /proc cannot tell.
    static std::optional<double> millisecondsSinceStart();
    // Resident memory in KiB, or none.
    static std::optional<long> residentKiB();
};
