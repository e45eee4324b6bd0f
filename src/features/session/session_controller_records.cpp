// SessionController: the record operations (save and delete; the others
// build on them).

#include "features/session/session_controller.h"

#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_settings_page.h"
#include "core/services/sync/record_duplicate_index.h"
#include "core/services/sync/record_sync_gate.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/utils/detached_task.h"
#include "core/utils/format_exception.h"
#include "core/utils/text_utils.h"

#include <algorithm>
#include <vector>

namespace {

// After a write that may have tried the service: a failed attempt shows the
// app offline, one the service answered shows it online, and one that never
// reached it (signed out, held back, a record that was only local) leaves the
// flag as it was.
bool offlineAfterWrite(bool wasOffline, bool reached, bool failed)
{
    if (failed) return true;
    if (reached) return false;
    return wasOffline;
}

} // namespace

QCoro::Task<TotpRecord> SessionController::saveRecord(TotpRecord record)
{
    QPointer<SessionController> self(this);
    auto stored = std::make_shared<TotpRecord>(record);
    auto savedStamp = std::make_shared<qint64>(0);
    if (m_syncCoordinator->holdingSaves()) {
        // A sync runs, maybe on a slow line: the save does not wait for its
        // round trips (nor for a lock it may bring). It is stored now, sealed
        // under the key of this moment, and a sync after this one sends it
        // (whose sending asks first whether that key is still the vault's).
        std::function<QCoro::Task<>()> holding = [self, record, stored]() -> QCoro::Task<> {
            if (!self) co_return;
            self->m_lastError.reset();
            QCoro::Task<VaultSaveOutcome> saving =
                self->m_syncCoordinator->saveLocalAndPush(record, false, self->vaultEncrypted(), true);
            const VaultSaveOutcome outcome = co_await saving;
            if (!self) co_return;
            *stored = outcome.record;
            // Told now, and again by the sync that sends the save (a later
            // message would otherwise replace this one).
            if (outcome.conflicts >= 1) {
                self->m_syncMessage =
                    AppLocalizations::forLanguage(self->isZh()).syncWithConflicts(std::nullopt, outcome.conflicts);
                self->m_conflictsOfHeldSaves += outcome.conflicts;
            }
            self->scheduleNativePasskeySync();
            self->notify();
        };
        co_await runBusy(std::move(holding));
        co_return *stored;
    }
    auto staleKey = std::make_shared<bool>(false);
    std::function<QCoro::Task<>()> operation = [self, record, stored, savedStamp, staleKey]() -> QCoro::Task<> {
        if (!self) co_return;
        self->m_lastError.reset();
        // A locked encrypted vault cannot seal the record: the coordinator
        // refuses before anything is stored, and the caller sees why.
        QCoro::Task<VaultSaveOutcome> saving =
            self->m_syncCoordinator->saveLocalAndPush(record, self->m_user.has_value(), self->vaultEncrypted());
        const VaultSaveOutcome outcome = co_await saving;
        if (!self) co_return;
        *stored = outcome.record;
        *savedStamp = outcome.synced ? outcome.record.syncVersion() : 0;
        *staleKey = outcome.staleKey;
        self->m_isOffline = offlineAfterWrite(self->m_isOffline, outcome.synced, outcome.wentOffline);
        // The record had changed elsewhere since this edit's base: the user
        // hears where the other version went, now and in the message of the
        // next sync (which may follow at once and say nothing else).
        if (outcome.conflicts >= 1)
            self->m_syncMessage =
                AppLocalizations::forLanguage(self->isZh()).syncWithConflicts(std::nullopt, outcome.conflicts);
        // The record stays stored and waiting; the session is over at once,
        // not at the next manual retry.
        if (outcome.sessionRejected && self->m_user) co_await self->signOutAfterUnauthorized();
        if (!self) co_return;
        self->scheduleNativePasskeySync();
        self->notify();
    };
    std::function<QCoro::Task<>()> guarded = gatedWrite(m_recordGate.get(), std::move(operation));
    co_await runBusy(std::move(guarded));
    if (self && *savedStamp > 0) startOwned(this, fetchPastSavedStamp(*savedStamp), "fetch past a save");
    // The service's copy did not open with the key here: the vault's password
    // was set anew elsewhere. A sync finds that out (and locks the vault for
    // the new password); the edit waits for it.
    if (self && *staleKey) startOwned(this, syncAfterStaleKey(), "sync after a stale key");
    co_return *stored;
}

