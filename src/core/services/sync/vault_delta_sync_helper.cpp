#include "core/services/sync/vault_delta_sync_helper.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/app_localizations.h"
#include "core/models/vault_record_items.h"
#include "core/repositories/local_vault_repository.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/storage/storage_keys.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/utils/text_utils.h"

#include <QDebug>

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
};

} // namespace

QCoro::Task<VaultDeltaApplyResult> VaultDeltaSyncHelper::applyChangesResult(VaultChangesResult changes,
                                                                            bool vaultEncrypted)
{
    VaultSyncCoordinator &c = m_coordinator;
    VaultKeyManager &keys = *c.m_keys;
    const SecureBytes deviceKey = co_await c.deviceKey();
    if (vaultEncrypted && !keys.hasMasterKey()) {
        const bool restored = co_await keys.restoreMasterKeyFromDevice();
        Q_UNUSED(restored);
    }
    const bool canOpen = !vaultEncrypted || keys.hasMasterKey();

    VaultStoreCommit commit;
    QList<qint64> removed;

    // Deletions. A dirty row (an unpushed create or edit) outlives them.
    if (changes.isFullSnapshot()) {
        QSet<qint64> present;
        for (const TotpRecord &record : changes.records())
            present.insert(record.id());
        const QList<EncryptedVaultRow> stored = co_await c.m_rows.getAllRows();
        for (const EncryptedVaultRow &row : stored) {
            if (row.dirty() || present.contains(row.id())) continue;
            commit.deleteRowIds.append(row.id());
            removed.append(row.id());
        }
    } else {
        for (const qint64 id : changes.deletedIds()) {
            const auto row = co_await c.m_rows.getRow(id);
            if (row && row->dirty() && !isTombstone(*row)) continue;
            commit.deleteRowIds.append(id);
            removed.append(id);
        }
    }

    PlaintextRecordMap map = c.m_map;
    for (const qint64 id : removed)
        map.remove(id);

    int added = 0;
    int updated = 0;
    auto count = [&map, &added, &updated](const TotpRecord &record) {
        const auto previous = map.value(record.id());
        if (!previous) {
            ++added;
            return;
        }
        const auto now = deltaChangeTime(record);
        const auto before = deltaChangeTime(*previous);
        if (now && (!before || isLater(*now, *before))) ++updated;
    };

    bool failed = false;
    QList<DeltaConflict> conflicts;
    for (const TotpRecord &record : changes.records()) {
        const qint64 id = record.id();
        if (!isServerRecordId(id)) {
            qWarning().noquote() << QStringLiteral("变更中的记录 id 无效，已跳过: %1").arg(id);
            continue;
        }
        const auto local = co_await c.m_rows.getRow(id);
        const qint64 version = record.syncVersion() >= 1 ? record.syncVersion() : changes.latestSyncVersion();
        // An unpushed local edit is not overwritten here. When the service's
        // record moved on since the version the edit was based on, both
        // changed: settled below, neither lost.
        if ((local && local->dirty()) || c.m_dirty.contains(id)) {
            const bool changedOnBoth = local && local->dirty() && !isTombstone(*local) && canOpen &&
                                       version > local->baseSyncVersion() && c.m_map.contains(id);
            if (!changedOnBoth) continue;
            DeltaConflict conflict;
            conflict.version = version;
            if (vaultEncrypted || hasPayload(record)) {
                conflict.remoteRow = EncryptedVaultRow(
                    id, version, version, record.createdAt(), record.updatedAt(), VaultRowEncryptionMode::master,
                    record.encryptedPayload().value_or(QString()), false, std::nullopt);
                const LocalRowDecryptResult opened = keys.decryptLocalRow(conflict.remoteRow, deviceKey);
                if (!hasPayload(record) || !opened.success || !opened.record.isValid()) continue;
                conflict.remote = opened.record.copyWith({.id = id, .syncVersion = version});
            } else {
                if (!record.isValid()) continue;
                const auto row = keys.encryptLocalRow(record, deviceKey, false, version, version, false, std::nullopt);
                if (!row) continue;
                conflict.remoteRow = *row;
                conflict.remote = record.copyWith({.syncVersion = version, .clearEncryptedPayload = true});
            }
            conflicts.append(conflict);
            continue;
        }

        if (vaultEncrypted || hasPayload(record)) {
            const EncryptedVaultRow row(id, version, version, record.createdAt(), record.updatedAt(),
                                        VaultRowEncryptionMode::master, record.encryptedPayload().value_or(QString()),
                                        false, std::nullopt);
            commit.putRows.append(row);
            if (!canOpen) continue;
            // A master row without a payload holds nothing to open: as stale
            // as a payload the key does not fit.
            const LocalRowDecryptResult opened = keys.decryptLocalRow(row, deviceKey);
            if (!hasPayload(record) || !opened.success) {
                failed = true;
                break;
            }
            if (!opened.record.isValid()) continue;
            const TotpRecord plain = opened.record.copyWith({.id = id});
            count(plain);
            map.put(plain);
            continue;
        }

        if (!record.isValid()) continue;
        const auto row = keys.encryptLocalRow(record, deviceKey, false, version, version, false, std::nullopt);
        if (row) commit.putRows.append(*row);
        count(record);
        map.put(record.copyWith({.clearEncryptedPayload = true}));
    }

    if (failed) {
        // A row the key in memory cannot open: the key is stale. What came so
        // far is kept for the next unlock; the cursor stays where it was.
        co_await c.m_rows.commit(std::move(commit));
        for (const qint64 id : removed)
            c.m_dirty.remove(id);
        c.clearMemoryPlaintext();
        co_return VaultDeltaApplyResult{0, true, 0};
    }

    // Each conflict: the later edit (by its edit time) becomes the record, the
    // other an archived copy marked in its name, created on the next push.
    QSet<qint64> settledByRemote;
    QSet<qint64> copies;
    const QString copySuffix = AppLocalizations::forLanguage(AppLocaleState::isZh()).syncConflictCopySuffix();
    for (const DeltaConflict &conflict : std::as_const(conflicts)) {
        const qint64 id = conflict.remote.id();
        const TotpRecord mine = *c.m_map.value(id);
        const auto mineTime = deltaChangeTime(mine);
        const auto theirTime = deltaChangeTime(conflict.remote);
        const bool theirsLater = theirTime && (!mineTime || isLater(*theirTime, *mineTime));
        const TotpRecord &older = theirsLater ? mine : conflict.remote;
        const qint64 copyId = c.allocateLocalId();
        const TotpRecord copy = older.copyWith({.id = copyId,
                                                .name = older.name() + copySuffix,
                                                .isArchived = true,
                                                .syncVersion = 0,
                                                .clearEncryptedPayload = true});
        const auto copyRow = c.sealRow(copy, QByteArrayView(deviceKey.constData(), deviceKey.size()), vaultEncrypted, 0,
                                       true, VaultPendingOp::create);
        if (!copyRow) continue;
        commit.putRows.append(*copyRow);
        copies.insert(copyId);
        map.put(copy);
        if (theirsLater) {
            commit.putRows.append(conflict.remoteRow);
            settledByRemote.insert(id);
            count(conflict.remote);
            map.put(conflict.remote);
        } else {
            // The edit here stays to push, now based on the service's version.
            const TotpRecord rebased = mine.copyWith({.syncVersion = conflict.version});
            const auto row = c.sealRow(rebased, QByteArrayView(deviceKey.constData(), deviceKey.size()), vaultEncrypted,
                                       conflict.version, true, VaultPendingOp::update);
            if (!row) continue;
            commit.putRows.append(*row);
            map.put(rebased);
        }
    }
    if (!copies.isEmpty()) commit.setBool(QString(StorageKeys::pendingLocalChanges), true);

    if (changes.latestSyncVersion() > 0) c.addStamp(commit, changes.latestSyncVersion());
    if (canOpen) {
        c.addSyncedIds(commit, map);
        QSet<qint64> dirty = c.m_dirty;
        for (const qint64 id : removed)
            dirty.remove(id);
        dirty.subtract(settledByRemote);
        dirty.unite(copies);
        if (dirty.isEmpty()) commit.setBool(QString(StorageKeys::pendingLocalChanges), false);
    }
    co_await c.m_rows.commit(std::move(commit));
    for (const qint64 id : removed) {
        c.m_dirty.remove(id);
        c.m_map.remove(id);
    }
    if (!canOpen) co_return VaultDeltaApplyResult{0, true, 0};

    c.m_dirty.subtract(settledByRemote);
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
    c.startRescueMirror(vaultEncrypted);
    co_return VaultDeltaApplyResult{added, false, updated, int(copies.size())};
}
