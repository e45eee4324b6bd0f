#include "core/services/sync/vault_sync_coordinator.h"

#include "core/api/api_exception.h"
#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/models/record_sync_mark.h"
#include "core/models/vault_record_items.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/totp_repository.h"
#include "core/services/crypto/local_device_key_service.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/services/sync/identity_folding.h"
#include "core/services/sync/moved_copy_weighing.h"
#include "core/services/sync/own_edit_merge.h"
#include "core/services/sync/vault_sync_coordinator_support.h"
#include "core/utils/text_utils.h"
#include "core/utils/worker_call.h"

#include <QDateTime>
#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

using namespace VaultSyncSupport;

namespace {

// The rows of a load, opened.
struct OpenedRows
{
    PlaintextRecordMap records;
    QList<qint64> undecryptableRowIds;
    QList<qint64> lockedMasterRowIds;
    int masterOpened = 0;
    int masterFailed = 0;
};

// Runs on a worker: touches nothing but its arguments.
OpenedRows openRows(const QList<EncryptedVaultRow> &rows, const SecureBytes &deviceKey,
                    const std::optional<SecureBytes> &masterKey)
{
    OpenedRows out;
    const QByteArrayView device(deviceKey.constData(), deviceKey.size());
    const QByteArrayView master =
        masterKey ? QByteArrayView(masterKey->constData(), masterKey->size()) : QByteArrayView();
    // What became of each row, in the rows' order.
    enum class Outcome : quint8 { skipped, locked, failed, opened };
    struct Opened
    {
        Outcome outcome = Outcome::skipped;
        bool master = false;
        std::optional<TotpRecord> record;
    };
    std::vector<Opened> outcomes(size_t(rows.size()));
    // Opening is most of a load: ten thousand rows are opened in a few ranges
    // at once, each into its own slots.
    forEachRangeInParallel(rows.size(), 256, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const EncryptedVaultRow &row = rows.at(i);
            Opened &slot = outcomes[size_t(i)];
            if (isTombstoneRow(row)) continue;
            slot.master = row.encryptionMode() == VaultRowEncryptionMode::master;
            if (slot.master && !masterKey) {
                // Rows of an encrypted vault that was signed out of: kept
                // sealed, and they never hide the device rows made since.
                slot.outcome = Outcome::locked;
                continue;
            }
            LocalRowDecryptResult opened = VaultKeyManager::openLocalRow(row, device, master);
            if (!opened.success) {
                slot.outcome = Outcome::failed;
                continue;
            }
            slot.outcome = Outcome::opened;
            if (!opened.record.isValid()) continue;
            if (opened.record.id() == row.id())
                slot.record = std::move(opened.record);
            else
                slot.record = opened.record.copyWith({.id = row.id()});
        }
    });
    out.records.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        Opened &slot = outcomes[size_t(i)];
        switch (slot.outcome) {
        case Outcome::skipped:
            break;
        case Outcome::locked:
            out.lockedMasterRowIds.append(rows.at(i).id());
            break;
        case Outcome::failed:
            if (slot.master) ++out.masterFailed;
            out.undecryptableRowIds.append(rows.at(i).id());
            break;
        case Outcome::opened:
            if (slot.master) ++out.masterOpened;
            if (slot.record) out.records.put(std::move(*slot.record));
            break;
        }
    }
    // Built here rather than at the first read on the UI thread.
    [[maybe_unused]] const QList<TotpRecord> active = out.records.activeValues();
    return out;
}

// Kept out of the coroutine: the lambda and its copies of the keys (which
// wipe themselves with the task) never live in a coroutine frame.
QFuture<OpenedRows> startOpeningRows(QList<EncryptedVaultRow> rows, SecureBytes deviceKey,
                                     std::optional<SecureBytes> masterKey)
{
    return QtConcurrent::run([rows = std::move(rows), deviceKey = std::move(deviceKey),
                              masterKey = std::move(masterKey)]() { return openRows(rows, deviceKey, masterKey); });
}

// The rows and the plaintext of a whole vault written anew.
struct SealedVault
{
    QList<EncryptedVaultRow> rows;
    // Each row's stored value, encoded on the threads that sealed it.
    QList<QByteArray> values;
    PlaintextRecordMap map;
    QSet<qint64> written;
    QSet<qint64> dirty;
};

// Runs on a worker: touches nothing but its arguments.
SealedVault sealVault(const QList<TotpRecord> &records, const SecureBytes &deviceKey,
                      const std::optional<SecureBytes> &masterKey, bool vaultEncrypted,
                      const VaultReplaceOptions &options)
{
    SealedVault out;
    // None sealed without the key.
    const auto sealing = rowSealingKey(deviceKey, masterKey, vaultEncrypted);
    if (!sealing) return out;
    const QByteArrayView key = sealing->first;
    const VaultRowEncryptionMode mode = sealing->second;

    // Sealing is most of the work: ten thousand records are sealed in a few
    // ranges at once, each into its own slots, under a sealer of its own
    // (keyed once, its IVs drawn in blocks), and each row is encoded there as
    // the store keeps it.
    std::vector<std::optional<EncryptedVaultRow>> sealedRows(size_t(records.size()));
    QList<QByteArray> values(records.size());
    forEachRangeInParallel(records.size(), 512, [&](qsizetype begin, qsizetype end) {
        RecordSealer sealer(key, end - begin);
        for (qsizetype i = begin; i < end; ++i) {
            const TotpRecord &record = records.at(i);
            if (!record.isValid()) continue;
            const bool isDirty = options.dirtyIds.contains(record.id());
            // A record still to push keeps its own version: the service's
            // stamp says nothing about content it has not seen.
            const qint64 version = isDirty ? record.syncVersion() : options.syncVersion.value_or(record.syncVersion());
            std::optional<VaultPendingOp> op;
            if (isDirty) op = isServerRecordId(record.id()) ? VaultPendingOp::update : VaultPendingOp::create;
            EncryptedVaultRow &row =
                sealedRows[size_t(i)].emplace(record.id(), version, version, record.createdAt(), record.updatedAt(),
                                              mode, sealer.sealRecord(record), isDirty, op);
            values[i] = MmkvVaultRowStore::storedRowValue(row);
        }
    });
    out.rows.reserve(records.size());
    out.values.reserve(records.size());
    out.map.reserve(records.size());
    out.written.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        std::optional<EncryptedVaultRow> &row = sealedRows[size_t(i)];
        if (!row) continue;
        const TotpRecord &record = records.at(i);
        out.written.insert(row->id());
        if (row->dirty()) out.dirty.insert(row->id());
        out.map.put(record.copyWith({.syncVersion = row->syncVersion(), .clearEncryptedPayload = true}));
        out.rows.append(std::move(*row));
        out.values.append(std::move(values[i]));
    }
    // Worked out here rather than at the first read on the UI thread.
    [[maybe_unused]] const QList<TotpRecord> active = out.map.activeValues();
    return out;
}

// Kept out of the coroutine, as startOpeningRows.
QFuture<WorkerResult<SealedVault>> startSealingVault(QList<TotpRecord> records, SecureBytes deviceKey,
                                                     std::optional<SecureBytes> masterKey, bool vaultEncrypted,
                                                     VaultReplaceOptions options)
{
    return startOnWorker([records = std::move(records), deviceKey = std::move(deviceKey),
                          masterKey = std::move(masterKey), vaultEncrypted, options = std::move(options)]() {
        return sealVault(records, deviceKey, masterKey, vaultEncrypted, options);
    });
}

} // namespace

VaultLockedError::VaultLockedError()
    : std::runtime_error(AppLocalizations(AppLocaleState::effectiveLocale()).unlockVaultSub().toStdString())
{}

// --- VaultSyncCoordinator -----------------------------------------------------

VaultSyncCoordinator::VaultSyncCoordinator(LocalVaultRepository &local, MmkvVaultRowStore &rows, TotpRepository &remote,
                                           Environment environment)
    : m_local(local), m_rows(rows), m_remote(remote), m_env(std::move(environment)),
      m_keys(m_env.keys ? m_env.keys : &VaultKeyManager::instance())
{
    if (!m_env.deviceKey) m_env.deviceKey = [] { return LocalDeviceKeyService::instance().getOrCreateKey(); };
    if (!m_env.rescueMirror) {
        m_defaultRescueMirror = true;
        m_env.rescueMirror = [](bool encrypted, QList<EncryptedVaultRow> sealed, QList<TotpRecord> plain) {
            // Detached: the mirror's outcome never reaches the caller.
            if (encrypted)
                RescueBackupService::instance().syncEncryptedRowsBackup(std::move(sealed));
            else if (!plain.isEmpty())
                RescueBackupService::instance().syncRescueBackup(std::move(plain));
        };
    }
}

QList<TotpRecord> VaultSyncCoordinator::decryptedRecords() const
{
    return m_map.validValues();
}

