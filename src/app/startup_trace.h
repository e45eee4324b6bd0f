#pragma once

class QWidget;

// Start-up timing for the cold-start benchmark (bench/cold_start.sh): with
// QZ_STARTUP_TRACE set, each mark writes one line to stderr,
//   qz-startup <what> <ms since process start> ms <resident KiB> KiB <processor ms> cpu-ms
// and with QZ_STARTUP_TRACE=quit the app quits after the first frame of the
// home view or of the privacy gate. Without the variable nothing is written.
class StartupTrace
{
public:
    StartupTrace() = delete;

    static bool enabled();
    // Writes the line for `what` once per process.
    static void mark(const char *what);
    // Marks `what` when `widget` is painted for the first time.
    static void markFirstPaint(QWidget *widget, const char *what);
};
