#pragma once

#include "core/repositories/vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/lmdb_environment.h"

#include <QString>

#include <optional>

// The row store kept in its own named database of the settings store's LMDB
// environment while AppStorage::usingMmkv() is true, else under keys with the
// prefix "vrow:" inside AppStorage. Each operation that changes a row and the
// id list together does so in one write (one LMDB transaction).
//
// Failures: stored data that cannot be read is skipped or read as empty.
// With the own database, a failure to open, read or commit throws LmdbError
// and nothing of that operation is applied; in the fallback, writes fail as
// AppStorage's do (logged).
class MmkvVaultRowStore final : public VaultRowStore
{
public:
    static inline const QString kStoreId = QStringLiteral("qz_vault_rows_v1");
    static inline const QString kRowKeyPrefix = QStringLiteral("row:");
    static inline const QString kRowIdsKey = QStringLiteral("_row_ids");
    static inline const QString kSyncCursorKey = QStringLiteral("_sync_cursor");

    // `storage` must outlive the store.
    explicit MmkvVaultRowStore(AppStorage &storage = AppStorage::instance());

    QCoro::Task<QList<EncryptedVaultRow>> getAllRows() override;
    QCoro::Task<std::optional<EncryptedVaultRow>> getRow(qint64 id) override;
    QCoro::Task<QList<EncryptedVaultRow>> getDirtyRows() override;
    QCoro::Task<> putRow(EncryptedVaultRow row) override;
    QCoro::Task<> putRows(QList<EncryptedVaultRow> rows) override;
    QCoro::Task<> deleteRow(qint64 id) override;
    QCoro::Task<> clearAllRows() override;
    QCoro::Task<> saveSyncCursor(qint64 cursor) override;
    QCoro::Task<qint64> readSyncCursor() override;
    QCoro::Task<int> migrateLegacyRecordsIfNeeded(LegacyRowMigration migration) override;

    static QString rowKey(qint64 id) { return kRowKeyPrefix + QString::number(id); }

private:
    // The own database while AppStorage runs on LMDB (opened on first use and
    // kept; reopened if AppStorage moved to another environment), else none.
    std::optional<LmdbDatabase> ownStore();

    std::optional<QString> readText(const QString &key);
    std::optional<EncryptedVaultRow> readRow(qint64 id);
    QList<qint64> readRowIds();
    QList<EncryptedVaultRow> readRows(const QList<qint64> &ids);
    void write(const StorageBatch &batch);

    AppStorage &m_storage;
    std::optional<LmdbDatabase> m_database;
};
