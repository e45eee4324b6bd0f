// SessionController: the record operations (save and delete; the others
// build on them).

#include "features/session/session_controller.h"

QCoro::Task<TotpRecord> SessionController::saveRecord(TotpRecord record)
{
    QPointer<SessionController> self(this);
    auto stored = std::make_shared<TotpRecord>(record);
    std::function<QCoro::Task<>()> operation = [self, record, stored]() -> QCoro::Task<> {
        if (!self) co_return;
        self->m_lastError.reset();
        // A locked encrypted vault cannot seal the record: the coordinator
        // refuses before anything is stored, and the caller sees why.
        QCoro::Task<VaultSaveOutcome> saving =
            self->m_syncCoordinator->saveLocalAndPush(record, self->m_user.has_value(), self->vaultEncrypted());
        const VaultSaveOutcome outcome = co_await saving;
        if (!self) co_return;
        *stored = outcome.record;
        self->m_isOffline = outcome.wentOffline;
        self->scheduleNativePasskeySync();
        self->notify();
    };
    co_await runBusy(std::move(operation));
    co_return *stored;
}

QCoro::Task<> SessionController::deleteRecord(qint64 id)
{
    QPointer<SessionController> self(this);
    std::function<QCoro::Task<>()> operation = [self, id]() -> QCoro::Task<> {
        if (!self) co_return;
        self->m_lastError.reset();
        QCoro::Task<VaultDeleteOutcome> deleting =
            self->m_syncCoordinator->deleteLocalAndPush(id, self->m_user.has_value(), self->vaultEncrypted());
        const VaultDeleteOutcome outcome = co_await deleting;
        if (!self) co_return;
        self->m_isOffline = outcome.wentOffline;
        self->scheduleNativePasskeySync();
        self->notify();
    };
    co_await runBusy(std::move(operation));
}
