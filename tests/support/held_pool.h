#pragma once

#include "support/fake/fake_service.h"

#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

// Keeps every thread of the global pool busy until released, so that work
// handed to it waits: a step of a sync or a load can be held at a chosen
// point.
class HeldPool
{
public:
    HeldPool()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        const int holders = pool->maxThreadCount();
        for (int i = 0; i < holders; ++i) {
            // The state is shared: a holder the pool starts only after this
            // object went (its threads were busy) still finds it.
            pool->start([state = m_state] {
                std::unique_lock lock(state->mutex);
                ++state->holding;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->released; });
                --state->holding;
                state->changed.notify_all();
            });
        }
        FakeService::waitFor([&] {
            const std::lock_guard lock(m_state->mutex);
            return m_state->holding == holders;
        });
    }
    // Waits for the holders that started to end, so the pool is free again.
    ~HeldPool()
    {
        release();
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [&] { return m_state->holding == 0; });
    }
    HeldPool(const HeldPool &) = delete;
    HeldPool &operator=(const HeldPool &) = delete;
    void release()
    {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->changed.notify_all();
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        int holding = 0;
        bool released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
