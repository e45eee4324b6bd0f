// MmkvVaultRowStore::commit: rows, the cursor and the account-level keys that
// belong with them, written together.

#include "core/repositories/mmkv_vault_row_store.h"

#include "core/services/storage/mmkv_storage_backend.h"

#include <QSet>

namespace {

// The id list after the commit: new ids appended in order, removed ids dropped.
QList<qint64> listAfterCommit(QList<qint64> ids, const VaultStoreCommit &commit, bool &changed)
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
    QSet<qint64> dropped;
    for (const qint64 id : commit.deleteRowIds) {
        if (!kept.contains(id) && listed.contains(id)) dropped.insert(id);
    }
    if (!dropped.isEmpty()) {
        // One pass: removing ids one by one from a list of ten thousand took
        // seconds when a sync dropped most of them.
        const qsizetype before = ids.size();
        ids.removeIf([&dropped](qint64 id) { return dropped.contains(id); });
        if (ids.size() != before) changed = true;
    }
    return ids;
}

// The writes of the row database and of the settings database.
std::pair<StorageBatch, StorageBatch> batchesOfCommit(const QList<qint64> &ids, bool listChanged,
                                                      const VaultStoreCommit &commit)
{
    QSet<qint64> putIds;
    for (const EncryptedVaultRow &row : commit.putRows)
        putIds.insert(row.id());

    StorageBatch rows;
    for (const EncryptedVaultRow &row : commit.putRows)
        rows.setString(MmkvVaultRowStore::rowKey(row.id()), QString::fromStdString(row.toJson().dump()));
    for (const qint64 id : commit.deleteRowIds) {
        if (!putIds.contains(id)) rows.remove(MmkvVaultRowStore::rowKey(id));
    }
    if (listChanged) {
        nlohmann::ordered_json json = nlohmann::ordered_json::array();
        for (const qint64 id : ids)
            json.push_back(id);
        rows.setString(MmkvVaultRowStore::kRowIdsKey, QString::fromStdString(json.dump()));
    }
    if (commit.syncCursor)
        rows.setInt(MmkvVaultRowStore::kSyncCursorKey, *commit.syncCursor);
    else if (commit.clearSyncCursor)
        rows.remove(MmkvVaultRowStore::kSyncCursorKey);

    StorageBatch settings;
    for (const VaultStoreCommit::Setting &setting : commit.settings) {
        switch (setting.kind) {
        case VaultStoreCommit::Setting::Kind::Text:
            settings.setString(setting.key, setting.text);
            break;
        case VaultStoreCommit::Setting::Kind::Int:
            settings.setInt(setting.key, setting.number);
            break;
        case VaultStoreCommit::Setting::Kind::Bool:
            settings.setBool(setting.key, setting.flag);
            break;
        case VaultStoreCommit::Setting::Kind::Remove:
            settings.remove(setting.key);
            break;
        }
    }
    return {std::move(rows), std::move(settings)};
}

} // namespace

LmdbDatabase MmkvVaultRowStore::settingsDatabaseOf(const LmdbDatabase &rows)
{
    return rows.environment()->database(AppStorage::kMmkvStoreId);
}

bool MmkvVaultRowStore::commitTo(const LmdbDatabase &rows, const std::optional<LmdbDatabase> &settings,
                                 const VaultStoreCommit &commit)
{
    bool rebuilt = false;
    bool listChanged = false;
    const QList<qint64> ids = listAfterCommit(readRowIdsFrom(rows, &rebuilt), commit, listChanged);
    // A list rebuilt from the row keys is written back, as every other write does.
    const auto [rowBatch, settingBatch] = batchesOfCommit(ids, listChanged || rebuilt, commit);
    LmdbWriteBatch writes;
    MmkvStorageBackend::addTo(writes, rows, rowBatch);
    if (!settingBatch.isEmpty()) {
        if (!settings) throw LmdbError(QStringLiteral("commit with settings but no settings database"));
        MmkvStorageBackend::addTo(writes, *settings, settingBatch);
    }
    if (!writes.isEmpty()) rows.environment()->commit(writes);
    return rebuilt;
}

QCoro::Task<> MmkvVaultRowStore::commit(VaultStoreCommit commit)
{
    if (commit.isEmpty()) co_return;
    const std::lock_guard<std::mutex> lock(*m_writeMutex);
    if (const auto database = ownStore()) {
        std::optional<LmdbDatabase> settings;
        if (!commit.settings.isEmpty()) settings = settingsDatabaseOf(*database);
        if (commitTo(*database, settings, commit)) ++m_idListRebuilds;
        co_return;
    }
    bool listChanged = false;
    const QList<qint64> ids = listAfterCommit(readRowIds(&listChanged), commit, listChanged);
    const auto [rows, settings] = batchesOfCommit(ids, listChanged, commit);
    write(rows, settings);
}