QCoro::Task<SecureBytes> VaultSyncCoordinator::deviceKey()
{
    co_return co_await m_env.deviceKey();
}

qint64 VaultSyncCoordinator::nowMicros() const
{
    if (m_env.nowMicros) return m_env.nowMicros();
    return QDateTime::currentMSecsSinceEpoch() * 1000;
}

qint64 VaultSyncCoordinator::allocateLocalId()
{
    // Two saves within one microsecond (a folder rename, an autofill batch)
    // must not share an id: one would overwrite the other's row.
    qint64 id = std::max(nowMicros(), m_lastLocalId + 1);
    // Nor an id whose stored row cannot be read: the new row would replace
    // the only bytes of that record.
    while (m_map.contains(id) || m_dirty.contains(id) || m_loadReport.unreadableRowIds.contains(id))
        ++id;
    m_lastLocalId = id;
    return id;
}

QList<qint64> VaultSyncCoordinator::syncedIdsOf(const PlaintextRecordMap &map) const
{
    QList<qint64> ids;
    for (const qint64 id : map.ids()) {
        if (isServerRecordId(id)) ids.append(id);
    }
    return ids;
}

void VaultSyncCoordinator::addStamp(VaultStoreCommit &commit, qint64 stamp) const
{
    if (stamp <= 0) return;
    commit.syncCursor = stamp;
    commit.setInt(QString(StorageKeys::lastVaultUpdatedAt), stamp);
}

void VaultSyncCoordinator::addSyncedIds(VaultStoreCommit &commit, const PlaintextRecordMap &map) const
{
    commit.setText(QString(StorageKeys::syncedServerIds), idListJson(syncedIdsOf(map)));
}

QCoro::Task<> VaultSyncCoordinator::startRescueMirror(bool vaultEncrypted, std::optional<QList<EncryptedVaultRow>> rows)
{
    // Where the mirror has nowhere to go (desktop systems), the vault is not
    // read or copied for it at each save.
    if (m_defaultRescueMirror && !RescueBackupService::instance().hasMirrorTarget()) co_return;
    try {
        QList<EncryptedVaultRow> sealed;
        if (vaultEncrypted && rows) {
            sealed = *rows;
        } else if (vaultEncrypted) {
            QList<EncryptedVaultRow> stored = co_await m_rows.getAllRows();
            sealed = std::move(stored);
        }
        m_env.rescueMirror(vaultEncrypted, sealed, vaultEncrypted ? QList<TotpRecord>() : decryptedRecords());
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("救援镜像刷新失败: ") << errorReason(error);
    }
}

std::optional<EncryptedVaultRow> VaultSyncCoordinator::sealRow(const TotpRecord &record, QByteArrayView deviceKey,
                                                               bool vaultEncrypted, qint64 version, bool dirty,
                                                               std::optional<VaultPendingOp> op) const
{
    return m_keys->encryptLocalRow(record, deviceKey, vaultEncrypted, version, version, dirty, op);
}

// --- Loading ----------------------------------------------------------------

QCoro::Task<bool> VaultSyncCoordinator::loadFromLocalStore(bool vaultEncrypted)
{
    const quint64 epoch = m_plaintextEpoch;
    const SecureBytes key = co_await deviceKey();
    const bool pending = co_await m_local.hasPendingLocalChanges();
    const QList<qint64> synced = co_await m_local.readSyncedServerIds();

    LegacyRowMigration migration;
    migration.deviceKey = [key]() -> QCoro::Task<SecureBytes> { co_return SecureBytes(key); };
    migration.hasPendingChanges = pending;
    migration.vaultEncrypted = vaultEncrypted;
    migration.masterKey = m_keys->masterKey();
    for (const qint64 id : synced) {
        if (isServerRecordId(id)) migration.syncedServerIds.insert(id);
    }
    co_await m_rows.migrateLegacyRecordsIfNeeded(std::move(migration));

    // Opening a thousand rows takes tens of milliseconds: a worker does it,
    // and when memory or the rows changed meanwhile (a save, a sync step, a
    // realtime event, a push that marks rows clean, rows stored sealed by a
    // step that began without the key) they are read and opened again, since
    // they hold that change too. Both marks are taken before the read: a
    // write that lands while the worker reads is as much missed as one that
    // lands while it opens.
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        const quint64 writes = m_rows.rowWriteMark();
        const quint64 before = m_map.generation();
        // Read and parsed on a worker too: ten thousand rows held the UI
        // thread for a few hundred milliseconds.
        QList<EncryptedVaultRow> rows = co_await m_rows.getAllRowsOffThread();
        m_dirty.clear();
        for (const EncryptedVaultRow &row : rows) {
            if (!row.dirty()) continue;
            m_dirty.insert(row.id());
            if (!row.pendingOp())
                qDebug().noquote() << QStringLiteral("本地行 %1 标记为待推送但缺少操作类型，按").arg(row.id())
                                   << (isServerRecordId(row.id()) ? "update" : "create") << QStringLiteral("处理");
        }

        m_loadReport = {};
        m_loadReport.unreadableRowIds = m_rows.lastDamagedRowIds();
        m_loadReport.unreadableEntryCount = m_rows.lastUnreadableEntryCount();
        m_loadReport.storedRowCount =
            rows.size() + m_loadReport.unreadableRowIds.size() + m_loadReport.unreadableEntryCount;
        if (vaultEncrypted && !m_keys->hasMasterKey()) {
            releaseOnWorker(std::move(rows), std::exchange(m_map, {}));
            m_map.clear(); // a new generation: a load that waited sees memory moved
            co_return false;
        }

        // Handed over: the rows are let go on the worker, not here.
        QFuture<OpenedRows> opening = startOpeningRows(std::move(rows), key, m_keys->masterKey());
        OpenedRows opened = co_await opening;
        // Only a key that opens no master row at all, and that the cached vault
        // parameters do not vouch for, is stale; one damaged row is not.
        const bool noMasterRowOpened = opened.masterFailed > 0 && opened.masterOpened == 0;
        bool vouched = false;
        if (noMasterRowOpened) vouched = co_await masterKeyMatchesCachedParams();
        if ((m_map.generation() != before || m_rows.rowsWrittenSince(writes)) && attempt < kAttempts) continue;

        m_loadReport.undecryptableRowIds = std::move(opened.undecryptableRowIds);
        m_loadReport.lockedMasterRowIds = std::move(opened.lockedMasterRowIds);
        if (!m_loadReport.undecryptableRowIds.isEmpty()) {
            QStringList ids;
            for (const qint64 id : m_loadReport.undecryptableRowIds)
                ids.append(QString::number(id));
            qWarning().noquote() << QStringLiteral("本地保险库有 %1 行无法解密，已跳过: ").arg(ids.size())
                                 << ids.join(QLatin1Char(','));
        }
        if (noMasterRowOpened && !vouched) {
            m_loadReport.staleMasterKey = true;
            m_map.clear();
            co_return false;
        }
        if (m_plaintextEpoch != epoch) {
            // Locked while the rows were opened: what they hold stays out of memory.
            m_map.clear();
            co_return false;
        }
        // The records replaced are let go on a worker: ten thousand of them
        // held the UI thread for milliseconds.
        releaseOnWorker(std::exchange(m_map, std::move(opened.records)));
        co_await giveIdentityToWaitingCreates(key);
        co_return true;
    }
}

QCoro::Task<> VaultSyncCoordinator::giveIdentityToWaitingCreates(SecureBytes deviceKey)
{
    // A record an earlier version made and left waiting has no identity: a
    // create of it whose reply is lost, followed by any edit of its name,
    // would find nothing on the service to pair with and land twice. It gets
    // one now, stored before anything is sent, so that every attempt carries
    // the same one. Its edit stays as old as it was.
    //
    // Looked for without opening any mark: a first upload loads ten
    // thousand waiting creates, each with one.
    QList<TotpRecord> unmarked;
    // Read through a const list: a loop over the shared list itself would copy it.
    const QList<TotpRecord> inMemory = m_map.values();
    for (const TotpRecord &record : inMemory) {
        if (isServerRecordId(record.id()) || !m_dirty.contains(record.id())) continue;
        const nlohmann::ordered_json &fields = record.unknownEnvelopeFields();
        if (!fields.is_object() || !fields.contains(RecordSyncMarks::kFieldKey)) unmarked.append(record);
    }
    if (unmarked.isEmpty()) co_return;
    const quint64 generation = m_map.generation();
    VaultStoreCommit marked;
    QList<TotpRecord> records;
    for (const TotpRecord &record : std::as_const(unmarked)) {
        const auto stored = co_await m_rows.getRow(record.id());
        if (!stored || !stored->dirty()) continue;
        const auto edited = RecordSyncMarks::editTime(record);
        const qint64 editedAtMs =
            edited ? static_cast<const QDateTime &>(*edited).toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
        TotpRecord withIdentity =
            RecordSyncMarks::with(record, RecordSyncMark{RecordSyncMarks::newOrigin(), editedAtMs, editorId()});
        const bool master = stored->encryptionMode() == VaultRowEncryptionMode::master;
        const auto row =
            m_keys->encryptLocalRow(withIdentity, deviceKey, master, stored->syncVersion(), stored->baseSyncVersion(),
                                    true, stored->pendingOp().value_or(VaultPendingOp::create));
        if (!row) continue;
        marked.putRows.append(*row);
        records.append(std::move(withIdentity));
    }
    // Memory moved meanwhile (a save of one of them): the next load decides.
    if (records.isEmpty() || m_map.generation() != generation) co_return;
    co_await m_rows.commit(std::move(marked));
    for (TotpRecord &record : records)
        m_map.put(std::move(record));
}

