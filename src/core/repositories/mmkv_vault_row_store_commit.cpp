// MmkvVaultRowStore::commit: rows, the cursor and the account-level keys that
// belong with them, written together.

#include "core/repositories/mmkv_vault_row_store.h"

#include <QSet>

namespace {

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
    // A list rebuilt from the row keys is written back, as every other write does.
    bool listChanged = false;
    const QList<qint64> ids = listAfter(readRowIds(&listChanged), commit, listChanged);
    QSet<qint64> putIds;
    for (const EncryptedVaultRow &row : commit.putRows)
        putIds.insert(row.id());

    StorageBatch rows;
    for (const EncryptedVaultRow &row : commit.putRows)
        rows.setString(rowKey(row.id()), rowText(row));
    for (const qint64 id : commit.deleteRowIds) {
        if (!putIds.contains(id)) rows.remove(rowKey(id));
    }
    if (listChanged) rows.setString(kRowIdsKey, idListText(ids));
    if (commit.syncCursor)
        rows.setInt(kSyncCursorKey, *commit.syncCursor);
    else if (commit.clearSyncCursor)
        rows.remove(kSyncCursorKey);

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
    write(rows, settings);
}
