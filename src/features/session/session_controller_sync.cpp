// SessionController: the server sync (full merge, delta, realtime) and the
// creation of records on the service.

#include "features/session/session_controller.h"

#include "core/api/api_client.h"
#include "core/api/api_exception.h"
#include "core/api/api_transport_fault.h"
#include "core/localization/app_localizations.h"
#include "core/localization/sync_status_texts.h"
#include "core/models/vault_record_items.h"
#include "core/repositories/auth_repository.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/totp_repository.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/realtime/unified_realtime_client.h"
#include "core/services/storage/storage_keys.h"
#include "core/services/sync/batch_reply_pairing.h"
#include "core/services/sync/record_sync_gate.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/utils/coro_waiters.h"
#include "core/utils/detached_task.h"
#include "core/utils/text_utils.h"
#include "core/utils/worker_call.h"

#include <QDebug>
#include <QHash>

#include <QCoroFuture>

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

namespace {

// The vault stamp a server record carries: its sync version, else its vault
// time; none for a record with neither (a local one).
std::optional<qint64> recordStamp(const TotpRecord &record)
{
    if (record.syncVersion() >= 1) return record.syncVersion();
    if (record.vaultUpdatedAt() && *record.vaultUpdatedAt() >= 1) return *record.vaultUpdatedAt();
    return std::nullopt;
}

std::optional<PreciseDateTime> changeTime(const TotpRecord &record)
{
    return record.updatedAt() ? record.updatedAt() : record.createdAt();
}

// The stored form of the synced server ids (as LocalVaultRepository keeps
// them), each once.
QString syncedIdsText(const QList<qint64> &ids)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    QSet<qint64> seen;
    for (const qint64 id : ids) {
        if (id <= 0 || seen.contains(id)) continue;
        seen.insert(id);
        list.push_back(id);
    }
    return QString::fromStdString(list.dump());
}

QList<TotpRecord> validOnly(QList<TotpRecord> records)
{
    records.removeIf([](const TotpRecord &record) { return !record.isValid(); });
    return records;
}

// A full merge worked out on a worker: the plan, the counts over the
// server's records for the message, and where each id sits in the merged list.
struct MergeWork
{
    TotpMergePlan plan;
    int fresh = 0; // server records with no local counterpart
    int newer = 0; // server records changed after their local counterpart
    QHash<qint64, QList<qsizetype>> mergedAt;
};

// Touches nothing but its arguments.
MergeWork workOutMerge(const QList<TotpRecord> &local, const QList<TotpRecord> &remote, const QSet<qint64> &queued,
                       const QSet<qint64> &synced, const QSet<qint64> &remoteDeleted, const TotpMergeContext &context)
{
    MergeWork work;
    work.plan = TotpMergeEngine::evaluateMerge(local, remote, queued, synced, remoteDeleted, context);
    work.mergedAt.reserve(work.plan.merged.size());
    for (qsizetype i = 0; i < work.plan.merged.size(); ++i)
        work.mergedAt[work.plan.merged.at(i).id()].append(i);

    // Indexed once: comparing every server record with every local one
    // (normalising secrets each time) took seconds for ten thousand.
    QHash<qint64, qsizetype> localById;
    QHash<QString, qsizetype> localBySecret;
    // Nothing to count with nothing on the service (a first upload).
    const qsizetype indexed = remote.isEmpty() ? 0 : local.size();
    localById.reserve(indexed);
    localBySecret.reserve(indexed);
    for (qsizetype i = 0; i < indexed; ++i) {
        localById.insert(local.at(i).id(), i);
        const QString secret = TotpMergeEngine::normalizeSecret(local.at(i).secret());
        if (!secret.isEmpty() && !localBySecret.contains(secret)) localBySecret.insert(secret, i);
    }
    for (const TotpRecord &server : remote) {
        // The first local record (in list order) with the server's id or secret.
        qsizetype at = -1;
        if (const auto it = localById.constFind(server.id()); it != localById.cend()) at = it.value();
        const QString secret = TotpMergeEngine::normalizeSecret(server.secret());
        if (!secret.isEmpty()) {
            if (const auto it = localBySecret.constFind(secret);
                it != localBySecret.cend() && (at < 0 || it.value() < at))
                at = it.value();
        }
        const TotpRecord *match = at >= 0 ? &local.at(at) : nullptr;
        if (!match) {
            ++work.fresh;
            continue;
        }
        const auto localTime = changeTime(*match);
        const auto serverTime = changeTime(server);
        if (localTime && serverTime && static_cast<const QDateTime &>(*serverTime) > *localTime) ++work.newer;
    }
    return work;
}

// The merged list with each created record in place of the local entry it
// came from: the first entry under the local record's id not yet replaced,
// else (for a record whose id is not in the list) the first one sharing its
// secret. Several local records may share one secret, and a later creation
// must never overwrite an earlier one's entry while its own entry keeps the
// local id. The batch's records go first, in their order, then those created
// alone. Touches nothing but its arguments.
QList<TotpRecord> placeCreatedRecords(QList<TotpRecord> result, const QHash<qint64, QList<qsizetype>> &mergedAt,
                                      const QList<TotpRecord> &toCreate,
                                      const std::optional<QList<std::optional<TotpRecord>>> &createdInBatch,
                                      const QList<std::pair<TotpRecord, TotpRecord>> &createdAlone)
{
    QList<bool> replaced(result.size(), false);
    // By secret only for a created record whose id is not in the list; built
    // at the first such record.
    std::optional<QHash<QString, QList<qsizetype>>> mergedBySecret;
    auto place = [&](const TotpRecord &localRecord, const TotpRecord &created) {
        qsizetype at = -1;
        if (const auto it = mergedAt.constFind(localRecord.id()); it != mergedAt.cend()) {
            for (const qsizetype i : it.value()) {
                if (!replaced.at(i)) {
                    at = i;
                    break;
                }
            }
        }
        const QString secret = at < 0 ? TotpMergeEngine::normalizeSecret(localRecord.secret()) : QString();
        if (at < 0 && !secret.isEmpty()) {
            if (!mergedBySecret) {
                mergedBySecret.emplace();
                for (qsizetype i = 0; i < result.size(); ++i) {
                    if (replaced.at(i)) continue;
                    const QString own = TotpMergeEngine::normalizeSecret(result.at(i).secret());
                    if (!own.isEmpty()) (*mergedBySecret)[own].append(i);
                }
            }
            for (const qsizetype i : mergedBySecret->value(secret)) {
                if (!replaced.at(i)) {
                    at = i;
                    break;
                }
            }
        }
        if (at < 0) return;
        result[at] = created;
        replaced[at] = true;
    };
    if (createdInBatch) {
        const qsizetype count = std::min(createdInBatch->size(), toCreate.size());
        for (qsizetype i = 0; i < count; ++i) {
            if (const std::optional<TotpRecord> &created = createdInBatch->at(i)) place(toCreate.at(i), *created);
        }
    }
    for (const auto &[localRecord, created] : createdAlone)
        place(localRecord, created);
    return result;
}

