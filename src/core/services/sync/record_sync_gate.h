#pragma once

#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <functional>

#include "core/utils/coro_waiters.h"

// Keeps local record writes and the server sync apart. Record operations
// share the gate with each other; a sync holds it alone. A sync that starts
// waits for the writes under way, and a write that starts during a sync waits
// for its end: the sync's final replace of the stored rows then never wipes a
// record saved meanwhile, and a dirty row is never pushed twice at once.
//
// Waiters queue on a list of the gate's own rather than on its signal: a
// burst of openings (realtime events arriving during a sync) must wake each
// waiter once, and never one whose frame has gone.
//
// Use on the UI thread. Waiters left when the gate goes are never resumed.
class RecordSyncGate : public QObject
{
    Q_OBJECT
public:
    explicit RecordSyncGate(QObject *parent = nullptr) : QObject(parent), m_waiters(this) {}

    QCoro::Task<> enterWrite();
    void leaveWrite();
    QCoro::Task<> enterSync();
    void leaveSync();

    bool syncHolds() const { return m_syncHolds; }
    int writers() const { return m_writers; }
    int waiting() const { return m_waiters.waiting(); }

signals:
    void opened();

private:
    void open();

    CoroWaiters m_waiters;
    bool m_syncHolds = false;
    bool m_syncWaiting = false;
    int m_writers = 0;
};

// Leaves the gate's write side when it goes out of scope (also on a throw).
class RecordWriteHold
{
public:
    explicit RecordWriteHold(RecordSyncGate *gate) : m_gate(gate) {}
    ~RecordWriteHold()
    {
        if (m_gate) m_gate->leaveWrite();
    }
    RecordWriteHold(const RecordWriteHold &) = delete;
    RecordWriteHold &operator=(const RecordWriteHold &) = delete;

private:
    QPointer<RecordSyncGate> m_gate;
};

// `operation` run while holding the gate's write side: a sync under way ends
// first, and none starts until the write is done. Nothing runs once the gate
// has gone.
std::function<QCoro::Task<>()> gatedWrite(RecordSyncGate *gate, std::function<QCoro::Task<>()> operation);
