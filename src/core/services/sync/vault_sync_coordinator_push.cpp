// VaultSyncCoordinator: pushing the rows that wait (edits weighed against
// the service's copy, creates folded into their twins there or sent, the
// deletions of records made here or of the service's).

#include "core/services/sync/vault_sync_coordinator.h"

#include "core/api/api_exception.h"
#include "core/models/record_sync_mark.h"
#include "core/models/vault_record_items.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/totp_repository.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/storage/storage_keys.h"
#include "core/services/sync/record_twin_index.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/services/sync/vault_sync_coordinator_support.h"
#include "core/utils/worker_call.h"

#include <QDebug>

#include <QCoroFuture>

#include <algorithm>
#include <utility>

using namespace VaultSyncSupport;

namespace {

// The clean rows of records the service created, each replacing the row of
// the local record it came from, in one commit, sealed in parallel ranges as
// sealVault seals; none without the key the vault seals with (the local rows
// stay then). Kept out of the coroutine, as startOpeningRows; the worker
// touches nothing but its arguments.
QFuture<WorkerResult<VaultStoreCommit>> startSealingCreatedRows(QList<std::pair<qint64, TotpRecord>> created,
                                                                SecureBytes deviceKey,
                                                                std::optional<SecureBytes> masterKey,
                                                                bool vaultEncrypted)
{
    return startOnWorker([created = std::move(created), deviceKey = std::move(deviceKey),
                          masterKey = std::move(masterKey), vaultEncrypted]() {
        VaultStoreCommit done;
        const auto sealing = rowSealingKey(deviceKey, masterKey, vaultEncrypted);
        if (!sealing) return done;
        // Named, not bound: clang 14 takes no structured binding into a lambda.
        const QByteArrayView key = sealing->first;
        const VaultRowEncryptionMode mode = sealing->second;
        std::vector<std::optional<EncryptedVaultRow>> rows(size_t(created.size()));
        QList<QByteArray> values(created.size());
        forEachRangeInParallel(created.size(), 512, [&](qsizetype begin, qsizetype end) {
            RecordSealer sealer(key, end - begin);
            for (qsizetype i = begin; i < end; ++i) {
                const TotpRecord &kept = created.at(i).second;
                const EncryptedVaultRow &row =
                    rows[size_t(i)].emplace(kept.id(), kept.syncVersion(), kept.syncVersion(), kept.createdAt(),
                                            kept.updatedAt(), mode, sealer.sealRecord(kept), false, std::nullopt);
                values[i] = MmkvVaultRowStore::storedRowValue(row);
            }
        });
        done.putRows.reserve(created.size());
        done.deleteRowIds.reserve(created.size());
        for (qsizetype i = 0; i < created.size(); ++i) {
            done.putRows.append(std::move(*rows[size_t(i)]));
            done.deleteRowIds.append(created.at(i).first);
        }
        done.putRowValues = std::move(values);
        return done;
    });
}

} // namespace

QCoro::Task<bool> VaultSyncCoordinator::pushDirtyRows(bool vaultEncrypted)
{
    co_return co_await pushDirtyRows(vaultEncrypted, CreateBatch());
}

QCoro::Task<bool> VaultSyncCoordinator::pushDirtyRows(bool vaultEncrypted, CreateBatch createBatch)
{
    co_return co_await pushDirtyRowsImpl(vaultEncrypted, std::move(createBatch), false);
}

QCoro::Task<bool> VaultSyncCoordinator::pushDirtyEdits(bool vaultEncrypted)
{
    co_return co_await pushDirtyRowsImpl(vaultEncrypted, CreateBatch(), true);
}

// The state one push shares between its rows.
struct VaultSyncCoordinator::PushRun
{
    bool vaultEncrypted = false;
    CreateBatch createBatch;
    // Nothing was pulled in this sync yet (the full merge follows): the
    // service's records kept here may miss what landed since they were.
    bool beforeListing = false;
    // Records made here are left to the full merge that follows.
    bool leaveLocalCreates = false;
    quint64 epoch = 0;
    bool pushed = false;
    std::optional<SecureBytes> key;
    QList<TotpRecord> toCreate;
    // The service's records, listed for a deletion only when needed.
    std::optional<QList<TotpRecord>> listedRemote;
    // The service's records as last pulled, for reconciling before anything
    // is created again: a create whose reply was lost after the service
    // stored it, or an edit of a record deleted elsewhere that another device
    // brought back or restored, has its twin there (RecordTwinIndex).
    std::optional<RecordTwinIndex> serverTwins;
    // Twins found so far: each is the twin of one record only.
    QSet<qint64> claimedTwins;
    // Whether the key here is still the vault's, asked before the first
    // create of an encrypted vault.
    std::optional<bool> keyFits;
};