// The records opened on a worker with the master key of this moment. Kept
// out of the coroutine: the lambda's copy of the key (which wipes itself
// with the task) never lives in a coroutine frame.
QFuture<WorkerResult<RecordsDecryptResult>> startOpeningRemoteRecords(QList<TotpRecord> records,
                                                                      const VaultKeyManager &keys)
{
    std::optional<SecureBytes> key = keys.masterKey();
    return startOnWorker([records = std::move(records), key = std::move(key)]() mutable {
        if (!key) {
            RecordsDecryptResult locked;
            locked.vaultLocked = true;
            locked.records = std::move(records);
            return locked;
        }
        return VaultKeyManager::openRecords(std::move(records), QByteArrayView(key->constData(), key->size()));
    });
}

// What a sync that failed on its way to the service says.
QString syncFailureText(bool zh, ApiTransportFault fault, std::optional<int> status)
{
    switch (fault) {
    case ApiTransportFault::refused:
        return SyncStatusTexts::failedUnreachable(zh);
    case ApiTransportFault::cut:
        return SyncStatusTexts::failedConnectionCut(zh);
    case ApiTransportFault::timedOut:
        return SyncStatusTexts::failedTimedOut(zh);
    case ApiTransportFault::badCertificate:
        return SyncStatusTexts::failedCertificate(zh);
    case ApiTransportFault::badReply:
        return AppLocalizations::forLanguage(zh).syncMalformedReply();
    case ApiTransportFault::serverError:
    case ApiTransportFault::unknown:
        break;
    }
    if (status && (*status < 200 || *status > 299)) return SyncStatusTexts::failedServerError(zh, *status);
    return SyncStatusTexts::failedOther(zh);
}

} // namespace

// --- Sync driver -----------------------------------------------------------------

QCoro::Task<> SessionController::syncWithServer(bool force, bool isManual)
{
    if (m_isSyncing) co_return;
    if (!m_user) {
        m_isOffline = true;
        notify();
        co_return;
    }
    m_isSyncing = true;
    notify();
    QPointer<SessionController> self(this);
    // Record writes under way end first. Saves made from now on are stored
    // at once, held from the sync's writes, and sent after it; the other
    // record operations wait for it.
    m_syncCoordinator->holdSaves();
    QCoro::Task<> entering = m_recordGate->enterSync();
    co_await entering;
    if (!self) co_return;

    m_syncProgress = {};
    std::optional<int> apiStatus;
    bool apiFailure = false;
    bool otherFailure = false;
    bool malformed = false;
    ApiTransportFault fault = ApiTransportFault::unknown;
    try {
        QCoro::Task<> running = runServerSync(force, isManual);
        co_await running;
    } catch (const MalformedReplyError &) {
        // Not "nothing changed": the answer could not be read.
        malformed = true;
        qDebug().noquote() << QStringLiteral("同步失败: 服务器回复格式错误");
    } catch (const ApiException &error) {
        apiFailure = true;
        apiStatus = error.statusCode();
        fault = transportFaultOf(error);
        qWarning().noquote() << QStringLiteral("同步失败: HTTP") << apiStatus.value_or(0);
    } catch (const std::exception &error) {
        otherFailure = true;
        qWarning().noquote() << QStringLiteral("同步失败: ") << QString::fromUtf8(typeid(error).name());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("同步失败: 未知错误");
        otherFailure = true;
    }
    if (!self) co_return;
    // A refresh asked for by hand (or a sign-in's first download) says what
    // failed, not only "offline", and what had been done before it failed.
    const bool tell = isManual || m_tellSyncFailure;
    // Dirty rows and the pending flag stay for the next attempt.
    if (malformed) {
        QCoro::Task<QString> describing =
            syncFailureMessage(AppLocalizations::forLanguage(isZh()).syncMalformedReply());
        const QString text = co_await describing;
        if (!self) co_return;
        m_syncMessage = text;
        m_lastError = text;
    } else if (apiFailure && apiStatus == 401) {
        QCoro::Task<> signingOut = signOutAfterUnauthorized();
        co_await signingOut;
        if (!self) co_return;
    } else if (apiFailure || otherFailure) {
        m_isOffline = true;
        if (apiFailure) m_lastError.reset();
        if (tell) {
            const QString cause =
                apiFailure ? syncFailureText(isZh(), fault, apiStatus) : SyncStatusTexts::failedOther(isZh());
            QCoro::Task<QString> describing = syncFailureMessage(cause);
            const QString text = co_await describing;
            if (!self) co_return;
            m_syncMessage = text;
        }
    }
    // The conflicts of saves held during an earlier sync are told with the
    // result of this one, which sent them; those held during this one wait
    // for the next.
    if (m_conflictsToTell >= 1 && !apiFailure && !otherFailure && !malformed && m_user) {
        m_syncMessage =
            AppLocalizations::forLanguage(isZh()).syncWithConflicts(m_syncMessage, std::exchange(m_conflictsToTell, 0));
    }
    m_conflictsToTell += std::exchange(m_conflictsOfHeldSaves, 0);
    const int savedMeanwhile = m_syncCoordinator->endHeldSaves();
    m_isSyncing = false;
    m_recordGate->leaveSync();
    m_syncEndWaiters->wakeAll();
    scheduleNativePasskeySync();
    notify();
    // What was saved during the sync goes now, as a save after it would.
    if (savedMeanwhile > 0 && m_user) startOwned(this, syncWithServer(false, false), "send saves made during a sync");
}

void SessionController::setSyncing(bool syncing)
{
    m_isSyncing = syncing;
    if (!syncing) m_syncEndWaiters->wakeAll();
}

QCoro::Task<> SessionController::waitForRunningSync()
{
    QPointer<SessionController> self(this);
    // Another sync may have started before a waiter's turn came: wait again.
    while (self && m_isSyncing)
        co_await m_syncEndWaiters->wait();
}

QCoro::Task<> SessionController::fetchPastSavedStamp(qint64 stamp)
{
    // With the stream up, the service's own event for this save leads to the
    // same fetch; without it, nothing else would tell of the changes of other
    // devices that the save's stamp skipped over.
    if (!m_user || (m_realtime && m_realtime->isConnected())) co_return;
    QPointer<SessionController> self(this);
    const qint64 rowCursor = co_await m_syncCoordinator->readSyncCursor();
    if (!self) co_return;
    const std::optional<qint64> lastStamp = co_await m_localVaultRepository->readLastVaultUpdatedAt();
    if (!self || !m_user) co_return;
    if (std::max(rowCursor, lastStamp.value_or(0)) >= stamp) co_return;
    // A sync already under way may have listed before this save.
    co_await waitForRunningSync();
    if (!self || !m_user) co_return;
    co_await syncWithServer(false, false);
}

