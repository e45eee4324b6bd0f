#include "core/services/sync/vault_delta_sync_helper.h"

#include "core/models/record_sync_mark.h"
#include "core/models/vault_record_items.h"
#include "core/repositories/local_vault_repository.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/storage/storage_keys.h"
#include "core/services/sync/moved_copy_weighing.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/utils/text_utils.h"
#include "core/utils/worker_call.h"

#include <QDebug>
#include <QHash>

#include <vector>

#include <QCoroFuture>

namespace {

bool hasPayload(const TotpRecord &record)
{
    return !TextUtils::trimmed(record.encryptedPayload().value_or(QString())).isEmpty();
}

bool isTombstone(const EncryptedVaultRow &row)
{
    return row.dirty() && row.pendingOp() == VaultPendingOp::delete_;
}

std::optional<PreciseDateTime> deltaChangeTime(const TotpRecord &record)
{
    return record.updatedAt() ? record.updatedAt() : record.createdAt();
}

bool isLater(const PreciseDateTime &a, const PreciseDateTime &b)
{
    const QDateTime &left = a;
    const QDateTime &right = b;
    return left > right || (left == right && a.extraMicroseconds() > b.extraMicroseconds());
}

// A record changed on both sides: the service's version (opened) and the
// version it carries.
struct DeltaConflict
{
    TotpRecord remote;
    qint64 version = 0;
    EncryptedVaultRow remoteRow;
    // The version the local edit was made on.
    EditBase base;
};

// Changes this many (or a full snapshot) are read against every row at
// once, on a worker; fewer are looked up row by row.
constexpr qsizetype kDeltaRowsReadAtOnce = 64;

// Everything the worker reads: copies, never the coordinator's own members.
struct DeltaInput
{
    VaultChangesResult changes;
    // The stored rows the changes touch (or all of them), by id.
    QList<EncryptedVaultRow> rows;
    QSet<qint64> dirty;
    // Saved while this sync runs: weighed when they are sent, not here.
    QSet<qint64> held;
    // Rows the last load could not read or open: never deleted here.
    QSet<qint64> damaged;
    PlaintextRecordMap map;
    SecureBytes deviceKey;
    std::optional<SecureBytes> masterKey;
    bool vaultEncrypted = false;
    bool canOpen = false;
    // This installation (RecordSyncMark::editedBy of its edits).
    QString editor;
};

struct DeltaPlan
{
    VaultStoreCommit commit;
    QList<qint64> removed;
    PlaintextRecordMap map;
    int added = 0;
    int updated = 0;
    bool failed = false;
    QList<DeltaConflict> conflicts;
};

QByteArrayView deltaKeyView(const SecureBytes &key)
{
    return QByteArrayView(key.constData(), key.size());
}

// A clean device row of a plain record, as VaultKeyManager::encryptLocalRow
// seals one, with the key given.
std::optional<EncryptedVaultRow> deltaDeviceRow(const TotpRecord &record, const SecureBytes &deviceKey, qint64 version)
{
    if (deviceKey.size() != VaultKeyManager::kKeySize) return std::nullopt;
    return EncryptedVaultRow(
        record.id(), version, version, record.createdAt(), record.updatedAt(), VaultRowEncryptionMode::device,
        VaultCryptoService::instance().encryptRecord(record, deltaKeyView(deviceKey)), false, std::nullopt);
}

// The rows, the plaintext and the counts of one changes answer. Runs on a
// worker: touches nothing but its input.
DeltaPlan planDelta(DeltaInput in)
{
    DeltaPlan plan;
    const VaultChangesResult &changes = in.changes;
    const QByteArrayView master = in.masterKey ? deltaKeyView(*in.masterKey) : QByteArrayView();
    auto open = [&](const EncryptedVaultRow &row) {
        return VaultKeyManager::openLocalRow(row, deltaKeyView(in.deviceKey), master);
    };
    QHash<qint64, EncryptedVaultRow> stored;
    stored.reserve(in.rows.size());
    for (const EncryptedVaultRow &row : std::as_const(in.rows))
        stored.insert(row.id(), row);
    auto storedRow = [&stored](qint64 id) -> std::optional<EncryptedVaultRow> {
        const auto it = stored.constFind(id);
        if (it == stored.cend()) return std::nullopt;
        return *it;
    };

    // Deletions. A dirty row (an unpushed create or edit) outlives them, and
    // so does a damaged one: the service does not hold it, and the row may
    // still open elsewhere or later.
    QSet<qint64> removedSet;
    if (changes.isFullSnapshot()) {
        QSet<qint64> present;
        for (const TotpRecord &record : changes.records())
            present.insert(record.id());
        for (const EncryptedVaultRow &row : std::as_const(in.rows)) {
            if (row.dirty() || present.contains(row.id()) || in.damaged.contains(row.id())) continue;
            if (removedSet.contains(row.id())) continue;
            removedSet.insert(row.id());
            plan.removed.append(row.id());
        }
    } else {
        for (const qint64 id : changes.deletedIds()) {
            if (removedSet.contains(id) || in.damaged.contains(id)) continue;
            const auto row = storedRow(id);
            if (row && row->dirty() && !isTombstone(*row)) continue;
            removedSet.insert(id);
            plan.removed.append(id);
        }
    }
    in.rows.clear();
    plan.commit.deleteRowIds = plan.removed;

    plan.map = std::move(in.map);
    plan.map.remove(removedSet);

    PlaintextRecordMap &map = plan.map;
    auto count = [&map, &plan](const TotpRecord &record) {
        const auto previous = map.value(record.id());
        if (!previous) {
            ++plan.added;
            return;
        }
        const auto now = deltaChangeTime(record);
        const auto earlier = deltaChangeTime(*previous);
        if (now && (!earlier || isLater(*now, *earlier))) ++plan.updated;
    };

    // The device rows of plain records, sealed in a few ranges at once
    // before the pass below (sealing is most of a full snapshot's work).
    const QList<TotpRecord> &incoming = changes.records();
    std::vector<std::optional<EncryptedVaultRow>> deviceRows(size_t(incoming.size()));
    forEachRangeInParallel(incoming.size(), 512, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const TotpRecord &record = incoming.at(i);
            const qint64 id = record.id();
            if (!isServerRecordId(id) || in.dirty.contains(id) || in.vaultEncrypted || hasPayload(record) ||
                !record.isValid())
                continue;
            const auto local = stored.constFind(id);
            if (local != stored.cend() && local->dirty()) continue;
            const qint64 version = record.syncVersion() >= 1 ? record.syncVersion() : changes.latestSyncVersion();
            deviceRows[size_t(i)] = deltaDeviceRow(record, in.deviceKey, version);
        }
    });

    plan.commit.putRows.reserve(incoming.size());
    for (qsizetype at = 0; at < incoming.size(); ++at) {
        const TotpRecord &record = incoming.at(at);
        const qint64 id = record.id();
        if (!isServerRecordId(id)) {
            qWarning().noquote() << QStringLiteral("变更中的记录 id 无效，已跳过: %1").arg(id);
            continue;
        }
        const auto local = storedRow(id);
        const qint64 version = record.syncVersion() >= 1 ? record.syncVersion() : changes.latestSyncVersion();
        // The service's version, opened, as a conflict with the one here.
        // One that does not open with the key here means that key is stale
        // (the password was set anew elsewhere): the whole answer stops, as
        // for any other record, and the edit here waits for the new key.
        bool stale = false;
        auto conflictWith = [&](const EditBase &base) -> std::optional<DeltaConflict> {
            DeltaConflict conflict;
            conflict.version = version;
            conflict.base = base;
            if (in.vaultEncrypted || hasPayload(record)) {
                conflict.remoteRow = EncryptedVaultRow(
                    id, version, version, record.createdAt(), record.updatedAt(), VaultRowEncryptionMode::master,
                    record.encryptedPayload().value_or(QString()), false, std::nullopt);
                const LocalRowDecryptResult opened = open(conflict.remoteRow);
                if (!hasPayload(record) || !opened.success) {
                    stale = true;
                    return std::nullopt;
                }
                if (!opened.record.isValid()) return std::nullopt;
                conflict.remote = opened.record.copyWith({.id = id, .syncVersion = version});
            } else {
                if (!record.isValid()) return std::nullopt;
                const auto row = deltaDeviceRow(record, in.deviceKey, version);
                if (!row) return std::nullopt;
                conflict.remoteRow = *row;
                conflict.remote = record.copyWith({.syncVersion = version, .clearEncryptedPayload = true});
            }
            return conflict;
        };
        // An unpushed local edit is not overwritten here. When the service's
        // record moved on since the version the edit was based on, both
        // changed: settled afterwards, neither lost.
        if ((local && local->dirty()) || in.dirty.contains(id)) {
            // A save made during this sync: its row is not this sync's to
            // write, and the push after the sync weighs it against this version.
            if (in.held.contains(id)) continue;
            const bool changedOnBoth = local && local->dirty() && !isTombstone(*local) && in.canOpen &&
                                       MovedCopyWeighing::movedPast(version, local->baseSyncVersion()) &&
                                       map.contains(id);
            if (!changedOnBoth) continue;
            if (auto conflict = conflictWith(EditBase::ofRow(*local))) plan.conflicts.append(std::move(*conflict));
            if (stale) {
                plan.failed = true;
                break;
            }
            continue;
        }
        // An edit this installation sent, replaced by one sent over an older
        // version (both read the record before either wrote): nobody weighed
        // the two, so they are weighed here as two real edits.
        if (local && in.canOpen) {
            const auto held = map.value(id);
            const auto heldMark = held ? RecordSyncMarks::of(*held) : std::nullopt;
            if (heldMark && heldMark->editedBy == in.editor &&
                MovedCopyWeighing::movedPast(version, local->syncVersion())) {
                auto conflict = conflictWith(EditBase{});
                if (stale) {
                    plan.failed = true;
                    break;
                }
                if (conflict &&
                    MovedCopyWeighing::replacedOwnEdit(*held, local->syncVersion(), conflict->remote, in.editor)) {
                    plan.conflicts.append(std::move(*conflict));
                    continue;
                }
            }
        }

        if (in.vaultEncrypted || hasPayload(record)) {
            const EncryptedVaultRow row(id, version, version, record.createdAt(), record.updatedAt(),
                                        VaultRowEncryptionMode::master, record.encryptedPayload().value_or(QString()),
                                        false, std::nullopt);
            plan.commit.putRows.append(row);
            if (!in.canOpen) continue;
            // A master row without a payload holds nothing to open: as stale
            // as a payload the key does not fit.
            const LocalRowDecryptResult opened = open(row);
            if (!hasPayload(record) || !opened.success) {
                plan.failed = true;
                break;
            }
            if (!opened.record.isValid()) continue;
            const TotpRecord plain = opened.record.copyWith({.id = id});
            count(plain);
            map.put(plain);
            continue;
        }

        if (!record.isValid()) continue;
        if (std::optional<EncryptedVaultRow> &row = deviceRows[size_t(at)]) plan.commit.putRows.append(std::move(*row));
        count(record);
        map.put(record.copyWith({.clearEncryptedPayload = true}));
    }
    // Built here rather than at the next read on the UI thread.
    if (!plan.failed) {
        [[maybe_unused]] const QList<TotpRecord> listed = map.activeValues();
    }
    return plan;
}