bool VaultSyncCoordinator::adoptImportedRecords(PlaintextRecordMap records, const QSet<qint64> &written,
                                                const QSet<qint64> &dirty, bool replaced, qsizetype storedRowCount,
                                                quint64 epoch, quint64 generation)
{
    // A stale key's load left memory empty on purpose: a load decides again.
    if (m_plaintextEpoch != epoch || m_map.generation() != generation || m_loadReport.staleMasterKey) {
        releaseOnWorker(std::move(records));
        return false;
    }
    if (replaced) {
        // Every earlier row went, damaged and sealed ones with them. The
        // set replaced (ten thousand ids) is let go on a worker.
        releaseOnWorker(std::exchange(m_dirty, dirty));
        m_loadReport = {};
    } else {
        for (const qint64 id : written) {
            if (dirty.contains(id))
                m_dirty.insert(id);
            else
                m_dirty.remove(id);
        }
        // A row written anew opens now.
        const auto rewritten = [&written](qint64 id) { return written.contains(id); };
        m_loadReport.unreadableRowIds.removeIf(rewritten);
        m_loadReport.undecryptableRowIds.removeIf(rewritten);
        m_loadReport.lockedMasterRowIds.removeIf(rewritten);
    }
    m_loadReport.storedRowCount = storedRowCount;
    releaseOnWorker(std::exchange(m_map, std::move(records)));
    return true;
}

QCoro::Task<bool> VaultSyncCoordinator::masterKeyMatchesCachedParams() const
{
    const CachedVaultParams params = co_await m_keys->getCachedVaultParams();
    const auto masterKey = m_keys->masterKey();
    if (!masterKey || !params.vaultSalt || !params.vaultAuthHash) co_return false;
    const QByteArray salt = QByteArray::fromBase64(params.vaultSalt->toLatin1());
    if (salt.isEmpty()) co_return false;
    const QString hash =
        VaultCryptoService::instance().deriveAuthHash(QByteArrayView(masterKey->data(), masterKey->size()), salt);
    co_return hash.compare(TextUtils::trimmed(*params.vaultAuthHash), Qt::CaseInsensitive) == 0;
}

// --- Saving -----------------------------------------------------------------

QCoro::Task<> VaultSyncCoordinator::commitHeld(VaultStoreCommit commit, quint64 epoch, const TotpRecord &record)
{
    QSet<qint64> ids;
    for (const EncryptedVaultRow &row : commit.putRows)
        ids.insert(row.id());
    // Held before the write lands: a sync commit applied after it must find them held.
    m_rows.holdRows(ids);
    commit.heldWrite = true;
    m_heldSaves.insert(record.id(), HeldSave{record, epoch});
    co_await m_rows.commit(std::move(commit));
}

int VaultSyncCoordinator::endHeldSaves()
{
    const int count = int(m_heldSaves.size());
    for (auto it = m_heldSaves.cbegin(); it != m_heldSaves.cend(); ++it) {
        m_dirty.insert(it.key());
        putOpened(it->epoch, it->record);
    }
    m_heldSaves.clear();
    m_rows.releaseHeldRows();
    m_holdingSaves = false;
    return count;
}