QCoro::Task<> SessionController::signOutAfterUnauthorized()
{
    QPointer<SessionController> self(this);
    const bool wasSignedIn = m_user.has_value();
    stopRealtime();
    m_user.reset();
    try {
        co_await m_localVaultRepository->clearUser();
        if (!self) co_return;
        co_await m_api->clearSession();
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("会话失效后清理本地登录状态失败") + QStringLiteral(": ") +
                                    QString::fromUtf8(caught.what());
    }
    if (!self) co_return;
    m_isOffline = true;
    // Like a sign-out, the home screen stays: the records are still here.
    m_hasEnteredOfflineMode = true;
    // A locked vault's rows stay sealed on the device (see sealedRecordCount).
    m_sealedRecords = m_isVaultLocked ? int(m_syncCoordinator->lastLoadReport().lockedMasterRowIds.size()) : 0;
    if (!wasSignedIn) co_return;
    const int waiting = co_await waitingChangeCount();
    if (!self) co_return;
    m_sessionEnded = SessionEndedNotice{int(records().size()), waiting};
    emit sessionEndedByService();
}

QCoro::Task<> SessionController::handleSessionRejected()
{
    if (!m_user) co_return;
    QPointer<SessionController> self(this);
    const std::optional<QString> token = m_api->token();
    // A sync under way meets the same refusal and signs out itself.
    co_await waitForRunningSync();
    if (!self || !m_user || m_api->token() != token) co_return;
    qWarning().noquote() << QStringLiteral("实时事件流返回 401，会话已失效，本地登出");
    co_await signOutAfterUnauthorized();
    if (self) notify();
}

QCoro::Task<> SessionController::handleSessionRefused(QString refusedToken)
{
    // A sign-out the user asked for ends the session anyway (see logout).
    if (!m_user || m_signingOut) co_return;
    QPointer<SessionController> self(this);
    // A sync under way meets the same refusal and signs out itself.
    co_await waitForRunningSync();
    if (!self || !m_user || m_signingOut) co_return;
    // Signed in again meanwhile: that session was not the one refused. No
    // token at all is the refused session's end too (an account deletion
    // answered 401 clears it before this turn).
    const std::optional<QString> current = m_api->token();
    if (current && *current != refusedToken) co_return;
    qWarning().noquote() << QStringLiteral("服务返回 401，会话已失效，本地登出");
    co_await signOutAfterUnauthorized();
    if (self) notify();
}

QCoro::Task<> SessionController::refreshRecords()
{
    QPointer<SessionController> self(this);
    std::function<QCoro::Task<>()> operation = [self]() -> QCoro::Task<> {
        if (!self || self->m_isSyncing) co_return;
        self->m_lastError.reset();
        co_await self->syncWithServer(true, true);
    };
    co_await runBusy(std::move(operation));
}