QCoro::Task<bool> VaultSyncCoordinator::pushDirtyRowsImpl(bool vaultEncrypted, CreateBatch createBatch,
                                                          bool leaveLocalCreates)
{
    PushRun run;
    run.vaultEncrypted = vaultEncrypted;
    run.epoch = m_plaintextEpoch;
    run.beforeListing = leaveLocalCreates;
    if (leaveLocalCreates) {
        // A create may still be folded into a twin among the service's
        // records kept here (its reply was lost): then it is looked at, and
        // only its creation is left to the merge.
        const QList<qint64> &ids = m_map.ids();
        const bool serverRecordsHere = std::any_of(
            ids.cbegin(), ids.cend(), [this](qint64 id) { return isServerRecordId(id) && !m_dirty.contains(id); });
        if (serverRecordsHere) {
            leaveLocalCreates = false;
            createBatch = [](QList<TotpRecord>, CreatedRecord) -> QCoro::Task<> { co_return; };
        }
    }
    run.leaveLocalCreates = leaveLocalCreates;
    run.createBatch = std::move(createBatch);
    // Nothing to push but records made here, which are left to the merge
    // (every dirty row is in m_dirty, and deletions are only ever queued for
    // the service's ids): the whole vault is not read for nothing.
    // (A dirty local id missing from memory is a deletion of a record made
    // here, which may have to reach the service.)
    if (leaveLocalCreates && std::none_of(m_dirty.cbegin(), m_dirty.cend(),
                                          [this](qint64 id) { return isServerRecordId(id) || !m_map.contains(id); })) {
        co_await pushQueuedDeletions(run.pushed);
        co_return run.pushed;
    }
    // Read on a worker: ten thousand rows made offline take the UI thread
    // tens of milliseconds to parse.
    QList<EncryptedVaultRow> rows = co_await m_rows.getAllRowsOffThread();
    rows.removeIf([leaveLocalCreates](const EncryptedVaultRow &row) {
        if (!row.dirty()) return true;
        return leaveLocalCreates && !isServerRecordId(row.id()) && !isTombstoneRow(row);
    });
    for (const EncryptedVaultRow &row : std::as_const(rows)) {
        if (isTombstoneRow(row) && !isServerRecordId(row.id()))
            co_await pushDeletedLocalCreate(row, run);
        else if (isTombstoneRow(row))
            co_await pushTombstone(row, run);
        else
            co_await pushEditedRow(row, run);
    }
    if (!run.toCreate.isEmpty()) co_await pushCreatesInBatch(run);
    co_await pushQueuedDeletions(run.pushed);
    co_return run.pushed;
}

std::optional<TotpRecord> VaultSyncCoordinator::serverTwinOf(const TotpRecord &local, PushRun &run,
                                                             RecordTwinIndex::Local kind) const
{
    if (!run.serverTwins) {
        QList<TotpRecord> serverRecords;
        for (const qint64 id : m_map.ids()) {
            if (!isServerRecordId(id) || m_dirty.contains(id)) continue;
            const auto record = m_map.value(id);
            if (record && record->isValid()) serverRecords.append(*record);
        }
        run.serverTwins.emplace(std::move(serverRecords));
    }
    // A record of the service that went meanwhile, or that another record of
    // this push was folded into, is no twin.
    const RecordTwinIndex::Reserved reserved = [this, &local, &run](qint64 id) {
        return id == local.id() || !m_map.contains(id) || run.claimedTwins.contains(id);
    };
    const auto at = run.serverTwins->findTwin(local, reserved, {}, kind);
    if (!at) return std::nullopt;
    const TotpRecord &twin = run.serverTwins->records().at(*at);
    run.claimedTwins.insert(twin.id());
    return twin;
}

