/*
 * Turns one vault commit into a single LMDB write batch that holds the rows, the id list, the sync
 * cursor and the settings. The new id list is worked out first from what is stored, then the batch
 * is filled and committed in one go. Since the list is read before that commit, another writer in
 * between would have its ids overwritten. The write counter is shared with the row store, which is
 * how a load there learns of these writes.
 */
#include "core/repositories/vault_row_bulk_writer.h"

#include "core/services/storage/app_storage.h"
#include "core/services/storage/mmkv_storage_backend.h"

#include <QSet>

#include <algorithm>

VaultRowBulkWriter::VaultRowBulkWriter(LmdbDatabase rows, LmdbDatabase settings,
                                       std::shared_ptr<VaultRowWriteCount> writes)
    : m_rows(std::move(rows)), m_settings(std::move(settings)), m_writes(std::move(writes))
{}

std::optional<VaultRowBulkWriter> VaultRowBulkWriter::forCurrentStore(const MmkvVaultRowStore &store)
{
    if (!AppStorage::usingMmkv()) return std::nullopt;
    const std::shared_ptr<LmdbEnvironment> environment = AppStorage::mmkvEnvironment();
    if (!environment) return std::nullopt;
    // Both databases come from the same environment; that is what lets one batch cover rows and
    // settings together.
    return VaultRowBulkWriter(environment->database(MmkvVaultRowStore::kStoreId),
                              environment->database(AppStorage::kMmkvStoreId), store.m_writes);
}

QList<qint64> VaultRowBulkWriter::readRowIds() const
{
    // A damaged list is rebuilt from the row keys: read as empty, it would hide every row.
    return MmkvVaultRowStore::readRowIdsFrom(m_rows, nullptr);
}

QList<EncryptedVaultRow> VaultRowBulkWriter::readAllRows() const
{
    return MmkvVaultRowStore::readRowsFrom(m_rows, readRowIds()).rows;
}

// Goes through the store's own rowText, so that rows written here have the form the store reads.
QByteArray VaultRowBulkWriter::storedRow(const EncryptedVaultRow &row)
{
    return LmdbValue::encodeString(MmkvVaultRowStore::rowText(row));
}

// Example without replacement: stored ids 1, 2, 3, deleted 2, put rows 5, 3, 4 and leading id 5.
// The leading pass adds 5, the stored pass adds 1 and 3, the last pass adds 4, which gives 5, 1,
// 3, 4.
QList<qint64> VaultRowBulkWriter::idsAfter(const VaultStoreCommit &commit, bool replaceAllRows,
                                           const QList<qint64> &leadingIds) const
{
    // Built with sets: a restore of 10,000 rows over 10,000 others must not
    // compare every pair.
    QList<qint64> ids;
    if (replaceAllRows) {
        ids.reserve(commit.putRows.size());
        QSet<qint64> listed;
        listed.reserve(commit.putRows.size());
        for (const EncryptedVaultRow &row : commit.putRows) {
            // A repeated id keeps its first place, so the list holds no duplicates.
            if (listed.contains(row.id())) continue;
            listed.insert(row.id());
            ids.append(row.id());
        }
        return ids;
    }
    QSet<qint64> putIds;
    putIds.reserve(commit.putRows.size());
    for (const EncryptedVaultRow &row : commit.putRows)
        putIds.insert(row.id());
    const QList<qint64> stored = readRowIds();
    QSet<qint64> deleted(commit.deleteRowIds.cbegin(), commit.deleteRowIds.cend());
    QSet<qint64> listed;
    const auto add = [&](qint64 id) {
        // An id that is both deleted and put stays in the list: the put wins.
        if (listed.contains(id) || (deleted.contains(id) && !putIds.contains(id))) return;
        listed.insert(id);
        ids.append(id);
    };
    for (const qint64 id : leadingIds) {
        // A leading id without a row in this commit is passed over, as listing it could name a row
        // that does not exist.
        if (putIds.contains(id)) add(id);
    }
    for (const qint64 id : stored)
        add(id);
    for (const EncryptedVaultRow &row : commit.putRows)
        add(row.id());
    return ids;
}

QList<qint64> VaultRowBulkWriter::apply(const VaultStoreCommit &commit, bool replaceAllRows,
                                        const QList<qint64> &leadingIds, const QList<QByteArray> &storedRows) const
{
    // An empty commit with replaceAllRows still has to run: it clears the vault.
    if (commit.isEmpty() && !replaceAllRows) return readRowIds();
    // Lives until the function returns, so it spans both the reading of the id list and the
    // commit.
    const VaultRowWriteCount::Scope counted(m_writes);
    QSet<qint64> putIds;
    putIds.reserve(commit.putRows.size());
    for (const EncryptedVaultRow &row : commit.putRows)
        putIds.insert(row.id());
    const QList<qint64> ids = idsAfter(commit, replaceAllRows, leadingIds);
    // Prepared forms are matched to rows by index, so they must be in the order of putRows. With a
    // different count they are ignored and the rows are encoded here.
    const bool given = storedRows.size() == commit.putRows.size();

    LmdbWriteBatch writes;
    // Rows not put go first, in the same transaction as the new ones: a
    // crash never leaves an empty vault behind.
    if (replaceAllRows) writes.removePrefix(m_rows, MmkvVaultRowStore::kRowKeyPrefix);
    for (qsizetype i = 0; i < commit.putRows.size(); ++i) {
        const EncryptedVaultRow &row = commit.putRows.at(i);
        writes.put(m_rows, MmkvVaultRowStore::rowKey(row.id()), given ? storedRows.at(i) : storedRow(row));
    }
    if (!replaceAllRows) {
        for (const qint64 id : commit.deleteRowIds) {
            // The same rule as in idsAfter; if the two differed, the list could name a removed row
            // or miss a kept one.
            if (!putIds.contains(id)) writes.remove(m_rows, MmkvVaultRowStore::rowKey(id));
        }
    }
    writes.put(m_rows, MmkvVaultRowStore::kRowIdsKey, LmdbValue::encodeString(MmkvVaultRowStore::idListText(ids)));
    // A given cursor takes precedence over clearing; with neither, the stored cursor stays as it
    // is.
    if (commit.syncCursor)
        writes.put(m_rows, MmkvVaultRowStore::kSyncCursorKey, LmdbValue::encodeInt(*commit.syncCursor));
    else if (commit.clearSyncCursor)
        writes.remove(m_rows, MmkvVaultRowStore::kSyncCursorKey);

    for (const VaultStoreCommit::Setting &setting : commit.settings) {
        switch (setting.kind) {
        case VaultStoreCommit::Setting::Kind::Text:
            writes.put(m_settings, setting.key, LmdbValue::encodeString(setting.text));
            break;
        case VaultStoreCommit::Setting::Kind::Int:
            writes.put(m_settings, setting.key, LmdbValue::encodeInt(setting.number));
            break;
        case VaultStoreCommit::Setting::Kind::Bool:
            writes.put(m_settings, setting.key, LmdbValue::encodeBool(setting.flag));
            break;
        case VaultStoreCommit::Setting::Kind::Remove:
            writes.remove(m_settings, setting.key);
            break;
        }
    }
    // Up to here the changes are just collected; the id list is returned after the commit has
    // succeeded.
    m_rows.environment()->commit(writes);
    return ids;
}