QCoro::Task<VaultSaveOutcome> VaultSyncCoordinator::saveLocalAndPush(TotpRecord record, bool push, bool vaultEncrypted,
                                                                     bool held)
{
    if (held) push = false;
    const quint64 epoch = m_plaintextEpoch;
    const qint64 now = nowMicros();
    const std::optional<RecordSyncMark> handedMark = RecordSyncMarks::of(record);
    // A record made here and pushed since this copy of it was taken (an
    // editor opened before a sync gave it its server id) is that record: its
    // identity finds it, so it is not created a second time.
    if (record.id() != 0 && !isServerRecordId(record.id()) && !m_map.contains(record.id()) &&
        !m_dirty.contains(record.id()) && handedMark) {
        if (const auto pushed = recordWithOrigin(handedMark->origin, true))
            record = record.copyWith({.id = pushed->id()});
    }
    const bool isNew = record.id() == 0 || !isServerRecordId(record.id());
    TotpRecordChanges changes;
    if (record.id() == 0) changes.id = allocateLocalId();
    // Every save is an edit made now: a conflict with another device's edit
    // keeps the later one by this time, so an old time carried over from
    // the record being edited must not stand.
    changes.updatedAt = QDateTime::fromMSecsSinceEpoch(now / 1000, Qt::UTC);
    record = record.copyWith(changes);
    const qint64 localId = record.id();
    // A record made here whose create already went out once without an
    // answer may be on the service already (its reply was lost): creating it
    // again would make a twin. It waits for the next sync, which pairs it
    // with what the service holds first.
    const bool createMayHaveLanded =
        isNew && record.id() != 0 && !isServerRecordId(localId) && m_dirty.contains(localId);

    // The version this edit is based on: what the stored row says, never the
    // version the caller handed in (the editor hands in none). A dirty row
    // keeps the base of the edit it holds.
    const auto stored = co_await m_rows.getRow(localId);
    qint64 base = record.syncVersion();
    if (stored) base = stored->dirty() ? stored->baseSyncVersion() : stored->syncVersion();

    // The device key seals a plain vault's rows, and in every vault keys the
    // digest of the content an edit was made on.
    const SecureBytes key = co_await deviceKey();
    int conflicts = 0;
    // A copy taken before the record changed here (an editor held open while
    // a sync or another device's event brought a newer version): the version
    // in memory is an edit this one never saw. This edit, made now, is the
    // later one; the other is kept as a conflict copy.
    const std::optional<TotpRecord> current = m_map.value(localId);
    if (current && !isNew) {
        const auto currentMark = RecordSyncMarks::of(*current);
        const bool markMoved =
            currentMark.has_value() != handedMark.has_value() || (currentMark && !currentMark->sameEdit(*handedMark));
        if (markMoved && currentMark && currentMark->editedBy == editorId()) {
            // The version here is an edit of this installation made since
            // the copy was taken (the list's favourite switch while an editor
            // was open): its own edits are never a conflict. The copy's
            // changes go over it, field by field where the version it was
            // taken from is still known.
            if (const auto taken = replacedByOwnSave(localId, handedMark))
                record = OwnEditMerge::merged(record, *taken, *current);
        } else {
            // A newer version that still holds the edit this copy carries was
            // only sealed anew (a password reset, encryption turned on or
            // off): nothing of another device's to keep.
            const bool versionMoved = record.syncVersion() > 0 &&
                                      MovedCopyWeighing::movedPast(current->syncVersion(), record.syncVersion()) &&
                                      !EditBase{record.syncVersion(), handedMark}.isHeldBy(*current);
            if ((markMoved || versionMoved) && !RecordSyncMarks::sameContent(*current, record)) {
                co_await keepConflictCopy(*current, key, vaultEncrypted, push, held);
                ++conflicts;
            }
        }
    }
    RecordSyncMark mark;
    mark.origin = handedMark ? handedMark->origin : QString();
    if (mark.origin.isEmpty() && current) {
        if (const auto own = RecordSyncMarks::of(*current)) mark.origin = own->origin;
    }
    if (mark.origin.isEmpty()) mark.origin = RecordSyncMarks::newOrigin();
    // Made on the copy handed in; on what memory holds when that is the same
    // edit or one of this installation's own.
    std::optional<RecordSyncMark> basedOn = handedMark;
    if (current) {
        const auto currentMark = RecordSyncMarks::of(*current);
        const bool ownOrSame =
            currentMark && (currentMark->editedBy == editorId() || (handedMark && currentMark->sameEdit(*handedMark)));
        if (ownOrSame && (!basedOn || !basedOn->editedAtMs || currentMark->editedAtMs > basedOn->editedAtMs))
            basedOn = currentMark;
    }
    mark.editedAtMs = EditBase::editTimeOfNewEdit(now / 1000, basedOn);
    mark.editedBy = editorId();
    if (!isNew && base >= 1) mark.baseVersion = base;
    record = RecordSyncMarks::with(record.copyWith({.syncVersion = base}), mark);

    // The edit the base version holds and what it held, kept with the row:
    // the service may give the record newer versions that are no edits (see
    // EncryptedVaultRow::baseMark and baseDigest). A dirty row keeps the base
    // of the edit it holds.
    EditBase editBase{base, std::nullopt, {}};
    if (stored && !isNew) {
        if (stored->dirty()) {
            editBase = EditBase::ofRow(*stored);
        } else {
            const LocalRowDecryptResult opened = m_keys->decryptLocalRow(*stored, key);
            if (opened.success) {
                editBase.mark = RecordSyncMarks::of(opened.record);
                editBase.digest = EditBase::contentDigest(opened.record, key);
            }
        }
    }

    // No conditional expression around co_await here: g++ 12 destroys its
    // temporaries twice.
    auto row = m_keys->encryptLocalRow(record, key, vaultEncrypted, base, base, true,
                                       isNew ? VaultPendingOp::create : VaultPendingOp::update);
    if (!row) throw VaultLockedError();
    if (editBase.mark) row = row->copyWith({.baseMark = editBase.mark});
    if (!editBase.digest.isEmpty()) row = row->copyWith({.baseDigest = editBase.digest});
    VaultStoreCommit dirtyCommit;
    dirtyCommit.putRows.append(*row);
    dirtyCommit.setBool(QString(StorageKeys::pendingLocalChanges), true);
    if (held)
        co_await commitHeld(std::move(dirtyCommit), epoch, record);
    else
        co_await m_rows.commit(std::move(dirtyCommit));
    m_dirty.insert(localId);
    if (current && m_plaintextEpoch == epoch) rememberReplacedByOwnSave(localId, *current);
    putOpened(epoch, record);

    if (!push) co_return VaultSaveOutcome{false, true, record, conflicts};
    if (createMayHaveLanded) co_return VaultSaveOutcome{false, false, record, conflicts};
    // A new record sealed under a key the vault no longer uses would be one
    // no other device can open: it waits for the vault's key.
    if (isNew && vaultEncrypted) {
        const bool fits = co_await keyFitsForSending(vaultEncrypted);
        if (!fits) {
            VaultSaveOutcome waiting{false, false, record, conflicts};
            waiting.staleKey = true;
            co_return waiting;
        }
    }

    bool rejected = false;
    try {
        TotpRecord sent = record;
        std::optional<TotpRecord> kept;
        if (!isNew) {
            // The service takes an update as it comes: whether the record
            // moved there since this edit's base is asked first.
            const ServiceCopySettlement settled = co_await settleWithServiceCopy(record, editBase, key, vaultEncrypted);
            if (settled.staleKey) {
                qWarning().noquote()
                    << QStringLiteral("记录 %1 的服务器副本无法用本机密钥打开，先同步再推送").arg(localId);
                VaultSaveOutcome waiting{false, false, record, conflicts};
                waiting.staleKey = true;
                co_return waiting;
            }
            kept = settled.kept;
            conflicts += settled.conflicts;
            sent = RecordSyncMarks::withBaseVersion(sent, settled.baseVersion);
        }
        if (!kept) {
            const auto remote = encodeForRemote(sent, vaultEncrypted);
            if (!remote) throw VaultLockedError();
            TotpRecord reply;
            if (isNew)
                reply = co_await m_remote.createRecord(*remote);
            else
                reply = co_await m_remote.updateRecord(*remote);
            kept = restoreFromRemoteResponse(reply, sent, vaultEncrypted);
        }
        if (!isServerRecordId(kept->id())) throw ApiException(QStringLiteral("server answered without a record id"));
        const auto clean = sealRow(*kept, key, vaultEncrypted, kept->syncVersion(), false, std::nullopt);
        if (!clean) throw VaultLockedError();

        PlaintextRecordMap map = m_map;
        QSet<qint64> dirty = m_dirty;
        if (localId != kept->id()) {
            map.remove(localId);
            dirty.remove(localId);
        }
        dirty.remove(kept->id());
        map.put(*kept);

        // The clean row under the server id and the removal of the local row
        // go together: a crash leaves either the dirty create or the clean row.
        VaultStoreCommit cleanCommit;
        cleanCommit.putRows.append(*clean);
        if (localId != kept->id()) cleanCommit.deleteRowIds.append(localId);
        // The cursor stays: the reply's stamp may lie past changes of other
        // devices that this one has not fetched yet. The next delta brings
        // them, with this save, which changes nothing here.
        addSyncedIds(cleanCommit, map);
        if (dirty.isEmpty()) cleanCommit.setBool(QString(StorageKeys::pendingLocalChanges), false);
        co_await m_rows.commit(std::move(cleanCommit));

        // Saves may overlap: apply only this record's own entries to memory.
        if (localId != kept->id()) {
            m_map.remove(localId);
            m_dirty.remove(localId);
        }
        m_dirty.remove(kept->id());
        putOpened(epoch, *kept);
        startRescueMirror(vaultEncrypted);
        co_return VaultSaveOutcome{true, false, *kept, conflicts};
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("记录 %1 推送失败，保留为待同步: ").arg(localId) << errorReason(error);
        rejected = isSessionRejection(error);
    }
    co_return VaultSaveOutcome{false, true, record, conflicts, rejected};
}

void VaultSyncCoordinator::rememberReplacedByOwnSave(qint64 id, const TotpRecord &replaced)
{
    QList<TotpRecord> &versions = m_replacedByOwnSaves[id];
    versions.append(replaced);
    if (versions.size() > kReplacedVersionsKept) versions.removeFirst();
}

std::optional<TotpRecord> VaultSyncCoordinator::replacedByOwnSave(qint64 id,
                                                                  const std::optional<RecordSyncMark> &mark) const
{
    if (!mark) return std::nullopt;
    const auto found = m_replacedByOwnSaves.constFind(id);
    if (found == m_replacedByOwnSaves.cend()) return std::nullopt;
    for (auto it = found->crbegin(); it != found->crend(); ++it) {
        const auto own = RecordSyncMarks::of(*it);
        if (own && own->sameEdit(*mark)) return *it;
    }
    return std::nullopt;
}

QCoro::Task<ServiceCopyLook> VaultSyncCoordinator::lookAtServiceCopy(qint64 id, qint64 base, SecureBytes deviceKey,
                                                                     bool vaultEncrypted)
{
    ServiceCopyLook look;
    std::optional<TotpRecord> fetched;
    try {
        fetched = co_await m_remote.getRecord(id);
    } catch (const ApiException &error) {
        // Gone there: the update's own answer says so, and its caller copes.
        if (!isNotFound(error)) throw;
    }
    if (!fetched || fetched->id() != id) co_return look;
    look.version = fetched->syncVersion() > 0 ? fetched->syncVersion() : fetched->vaultUpdatedAt().value_or(0);
    if (!MovedCopyWeighing::movedPast(look.version, base)) co_return look;
    const QString payload = TextUtils::trimmed(fetched->encryptedPayload().value_or(QString()));
    if (vaultEncrypted || !payload.isEmpty()) {
        if (payload.isEmpty() || !m_keys->hasMasterKey()) {
            look.unreadable = true;
            co_return look;
        }
        const EncryptedVaultRow row(id, look.version, look.version, fetched->createdAt(), fetched->updatedAt(),
                                    VaultRowEncryptionMode::master, payload, false, std::nullopt);
        const LocalRowDecryptResult opened = m_keys->decryptLocalRow(row, deviceKey);
        if (!opened.success || !opened.record.isValid()) {
            look.unreadable = true;
            co_return look;
        }
        look.moved = opened.record.copyWith({.id = id, .syncVersion = look.version});
        co_return look;
    }
    if (!fetched->isValid()) co_return look;
    look.moved = fetched->copyWith({.syncVersion = look.version, .clearEncryptedPayload = true});
    co_return look;
}

QCoro::Task<ServiceCopySettlement>
VaultSyncCoordinator::settleWithServiceCopy(TotpRecord local, EditBase base, SecureBytes deviceKey, bool vaultEncrypted)
{
    ServiceCopySettlement out;
    const ServiceCopyLook look = co_await lookAtServiceCopy(local.id(), base.version, deviceKey, vaultEncrypted);
    // The edit goes over the version read there: the one it is based on now.
    out.baseVersion = std::max(base.version, look.version);
    // A newer copy sealed under a key this device does not have: another
    // device set a new password. An update sealed under the old key would
    // make the record unreadable everywhere else.
    out.staleKey = look.unreadable;
    if (out.staleKey) m_staleKeySeen = true;
    if (!look.moved) co_return out;
    const TotpRecord &theirs = *look.moved;
    switch (MovedCopyWeighing::weigh(theirs, local, base, editorId(),
                                     QByteArrayView(deviceKey.constData(), deviceKey.size()))) {
    case MovedCopyVerdict::sendMine:
        break;
    case MovedCopyVerdict::alreadyThere:
        out.kept = theirs;
        break;
    case MovedCopyVerdict::keepTheirs:
        co_await keepConflictCopy(local, deviceKey, vaultEncrypted, true);
        ++out.conflicts;
        out.kept = theirs;
        break;
    case MovedCopyVerdict::keepMine:
        co_await keepConflictCopy(theirs, deviceKey, vaultEncrypted, true);
        ++out.conflicts;
        break;
    }
    co_return out;
}

