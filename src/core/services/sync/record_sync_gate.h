#pragma once

#include <QObject>
#include <QPointer>

#include <QCoroTask>

// Keeps local record writes and the server sync apart. Record operations
// share the gate with each other; a sync holds it alone. A sync that starts
// waits for the writes under way, and a write that starts during a sync waits
// for its end: the sync's final replace of the stored rows then never wipes a
// record saved meanwhile, and a dirty row is never pushed twice at once.
//
// Use on the UI thread. The gate must outlive every task waiting on it.
class RecordSyncGate : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    QCoro::Task<> enterWrite();
    void leaveWrite();
    QCoro::Task<> enterSync();
    void leaveSync();

    bool syncHolds() const { return m_syncHolds; }
    int writers() const { return m_writers; }

signals:
    void opened();

private:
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