TotpRecord VaultSyncCoordinator::foldedInto(const TotpRecord &twin, const TotpRecord &local)
{
    // A twin of the same identity is the record this one was made as: the
    // edit here is a later version of it, not a duplicate to merge.
    const auto own = RecordSyncMarks::of(twin);
    if (RecordTwinIndex::sameIdentity(twin, local))
        return local.copyWith({.id = twin.id(), .syncVersion = twin.syncVersion()});
    const TotpRecord merged =
        TotpMergeEngine::mergeDuplicateRecords(twin, local.copyWith({.id = twin.id()}), RecordIdScope::sameVault)
            .copyWith({.id = twin.id(), .syncVersion = twin.syncVersion()});
    // Left with the twin's own mark, the merge would read as the twin's
    // version untouched, and another device's edit based on that version
    // would go over what it brought unweighed. It keeps the twin's weight
    // (one millisecond on) under this installation's name.
    const auto kept = RecordSyncMarks::of(merged);
    if (!kept || !own || !kept->sameEdit(*own) || !kept->editedAtMs) return merged;
    return RecordSyncMarks::with(merged, RecordSyncMark{kept->origin, *kept->editedAtMs + 1, editorId()});
}

QCoro::Task<> VaultSyncCoordinator::pushDeletedLocalCreate(EncryptedVaultRow row, PushRun &run)
{
    // A record made here and deleted before its create was answered: the
    // service may hold it all the same (the reply was lost). Its identity
    // finds that copy among the service's records pulled before this push;
    // none there (after a pull) means the create never landed.
    const qint64 id = row.id();
    if (row.encryptionMode() == VaultRowEncryptionMode::master && !m_keys->hasMasterKey()) co_return;
    if (!run.key) run.key = co_await deviceKey();
    const LocalRowDecryptResult opened = m_keys->decryptLocalRow(row, *run.key);
    const auto mark = opened.success ? RecordSyncMarks::of(opened.record) : std::nullopt;
    std::optional<TotpRecord> landed;
    if (mark) landed = recordWithOrigin(mark->origin, true);
    if (landed && m_dirty.contains(landed->id())) landed.reset();
    if (!landed && mark && run.beforeListing) {
        // Nothing pulled yet (the full merge follows; its cursor may still be
        // 0, or the service has no changes endpoint): the service's own list
        // says whether the create landed, even where other records of the
        // service are kept here.
        if (!run.listedRemote) {
            QList<TotpRecord> listed = co_await m_remote.listRecords();
            if (run.vaultEncrypted) {
                const auto openedList = m_keys->decryptRecords(listed);
                listed = openedList.value_or(QList<TotpRecord>());
            }
            run.listedRemote = std::move(listed);
        }
        for (const TotpRecord &candidate : std::as_const(*run.listedRemote)) {
            const auto own = RecordSyncMarks::of(candidate);
            if (own && own->origin == mark->origin && isServerRecordId(candidate.id())) landed = candidate;
        }
    }
    if (landed) {
        try {
            co_await m_remote.deleteRecord(landed->id());
        } catch (const ApiException &error) {
            if (!isNotFound(error)) throw;
        }
    }
    VaultStoreCommit done;
    done.deleteRowIds.append(id);
    if (landed) done.deleteRowIds.append(landed->id());
    co_await m_rows.commit(std::move(done));
    m_dirty.remove(id);
    m_map.remove(id);
    if (landed) m_map.remove(landed->id());
    run.pushed = true;
}

QCoro::Task<> VaultSyncCoordinator::pushTombstone(EncryptedVaultRow row, PushRun &run)
{
    const qint64 id = row.id();
    bool gone = true;
    try {
        gone = co_await deleteOnService(id);
    } catch (const ApiException &error) {
        if (isPermanentRejection(error)) {
            qWarning().noquote() << QStringLiteral("服务器拒绝删除记录 %1，保留待下次同步: ").arg(id)
                                 << errorReason(error);
            co_return;
        }
        if (!isNotFound(error)) throw;
    }
    // Still on the service: the tombstone stays for the next sync.
    if (!gone) co_return;
    VaultStoreCommit done;
    done.deleteRowIds.append(id);
    co_await m_rows.commit(std::move(done));
    m_dirty.remove(id);
    m_map.remove(id);
    run.pushed = true;
}

