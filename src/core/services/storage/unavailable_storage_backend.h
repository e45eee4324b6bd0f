#pragma once

#include "core/services/storage/storage_backend.h"

// Stands in for a store that exists but could not be opened: every read fails
// and every write is refused, so nothing seems to succeed that would be gone
// at the next start.
class UnavailableStorageBackend final : public StorageBackend
{
public:
    explicit UnavailableStorageBackend(QString reason) : m_reason(std::move(reason)) {}

    std::optional<QString> getString(const QString &) const override { return std::nullopt; }
    void setString(const QString &, const QString &) override {}
    std::optional<qint64> getInt(const QString &) const override { return std::nullopt; }
    void setInt(const QString &, qint64) override {}
    std::optional<bool> getBool(const QString &) const override { return std::nullopt; }
    void setBool(const QString &, bool) override {}
    void remove(const QString &) override {}
    void apply(const StorageBatch &) override {}

    StorageRead<QString> readString(const QString &) const override { return StorageRead<QString>::failure(m_reason); }
    StorageRead<qint64> readInt(const QString &) const override { return StorageRead<qint64>::failure(m_reason); }
    StorageRead<bool> readBool(const QString &) const override { return StorageRead<bool>::failure(m_reason); }
    StorageRead<QStringList> listKeys(const QString &) const override
    {
        return StorageRead<QStringList>::failure(m_reason);
    }
    StorageStatus commit(const StorageBatch &) override { return StorageStatus::failure(m_reason); }

private:
    QString m_reason;
};