QCoro::Task<> SessionController::runServerSync(bool force, bool isManual)
{
    QPointer<SessionController> self(this);
    const AppLocalizations texts = AppLocalizations::forLanguage(isZh());
    // A stale key a save found before is found again by this sync, or has
    // been dealt with (the vault was unlocked with its new key since).
    m_syncCoordinator->takeStaleKeySeen();
    co_await startRealtimeIfNeeded();
    if (!self) co_return;

    bool pending = m_syncCoordinator->pendingSyncCount() > 0;
    if (!pending) pending = co_await m_localVaultRepository->hasPendingLocalChanges();
    if (!self) co_return;
    const qint64 rowCursor = co_await m_rowStore->readSyncCursor();
    if (!self) co_return;
    const std::optional<qint64> lastStamp = co_await m_localVaultRepository->readLastVaultUpdatedAt();
    if (!self) co_return;
    const qint64 localCursor = std::max(rowCursor, lastStamp.value_or(0));
    // Stored values that could not be read and that no id names may be
    // records the cursor counts as here: only the whole listing brings back
    // what the service holds of them.
    const bool distrustCursor = m_syncCoordinator->lastLoadReport().unreadableEntryCount > 0;
    // What waits before anything is sent: the message says what went.
    int waitingBefore = 0;
    if (pending) {
        waitingBefore = co_await waitingChangeCount();
        if (!self) co_return;
    }
    m_syncProgress.waitingBefore = waitingBefore;

    // Quick check: is there anything new at all?
    QSet<qint64> remoteDeleted;
    bool checkDone = false;
    // The vault stamp the service reported before the full listing: the
    // listing holds at least every change up to it.
    std::optional<qint64> listStamp;
    if (!force && !pending && !records().isEmpty() && localCursor >= 1 && !distrustCursor) {
        std::optional<VaultSyncCheckResult> check;
        try {
            QCoro::Task<VaultSyncCheckResult> checking = m_totpRepository->checkSync(localCursor);
            check = co_await checking;
        } catch (const std::exception &caught) {
            qWarning().noquote() << QStringLiteral("同步检查失败，改为完整同步: ") + QString::fromUtf8(caught.what());
            check.reset();
        }
        if (!self) co_return;
        if (check) {
            checkDone = true;
            if (check->vaultUpdatedAt() >= 1) listStamp = check->vaultUpdatedAt();
            for (const qint64 id : check->deletedIds())
                remoteDeleted.insert(id);
            if (!check->hasUpdates()) {
                if (rowCursor == 0 && check->vaultUpdatedAt() > 0)
                    co_await m_syncCoordinator->storeServerStamp(check->vaultUpdatedAt());
                if (!self) co_return;
                // Nothing changed there, but rows damaged here still come back.
                QCoro::Task<int> restoring = m_syncCoordinator->restoreDamagedRows(vaultEncrypted());
                const int restored = co_await restoring;
                if (!self) co_return;
                m_isOffline = false;
                m_lastError.reset();
                if (restored >= 1)
                    m_syncMessage = texts.syncUpdatedCount(restored);
                else
                    m_syncMessage = isManual ? std::optional<QString>(texts.syncAlreadyLatest()) : std::nullopt;
                co_return;
            }
        }
    }

    QCoro::Task<std::optional<AuthUser>> fetching = m_authRepository->getCurrentUser();
    const std::optional<AuthUser> fetched = co_await fetching;
    if (!self) co_return;
    if (!fetched) {
        if (m_user) m_isOffline = true;
        if (isManual) m_syncMessage = texts.syncMalformedReply();
        co_return;
    }
    // Stored again only when it changed: each sync would otherwise wait for
    // a write on the UI thread.
    const bool userChanged = !m_user || m_user->toJson() != fetched->toJson();
    const bool turnedOff = m_user && m_user->isVaultEncrypted() && !fetched->isVaultEncrypted();
    m_user = fetched;
    if (userChanged) co_await m_localVaultRepository->saveUser(*fetched);
    if (!self) co_return;
    if (turnedOff) {
        QCoro::Task<> following = followEncryptionTurnedOff();
        co_await following;
        if (!self) co_return;
    }

    VaultSyncCoordinator::CreateBatch createBatch =
        [self](QList<TotpRecord> records, VaultSyncCoordinator::CreatedRecord onCreated) -> QCoro::Task<> {
        if (!self) co_return;
        QCoro::Task<> creating = self->pushCreateBatchOrFallback(std::move(records), std::move(onCreated));
        co_await creating;
    };
    const bool deltaFirst = !distrustCursor && (rowCursor != 0 || records().isEmpty() || m_isVaultLocked);
    // Without a cursor the full merge below settles local and server records;
    // what waits is pushed first, as the merge expects.
    // Records made here are left to the merge, which pairs each with its
    // duplicate on the service (a create whose reply was lost) before it
    // creates anything.
    if (!deltaFirst && (m_syncCoordinator->pendingSyncCount() > 0 || pending)) {
        QCoro::Task<bool> pushing = m_syncCoordinator->pushDirtyEdits(vaultEncrypted());
        co_await pushing;
        if (!self) co_return;
        if (m_syncCoordinator->takeStaleKeySeen()) {
            QCoro::Task<> locking = lockForTheVaultsNewKey();
            co_await locking;
            co_return;
        }
    }

    // Delta: the changes since the row store's own cursor, pulled before
    // anything waiting is pushed, so that an edit made here offline never
    // overwrites a later one made elsewhere meanwhile.
    if (deltaFirst) {
        std::optional<VaultChangesResult> changes;
        try {
            std::optional<qint64> since;
            if (rowCursor >= 1) since = rowCursor;
            QCoro::Task<VaultChangesResult> asking = m_totpRepository->getChanges(since);
            changes = co_await asking;
        } catch (const ApiException &error) {
            // A service without the changes endpoint: the full sync below.
            if (error.statusCode() != 404) throw;
        }
        if (!self) co_return;
        if (changes) {
            bool encrypted = vaultEncrypted();
            if (!encrypted && hasEncryptedEnvelopes(changes->records())) {
                encrypted = true;
                co_await markUserEncrypted();
                if (!self) co_return;
            }
            const bool wasLocked = m_isVaultLocked;
            // The key the changes are opened with is settled before they are
            // applied: an unlock that puts a key in meanwhile is told apart
            // from a key that does not fit.
            if (encrypted && !m_keys->hasMasterKey()) {
                const bool restored = co_await m_keys->restoreMasterKeyFromDevice();
                Q_UNUSED(restored);
                if (!self) co_return;
            }
            const quint64 keyGeneration = m_keys->keyGeneration();
            QCoro::Task<VaultDeltaApplyResult> applying =
                m_syncCoordinator->applyChangesResult(std::move(*changes), encrypted);
            const VaultDeltaApplyResult result = co_await applying;
            if (!self) co_return;
            if (result.locked && m_keys->keyGeneration() != keyGeneration) {
                // Unlocked (or locked) while the changes were applied without
                // that key: they are stored sealed, nothing here says the new
                // key is wrong, and the vault opens from the store as the
                // unlock left it.
                if (m_keys->hasMasterKey() && !m_isVaultLocked) {
                    QCoro::Task<bool> reloading = m_syncCoordinator->loadFromLocalStore(true);
                    co_await reloading;
                    if (!self) co_return;
                }
                m_isOffline = false;
                co_return;
            }
            if (result.locked) {
                if (wasLocked && !m_keys->hasMasterKey())
                    m_isVaultLocked = true;
                else
                    co_await invalidateStaleVaultKey();
                if (!self) co_return;
                m_isOffline = false;
                QCoro::Task<> telling = tellChangesWaitForUnlock();
                co_await telling;
                co_return;
            }
            m_isVaultLocked = false;
            m_syncProgress.updatedHere += result.addedCount + result.updatedCount + result.conflictCount;
            const int waitingBeforePush = co_await waitingChangeCount();
            if (!self) co_return;
            QCoro::Task<> pushing = pushWaitingAfterDelta(createBatch);
            co_await pushing;
            if (!self) co_return;
            if (m_syncCoordinator->takeStaleKeySeen()) {
                QCoro::Task<> locking = lockForTheVaultsNewKey();
                co_await locking;
                co_return;
            }
            // Records whose rows here are damaged come back from the service.
            QCoro::Task<int> restoring = m_syncCoordinator->restoreDamagedRows(encrypted);
            const int restored = co_await restoring;
            if (!self) co_return;
            // One record the service holds twice (brought back on two devices
            // at once) becomes one again.
            QCoro::Task<int> folding = m_syncCoordinator->foldRecordsOfOneIdentity(encrypted);
            const int folded = co_await folding;
            if (!self) co_return;
            // Both rewrote records here, whatever fails after them.
            m_syncProgress.updatedHere += restored + folded;
            const int changed = result.addedCount + result.updatedCount + restored + folded;
            const int waiting = co_await waitingChangeCount();
            if (!self) co_return;
            // Changes sent count as done: never "already up to date" after an upload.
            const int sent = std::max(0, waitingBeforePush - waiting);
            // Changes sealed under the vault's previous password are not
            // retried by any sync: they wait for that password.
            const bool waitForPreviousPassword = waiting >= 1 && waiting <= m_previousPasswordRows;
            std::optional<QString> message;
            if (changed >= 1)
                message = texts.syncUpdatedCount(changed);
            else if (sent >= 1)
                message = SyncStatusTexts::withSent(isZh(), std::nullopt, sent);
            else if (waitForPreviousPassword)
                message = SyncStatusTexts::previousPasswordChangesWaiting(isZh(), std::nullopt, waiting);
            else if (waiting >= 1)
                message = texts.syncChangesWaiting(waiting);
            else if (isManual)
                message = texts.syncAlreadyLatest();
            if (changed >= 1 && sent >= 1) message = SyncStatusTexts::withSent(isZh(), message, sent);
            if ((changed >= 1 || sent >= 1) && waitForPreviousPassword)
                message = SyncStatusTexts::previousPasswordChangesWaiting(isZh(), message, waiting);
            else if ((changed >= 1 || sent >= 1) && waiting >= 1)
                message = texts.syncWithNotSynced(message, waiting);
            const int conflicts = result.conflictCount + m_syncCoordinator->takeSettledConflicts();
            if (conflicts >= 1) message = texts.syncWithConflicts(message, conflicts);
            m_syncMessage = message;
            m_isOffline = false;
            m_lastError.reset();
            co_return;
        }
    }

    // Full sync: everything the service holds, merged with the vault.
    if (!checkDone) {
        try {
            QCoro::Task<VaultSyncCheckResult> checking = m_totpRepository->checkSync(std::nullopt);
            const VaultSyncCheckResult check = co_await checking;
            for (const qint64 id : check.deletedIds())
                remoteDeleted.insert(id);
            if (check.vaultUpdatedAt() >= 1) listStamp = check.vaultUpdatedAt();
        } catch (const std::exception &caught) {
            qWarning().noquote() << QStringLiteral("读取服务器删除列表失败: ") + QString::fromUtf8(caught.what());
        }
        if (!self) co_return;
    }
    // The delta was not available: what waits goes before the merge.
    if (deltaFirst && (m_syncCoordinator->pendingSyncCount() > 0 || pending)) {
        QCoro::Task<bool> pushing = m_syncCoordinator->pushDirtyEdits(vaultEncrypted());
        co_await pushing;
        if (!self) co_return;
        if (m_syncCoordinator->takeStaleKeySeen()) {
            QCoro::Task<> locking = lockForTheVaultsNewKey();
            co_await locking;
            co_return;
        }
    }
    QCoro::Task<QList<TotpRecord>> listing = m_totpRepository->listRecords();
    QList<TotpRecord> listed = co_await listing;
    if (!self) co_return;
    QCoro::Task<std::optional<QList<TotpRecord>>> resolving = resolveRemoteRecords(std::move(listed));
    std::optional<QList<TotpRecord>> resolved = co_await resolving;
    if (!self) co_return;
    if (!resolved) {
        m_isOffline = false;
        QCoro::Task<> telling = tellChangesWaitForUnlock();
        co_await telling;
        co_return;
    }
    QList<TotpRecord> remote = validOnly(std::move(*resolved));
    resolved.reset();

    QCoro::Task<QList<TotpRecord>> merging = mergeLocalRecordsToRemote(std::move(remote), isManual, remoteDeleted);
    QList<TotpRecord> mergedAll = co_await merging;
    QList<TotpRecord> merged = validOnly(std::move(mergedAll));
    if (!self) co_return;
    // The cursor comes from the service's own stamps only, and never from
    // the replies to this merge's own writes: another device's change may lie
    // between. A local record's version may be anything (another vault's
    // backup, this device's clock). Nor from the service's vault time asked
    // after the merge: it counts this merge's own writes (a create whose
    // reply was lost would never come back to be paired with the record it
    // was made from) and any other device's change that landed after the
    // listing, which this device would then never get. Without a stamp (an
    // empty account) the next sync lists everything again.
    const std::optional<qint64> stamp = listStamp ? listStamp : m_lastMergeStamp;
    // Handed over: the list's last holder is the worker that seals it.
    QCoro::Task<> storing = storeMergedRecords(std::move(merged), stamp.value_or(0));
    co_await storing;
    if (!self) co_return;
    // What the merge sent now shows in what still waits.
    m_syncProgress.unstoredServerWrites = 0;
    m_syncProgress.updatedHere += m_lastMergeUpdatedHere;
    // The listing brought back every damaged row's record the service holds;
    // any other is asked for once more, and a row it does not hold stays.
    QCoro::Task<int> restoring = m_syncCoordinator->restoreDamagedRows(vaultEncrypted());
    const int restored = co_await restoring;
    if (!self) co_return;
    QCoro::Task<int> folding = m_syncCoordinator->foldRecordsOfOneIdentity(vaultEncrypted());
    const int folded = co_await folding;
    if (!self) co_return;
    m_syncProgress.updatedHere += restored + folded;
    if (m_unsyncedAfterMerge.isEmpty()) {
        // On a worker, as every write of a sync: a write here waits for the
        // disk (and for LMDB's writer lock) on the UI thread.
        VaultStoreCommit settled;
        settled.setBool(QString(StorageKeys::pendingLocalChanges), false);
        co_await m_rowStore->commitOffThread(std::move(settled));
    }
    if (!self) co_return;
    if (waitingBefore >= 1) {
        const int waitingAfter = co_await waitingChangeCount();
        if (!self) co_return;
        const int sent = waitingBefore - waitingAfter;
        const bool saysNothing = !m_syncMessage || *m_syncMessage == texts.syncAlreadyLatest();
        if (sent >= 1 && saysNothing) m_syncMessage = SyncStatusTexts::withSent(isZh(), std::nullopt, sent);
    }
    if (const int conflicts = m_syncCoordinator->takeSettledConflicts(); conflicts >= 1)
        m_syncMessage = texts.syncWithConflicts(m_syncMessage, conflicts);
    m_isOffline = false;
    m_lastError.reset();
}