// Kept out of the coroutine: the lambda and its copies of the keys (which
// wipe themselves with the task) never live in a coroutine frame.
QFuture<WorkerResult<DeltaPlan>> startPlanningDelta(DeltaInput input)
{
    return startOnWorker([input = std::move(input)]() mutable { return planDelta(std::move(input)); });
}

} // namespace

QCoro::Task<VaultDeltaApplyResult> VaultDeltaSyncHelper::applyChangesResult(VaultChangesResult changes,
                                                                            bool vaultEncrypted)
{
    VaultSyncCoordinator &c = m_coordinator;
    VaultKeyManager &keys = *c.m_keys;
    const quint64 epoch = c.plaintextEpoch();
    const SecureBytes deviceKey = co_await c.deviceKey();
    DeltaInput input;
    input.deviceKey = deviceKey;
    if (vaultEncrypted && !keys.hasMasterKey()) {
        const bool restored = co_await keys.restoreMasterKeyFromDevice();
        Q_UNUSED(restored);
    }
    input.canOpen = !vaultEncrypted || keys.hasMasterKey();
    input.masterKey = keys.masterKey();
    input.vaultEncrypted = vaultEncrypted;
    input.editor = c.editorId();

    if (changes.isFullSnapshot() || changes.records().size() + changes.deletedIds().size() >= kDeltaRowsReadAtOnce) {
        QList<EncryptedVaultRow> rows = co_await c.m_rows.getAllRowsOffThread();
        input.rows = std::move(rows);
    } else {
        QList<qint64> ids = changes.deletedIds();
        for (const TotpRecord &record : changes.records())
            ids.append(record.id());
        QSet<qint64> asked;
        for (const qint64 id : std::as_const(ids)) {
            if (asked.contains(id)) continue;
            asked.insert(id);
            const auto row = co_await c.m_rows.getRow(id);
            if (row) input.rows.append(*row);
        }
    }
    // Everything the worker reads is taken now, while the record gate keeps
    // saves out; memory is compared again before the plan is applied.
    const quint64 generation = c.m_map.generation();
    input.dirty = c.m_dirty;
    for (auto it = c.m_heldSaves.cbegin(); it != c.m_heldSaves.cend(); ++it)
        input.held.insert(it.key());
    input.damaged = c.damagedRowIds();
    input.map = c.m_map;
    input.changes = std::move(changes);
    const qint64 latestSyncVersion = input.changes.latestSyncVersion();
    const bool canOpen = input.canOpen;
    QFuture<WorkerResult<DeltaPlan>> planning = startPlanningDelta(std::move(input));
    WorkerResult<DeltaPlan> planned = co_await planning;
    DeltaPlan plan = std::move(planned).take();

    VaultStoreCommit &commit = plan.commit;
    const QList<qint64> &removed = plan.removed;
    PlaintextRecordMap &map = plan.map;
    int added = plan.added;
    int updated = plan.updated;
    const QList<DeltaConflict> &conflicts = plan.conflicts;

    if (plan.failed) {
        // A row the key in memory cannot open: the key is stale. What came so
        // far is kept for the next unlock; the cursor stays where it was.
        co_await c.m_rows.commitOffThread(std::move(commit));
        for (const qint64 id : removed)
            c.m_dirty.remove(id);
        c.clearMemoryPlaintext();
        co_return VaultDeltaApplyResult{0, true, 0};
    }

    // Each conflict: the later edit (by its edit time) becomes the record, the
    // other an archived copy marked in its name, created on the next push.
    QSet<qint64> settledByRemote;
    QSet<qint64> copies;
    // Edits here (sent before, or not yet) that go to the service again over
    // its version.
    QSet<qint64> rebasedIds;
    // The edit here, based now on the service's version: its row keeps that
    // version's mark as the base.
    auto rebasedRow = [&c, &deviceKey, vaultEncrypted](const TotpRecord &rebased, const DeltaConflict &conflict) {
        auto row = c.sealRow(rebased, QByteArrayView(deviceKey.constData(), deviceKey.size()), vaultEncrypted,
                             conflict.version, true, VaultPendingOp::update);
        const auto mark = RecordSyncMarks::of(conflict.remote);
        if (row && mark) row = row->copyWith({.baseMark = mark});
        const QByteArray digest =
            EditBase::contentDigest(conflict.remote, QByteArrayView(deviceKey.constData(), deviceKey.size()));
        if (row && !digest.isEmpty()) row = row->copyWith({.baseDigest = digest});
        return row;
    };
    for (const DeltaConflict &conflict : std::as_const(conflicts)) {
        const qint64 id = conflict.remote.id();
        const TotpRecord mine = *c.m_map.value(id);
        const MovedCopyVerdict verdict =
            MovedCopyWeighing::weigh(conflict.remote, mine, conflict.base, c.editorId(),
                                     QByteArrayView(deviceKey.constData(), deviceKey.size()));
        if (verdict == MovedCopyVerdict::sendMine) {
            // The service holds an earlier edit this installation made (its
            // reply was lost), or still the edit this one was made on (the
            // record was only sealed anew there): the edit here came after
            // it and simply goes on.
            const TotpRecord rebased = mine.copyWith({.syncVersion = conflict.version});
            const auto row = rebasedRow(rebased, conflict);
            if (!row) continue;
            commit.putRows.append(*row);
            rebasedIds.insert(id);
            map.put(rebased);
            continue;
        }
        if (verdict == MovedCopyVerdict::alreadyThere) {
            // The service holds this very edit already (the reply to its push
            // was lost): nothing to settle, and no copy of the same content.
            commit.putRows.append(conflict.remoteRow);
            settledByRemote.insert(id);
            map.put(conflict.remote);
            continue;
        }
        // By when each edit was made, carried with the record; the
        // service's stamp says only when a change arrived there.
        const auto mineTime = deltaChangeTime(mine);
        const bool theirsLater = verdict == MovedCopyVerdict::keepTheirs;
        const TotpRecord &older = theirsLater ? mine : conflict.remote;
        const TotpRecord copy = c.conflictCopyOf(older);
        const qint64 copyId = copy.id();
        const auto copyRow = c.sealRow(copy, QByteArrayView(deviceKey.constData(), deviceKey.size()), vaultEncrypted, 0,
                                       true, VaultPendingOp::create);
        if (!copyRow) continue;
        commit.putRows.append(*copyRow);
        copies.insert(copyId);
        map.put(copy);
        if (theirsLater) {
            commit.putRows.append(conflict.remoteRow);
            settledByRemote.insert(id);
            // Counted against the version in memory, as the worker counts.
            const auto now = deltaChangeTime(conflict.remote);
            if (now && (!mineTime || isLater(*now, *mineTime))) ++updated;
            map.put(conflict.remote);
        } else {
            // The edit here stays to push, now based on the service's version.
            const TotpRecord rebased = mine.copyWith({.syncVersion = conflict.version});
            const auto row = rebasedRow(rebased, conflict);
            if (!row) continue;
            commit.putRows.append(*row);
            rebasedIds.insert(id);
            map.put(rebased);
        }
    }
    if (!copies.isEmpty() || !rebasedIds.isEmpty()) commit.setBool(QString(StorageKeys::pendingLocalChanges), true);

    if (latestSyncVersion > 0) c.addStamp(commit, latestSyncVersion);
    if (canOpen) {
        c.addSyncedIds(commit, map);
        QSet<qint64> dirty = c.m_dirty;
        for (const qint64 id : removed)
            dirty.remove(id);
        dirty.subtract(settledByRemote);
        dirty.unite(copies);
        dirty.unite(rebasedIds);
        if (dirty.isEmpty()) commit.setBool(QString(StorageKeys::pendingLocalChanges), false);
    }
    co_await c.m_rows.commitOffThread(std::move(commit));
    if (canOpen && c.m_map.generation() == generation) {
        // Nothing changed memory while the plan was made and written: the
        // plan's map is the vault now.
        for (const qint64 id : removed)
            c.m_dirty.remove(id);
        c.m_dirty.subtract(settledByRemote);
        c.m_dirty.unite(copies);
        c.m_dirty.unite(rebasedIds);
        c.m_map = std::move(map);
        c.forgetRestoredDamage();
        c.startRescueMirror(vaultEncrypted);
        co_return VaultDeltaApplyResult{added, false, updated, int(copies.size())};
    }
    const QSet<qint64> removedSet(removed.cbegin(), removed.cend());
    for (const qint64 id : removed)
        c.m_dirty.remove(id);
    c.m_map.remove(removedSet);
    // Stored sealed, nothing in memory: an unlock whose load read the rows
    // before these landed reads them again, since the row store counted this
    // write (rowsWrittenSince).
    if (!canOpen) co_return VaultDeltaApplyResult{0, true, 0};

    c.m_dirty.subtract(settledByRemote);
    c.m_dirty.unite(rebasedIds);
    if (c.plaintextEpoch() != epoch) {
        // Locked while the plan was made: the rows are stored sealed, and
        // nothing opened goes back into memory.
        c.m_dirty.unite(copies);
        co_return VaultDeltaApplyResult{added, false, updated, int(copies.size())};
    }
    // Only what this answer changed goes into memory: a save that ran while
    // the rows were written keeps its own entry.
    for (const qint64 id : map.ids()) {
        if (!c.m_dirty.contains(id)) c.m_map.put(*map.value(id));
    }
    for (const qint64 id : copies) {
        c.m_dirty.insert(id);
        c.m_map.put(*map.value(id));
    }
    for (const DeltaConflict &conflict : std::as_const(conflicts)) {
        const qint64 id = conflict.remote.id();
        if (!settledByRemote.contains(id) && map.contains(id)) c.m_map.put(*map.value(id));
    }
    c.forgetRestoredDamage();
    c.startRescueMirror(vaultEncrypted);
    co_return VaultDeltaApplyResult{added, false, updated, int(copies.size())};
}