QCoro::Task<bool> VaultSyncCoordinator::keyFitsForSending(bool vaultEncrypted)
{
    if (!vaultEncrypted || !m_env.masterKeyFitsService) co_return true;
    const bool fits = co_await m_env.masterKeyFitsService();
    if (!fits) {
        qWarning().noquote() << QStringLiteral("本机主密钥已不是服务器上保险库的密钥，新记录等待解锁后发送");
        m_staleKeySeen = true;
    }
    co_return fits;
}

TotpRecord VaultSyncCoordinator::conflictCopyOf(const TotpRecord &older, std::optional<qint64> id)
{
    const QString suffix = AppLocalizations::forLanguage(AppLocaleState::isZh()).syncConflictCopySuffix();
    // A copy is a record of its own: an identity of its own, the edit time
    // and editor of the version it keeps.
    const auto olderMark = RecordSyncMarks::of(older);
    const RecordSyncMark mark{RecordSyncMarks::newOrigin(), olderMark ? olderMark->editedAtMs : std::nullopt,
                              olderMark ? olderMark->editedBy : QString()};
    return RecordSyncMarks::with(older.copyWith({.id = id ? *id : allocateLocalId(),
                                                 .name = older.name() + suffix,
                                                 .isArchived = true,
                                                 .syncVersion = id ? older.syncVersion() : 0,
                                                 .clearEncryptedPayload = true}),
                                 mark);
}

QCoro::Task<TotpMergeContext> VaultSyncCoordinator::mergeContext()
{
    TotpMergeContext context;
    context.editor = editorId();
    context.deviceKey = co_await deviceKey();
    const QSet<qint64> dirty = m_dirty;
    for (const qint64 id : dirty) {
        if (!isServerRecordId(id)) continue;
        const auto row = co_await m_rows.getRow(id);
        if (row && row->dirty() && !isTombstoneRow(*row)) context.dirtyBases.insert(id, EditBase::ofRow(*row));
    }
    co_return context;
}

QCoro::Task<> VaultSyncCoordinator::keepConflictCopy(TotpRecord older, SecureBytes deviceKey, bool vaultEncrypted,
                                                     bool push, bool held)
{
    if (held) push = false;
    const quint64 epoch = m_plaintextEpoch;
    const TotpRecord copy = conflictCopyOf(older);
    const auto row = sealRow(copy, deviceKey, vaultEncrypted, 0, true, VaultPendingOp::create);
    if (!row) co_return;
    // A held save's copy is told by its own caller, not by the sync under way.
    if (!held) ++m_settledConflicts;
    VaultStoreCommit commit;
    commit.putRows.append(*row);
    commit.setBool(QString(StorageKeys::pendingLocalChanges), true);
    if (held)
        co_await commitHeld(std::move(commit), epoch, copy);
    else
        co_await m_rows.commit(std::move(commit));
    m_dirty.insert(copy.id());
    putOpened(epoch, copy);
    if (!push) co_return;
    try {
        const auto remote = encodeForRemote(copy, vaultEncrypted);
        if (!remote) co_return;
        const TotpRecord reply = co_await m_remote.createRecord(*remote);
        const TotpRecord kept = restoreFromRemoteResponse(reply, copy, vaultEncrypted);
        if (!isServerRecordId(kept.id())) co_return;
        const auto clean = sealRow(kept, deviceKey, vaultEncrypted, kept.syncVersion(), false, std::nullopt);
        if (!clean) co_return;
        VaultStoreCommit done;
        done.putRows.append(*clean);
        done.deleteRowIds.append(copy.id());
        co_await m_rows.commit(std::move(done));
        m_map.remove(copy.id());
        m_dirty.remove(copy.id());
        putOpened(epoch, kept);
    } catch (const std::exception &error) {
        // The copy stays a dirty create; the next sync pairs it by its identity.
        qWarning().noquote() << QStringLiteral("冲突副本推送失败，保留为待同步: ") << errorReason(error);
    }
}

const QString &VaultSyncCoordinator::editorId()
{
    if (!m_editorId.isEmpty()) return m_editorId;
    try {
        AppStorage &storage = AppStorage::instance();
        const auto stored = storage.getStringSync(StorageKeys::clientIdV1);
        if (!TextUtils::isBlank(stored)) {
            m_editorId = TextUtils::trimmed(*stored);
        } else {
            m_editorId = RecordSyncMarks::newOrigin();
            storage.setStringSync(StorageKeys::clientIdV1, m_editorId);
        }
    } catch (const std::exception &error) {
        // Without a stored id the edits of this run still name one source.
        qWarning().noquote() << QStringLiteral("读取客户端标识失败: ") << errorReason(error);
        m_editorId = RecordSyncMarks::newOrigin();
    }
    return m_editorId;
}

std::optional<TotpRecord> VaultSyncCoordinator::recordWithOrigin(const QString &origin, bool serverOnly) const
{
    if (origin.isEmpty()) return std::nullopt;
    // Read through a const list: a loop over the shared list itself would copy it.
    const QList<TotpRecord> inMemory = m_map.values();
    for (const TotpRecord &record : inMemory) {
        if (serverOnly && !isServerRecordId(record.id())) continue;
        const auto mark = RecordSyncMarks::of(record);
        if (mark && mark->origin == origin) return record;
    }
    return std::nullopt;
}

// --- Deleting ---------------------------------------------------------------

QCoro::Task<VaultDeleteOutcome> VaultSyncCoordinator::deleteLocalAndPush(qint64 id, bool push, bool vaultEncrypted)
{
    m_map.remove(id);
    if (push && isServerRecordId(id)) {
        const auto row = co_await m_rows.getRow(id);
        if (row) {
            VaultStoreCommit tombstone;
            tombstone.putRows.append(row->copyWith({.dirty = true, .pendingOp = VaultPendingOp::delete_}));
            tombstone.setBool(QString(StorageKeys::pendingLocalChanges), true);
            co_await m_rows.commit(std::move(tombstone));
            m_dirty.insert(id);
        }
        bool rejected = false;
        try {
            // Its stamp does not move the cursor (see saveLocalAndPush).
            const bool gone = co_await deleteOnService(id);
            if (!gone) {
                // The service still holds it: the deletion waits (the
                // tombstone, else the queue) and the next sync tries again.
                if (!row) co_await m_local.addPendingDeletedId(id);
                co_await m_local.setPendingLocalChanges(true);
                co_return VaultDeleteOutcome{false, false};
            }
            QSet<qint64> dirty = m_dirty;
            dirty.remove(id);
            VaultStoreCommit done;
            done.deleteRowIds.append(id);
            addSyncedIds(done, m_map);
            const QList<qint64> queued = co_await m_local.readPendingDeletedIds();
            if (dirty.isEmpty() && queued.isEmpty()) done.setBool(QString(StorageKeys::pendingLocalChanges), false);
            co_await m_rows.commit(std::move(done));
            m_dirty.remove(id);
            startRescueMirror(vaultEncrypted);
            co_return VaultDeleteOutcome{true, false};
        } catch (const std::exception &error) {
            qWarning().noquote() << QStringLiteral("记录 %1 删除推送失败: ").arg(id) << errorReason(error);
            rejected = isSessionRejection(error);
        }
        // The tombstone carries the deletion; only without one is the id queued.
        if (!row) co_await m_local.addPendingDeletedId(id);
        co_await m_local.setPendingLocalChanges(true);
        co_return VaultDeleteOutcome{false, true, rejected};
    }

    if (push && !isServerRecordId(id)) {
        // Made here and not answered yet: its create may have reached the
        // service (a lost reply). The row stays as a deletion, which the next
        // push carries to the service's copy, found by the record's identity.
        const auto row = co_await m_rows.getRow(id);
        if (row && row->dirty() && row->pendingOp() == VaultPendingOp::create) {
            VaultStoreCommit tombstone;
            tombstone.putRows.append(row->copyWith({.dirty = true, .pendingOp = VaultPendingOp::delete_}));
            tombstone.setBool(QString(StorageKeys::pendingLocalChanges), true);
            co_await m_rows.commit(std::move(tombstone));
            m_dirty.insert(id);
            co_return VaultDeleteOutcome{false, false};
        }
    }
    VaultStoreCommit local;
    local.deleteRowIds.append(id);
    if (isServerRecordId(id)) {
        QList<qint64> queued = co_await m_local.readPendingDeletedIds();
        if (!queued.contains(id)) queued.append(id);
        local.setText(QString(StorageKeys::pendingDeletedIds), idListJson(queued));
        local.setBool(QString(StorageKeys::pendingLocalChanges), true);
    }
    co_await m_rows.commit(std::move(local));
    m_dirty.remove(id);
    co_return VaultDeleteOutcome{false, !push};
}

