#pragma once

#include "support/fake/fake_service.h"

#include <QThread>
#include <QThreadPool>

#include <atomic>

// Keeps every thread of the global pool busy until released, so that work
// handed to it waits: a step of a sync or a load can be held at a chosen
// point.
class HeldPool
{
public:
    HeldPool()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        for (int i = 0; i < pool->maxThreadCount(); ++i) {
            pool->start([this] {
                ++m_running;
                while (!m_released.load())
                    QThread::msleep(1);
                --m_running;
            });
        }
        FakeService::waitFor([&] { return m_running.load() == QThreadPool::globalInstance()->maxThreadCount(); });
    }
    // Waits for the holding tasks to end: they read this object.
    ~HeldPool()
    {
        release();
        while (m_running.load() > 0)
            QThread::yieldCurrentThread();
    }
    HeldPool(const HeldPool &) = delete;
    HeldPool &operator=(const HeldPool &) = delete;
    void release() { m_released = true; }

private:
    std::atomic<bool> m_released{false};
    std::atomic<int> m_running{0};
};
