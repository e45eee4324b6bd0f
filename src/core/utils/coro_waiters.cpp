/*
 * Parks coroutines in a list and resumes them from the event loop of a context object. Suspending
 * registers a Waiter record that the awaiter, the list and pending callbacks share. Its flags
 * decide whether a wake-up, a time-out or the frame's destruction came first, and the later ones
 * then do nothing.
 */
#include "core/utils/coro_waiters.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace {

// The list is held weakly because a waiting frame can outlive its CoroWaiters.
template <typename List, typename Item> void dropWaiterFrom(const std::weak_ptr<List> &weak, const Item &item)
{
    if (auto list = weak.lock()) list->erase(std::remove(list->begin(), list->end(), item), list->end());
}

} // namespace

CoroWaiters::CoroWaiters(QObject *context) : m_context(context), m_list(std::make_shared<WaiterList>()) {}

CoroWaiters::~CoroWaiters() = default;

CoroWaiters::Awaiter CoroWaiters::wait(std::chrono::milliseconds timeout)
{
    return Awaiter(this, timeout);
}

void CoroWaiters::wakeAll()
{
    // Emptying the list first means a coroutine that waits again needs the next wakeAll.
    WaiterList woken;
    woken.swap(*m_list);
    for (const std::shared_ptr<Waiter> &waiter : woken) {
        if (waiter->woken || waiter->gone) continue;
        // Set when the resume is queued, so a time-out firing before delivery does nothing.
        waiter->woken = true;
        if (!m_context) continue;
        // Queued: the caller (often a destructor releasing a hold) finishes
        // before any waiter runs.
        QMetaObject::invokeMethod(
            m_context.data(),
            [waiter] {
                if (!waiter->gone && waiter->handle) waiter->handle.resume();
            },
            Qt::QueuedConnection);
    }
}

CoroWaiters::Awaiter::Awaiter(CoroWaiters *owner, std::chrono::milliseconds timeout)
    : m_list(owner->m_list), m_context(owner->m_context), m_waiter(std::make_shared<Waiter>()), m_timeout(timeout)
{}

CoroWaiters::Awaiter::Awaiter(Awaiter &&other) noexcept
    : m_list(std::move(other.m_list)), m_context(std::move(other.m_context)), m_waiter(std::move(other.m_waiter)),
      m_timeout(other.m_timeout)
{}

CoroWaiters::Awaiter::~Awaiter()
{
    // A moved-from awaiter has no waiter to retire.
    if (!m_waiter) return;
    // A frame destroyed while waiting must never be resumed.
    m_waiter->gone = true;
    dropWaiterFrom(m_list, m_waiter);
}

bool CoroWaiters::Awaiter::await_ready() const noexcept
{
    return m_context.isNull();
}

void CoroWaiters::Awaiter::await_suspend(std::coroutine_handle<> handle)
{
    m_waiter->handle = handle;
    if (auto list = m_list.lock()) list->push_back(m_waiter);
    if (m_timeout.count() < 0) return;
    std::shared_ptr<Waiter> waiter = m_waiter;
    std::weak_ptr<WaiterList> list = m_list;
    // Captures the shared record instead of this, since the awaiter dies with its frame. The flags
    // and the list must be settled before resume, which may end that frame.
    QTimer::singleShot(m_timeout, m_context.data(), [waiter, list] {
        if (waiter->woken || waiter->gone) return;
        waiter->woken = true;
        waiter->timedOut = true;
        dropWaiterFrom(list, waiter);
        waiter->handle.resume();
    });
}

bool CoroWaiters::Awaiter::await_resume() const noexcept
{
    return !m_waiter || !m_waiter->timedOut;
}