QCoro::Task<> VaultSyncCoordinator::pushEditedRow(EncryptedVaultRow row, PushRun &run)
{
    const qint64 id = row.id();
    const bool vaultEncrypted = run.vaultEncrypted;
    const bool master = row.encryptionMode() == VaultRowEncryptionMode::master;
    if (master && !m_keys->hasMasterKey()) co_return;
    if (!run.key) run.key = co_await deviceKey();
    const SecureBytes key = *run.key;
    const LocalRowDecryptResult opened = m_keys->decryptLocalRow(row, key);
    if (!opened.success || !opened.record.isValid()) {
        qDebug().noquote() << QStringLiteral("待推送行 %1 无法解密，跳过").arg(id);
        co_return;
    }
    TotpRecord local = opened.record.copyWith({.id = id});
    bool isCreate = row.pendingOp() == VaultPendingOp::create || !isServerRecordId(id);
    EditBase base = EditBase::ofRow(row);
    if (isCreate) {
        if (const auto twin = serverTwinOf(local, run, RecordTwinIndex::Local::waitingCreate)) {
            // The twin of the same identity is this create, landed without
            // an answer: every version it has had since may be another
            // device's edit, weighed against this one before it goes.
            const bool ownTwin = RecordTwinIndex::sameIdentity(*twin, local);
            base = ownTwin ? EditBase{} : EditBase{twin->syncVersion(), RecordSyncMarks::of(*twin)};
            local = foldedInto(*twin, local);
            isCreate = false;
        }
    }
    auto remote = encodeForRemote(local, vaultEncrypted);
    if (!remote) co_return;

    if (isCreate && vaultEncrypted) {
        // A record sealed under a key the vault no longer uses would be one
        // no other device can open: it waits for the vault's key.
        if (!run.keyFits) run.keyFits = co_await keyFitsForSending(vaultEncrypted);
        if (!*run.keyFits) co_return;
    }
    if (isCreate && run.createBatch && !isServerRecordId(id)) {
        run.toCreate.append(local);
        co_return;
    }
    TotpRecord reply;
    // What the record became when the service's version settled it without
    // this edit being sent.
    std::optional<TotpRecord> settled;
    try {
        if (!isCreate) {
            // Whether the record moved on the service since this edit's
            // base: the service takes an update as it comes.
            const ServiceCopySettlement settlement = co_await settleWithServiceCopy(local, base, key, vaultEncrypted);
            // Sealed under a key this device does not have: the edit waits
            // for it (the sync finds the vault's new key).
            if (settlement.staleKey) co_return;
            settled = settlement.kept;
            local = RecordSyncMarks::withBaseVersion(local, settlement.baseVersion);
            remote = encodeForRemote(local, vaultEncrypted);
            if (!remote) co_return;
        }
        bool deletedThere = false;
        if (!isCreate && !settled) {
            try {
                reply = co_await m_remote.updateRecord(*remote);
            } catch (const ApiException &error) {
                if (!isNotFound(error)) throw;
                isCreate = true;
                deletedThere = true;
            }
        }
        if (isCreate) {
            // Gone on the server while edited here: the edit is kept, folded
            // into the record another device brought back (or restored) if
            // there is one, else as a new record.
            const auto twin = serverTwinOf(local, run,
                                           deletedThere ? RecordTwinIndex::Local::editOfDeleted
                                                        : RecordTwinIndex::Local::waitingCreate);
            if (twin) {
                const bool ownTwin = RecordTwinIndex::sameIdentity(*twin, local);
                local = RecordSyncMarks::withBaseVersion(foldedInto(*twin, local), twin->syncVersion());
                // Brought back under a new id by another device, which may
                // have edited it too: weighed as any moved record.
                if (ownTwin) {
                    const ServiceCopySettlement settlement =
                        co_await settleWithServiceCopy(local, EditBase{}, key, vaultEncrypted);
                    if (settlement.staleKey) co_return;
                    settled = settlement.kept;
                    local = RecordSyncMarks::withBaseVersion(local, settlement.baseVersion);
                }
                remote = encodeForRemote(local, vaultEncrypted);
                if (!remote) co_return;
                if (!settled) reply = co_await m_remote.updateRecord(*remote);
            } else {
                // A record of its own again: sent over nothing.
                local = RecordSyncMarks::withBaseVersion(local, 0);
                remote = encodeForRemote(local, vaultEncrypted);
                if (!remote) co_return;
                reply = co_await m_remote.createRecord(*remote);
            }
        }
    } catch (const ApiException &error) {
        if (!isPermanentRejection(error)) throw;
        qWarning().noquote() << QStringLiteral("服务器拒绝记录 %1，保留待下次同步: ").arg(id) << errorReason(error);
        co_return;
    }
    const TotpRecord kept = settled ? *settled : restoreFromRemoteResponse(reply, local, vaultEncrypted);
    if (!isServerRecordId(kept.id())) throw ApiException(QStringLiteral("server answered without a record id"));
    const auto clean = sealRow(kept, key, vaultEncrypted, kept.syncVersion(), false, std::nullopt);
    if (!clean) co_return;
    VaultStoreCommit done;
    done.putRows.append(*clean);
    if (kept.id() != id) done.deleteRowIds.append(id);
    co_await m_rows.commit(std::move(done));
    if (kept.id() != id) {
        m_map.remove(id);
        m_dirty.remove(id);
    }
    m_dirty.remove(kept.id());
    putOpened(run.epoch, kept);
    run.pushed = true;
}

