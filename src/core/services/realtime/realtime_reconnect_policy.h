#pragma once

#include <QtGlobal>

#include <array>
#include <chrono>

// Every wait of the realtime client. The defaults are the shipped values;
// tests pass short ones.
struct RealtimeTimings
{
    // From sending the request until the reply headers arrive (the connection
    // and its TLS handshake included).
    std::chrono::milliseconds connectTimeout{10000};
    // Longest silence of an open stream (heartbeats count as lines).
    std::chrono::milliseconds watchdog{45000};
    // The quick reconnect after a stream that delivered events.
    std::chrono::milliseconds fastReconnect{300};
    // The waits after consecutive failures; the last one repeats.
    std::array<std::chrono::milliseconds, 5> backoff{std::chrono::milliseconds(1000), std::chrono::milliseconds(2000),
                                                     std::chrono::milliseconds(5000), std::chrono::milliseconds(15000),
                                                     std::chrono::milliseconds(30000)};
    // The longest line of the stream kept in memory; a longer one ends the
    // stream (a reconnect follows) instead of growing until the watchdog.
    qsizetype maxLineBytes = 1024 * 1024;
};

// The back-off of the realtime client, without timers: which wait comes next.
// A slow wait uses the current step and then raises it (up to the last); a
// fast wait leaves the step alone; reset() starts again at the first wait.
class RealtimeReconnectPolicy
{
public:
    explicit RealtimeReconnectPolicy(const RealtimeTimings &timings = {}) : m_timings(timings) {}

    void reset() { m_step = 0; }
    int step() const { return m_step; }

    // The wait before the next attempt.
    std::chrono::milliseconds nextDelay(bool fast)
    {
        if (fast) return m_timings.fastReconnect;
        const int last = static_cast<int>(m_timings.backoff.size()) - 1;
        const int step = m_step < 0 ? 0 : (m_step > last ? last : m_step);
        const std::chrono::milliseconds delay = m_timings.backoff[static_cast<size_t>(step)];
        if (m_step < last) ++m_step;
        return delay;
    }

private:
    RealtimeTimings m_timings;
    int m_step = 0;
};
