#pragma once

// The UI thread's stalls, for measuring the app as the user runs it (the
// paste and import measurement, bench/paste_x11.sh): with QZ_STALL_TRACE set,
// a 1 ms timer on the UI thread writes one line to stderr for every gap of
// 16 ms or more between two of its turns,
//   qz-stall <gap ms> ms at <ms since process start> ms <UI thread's own cpu ms> cpu-ms
// and mark() writes "qz-mark <what> at <ms> ms". Without the variable nothing
// runs and nothing is written.
class StallTrace
{
public:
    StallTrace() = delete;

    static bool enabled();
    // Starts the timer (UI thread, once the application exists).
    static void start();
    // Writes the line for `what` (a fixed word, never user data).
    static void mark(const char *what);
};