QCoro::Task<> VaultSyncCoordinator::pushCreatesInBatch(PushRun &run)
{
    QList<std::pair<qint64, TotpRecord>> created;
    CreatedRecord onCreated = [&created](const TotpRecord &local, const TotpRecord &kept) {
        if (isServerRecordId(kept.id())) created.append({local.id(), kept});
    };
    QCoro::Task<> creating = run.createBatch(run.toCreate, onCreated);
    co_await creating;
    if (!created.isEmpty()) {
        // One transaction: every clean row under its server id, and the local
        // rows they replace; sealed and written on workers, since thousands
        // of records made offline held the UI thread.
        std::optional<SecureBytes> master;
        if (run.vaultEncrypted) master = m_keys->masterKey();
        QFuture<WorkerResult<VaultStoreCommit>> sealing =
            startSealingCreatedRows(created, run.key.value_or(SecureBytes()), std::move(master), run.vaultEncrypted);
        WorkerResult<VaultStoreCommit> sealed = co_await sealing;
        co_await m_rows.commitOffThread(std::move(sealed).take());
        // The local entries go in one pass: each removal alone walked the
        // whole map.
        QSet<qint64> localIds;
        localIds.reserve(created.size());
        for (const auto &[localId, kept] : created) {
            localIds.insert(localId);
            m_dirty.remove(localId);
            m_dirty.remove(kept.id());
        }
        m_map.remove(localIds);
        for (const auto &[localId, kept] : created)
            putOpened(run.epoch, kept);
        run.pushed = true;
    }
    if (created.size() < run.toCreate.size())
        qDebug().noquote()
            << QStringLiteral("%1 条新记录未能创建，保留为待同步").arg(run.toCreate.size() - created.size());
}

QCoro::Task<bool> VaultSyncCoordinator::pushQueuedDeletions(bool &pushed)
{
    QList<qint64> queued = co_await m_local.readPendingDeletedIds();
    // Deletions the service answered "not found" to while still holding the
    // record: they stay queued for the next sync.
    QList<qint64> held;
    while (!queued.isEmpty()) {
        const qint64 id = queued.first();
        std::exception_ptr failure;
        bool gone = true;
        try {
            if (isServerRecordId(id)) gone = co_await deleteOnService(id);
        } catch (const ApiException &error) {
            if (isPermanentRejection(error))
                qWarning().noquote() << QStringLiteral("服务器拒绝删除记录 %1，放弃: ").arg(id) << errorReason(error);
            else if (!isNotFound(error))
                failure = std::current_exception();
        }
        // What is still queued stays queued for the next attempt.
        if (failure) std::rethrow_exception(failure);
        queued.removeFirst();
        if (!gone) {
            held.append(id);
            continue;
        }
        VaultStoreCommit done;
        done.deleteRowIds.append(id);
        const QList<qint64> left = held + queued;
        if (left.isEmpty())
            done.remove(QString(StorageKeys::pendingDeletedIds));
        else
            done.setText(QString(StorageKeys::pendingDeletedIds), idListJson(left));
        co_await m_rows.commit(std::move(done));
        m_dirty.remove(id);
        m_map.remove(id);
        pushed = true;
    }
    co_return true;
}
