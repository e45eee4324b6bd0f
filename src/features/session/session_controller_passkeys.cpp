// SessionController: the foreground hook and the autofill provider (pending
// events in, snapshot out).

#include "features/session/session_controller.h"

#include "core/services/passkey/native_passkey_bridge.h"

#include <QDebug>

namespace {
// A resume sync runs again only once this much steady time has passed.
constexpr qint64 kResumeSyncSpacingMs = 10'000;
} // namespace

QCoro::Task<> SessionController::syncOnResume()
{
    drainNativePasskeyEvents();
    if (!m_user || m_isSyncing || m_isBusy) co_return;
    QPointer<SessionController> self(this);
    co_await startRealtimeIfNeeded();
    if (!self) co_return;
    const qint64 now = steadyNowMs();
    if (m_lastResumeSyncAtMs && now - *m_lastResumeSyncAtMs < kResumeSyncSpacingMs) co_return;
    m_lastResumeSyncAtMs = now;
    co_await syncWithServer();
}

QCoro::Task<> SessionController::drainNativePasskeyEvents()
{
    if (vaultEncrypted() && m_isVaultLocked) co_return;
    QPointer<SessionController> self(this);
    NativePasskeyBridge::RecordsProvider records = [self] { return self ? self->records() : QList<TotpRecord>(); };
    NativePasskeyBridge::SaveOperation save = [self](TotpRecord record) -> QCoro::Task<TotpRecord> {
        if (!self) throw std::runtime_error("session closed");
        co_return co_await self->saveRecord(std::move(record));
    };
    try {
        QCoro::Task<int> merging = m_passkeyBridge->mergePendingEventsIntoVault(records, save);
        co_await merging;
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("合并原生自动填充事件失败") + QStringLiteral(": ") +
                                    QString::fromUtf8(caught.what());
    }
}

void SessionController::scheduleNativePasskeySync()
{
    if (m_isBootstrapping) return;
    std::optional<QString> label;
    if (m_user) label = m_user->phone() && !m_user->phone()->isEmpty() ? *m_user->phone() : m_user->username();
    // The whole list, shared rather than filtered into a copy of ten
    // thousand records here: the entries leave archived records out.
    m_passkeyBridge->syncVault(label, m_user.has_value(), m_hasEnteredOfflineMode, vaultEncrypted(), m_isVaultLocked,
                               records());
}
