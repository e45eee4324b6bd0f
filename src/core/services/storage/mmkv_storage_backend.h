#pragma once

#include "core/services/storage/lmdb_environment.h"
#include "core/services/storage/storage_backend.h"

// The memory-mapped settings store: one named LMDB database. Each value carries
// its type, so a read of another type than the one written gives none. Every
// write is a committed, synced transaction when it returns. The checked
// operations report a failed read or write; the plain ones write it to the
// debug log (key and reason, never the value).
class MmkvStorageBackend final : public StorageBackend
{
public:
    explicit MmkvStorageBackend(LmdbDatabase database);

    // Opens (creating when missing) the database `storeId` in the environment
    // rooted at `rootDirectory`. Throws LmdbError.
    static std::unique_ptr<MmkvStorageBackend> open(const QString &rootDirectory, const QString &storeId);

    const LmdbDatabase &database() const { return m_database; }

    std::optional<QString> getString(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    std::optional<qint64> getInt(const QString &key) const override;
    void setInt(const QString &key, qint64 value) override;
    std::optional<bool> getBool(const QString &key) const override;
    void setBool(const QString &key, bool value) override;
    void remove(const QString &key) override;
    QStringList keysWithPrefix(const QString &prefix) const override;
    // One transaction: all changes or, when it fails (logged), none.
    void apply(const StorageBatch &batch) override;

    StorageRead<QString> readString(const QString &key) const override;
    StorageRead<qint64> readInt(const QString &key) const override;
    StorageRead<bool> readBool(const QString &key) const override;
    StorageRead<QStringList> listKeys(const QString &prefix) const override;
    StorageStatus commit(const StorageBatch &batch) override;

    // Adds the changes of `batch` on `database` to `writes`, in the tagged layout.
    static void addTo(LmdbWriteBatch &writes, const LmdbDatabase &database, const StorageBatch &batch);

private:
    StorageRead<QByteArray> read(const QString &key) const;
    void commitLogged(const StorageBatch &batch);

    LmdbDatabase m_database;
};