// --- Replacing --------------------------------------------------------------

QCoro::Task<> VaultSyncCoordinator::replaceAllPlaintextInStore(QList<TotpRecord> records, bool vaultEncrypted,
                                                               bool clearExisting, std::optional<qint64> syncVersion)
{
    VaultReplaceOptions options;
    options.clearExisting = clearExisting;
    options.syncVersion = syncVersion;
    co_await replaceAllPlaintextInStore(std::move(records), vaultEncrypted, std::move(options));
}

QCoro::Task<> VaultSyncCoordinator::replaceAllPlaintextInStore(QList<TotpRecord> records, bool vaultEncrypted,
                                                               VaultReplaceOptions options)
{
    // Ten thousand rows take a worker hundreds of milliseconds to seal and
    // write; the caller holds the record gate meanwhile, so nothing else
    // writes a row in between.
    const quint64 epoch = m_plaintextEpoch;
    const SecureBytes key = co_await deviceKey();
    std::optional<SecureBytes> master;
    if (vaultEncrypted) master = m_keys->masterKey();
    const bool clearExisting = options.clearExisting;
    const bool keepCursor = options.keepCursor;
    const std::optional<qint64> syncVersion = options.syncVersion;
    QFuture<WorkerResult<SealedVault>> sealing =
        startSealingVault(std::move(records), key, std::move(master), vaultEncrypted, std::move(options));
    WorkerResult<SealedVault> sealedResult = co_await sealing;
    SealedVault sealed = std::move(sealedResult).take();

    VaultStoreCommit commit;
    commit.putRows = sealed.rows;
    commit.putRowValues = std::move(sealed.values);
    if (clearExisting) {
        // Old rows go in the same transaction that writes the new ones: a crash
        // never leaves an empty vault behind. A damaged row stays: only its
        // record written anew replaces it.
        // The rows of records in memory were read when loaded or written
        // since: only the others are parsed to tell a damaged one.
        const QList<qint64> &inMemory = m_map.ids();
        QSet<qint64> known(inMemory.cbegin(), inMemory.cend());
        const QList<qint64> existing = co_await m_rows.readableRowIdsOffThread(std::move(known));
        const QSet<qint64> damaged = damagedRowIds();
        for (const qint64 id : existing) {
            if (!sealed.written.contains(id) && !damaged.contains(id)) commit.deleteRowIds.append(id);
        }
        if (!keepCursor) commit.clearSyncCursor = true;
    }
    if (syncVersion && *syncVersion > 0) addStamp(commit, *syncVersion);
    if (!sealed.dirty.isEmpty()) commit.setBool(QString(StorageKeys::pendingLocalChanges), true);
    co_await m_rows.commitOffThread(std::move(commit));
    if (clearExisting) m_dirty.clear();
    for (const qint64 id : std::as_const(sealed.written))
        m_dirty.remove(id);
    m_dirty.unite(sealed.dirty);
    if (m_plaintextEpoch != epoch) {
        // Locked meanwhile: the rows are stored sealed, memory stays empty.
        releaseOnWorker(std::move(sealed));
        co_return;
    }
    // The records replaced are freed on a worker: ten thousand of them held
    // the UI thread for tens of milliseconds.
    releaseOnWorker(std::exchange(m_map, std::move(sealed.map)));
    forgetRestoredDamage();
    startRescueMirror(vaultEncrypted, sealed.rows);
    // The sealed rows and the id sets are let go there too: the commit's
    // worker dropped its share of them already.
    releaseOnWorker(std::move(sealed));
}

QSet<qint64> VaultSyncCoordinator::damagedRowIds() const
{
    QSet<qint64> ids(m_loadReport.unreadableRowIds.cbegin(), m_loadReport.unreadableRowIds.cend());
    for (const qint64 id : m_loadReport.undecryptableRowIds)
        ids.insert(id);
    return ids;
}

void VaultSyncCoordinator::forgetRestoredDamage()
{
    auto restored = [this](qint64 id) { return m_map.contains(id); };
    m_loadReport.unreadableRowIds.removeIf(restored);
    m_loadReport.undecryptableRowIds.removeIf(restored);
}

QCoro::Task<int> VaultSyncCoordinator::restoreDamagedRows(bool vaultEncrypted)
{
    const quint64 epoch = m_plaintextEpoch;
    forgetRestoredDamage();
    QList<qint64> ids;
    for (const qint64 id : damagedRowIds()) {
        if (isServerRecordId(id) && !m_dirty.contains(id)) ids.append(id);
    }
    std::sort(ids.begin(), ids.end());
    if (ids.isEmpty()) co_return 0;
    if (vaultEncrypted && !m_keys->hasMasterKey()) co_return 0;
    const SecureBytes key = co_await deviceKey();
    int restored = 0;
    for (const qint64 id : std::as_const(ids)) {
        std::optional<TotpRecord> fetched;
        try {
            fetched = co_await m_remote.getRecord(id);
        } catch (const ApiException &error) {
            // Not on the service: the damaged row is all there is, and stays.
            if (!isNotFound(error)) throw;
        }
        if (!fetched || fetched->id() != id) continue;
        const qint64 version = fetched->syncVersion() > 0 ? fetched->syncVersion() : 0;
        const QString payload = TextUtils::trimmed(fetched->encryptedPayload().value_or(QString()));
        std::optional<EncryptedVaultRow> row;
        std::optional<TotpRecord> opened;
        if (vaultEncrypted || !payload.isEmpty()) {
            if (payload.isEmpty()) continue;
            row = EncryptedVaultRow(id, version, version, fetched->createdAt(), fetched->updatedAt(),
                                    VaultRowEncryptionMode::master, payload, false, std::nullopt);
            const LocalRowDecryptResult result = m_keys->decryptLocalRow(*row, key);
            // A copy that does not open either replaces nothing.
            if (!result.success || !result.record.isValid()) continue;
            opened = result.record.copyWith({.id = id});
        } else {
            if (!fetched->isValid()) continue;
            opened = fetched->copyWith({.syncVersion = version, .clearEncryptedPayload = true});
            row = sealRow(*opened, key, false, version, false, std::nullopt);
            if (!row) continue;
        }
        // The rows written since the load (another save, this sync) may have
        // mended it already, or made it dirty: never overwritten then.
        const auto current = co_await m_rows.getRow(id);
        if ((current && current->dirty()) || m_dirty.contains(id) || m_map.contains(id)) continue;
        PlaintextRecordMap map = m_map;
        map.put(*opened);
        VaultStoreCommit commit;
        commit.putRows.append(*row);
        addSyncedIds(commit, map);
        co_await m_rows.commit(std::move(commit));
        putOpened(epoch, *opened);
        ++restored;
        qDebug().noquote() << QStringLiteral("已从服务器取回损坏的本地行 %1").arg(id);
    }
    forgetRestoredDamage();
    if (restored > 0) startRescueMirror(vaultEncrypted);
    co_return restored;
}

QCoro::Task<int> VaultSyncCoordinator::foldRecordsOfOneIdentity(bool vaultEncrypted)
{
    const quint64 epoch = m_plaintextEpoch;
    if (vaultEncrypted && !m_keys->hasMasterKey()) co_return 0;
    // Only records the service holds as they are here: one with an edit
    // waiting is settled by its push first.
    QList<TotpRecord> service;
    for (const TotpRecord &record : m_map.values()) {
        if (isServerRecordId(record.id()) && !m_dirty.contains(record.id()) && record.isValid()) service.append(record);
    }
    const QList<IdentityFold> folds = IdentityFolding::plan(service);
    if (folds.isEmpty()) co_return 0;
    const SecureBytes key = co_await deviceKey();
    int changed = 0;
    for (const IdentityFold &fold : folds) {
        for (const qint64 id : fold.dropIds) {
            // Another device may have folded it already.
            const bool gone = co_await deleteOnService(id);
            if (!gone) continue;
            PlaintextRecordMap map = m_map;
            map.remove(id);
            VaultStoreCommit commit;
            commit.deleteRowIds.append(id);
            addSyncedIds(commit, map);
            co_await m_rows.commit(std::move(commit));
            m_map.remove(id);
            m_dirty.remove(id);
            ++changed;
        }
        for (const qint64 id : fold.copyIds) {
            const auto other = m_map.value(id);
            if (!other || m_dirty.contains(id)) continue;
            // The other record becomes the copy in place: no second request,
            // and no moment with neither.
            const TotpRecord copy = conflictCopyOf(*other, id);
            const auto remote = encodeForRemote(copy, vaultEncrypted);
            if (!remote) continue;
            TotpRecord reply;
            try {
                reply = co_await m_remote.updateRecord(*remote);
            } catch (const ApiException &error) {
                // Gone meanwhile: another device folded it.
                if (!isNotFound(error)) throw;
                continue;
            }
            const TotpRecord kept = restoreFromRemoteResponse(reply, copy, vaultEncrypted);
            const auto row = sealRow(kept, key, vaultEncrypted, kept.syncVersion(), false, std::nullopt);
            if (!row) continue;
            VaultStoreCommit commit;
            commit.putRows.append(*row);
            co_await m_rows.commit(std::move(commit));
            putOpened(epoch, kept);
            ++m_settledConflicts;
            ++changed;
        }
        qDebug().noquote() << QStringLiteral("同一标识的 %1 条服务器记录已合并为记录 %2")
                                  .arg(fold.dropIds.size() + fold.copyIds.size() + 1)
                                  .arg(fold.keptId);
    }
    if (changed > 0) startRescueMirror(vaultEncrypted);
    co_return changed;
}