QCoro::Task<> SessionController::syncAfterStaleKey()
{
    QPointer<SessionController> self(this);
    co_await waitForRunningSync();
    if (!self || !m_user) co_return;
    co_await syncWithServer(true, false);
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
        self->m_isOffline = offlineAfterWrite(self->m_isOffline, outcome.synced, outcome.wentOffline);
        if (outcome.sessionRejected && self->m_user) co_await self->signOutAfterUnauthorized();
        if (!self) co_return;
        self->scheduleNativePasskeySync();
        self->notify();
    };
    std::function<QCoro::Task<>()> guarded = gatedWrite(m_recordGate.get(), std::move(operation));
    co_await runBusy(std::move(guarded));
}

// --- Flags ---------------------------------------------------------------------

namespace {

std::optional<TotpRecord> findRecord(const QList<TotpRecord> &records, qint64 id)
{
    for (const TotpRecord &record : records) {
        if (record.id() == id) return record;
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<> SessionController::toggleFavoriteRecord(qint64 id)
{
    const auto found = findRecord(records(), id);
    if (!found) co_return;
    TotpRecord changed = found->copyWith({.isFavorite = !found->isFavorite(), .updatedAt = wallNow()});
    co_await saveRecord(std::move(changed));
}

QCoro::Task<> SessionController::archiveRecord(qint64 id)
{
    const auto found = findRecord(records(), id);
    if (!found) co_return;
    TotpRecord changed = found->copyWith({.isArchived = true, .updatedAt = wallNow()});
    co_await saveRecord(std::move(changed));
}

QCoro::Task<> SessionController::unarchiveRecord(qint64 id)
{
    const auto found = findRecord(records(), id);
    if (!found) co_return;
    TotpRecord changed = found->copyWith({.isArchived = false, .updatedAt = wallNow()});
    co_await saveRecord(std::move(changed));
}

// --- Folders -------------------------------------------------------------------

QCoro::Task<> SessionController::renameFolder(QString oldName, QString newName)
{
    const QString from = TextUtils::trimmed(oldName);
    const QString to = TextUtils::trimmed(newName);
    if (from.isEmpty() || to.isEmpty() || from == to) co_return;

    QPointer<SessionController> self(this);
    std::function<QCoro::Task<>()> operation = [self, from, to]() -> QCoro::Task<> {
        if (!self) co_return;
        self->m_lastError.reset();
        const PreciseDateTime now(self->wallNow());
        QList<TotpRecord> targets;
        for (const TotpRecord &record : self->records()) {
            if (TextUtils::trimmed(record.folder().value_or(QString())) == from)
                targets.append(record.copyWith({.folder = to, .updatedAt = now}));
        }
        if (targets.isEmpty()) co_return;

        constexpr qsizetype kBatch = 5;
        bool anyOffline = false;
        bool anySynced = false;
        for (qsizetype start = 0; start < targets.size(); start += kBatch) {
            if (!self) co_return;
            const bool push = self->m_user.has_value();
            const bool encrypted = self->vaultEncrypted();
            // The saves of one batch run at once; each is awaited even after
            // another failed, so none is left running unowned.
            std::vector<QCoro::Task<VaultSaveOutcome>> saves;
            for (qsizetype i = start; i < std::min(start + kBatch, targets.size()); ++i)
                saves.push_back(self->m_syncCoordinator->saveLocalAndPush(targets.at(i), push, encrypted));
            std::exception_ptr failure;
            bool rejected = false;
            for (QCoro::Task<VaultSaveOutcome> &save : saves) {
                try {
                    const VaultSaveOutcome outcome = co_await save;
                    anyOffline = anyOffline || outcome.wentOffline;
                    rejected = rejected || outcome.sessionRejected;
                    anySynced = anySynced || outcome.synced;
                } catch (...) {
                    if (!failure) failure = std::current_exception();
                }
            }
            if (failure) std::rethrow_exception(failure);
            if (!self) co_return;
            // The rest are stored and wait, unsent, for the next sign-in.
            if (rejected && self->m_user) co_await self->signOutAfterUnauthorized();
            if (self) self->notify();
        }
        if (self) self->m_isOffline = offlineAfterWrite(self->m_isOffline, anySynced, anyOffline);
    };
    std::function<QCoro::Task<>()> guarded = gatedWrite(m_recordGate.get(), std::move(operation));
    co_await runBusy(std::move(guarded));
}
