/*
 * Measures the process from Linux's /proc. Its two functions share no state and read afresh on
 * each call; a file that cannot be read or parsed gives none.
 */
#include "core/services/launch/process_start_clock.h"

#include <fstream>
#include <sstream>
#include <string>

#include <ctime>
#include <unistd.h>

std::optional<double> ProcessStartClock::millisecondsSinceStart()
{
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // The command name may hold blanks and parentheses: count fields after
    // its closing parenthesis. starttime is field 22; the text after ')'
    // starts with field 3.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Skips the parenthesis and the blank after it. The loop then drops fields 3 to 21, leaving
    // starttime next.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    for (int i = 3; i < 22; ++i)
        fields >> field;
    unsigned long long startTicks = 0;
    if (!(fields >> startTicks)) return std::nullopt;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec now{};
    // starttime counts from boot, suspended time included, so the boot clock is the matching one.
    if (ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
    const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    // With 100 ticks a second, 5000 ticks are 50,000 ms; at 50,250 ms since boot the result is
    // 250.
    return nowMs - static_cast<double>(startTicks) * 1000.0 / static_cast<double>(ticksPerSecond);
}

std::optional<long> ProcessStartClock::residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    if (!(statm >> size >> resident)) return std::nullopt;
    // statm counts pages: 2560 pages of 4096 bytes give 10,240 KiB.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