QCoro::Task<> SessionController::lockForTheVaultsNewKey()
{
    // What was held back waits, sealed under the key here, which is kept as
    // the previous one: the vault opens with its password of now.
    QPointer<SessionController> self(this);
    co_await invalidateStaleVaultKey();
    if (!self) co_return;
    m_isOffline = false;
    QCoro::Task<> telling = tellChangesWaitForUnlock();
    co_await telling;
}

QCoro::Task<> SessionController::tellChangesWaitForUnlock()
{
    // Never "already up to date" while changes wait for the key, nor after
    // the vault was locked because its key was replaced elsewhere.
    QPointer<SessionController> self(this);
    const int waiting = co_await waitingChangeCount();
    if (!self) co_return;
    if (std::exchange(m_lockedForReplacedKey, false)) {
        m_syncMessage = SyncStatusTexts::lockedByResetElsewhere(isZh(), waiting);
        co_return;
    }
    if (waiting < 1) co_return;
    m_syncMessage = SyncStatusTexts::lockedChangesWaiting(isZh(), waiting);
}

QString SessionController::syncFailureCause(const std::exception &error) const
{
    if (dynamic_cast<const MalformedReplyError *>(&error))
        return AppLocalizations::forLanguage(isZh()).syncMalformedReply();
    if (const auto *api = dynamic_cast<const ApiException *>(&error))
        return syncFailureText(isZh(), transportFaultOf(error), api->statusCode());
    return SyncStatusTexts::failedOther(isZh());
}

