// MmkvVaultRowStore::commit: rows, the cursor and the account-level keys that
// belong with them, written together.

#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/storage/storage_keys.h"

#include <QSet>

#include <nlohmann/json.hpp>

namespace {

QString rowIdListJson(const QList<qint64> &ids)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const qint64 id : ids)
        json.push_back(id);
    return QString::fromStdString(json.dump());
}

// The id list after the commit: new ids appended in order, removed ids dropped.
QList<qint64> listAfter(QList<qint64> ids, const VaultStoreCommit &commit, bool &changed)
{
    QSet<qint64> listed(ids.cbegin(), ids.cend());
    for (const EncryptedVaultRow &row : commit.putRows) {
        if (listed.contains(row.id())) continue;
        listed.insert(row.id());
        ids.append(row.id());
        changed = true;
    }
    QSet<qint64> kept;
    for (const EncryptedVaultRow &row : commit.putRows)
        kept.insert(row.id());
    for (const qint64 id : commit.deleteRowIds) {
        if (kept.contains(id)) continue;
        if (ids.removeAll(id) > 0) changed = true;
    }
    return ids;
}

} // namespace

QCoro::Task<> MmkvVaultRowStore::commit(VaultStoreCommit commit)
{
    if (commit.isEmpty()) co_return;
    bool listChanged = false;
    const QList<qint64> ids = listAfter(readRowIds(), commit, listChanged);
    QSet<qint64> putIds;
    for (const EncryptedVaultRow &row : commit.putRows)
        putIds.insert(row.id());

    if (const auto database = ownStore()) {
        const LmdbDatabase settings = database->environment()->database(AppStorage::kMmkvStoreId);
        LmdbWriteBatch writes;
        for (const EncryptedVaultRow &row : commit.putRows)
            writes.put(*database, rowKey(row.id()),
                       LmdbValue::encodeString(QString::fromStdString(row.toJson().dump())));
        for (const qint64 id : commit.deleteRowIds) {
            if (!putIds.contains(id)) writes.remove(*database, rowKey(id));
        }
        if (listChanged) writes.put(*database, kRowIdsKey, LmdbValue::encodeString(rowIdListJson(ids)));
        if (commit.syncCursor)
            writes.put(*database, kSyncCursorKey, LmdbValue::encodeInt(*commit.syncCursor));
        else if (commit.clearSyncCursor)
            writes.remove(*database, kSyncCursorKey);
        for (const VaultStoreCommit::Setting &setting : commit.settings) {
            switch (setting.kind) {
            case VaultStoreCommit::Setting::Kind::Text:
                writes.put(settings, setting.key, LmdbValue::encodeString(setting.text));
                break;
            case VaultStoreCommit::Setting::Kind::Int:
                writes.put(settings, setting.key, LmdbValue::encodeInt(setting.number));
                break;
            case VaultStoreCommit::Setting::Kind::Bool:
                writes.put(settings, setting.key, LmdbValue::encodeBool(setting.flag));
                break;
            case VaultStoreCommit::Setting::Kind::Remove:
                writes.remove(settings, setting.key);
                break;
            }
        }
        database->environment()->commit(writes);
        co_return;
    }

    // Fallback: rows live in AppStorage under their prefix, so one batch holds all.
    const auto rowStorageKey = [](const QString &key) { return QLatin1String(StorageKeys::vaultRowPrefix) + key; };
    StorageBatch batch;
    QList<VaultStoreCommit::Setting> flags;
    for (const EncryptedVaultRow &row : commit.putRows)
        batch.setString(rowStorageKey(rowKey(row.id())), QString::fromStdString(row.toJson().dump()));
    for (const qint64 id : commit.deleteRowIds) {
        if (!putIds.contains(id)) batch.remove(rowStorageKey(rowKey(id)));
    }
    if (listChanged) batch.setString(rowStorageKey(kRowIdsKey), rowIdListJson(ids));
    if (commit.syncCursor)
        batch.setInt(rowStorageKey(kSyncCursorKey), *commit.syncCursor);
    else if (commit.clearSyncCursor)
        batch.remove(rowStorageKey(kSyncCursorKey));
    for (const VaultStoreCommit::Setting &setting : commit.settings) {
        switch (setting.kind) {
        case VaultStoreCommit::Setting::Kind::Text:
            batch.setString(setting.key, setting.text);
            break;
        case VaultStoreCommit::Setting::Kind::Int:
            batch.setInt(setting.key, setting.number);
            break;
        case VaultStoreCommit::Setting::Kind::Bool:
            flags.append(setting);
            break;
        case VaultStoreCommit::Setting::Kind::Remove:
            batch.remove(setting.key);
            break;
        }
    }
    m_storage.applySync(batch);
    for (const VaultStoreCommit::Setting &flag : flags)
        m_storage.setBoolSync(flag.key, flag.flag);
}
