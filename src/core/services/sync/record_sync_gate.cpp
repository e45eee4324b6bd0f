/*
 * Counts the writes inside and flags a sync that waits or holds; every entry rechecks its
 * condition after a wake, since another waiter may have got in first.
 */
#include "core/services/sync/record_sync_gate.h"

QCoro::Task<> RecordSyncGate::enterWrite()
{
    // A waiting sync goes first, so that a stream of saves cannot hold it off.
    while (m_syncHolds || m_syncWaiting)
        co_await m_waiters.wait();
    ++m_writers;
}

void RecordSyncGate::leaveWrite()
{
    if (m_writers > 0) --m_writers;
    if (m_writers == 0) open();
}

QCoro::Task<> RecordSyncGate::enterSync()
{
    while (m_syncHolds || m_syncWaiting)
        co_await m_waiters.wait();
    // Claimed before the running writes drain, with no suspension since the loop above: later
    // writes and syncs now queue behind this one.
    m_syncWaiting = true;
    while (m_writers > 0)
        co_await m_waiters.wait();
    m_syncWaiting = false;
    m_syncHolds = true;
}

void RecordSyncGate::leaveSync()
{
    m_syncHolds = false;
    open();
}

void RecordSyncGate::open()
{
    m_waiters.wakeAll();
    emit opened();
}

std::function<QCoro::Task<>()> gatedWrite(RecordSyncGate *gate, std::function<QCoro::Task<>()> operation)
{
    return [gate = QPointer<RecordSyncGate>(gate), operation = std::move(operation)]() -> QCoro::Task<> {
        if (!gate) co_return;
        QCoro::Task<> entering = gate->enterWrite();
        co_await entering;
        // Entering may have suspended, so the weak pointer is tested again.
        if (!gate) co_return;
        const RecordWriteHold hold(gate.data());
        QCoro::Task<> running = operation();
        co_await running;
    };
}