QCoro::Task<QString> SessionController::syncFailureMessage(QString cause)
{
    QPointer<SessionController> self(this);
    const SyncProgress progress = m_syncProgress;
    int sent = progress.unstoredServerWrites;
    if (progress.waitingBefore >= 1) {
        int waitingAfter = progress.waitingBefore;
        try {
            QCoro::Task<int> counting = waitingChangeCount();
            waitingAfter = co_await counting;
        } catch (const std::exception &caught) {
            qWarning().noquote() << QStringLiteral("读取待同步更改数失败: ") + QString::fromUtf8(caught.what());
        }
        if (!self) co_return cause;
        sent += std::max(0, progress.waitingBefore - waitingAfter);
    }
    co_return SyncStatusTexts::failedAfterProgress(isZh(), cause, sent, progress.updatedHere);
}

QCoro::Task<int> SessionController::waitingChangeCount()
{
    QPointer<SessionController> self(this);
    const QList<qint64> queued = co_await m_localVaultRepository->readPendingDeletedIds();
    if (!self) co_return 0;
    int count = pendingSyncCount();
    for (const qint64 id : queued) {
        if (!m_syncCoordinator->dirtyIds().contains(id)) ++count;
    }
    co_return count;
}

QCoro::Task<> SessionController::pushWaitingAfterDelta(VaultSyncCoordinator::CreateBatch createBatch)
{
    QPointer<SessionController> self(this);
    const bool pending = co_await m_localVaultRepository->hasPendingLocalChanges();
    if (!self) co_return;
    if (m_syncCoordinator->pendingSyncCount() == 0 && !pending) co_return;
    QCoro::Task<bool> pushing = m_syncCoordinator->pushDirtyRows(vaultEncrypted(), std::move(createBatch));
    co_await pushing;
}

QCoro::Task<> SessionController::storeMergedRecords(QList<TotpRecord> merged, qint64 stamp)
{
    VaultReplaceOptions options;
    options.clearExisting = true;
    options.keepCursor = true;
    if (stamp >= 1) options.syncVersion = stamp;
    options.dirtyIds = m_unsyncedAfterMerge;
    QCoro::Task<> replacing =
        m_syncCoordinator->replaceAllPlaintextInStore(std::move(merged), vaultEncrypted(), std::move(options));
    co_await replacing;
}

QCoro::Task<> SessionController::markUserEncrypted()
{
    if (!m_user || m_user->isVaultEncrypted()) co_return;
    m_user = m_user->copyWith(true);
    co_await m_localVaultRepository->saveUser(*m_user);
}

QCoro::Task<std::optional<AuthUser>> SessionController::refreshSecurityAndUserFromServer()
{
    QPointer<SessionController> self(this);
    std::optional<AuthUser> fetched;
    try {
        QCoro::Task<std::optional<AuthUser>> fetching = m_authRepository->getCurrentUser();
        fetched = co_await fetching;
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("读取当前用户失败: ") + QString::fromUtf8(caught.what());
        fetched.reset();
    }
    if (!self) co_return fetched;
    if (!fetched) {
        std::optional<AuthUser> current = m_user;
        co_return current;
    }
    const bool turnedOff = m_user && m_user->isVaultEncrypted() && !fetched->isVaultEncrypted();
    m_user = fetched;
    co_await m_localVaultRepository->saveUser(*fetched);
    if (self && turnedOff) co_await followEncryptionTurnedOff();
    co_return fetched;
}

bool SessionController::hasEncryptedEnvelopes(const QList<TotpRecord> &records)
{
    return std::any_of(records.cbegin(), records.cend(), [](const TotpRecord &record) {
        return !TextUtils::trimmed(record.encryptedPayload().value_or(QString())).isEmpty();
    });
}

QCoro::Task<std::optional<QList<TotpRecord>>> SessionController::resolveRemoteRecords(QList<TotpRecord> remote)
{
    const bool userEncrypted = vaultEncrypted();
    if (!userEncrypted && !hasEncryptedEnvelopes(remote)) {
        m_isVaultLocked = false;
        co_return std::optional<QList<TotpRecord>>(std::move(remote));
    }
    QPointer<SessionController> self(this);
    if (!userEncrypted) {
        co_await markUserEncrypted();
        if (!self) co_return std::nullopt;
    }
    QCoro::Task<std::optional<QList<TotpRecord>>> opening = decryptRemoteRecordsOrLock(std::move(remote));
    co_return co_await opening;
}

QCoro::Task<std::optional<QList<TotpRecord>>> SessionController::decryptRemoteRecordsOrLock(QList<TotpRecord> remote)
{
    QPointer<SessionController> self(this);
    if (!m_keys->hasMasterKey()) {
        const bool restored = co_await m_keys->restoreMasterKeyFromDevice();
        Q_UNUSED(restored);
        if (!self) co_return std::nullopt;
    }
    if (!m_keys->hasMasterKey()) {
        m_isVaultLocked = true;
        co_return std::nullopt;
    }
    // Opened on a worker: ten thousand records held the UI thread for tens
    // of milliseconds at a sign-in or a full sync.
    const quint64 keyGeneration = m_keys->keyGeneration();
    QFuture<WorkerResult<RecordsDecryptResult>> opening = startOpeningRemoteRecords(std::move(remote), *m_keys);
    WorkerResult<RecordsDecryptResult> opened = co_await opening;
    if (!self) co_return std::nullopt;
    RecordsDecryptResult result = std::move(opened).take();
    if (m_keys->keyGeneration() != keyGeneration) {
        // Locked (or unlocked anew) meanwhile: what the old key opened is
        // not this vault's now; the next sync opens them with the key then.
        releaseOnWorker(std::move(result.records));
        m_isVaultLocked = !m_keys->hasMasterKey();
        co_return std::nullopt;
    }
    if (result.failureCount == 0 && !result.vaultLocked) {
        m_isVaultLocked = false;
        co_return std::optional<QList<TotpRecord>>(std::move(result.records));
    }
    releaseOnWorker(std::move(result.records));
    co_await invalidateStaleVaultKey();
    co_return std::nullopt;
}

// --- Full merge ------------------------------------------------------------------

