#pragma once

#include "core/services/app/service_timer.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

// Timers on a virtual clock: nothing fires until advance() moves the clock
// past a timer's due time. Hand factory() and clock() to the code under test.
class FakeTimers
{
public:
    explicit FakeTimers(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0)))
        : m_state(std::make_shared<State>())
    {
        m_state->start = std::move(start);
    }

    TimerFactory factory() const
    {
        std::weak_ptr<State> weak = m_state;
        return [weak](std::chrono::milliseconds interval, bool periodic, std::function<void()> callback) {
            auto state = weak.lock();
            const quint64 id = ++state->nextId;
            state->timers[id] = Entry{state->now + interval, interval, periodic, std::move(callback)};
            return std::unique_ptr<ServiceTimer>(new Handle(weak, id));
        };
    }

    // The virtual wall clock: the start time plus everything advanced so far.
    std::function<QDateTime()> clock() const
    {
        std::weak_ptr<State> weak = m_state;
        return [weak] {
            auto state = weak.lock();
            return state->start.addMSecs(state->now.count());
        };
    }

    QDateTime now() const { return m_state->start.addMSecs(m_state->now.count()); }
    std::chrono::milliseconds elapsed() const { return m_state->now; }

    // Timers that are started and not yet cancelled (or, for one-shots, fired).
    int activeCount() const { return int(m_state->timers.size()); }

    // Moves the clock forward by `duration`, firing every timer that falls due
    // on the way, in order of due time.
    void advance(std::chrono::milliseconds duration)
    {
        const auto target = m_state->now + duration;
        for (;;) {
            auto next = std::min_element(m_state->timers.begin(), m_state->timers.end(),
                                         [](const auto &a, const auto &b) { return a.second.due < b.second.due; });
            if (next == m_state->timers.end() || next->second.due > target) break;
            m_state->now = next->second.due;
            std::function<void()> callback = next->second.callback;
            if (next->second.periodic)
                next->second.due += next->second.interval;
            else
                m_state->timers.erase(next);
            callback(); // may cancel or start timers
        }
        m_state->now = target;
    }

private:
    struct Entry
    {
        std::chrono::milliseconds due;
        std::chrono::milliseconds interval;
        bool periodic;
        std::function<void()> callback;
    };
    struct State
    {
        QDateTime start;
        std::chrono::milliseconds now{0};
        quint64 nextId = 0;
        std::map<quint64, Entry> timers;
    };
    class Handle final : public ServiceTimer
    {
    public:
        Handle(std::weak_ptr<State> state, quint64 id) : m_state(std::move(state)), m_id(id) {}
        ~Handle() override
        {
            if (auto state = m_state.lock()) state->timers.erase(m_id);
        }

    private:
        std::weak_ptr<State> m_state;
        quint64 m_id;
    };

    std::shared_ptr<State> m_state;
};
