#pragma once

#include <QPointer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <vector>

class QObject;

// Coroutines waiting for a change of an object's own state ("the gate
// opened", "the start-up ended"). Each waiter is resumed at most once, on a
// later turn of the event loop, and only while its frame still exists.
//
// It replaces `co_await qCoro(this, &Self::signal)`: that awaiter (QCoro 0.8)
// resumes through a queued connection, and when the signal is emitted twice
// before the first delivery ran, the second delivery resumes a coroutine that
// has already moved on or ended. Use on the thread of `context`; waiters left
// when `context` goes are never resumed (their frames stay, as with a signal
// that never comes).
class CoroWaiters
{
    struct Waiter
    {
        std::coroutine_handle<> handle;
        bool woken = false;
        bool gone = false;
        bool timedOut = false;
    };
    using WaiterList = std::vector<std::shared_ptr<Waiter>>;

public:
    explicit CoroWaiters(QObject *context);
    ~CoroWaiters();
    CoroWaiters(const CoroWaiters &) = delete;
    CoroWaiters &operator=(const CoroWaiters &) = delete;

    class Awaiter
    {
    public:
        Awaiter(CoroWaiters *owner, std::chrono::milliseconds timeout);
        ~Awaiter();
        Awaiter(const Awaiter &) = delete;
        Awaiter &operator=(const Awaiter &) = delete;
        Awaiter(Awaiter &&other) noexcept;
        Awaiter &operator=(Awaiter &&) = delete;

        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        // True when woken, false when the time-out came first.
        bool await_resume() const noexcept;

    private:
        std::weak_ptr<WaiterList> m_list;
        QPointer<QObject> m_context;
        std::shared_ptr<Waiter> m_waiter;
        std::chrono::milliseconds m_timeout;
    };

    // co_await waiters.wait(); a negative time-out waits without end.
    Awaiter wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));
    // Schedules every coroutine waiting now to resume once.
    void wakeAll();
    int waiting() const { return static_cast<int>(m_list->size()); }

private:
    QPointer<QObject> m_context;
    std::shared_ptr<WaiterList> m_list;
};