QCoro::Task<QList<TotpRecord>> SessionController::mergeLocalRecordsToRemote(QList<TotpRecord> remote, bool isManual,
                                                                            QSet<qint64> remoteDeletedIds)
{
    QPointer<SessionController> self(this);
    const AppLocalizations texts = AppLocalizations::forLanguage(isZh());
    m_unsyncedAfterMerge.clear();
    m_lastMergeStamp.reset();
    m_lastMergeUpdatedHere = 0;
    const QList<TotpRecord> local = records();
    const QList<qint64> queued = co_await m_localVaultRepository->readPendingDeletedIds();
    if (!self) co_return remote;
    const QList<qint64> synced = co_await m_localVaultRepository->readSyncedServerIds();
    if (!self) co_return remote;

    if (local.isEmpty() && queued.isEmpty()) {
        m_lastMergeUpdatedHere = int(remote.size());
        if (!remote.isEmpty())
            m_syncMessage = texts.syncCloudLatest(remote.size());
        else if (isManual)
            m_syncMessage = texts.syncAlreadyLatest();
        else
            m_syncMessage.reset();
        QList<qint64> ids;
        std::optional<qint64> serverStamp;
        for (const TotpRecord &record : remote) {
            ids.append(record.id());
            const auto own = recordStamp(record);
            if (own && (!serverStamp || *own > *serverStamp)) serverStamp = own;
        }
        m_lastMergeStamp = serverStamp;
        VaultStoreCommit syncedIds;
        syncedIds.setText(QString(StorageKeys::syncedServerIds), syncedIdsText(ids));
        co_await m_rowStore->commitOffThread(std::move(syncedIds));
        co_return remote;
    }

    QSet<qint64> queuedSet(queued.cbegin(), queued.cend());
    QSet<qint64> syncedSet;
    for (const qint64 id : synced) {
        if (isServerRecordId(id)) syncedSet.insert(id);
    }
    // Pure data in, data out: on a worker, while the record gate keeps every
    // other write out.
    QCoro::Task<TotpMergeContext> readingContext = m_syncCoordinator->mergeContext();
    const TotpMergeContext context = co_await readingContext;
    if (!self) co_return remote;
    QFuture<WorkerResult<MergeWork>> working =
        startOnWorker([local, remote, queuedSet, syncedSet, remoteDeletedIds, context]() {
            return workOutMerge(local, remote, queuedSet, syncedSet, remoteDeletedIds, context);
        });
    WorkerResult<MergeWork> worked = co_await working;
    if (!self) co_return remote;
    MergeWork work = std::move(worked).take();
    // The earlier of two real edits of one record stays as an archived copy,
    // created with the merge's other new records.
    for (const TotpRecord &older : std::as_const(work.plan.conflictCopies)) {
        const TotpRecord copy = m_syncCoordinator->conflictCopyOf(older);
        work.mergedAt[copy.id()].append(work.plan.merged.size());
        work.plan.merged.append(copy);
        work.plan.toCreate.append(copy);
    }
    m_syncCoordinator->countSettledConflicts(int(work.plan.conflictCopies.size()));
    const TotpMergePlan &plan = work.plan;

    bool deletionsComplete = true;
    for (const qint64 id : plan.remoteIdsToDelete) {
        try {
            // "Not found" while the service still holds it: not done.
            QCoro::Task<bool> deleting = m_syncCoordinator->deleteOnService(id);
            const bool gone = co_await deleting;
            if (!gone) deletionsComplete = false;
            if (!self) co_return plan.merged;
            if (gone) ++m_syncProgress.unstoredServerWrites;
        } catch (const ApiException &error) {
            qWarning().noquote()
                << QStringLiteral("删除服务器记录失败，保留待删除: HTTP %1").arg(error.statusCode().value_or(0));
            deletionsComplete = false;
        } catch (const std::exception &caught) {
            qWarning().noquote() << QStringLiteral("删除服务器记录失败，保留待删除: ") +
                                        QString::fromUtf8(caught.what());
            deletionsComplete = false;
        }
        if (!self) co_return plan.merged;
    }
    if (deletionsComplete && !queued.isEmpty()) co_await m_localVaultRepository->clearPendingDeletedIds();
    if (!self) co_return plan.merged;

    // The largest stamp of the service's records (never of its answers to
    // our own writes, which may lie past changes not listed here).
    std::optional<qint64> serverStamp;
    auto noteStamp = [&serverStamp](const TotpRecord &fromServer) {
        const auto own = recordStamp(fromServer);
        if (own && (!serverStamp || *own > *serverStamp)) serverStamp = own;
    };
    for (const TotpRecord &record : remote)
        noteStamp(record);

    // What the service created, gathered here and put into the merged list
    // on a worker: the batch's records all at once, then those created one
    // at a time, in the order they were created.
    std::optional<QList<std::optional<TotpRecord>>> createdInBatch;
    QList<std::pair<TotpRecord, TotpRecord>> createdAlone;
    RecordCreated onCreated = [&createdAlone](const TotpRecord &localRecord, const TotpRecord &created) {
        createdAlone.append({localRecord, created});
    };
    RecordsBatchCreated onBatchCreated = [&createdInBatch](QList<std::optional<TotpRecord>> created) {
        createdInBatch = std::move(created);
    };
    QSet<qint64> unsynced;
    RecordCreateFailed onFailed = [&unsynced](int, const TotpRecord &localRecord) {
        unsynced.insert(localRecord.id());
    };
    QCoro::Task<> creating = pushCreateBatchOrFallback(plan.toCreate, onCreated, onFailed, onBatchCreated);
    co_await creating;
    if (!self) co_return std::move(work.plan.merged);
    m_syncProgress.unstoredServerWrites += int(plan.toCreate.size() - unsynced.size());

    // Taken over rather than shared: the first write into a shared list
    // would copy ten thousand records.
    QFuture<WorkerResult<QList<TotpRecord>>> placing =
        startOnWorker([merged = std::move(work.plan.merged), mergedAt = work.mergedAt, toCreate = plan.toCreate,
                       createdInBatch = std::move(createdInBatch), createdAlone = std::move(createdAlone)]() mutable {
            return placeCreatedRecords(std::move(merged), mergedAt, toCreate, createdInBatch, createdAlone);
        });
    WorkerResult<QList<TotpRecord>> placed = co_await placing;
    QList<TotpRecord> result = std::move(placed).take();
    const QHash<qint64, QList<qsizetype>> &mergedAt = work.mergedAt;
    if (!self) co_return result;

    const bool encrypted = vaultEncrypted();
    for (const TotpRecord &record : plan.toUpdate) {
        bool updated = false;
        try {
            const auto sealed = m_syncCoordinator->encodeForRemote(record, encrypted);
            if (sealed) {
                QCoro::Task<TotpRecord> updating = m_totpRepository->updateRecord(*sealed);
                const TotpRecord reply = co_await updating;
                if (!self) co_return result;
                const TotpRecord kept = VaultSyncCoordinator::restoreFromRemoteResponse(reply, record, encrypted);
                for (const qsizetype i : mergedAt.value(record.id())) {
                    if (result.at(i).id() == record.id()) result[i] = kept;
                }
                updated = true;
                ++m_syncProgress.unstoredServerWrites;
            }
        } catch (const std::exception &caught) {
            qWarning().noquote() << QStringLiteral("记录 %1 更新失败，保留为待同步").arg(record.id()) +
                                        QStringLiteral(": ") + QString::fromUtf8(caught.what());
        }
        if (!self) co_return result;
        // Not taken by the service: the local content stays and goes again
        // with the next push, instead of being stored as if in sync.
        if (!updated) unsynced.insert(record.id());
    }

    // Counts over the server records, for the message (worked out above).
    const int fresh = work.fresh;
    const int newer = work.newer;
    m_lastMergeUpdatedHere = fresh + newer;

    std::optional<QString> message;
    const int createdCount =
        int(plan.toCreate.size()) -
        int(std::count_if(plan.toCreate.cbegin(), plan.toCreate.cend(),
                          [&unsynced](const TotpRecord &record) { return unsynced.contains(record.id()); }));
    if (remote.isEmpty() && createdCount > 0)
        message = texts.syncFirstBackedUp(createdCount);
    else if (!plan.toCreate.isEmpty() || !plan.toUpdate.isEmpty())
        message = texts.syncTwoWayComplete(result.size());
    else if (fresh + newer >= 1)
        message = texts.syncUpdatedCount(fresh + newer);
    else if (isManual)
        message = texts.syncAlreadyLatest();
    if (!unsynced.isEmpty()) message = texts.syncWithNotSynced(message, unsynced.size());
    m_syncMessage = message;

    QList<qint64> ids;
    for (const TotpRecord &record : result) {
        if (isServerRecordId(record.id())) ids.append(record.id());
    }
    VaultStoreCommit syncedIds;
    syncedIds.setText(QString(StorageKeys::syncedServerIds), syncedIdsText(ids));
    co_await m_rowStore->commitOffThread(std::move(syncedIds));
    // The plan's lists and indexes, and the service's records, go on a
    // worker: freeing ten thousand records held this thread for milliseconds.
    releaseOnWorker(std::move(work), std::move(remote));
    if (!self) co_return result;
    m_unsyncedAfterMerge = unsynced;
    m_lastMergeStamp = serverStamp;
    co_return result;
}