QCoro::Task<VaultDeltaApplyResult> VaultSyncCoordinator::applyChangesResult(VaultChangesResult changes,
                                                                            bool vaultEncrypted)
{
    VaultDeltaSyncHelper helper(*this);
    co_return co_await helper.applyChangesResult(std::move(changes), vaultEncrypted);
}

std::optional<QString> VaultSyncCoordinator::formatDeltaMessage(int count, bool isManual)
{
    const AppLocalizations texts = AppLocalizations::forLanguage(AppLocaleState::isZh());
    if (count >= 1) return texts.syncUpdatedCount(count);
    if (isManual) return texts.syncAlreadyLatest();
    return std::nullopt;
}

QCoro::Task<> VaultSyncCoordinator::storeServerStamp(qint64 stamp)
{
    if (stamp < 1) co_return;
    VaultStoreCommit commit;
    addStamp(commit, stamp);
    co_await m_rows.commit(std::move(commit));
}

QCoro::Task<> VaultSyncCoordinator::storeImportedRecords(QList<TotpRecord> ordered, QSet<qint64> clean,
                                                         QSet<qint64> dirty, bool vaultEncrypted, bool clearExisting)
{
    SecureBytes key;
    if (!vaultEncrypted) key = co_await deviceKey();
    VaultStoreCommit commit;
    PlaintextRecordMap map;
    QSet<qint64> kept;
    for (const TotpRecord &record : ordered) {
        if (!record.isValid()) continue;
        const qint64 id = record.id();
        kept.insert(id);
        if (clean.contains(id) || dirty.contains(id)) {
            const bool isDirty = !clean.contains(id);
            std::optional<VaultPendingOp> op;
            if (isDirty) op = isServerRecordId(id) ? VaultPendingOp::update : VaultPendingOp::create;
            const auto row = sealRow(record, key, vaultEncrypted, record.syncVersion(), isDirty, op);
            if (!row) throw VaultLockedError();
            commit.putRows.append(*row);
            map.put(record.copyWith({.clearEncryptedPayload = true}));
        } else {
            map.put(m_map.value(id).value_or(record));
        }
    }
    // Entries that are not valid records stay in memory as they were.
    for (const qint64 id : m_map.ids()) {
        if (!kept.contains(id) && !clearExisting) map.put(*m_map.value(id));
    }
    if (!dirty.isEmpty()) commit.setBool(QString(StorageKeys::pendingLocalChanges), true);
    if (clearExisting) {
        const QList<EncryptedVaultRow> existing = co_await m_rows.getAllRows();
        for (const EncryptedVaultRow &row : existing) {
            if (!kept.contains(row.id())) commit.deleteRowIds.append(row.id());
        }
        commit.clearSyncCursor = true;
    }
    co_await m_rows.commit(commit);
    if (clearExisting) m_dirty.clear();
    for (const qint64 id : clean)
        m_dirty.remove(id);
    for (const qint64 id : dirty) {
        if (!clean.contains(id) && kept.contains(id)) m_dirty.insert(id);
    }
    m_map = std::move(map);
    startRescueMirror(vaultEncrypted);
}

// --- Changing accounts ------------------------------------------------------

QCoro::Task<> VaultSyncCoordinator::detachFromAccount()
{
    // The versions own saves replaced name the previous account's ids.
    m_replacedByOwnSaves.clear();
    // Read and written on workers: a sign-in to another account over ten
    // thousand rows held the UI thread for tens of milliseconds.
    QList<EncryptedVaultRow> rows = co_await m_rows.getAllRowsOffThread();
    VaultStoreCommit commit;
    QHash<qint64, qint64> moved;
    for (const EncryptedVaultRow &row : rows) {
        if (!isServerRecordId(row.id())) continue;
        commit.deleteRowIds.append(row.id());
        // A deletion meant for the previous account's record.
        if (isTombstoneRow(row)) continue;
        const qint64 localId = allocateLocalId();
        moved.insert(row.id(), localId);
        commit.putRows.append(row.copyWith(
            {.id = localId, .syncVersion = 0, .baseSyncVersion = 0, .dirty = false, .clearPendingOp = true}));
    }
    commit.syncCursor = 0;
    commit.remove(QString(StorageKeys::lastVaultUpdatedAt));
    commit.remove(QString(StorageKeys::syncedServerIds));
    commit.remove(QString(StorageKeys::pendingDeletedIds));
    const bool serverRows = !commit.deleteRowIds.isEmpty();
    co_await m_rows.commitOffThread(std::move(commit));

    if (serverRows) {
        PlaintextRecordMap map;
        map.reserve(m_map.size());
        // Read through a const list: a loop over the shared list itself would copy it.
        const QList<TotpRecord> inMemory = m_map.values();
        for (const TotpRecord &record : inMemory) {
            if (!isServerRecordId(record.id()))
                map.put(record);
            else if (const auto it = moved.constFind(record.id()); it != moved.cend())
                map.put(record.copyWith({.id = it.value(), .syncVersion = 0}));
        }
        releaseOnWorker(std::exchange(m_map, std::move(map)));
        for (const EncryptedVaultRow &row : rows) {
            if (isServerRecordId(row.id())) m_dirty.remove(row.id());
        }
    }
    releaseOnWorker(std::move(rows));
}

// --- Conversions ------------------------------------------------------------

std::optional<TotpRecord> VaultSyncCoordinator::encodeForRemote(const TotpRecord &record, bool vaultEncrypted) const
{
    if (!vaultEncrypted) return record;
    return m_keys->encryptRecord(record);
}

TotpRecord VaultSyncCoordinator::restoreFromRemoteResponse(const TotpRecord &remote, const TotpRecord &local,
                                                           bool vaultEncrypted)
{
    qint64 version = local.syncVersion();
    if (remote.syncVersion() >= 1)
        version = remote.syncVersion();
    else if (remote.vaultUpdatedAt())
        version = *remote.vaultUpdatedAt();

    TotpRecordChanges changes;
    changes.syncVersion = version;
    changes.updatedAt = remote.updatedAt() ? remote.updatedAt() : local.updatedAt();
    changes.isArchived = local.isArchived();
    changes.isFavorite = local.isFavorite();
    changes.unknownEnvelopeFields = local.unknownEnvelopeFields();
    if (vaultEncrypted) {
        changes.name = local.name();
        changes.digits = local.digits();
        changes.period = local.period();
        changes.algorithm = local.algorithm();
        changes.customFields = local.customFields();
        changes.passkeys = local.passkeys();
        TotpRecord kept = remote.copyWith(changes);
        // Optional content fields: the local value, or none.
        TotpRecordChanges optional;
        optional.issuer = local.issuer();
        optional.clearIssuer = !local.issuer();
        optional.secret = local.secret();
        optional.clearSecret = !local.secret();
        optional.password = local.password();
        optional.clearPassword = !local.password();
        optional.notes = local.notes();
        optional.clearNotes = !local.notes();
        optional.websiteUrl = local.websiteUrl();
        optional.clearWebsiteUrl = !local.websiteUrl();
        optional.iconKey = local.iconKey();
        optional.clearIconKey = !local.iconKey();
        optional.folder = local.folder();
        optional.clearFolder = !local.folder();
        optional.clientVersion = local.clientVersion();
        optional.clearEncryptedPayload = true;
        return kept.copyWith(optional);
    }
    if (local.folder()) changes.folder = local.folder();
    if (local.hasCustomFields()) changes.customFields = local.customFields();
    if (local.hasPasskeys()) changes.passkeys = local.passkeys();
    if (local.clientVersion()) changes.clientVersion = local.clientVersion();
    return remote.copyWith(changes);
}

// --- Realtime ---------------------------------------------------------------

