#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/storage/memory_storage_backend.h"
#include "core/storage/storage_test_support.h"
#include "support/async.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace rowstore_test {

inline EncryptedVaultRow row(qint64 id, bool dirty = false, std::optional<VaultPendingOp> op = std::nullopt,
                             const QString &payload = QStringLiteral("iv:mac:ct"))
{
    return EncryptedVaultRow(id, id * 10, id * 10 - 1, QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC),
                             std::nullopt, VaultRowEncryptionMode::device, payload, dirty, op);
}

inline QList<qint64> idsOf(const QList<EncryptedVaultRow> &rows)
{
    QList<qint64> ids;
    for (const auto &r : rows)
        ids.append(r.id());
    return ids;
}

// Keeps values in memory like the app's memory store, and records every batch
// so tests can see which changes went out together.
class RecordingBackend final : public StorageBackend
{
public:
    std::optional<QString> getString(const QString &key) const override { return m_values.getString(key); }
    void setString(const QString &key, const QString &value) override
    {
        ++singleWrites;
        m_values.setString(key, value);
    }
    std::optional<qint64> getInt(const QString &key) const override { return m_values.getInt(key); }
    void setInt(const QString &key, qint64 value) override
    {
        ++singleWrites;
        m_values.setInt(key, value);
    }
    std::optional<bool> getBool(const QString &key) const override { return m_values.getBool(key); }
    void setBool(const QString &key, bool value) override
    {
        ++singleWrites;
        m_values.setBool(key, value);
    }
    void remove(const QString &key) override
    {
        ++singleWrites;
        m_values.remove(key);
    }
    QStringList keysWithPrefix(const QString &prefix) const override { return m_values.keysWithPrefix(prefix); }
    void apply(const StorageBatch &batch) override
    {
        batches.append(batch);
        m_values.apply(batch);
    }

    int singleWrites = 0;
    QList<StorageBatch> batches;

private:
    MemoryStorageBackend m_values;
};

// AppStorage on LMDB (or, with `blockLmdb`, on its JSON file) in a temporary
// support folder, reset again when the fixture ends.
class RowStoreFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppStorage::resetForTesting();
    }
    void TearDown() override { AppStorage::resetForTesting(); }

    void initialize(bool blockLmdb = false)
    {
        if (blockLmdb) {
            ASSERT_TRUE(storage_test::writeFile(m_dir.filePath(AppStorage::kMmkvRootFolderName), "blocker"));
        }
        runSync(AppStorage::initialize(storage_test::environmentWith(m_dir.path())));
    }

    // Closes the store and AppStorage, then opens both again on the same folder.
    void reopen(std::unique_ptr<MmkvVaultRowStore> &store)
    {
        store.reset();
        AppStorage::resetForTesting();
        initialize();
        store = std::make_unique<MmkvVaultRowStore>();
    }

    // The own database of the rows, as a second handle.
    LmdbDatabase rowDatabase() const { return AppStorage::mmkvEnvironment()->database(MmkvVaultRowStore::kStoreId); }

    QTemporaryDir m_dir;
};

} // namespace rowstore_test