QCoro::Task<> SessionController::pushCreateBatchOrFallback(QList<TotpRecord> records, RecordCreated onCreated,
                                                           RecordCreateFailed onFailed,
                                                           RecordsBatchCreated onBatchCreated)
{
    if (records.isEmpty()) co_return;
    QPointer<SessionController> self(this);
    const bool encrypted = vaultEncrypted();
    // Sealed under a key the vault no longer uses, no other device could
    // open them: they stay here, waiting, and the sync locks for the new key.
    if (encrypted) {
        QCoro::Task<bool> asking = m_syncCoordinator->keyFitsForSending(encrypted);
        const bool fits = co_await asking;
        if (!self) co_return;
        if (!fits) {
            for (int i = 0; i < records.size(); ++i) {
                if (onFailed) onFailed(i, records.at(i));
            }
            co_return;
        }
    }
    // Index of every record still to create one at a time.
    QList<int> remaining;

    // A plain vault sends the records as they are: no copy of each.
    QList<TotpRecord> sent;
    bool sealed = true;
    if (encrypted) {
        for (const TotpRecord &record : records) {
            const auto remote = m_syncCoordinator->encodeForRemote(record, encrypted);
            if (!remote) sealed = false;
            sent.append(remote.value_or(record));
        }
    } else {
        sent = records;
    }

    if (records.size() >= 2 && sealed) {
        try {
            QCoro::Task<QList<TotpRecord>> batch = m_totpRepository->createRecordsBatch(sent);
            QList<TotpRecord> replies = co_await batch;
            if (!self) co_return;
            if (replies.size() != sent.size())
                qWarning().noquote() << QStringLiteral("批量创建返回 %1 条，发送 %2 条；按标识或内容配对")
                                            .arg(replies.size())
                                            .arg(sent.size());
            // A reply of another length cannot be paired by position: by
            // identity or content then, and what found no reply is created
            // one at a time.
            // Ten thousand replies are paired on a worker.
            // The replies are handed over: the worker lets them go.
            QFuture<WorkerResult<QList<std::optional<TotpRecord>>>> pairing =
                startOnWorker([records, sent, replies = std::move(replies), encrypted]() {
                    QList<std::optional<TotpRecord>> kept = BatchReplyPairing::pair(records, sent, replies, encrypted);
                    for (std::optional<TotpRecord> &created : kept) {
                        if (created && !isServerRecordId(created->id())) created.reset();
                    }
                    return kept;
                });
            WorkerResult<QList<std::optional<TotpRecord>>> paired = co_await pairing;
            if (!self) co_return;
            QList<std::optional<TotpRecord>> kept = std::move(paired).take();
            for (int i = 0; i < records.size(); ++i) {
                if (!kept.at(i))
                    remaining.append(i);
                else if (!onBatchCreated)
                    onCreated(records.at(i), *kept.at(i));
            }
            if (onBatchCreated)
                onBatchCreated(std::move(kept));
            else
                releaseOnWorker(std::move(kept));
        } catch (const ApiException &error) {
            if (!self) co_return;
            // Only a refusal says the service stored none of them. After a
            // lost connection or a server error it may have stored them all:
            // creating each again would make twins. They wait for the next
            // sync, which pairs them with what the service holds.
            const auto status = error.statusCode();
            const bool refused =
                status && *status >= 400 && *status < 500 && *status != 401 && *status != 408 && *status != 429;
            remaining.clear();
            if (!refused) {
                qWarning().noquote() << QStringLiteral("批量创建没有回复，留待下次同步核对");
                for (int i = 0; i < records.size(); ++i) {
                    if (onFailed) onFailed(i, records.at(i));
                }
                co_return;
            }
            qWarning().noquote() << QStringLiteral("批量创建被拒绝，逐条创建");
            for (int i = 0; i < records.size(); ++i)
                remaining.append(i);
        } catch (const std::exception &) {
            if (!self) co_return;
            qWarning().noquote() << QStringLiteral("批量创建失败，逐条创建");
            remaining.clear();
            for (int i = 0; i < records.size(); ++i)
                remaining.append(i);
        }
    } else {
        for (int i = 0; i < records.size(); ++i)
            remaining.append(i);
    }

    for (const int i : std::as_const(remaining)) {
        if (!self) co_return;
        const TotpRecord &local = records.at(i);
        try {
            const auto remote = m_syncCoordinator->encodeForRemote(local, encrypted);
            if (!remote) throw VaultLockedError();
            QCoro::Task<TotpRecord> creating = m_totpRepository->createRecord(*remote);
            const TotpRecord reply = co_await creating;
            if (!self) co_return;
            const TotpRecord kept = VaultSyncCoordinator::restoreFromRemoteResponse(reply, local, encrypted);
            if (!isServerRecordId(kept.id())) throw ApiException(QStringLiteral("server answered without a record id"));
            onCreated(local, kept);
        } catch (const std::exception &) {
            if (!self) co_return;
            qWarning().noquote() << QStringLiteral("记录创建失败，保留在本地: 第 %1 条").arg(i);
            if (onFailed) onFailed(i, local);
        }
    }
}