QCoro::Task<VaultSyncOutcome> VaultSyncCoordinator::handleRealtimeVaultEvent(UnifiedVaultChangedEvent event,
                                                                             bool vaultEncrypted, bool vaultLocked,
                                                                             RefreshUser refreshUser, FullSync fullSync)
{
    const quint64 epoch = m_plaintextEpoch;
    if (event.op() == QLatin1String("vault_rekeyed") || event.op() == QLatin1String("vault_disabled")) {
        if (refreshUser) co_await refreshUser();
        co_return co_await fullSync();
    }
    const qint64 cursor = co_await m_rows.readSyncCursor();
    if (event.syncVersion() > 0 && cursor > 0 && cursor >= event.syncVersion())
        co_return VaultSyncOutcome{vaultLocked, false, false, std::nullopt, std::nullopt};

    const bool follows = cursor > 0 && cursor == event.prevSyncVersion();
    const auto recordId = event.recordId();
    if (!follows || !recordId || !isServerRecordId(*recordId)) co_return co_await fullSync();
    const qint64 id = *recordId;
    const qint64 stamp = event.syncVersion();

    if (event.op() == QLatin1String("delete")) {
        const auto row = co_await m_rows.getRow(id);
        if (row && row->dirty() && !isTombstoneRow(*row)) co_return co_await fullSync();
        PlaintextRecordMap map = m_map;
        map.remove(id);
        VaultStoreCommit commit;
        commit.deleteRowIds.append(id);
        addStamp(commit, stamp);
        addSyncedIds(commit, map);
        co_await m_rows.commit(std::move(commit));
        m_dirty.remove(id);
        m_map.remove(id);
        co_return VaultSyncOutcome{vaultLocked, true, false, std::nullopt, std::nullopt};
    }
    if (event.op() != QLatin1String("upsert")) co_return co_await fullSync();

    try {
        // An unpushed local change of this record wins over the fast path: the
        // full sync pushes it first and merges.
        const auto local = co_await m_rows.getRow(id);
        if (local && local->dirty()) co_return co_await fullSync();
        // An edit sent from here that the fetched version replaced unweighed
        // is settled by the delta of the full sync.
        // So is a record that another one here already carries the identity
        // of: the full sync folds the two.
        auto needsFullSync = [this, &local, id](const TotpRecord &fetchedRecord) {
            const auto held = local ? m_map.value(local->id()) : std::nullopt;
            if (held && MovedCopyWeighing::replacedOwnEdit(*held, local->syncVersion(), fetchedRecord, editorId()))
                return true;
            const auto mark = RecordSyncMarks::of(fetchedRecord);
            const auto twin = mark ? recordWithOrigin(mark->origin, true) : std::nullopt;
            return twin && twin->id() != id;
        };
        const auto fetched = co_await m_remote.getRecord(id);
        if (!fetched) co_return co_await fullSync();
        const qint64 version = fetched->syncVersion() > 0 ? fetched->syncVersion() : stamp;
        const QString payload = TextUtils::trimmed(fetched->encryptedPayload().value_or(QString()));
        PlaintextRecordMap map = m_map;

        if (vaultEncrypted || !payload.isEmpty()) {
            // A master row without a payload would open to nothing: never stored.
            if (payload.isEmpty()) co_return co_await fullSync();
            const EncryptedVaultRow row(id, version, version, fetched->createdAt(), fetched->updatedAt(),
                                        VaultRowEncryptionMode::master, payload, false, std::nullopt);
            std::optional<TotpRecord> opened;
            bool stale = false;
            if (!vaultLocked && m_keys->hasMasterKey()) {
                const LocalRowDecryptResult result = m_keys->decryptLocalRow(row, {});
                if (result.success) {
                    if (result.record.isValid()) opened = result.record.copyWith({.id = id});
                } else {
                    stale = true;
                }
            }
            if (opened && needsFullSync(*opened)) co_return co_await fullSync();
            if (opened) map.put(*opened);
            VaultStoreCommit commit;
            commit.putRows.append(row);
            addStamp(commit, stamp);
            addSyncedIds(commit, map);
            co_await m_rows.commit(std::move(commit));
            if (stale) {
                m_map.clear();
                co_return VaultSyncOutcome{true, false, false, std::nullopt, std::nullopt};
            }
            if (opened) putOpened(epoch, *opened);
            co_return VaultSyncOutcome{vaultLocked, true, false, std::nullopt, std::nullopt};
        }

        const SecureBytes key = co_await deviceKey();
        const auto row = sealRow(*fetched, key, false, version, false, std::nullopt);
        if (!row) co_return co_await fullSync();
        const TotpRecord kept = fetched->copyWith({.syncVersion = version, .clearEncryptedPayload = true});
        if (needsFullSync(kept)) co_return co_await fullSync();
        if (kept.isValid()) map.put(kept);
        VaultStoreCommit commit;
        commit.putRows.append(*row);
        addStamp(commit, stamp);
        addSyncedIds(commit, map);
        co_await m_rows.commit(std::move(commit));
        if (kept.isValid()) putOpened(epoch, kept);
        co_return VaultSyncOutcome{vaultLocked, true, false, std::nullopt, std::nullopt};
    } catch (const std::exception &error) {
        qWarning().noquote() << QStringLiteral("实时更新快速路径失败，改为完整同步: ") << errorReason(error);
    }
    co_return co_await fullSync();
}

// --- Rows of the key before a password reset --------------------------------

namespace {

// The master rows of `rows` that the current key does not open and
// `previous` does, sealed under the current key (`mode`: the master key, or
// the device key once the vault is plain) with their state unchanged. Runs on
// a worker: touches nothing but its arguments.
QList<EncryptedVaultRow> resealedRows(const QList<EncryptedVaultRow> &rows, const SecureBytes &current,
                                      VaultRowEncryptionMode mode, const SecureBytes &previous)
{
    const QByteArrayView now(current.constData(), current.size());
    const QByteArrayView before(previous.constData(), previous.size());
    QList<EncryptedVaultRow> out;
    for (const EncryptedVaultRow &row : rows) {
        if (row.encryptionMode() != VaultRowEncryptionMode::master || isTombstoneRow(row)) continue;
        if (mode == VaultRowEncryptionMode::master && VaultKeyManager::openLocalRow(row, {}, now).success) continue;
        const LocalRowDecryptResult opened = VaultKeyManager::openLocalRow(row, {}, before);
        if (!opened.success) continue;
        const TotpRecord record = opened.record.copyWith({.id = row.id()});
        out.append(row.copyWith(
            {.encryptionMode = mode, .encryptedPayload = VaultCryptoService::instance().encryptRecord(record, now)}));
    }
    return out;
}

} // namespace

QCoro::Task<int> VaultSyncCoordinator::resealRowsOfPreviousKey(SecureBytes previousKey, bool vaultEncrypted)
{
    std::optional<SecureBytes> current = m_keys->masterKey();
    if (!vaultEncrypted) current = co_await deviceKey();
    if (!current || previousKey.size() != VaultKeyManager::kKeySize) co_return 0;
    const VaultRowEncryptionMode mode =
        vaultEncrypted ? VaultRowEncryptionMode::master : VaultRowEncryptionMode::device;
    QList<EncryptedVaultRow> rows = co_await m_rows.getAllRowsOffThread();
    QFuture<WorkerResult<QList<EncryptedVaultRow>>> sealing = startOnWorker(
        [rows = std::move(rows), current = std::move(*current), mode, previousKey = std::move(previousKey)]() {
            return resealedRows(rows, current, mode, previousKey);
        });
    WorkerResult<QList<EncryptedVaultRow>> sealed = co_await sealing;
    QList<EncryptedVaultRow> resealed = std::move(sealed).take();
    if (resealed.isEmpty()) co_return 0;
    const int count = int(resealed.size());
    VaultStoreCommit commit;
    commit.putRows = std::move(resealed);
    co_await m_rows.commitOffThread(std::move(commit));
    qDebug().noquote() << QStringLiteral("已用新密钥重新封存 %1 行旧密钥下的本地记录").arg(count);
    co_await loadFromLocalStore(vaultEncrypted);
    co_return count;
}

QCoro::Task<bool> VaultSyncCoordinator::deleteOnService(qint64 id)
{
    try {
        co_await m_remote.deleteRecord(id);
        co_return true;
    } catch (const ApiException &error) {
        if (!isNotFound(error)) throw;
    }
    // "Not found" is taken as "already gone" only once the service does not
    // list the record either: a deletion dropped here while the record
    // stays there would leave the two sides apart for good.
    std::optional<TotpRecord> still;
    try {
        still = co_await m_remote.getRecord(id);
    } catch (const ApiException &error) {
        if (isNotFound(error)) co_return true;
        throw;
    }
    if (still && still->id() == id) {
        qWarning().noquote() << QStringLiteral("删除记录 %1 返回未找到，但服务器仍保存该记录，保留待删除").arg(id);
        co_return false;
    }
    co_return true;
}
