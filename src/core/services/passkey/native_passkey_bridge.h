#pragma once

#include "core/models/totp_record.h"
#include "core/platform/method_channel.h"
#include "core/services/passkey/native_passkey_types.h"

#include <QDateTime>
#include <QObject>

#include "core/utils/coro_waiters.h"
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

// The app's side of the channel "com.orvane.totp/passkey_provider": the
// provider status, the credential snapshot for the system autofill extension,
// and the pending autofill events that the extension queued at the host.
//
// Channel failures never reach callers: a method the host does not offer is
// silently unavailable (the Linux host offers none, so no snapshot of secrets
// is ever written there), a host error is logged by method and code only.
// Use on the UI thread.
class NativePasskeyBridge : public QObject
{
    Q_OBJECT
public:
    // The records to merge events into, read afresh for every merge.
    using RecordsProvider = std::function<QList<TotpRecord>()>;
    // Stores one record; gives it back as stored (with its id). Throws on failure.
    using SaveOperation = std::function<QCoro::Task<TotpRecord>(TotpRecord)>;
    using Clock = std::function<QDateTime()>;

    // The process's bridge on the process's messenger (created on first use).
    static NativePasskeyBridge &instance();

    explicit NativePasskeyBridge(ChannelMessenger *messenger = &ChannelMessenger::instance(), Clock clock = {},
                                 QObject *parent = nullptr);
    ~NativePasskeyBridge() override;

    qint64 cachedPasskeyCount() const { return m_cachedPasskeyCount; }
    qint64 cachedPasswordCount() const { return m_cachedPasswordCount; }
    bool isMerging() const { return m_merging; }

    QCoro::Task<NativePasskeyStatus> getStatus();
    QCoro::Task<bool> openSystemSettings();

    // Sends the snapshot; the locked form (encrypted and locked) carries no
    // record data. Completes when the host answered; never fails. The entries
    // are built on a worker; a push overtaken by a later push or a clear
    // while they were built sends nothing.
    QCoro::Task<> syncVault(std::optional<QString> accountLabel, bool isAuthenticated, bool isOfflineMode,
                            bool isVaultEncrypted, bool isVaultLocked, QList<TotpRecord> records);
    QCoro::Task<> clearNativeStore();

    // The host's announcement "onPendingEventsChanged" runs `callback`.
    void attachListener(std::function<QCoro::Task<>()> callback);

    // The usable pending events in the host's order.
    QCoro::Task<QList<NativePasskeyPendingEvent>> drainPendingEvents();
    QCoro::Task<> ackPendingEvents(QStringList eventIds);

    // Applies the pending events one by one through `save` and acknowledges
    // the ones that are done, and those that can never be applied (reported
    // in the log). Merges run one at a time: a call while one runs makes it
    // run once more when it ends and waits for that. Gives the number applied.
    QCoro::Task<int> mergePendingEventsIntoVault(RecordsProvider records, SaveOperation save);

    // The index of the record that should receive a new passkey, or -1.
    static int findTargetRecordIndex(const QList<TotpRecord> &records, const PasskeyCredential &credential,
                                     const std::optional<QString> &rpName);
    static QList<PasskeyCredential> upsertPasskey(const QList<PasskeyCredential> &stored,
                                                  const PasskeyCredential &credential);

signals:
    // A merge run ended (waiting callers go on).
    void mergeFinished();

private:
    struct Drained
    {
        QList<NativePasskeyPendingEvent> events;
        QStringList unusableIds; // identified, but of a type or shape that never applies
    };

    QCoro::Task<std::optional<QVariant>> invoke(QString method, QVariant arguments = {});
    QCoro::Task<Drained> drain();
    QCoro::Task<int> mergeOnce(RecordsProvider records, SaveOperation save);
    QDateTime now() const;

    MethodChannel m_channel;
    Clock m_clock;
    qint64 m_cachedPasskeyCount = 0;
    qint64 m_cachedPasswordCount = 0;
    quint64 m_snapshotGeneration = 0;
    bool m_merging = false;
    bool m_rerunRequested = false;
    std::optional<RecordsProvider> m_rerunRecords;
    std::optional<SaveOperation> m_rerunSave;
    // Callers waiting for the merge under way (coro_waiters.h).
    CoroWaiters m_mergeWaiters{this};
};
