#pragma once

#include "core/services/storage/json_value_map.h"
#include "core/services/storage/storage_backend.h"

// Keeps values for the life of the process only: the store of last resort, and
// the one in use before AppStorage::initialize has chosen.
class MemoryStorageBackend final : public StorageBackend
{
public:
    std::optional<QString> getString(const QString &key) const override { return m_values.getString(key); }
    void setString(const QString &key, const QString &value) override { m_values.set(key, value.toStdString()); }
    std::optional<qint64> getInt(const QString &key) const override { return m_values.getInt(key); }
    void setInt(const QString &key, qint64 value) override { m_values.set(key, value); }
    std::optional<bool> getBool(const QString &key) const override { return m_values.getBool(key); }
    void setBool(const QString &key, bool value) override { m_values.set(key, value); }
    void remove(const QString &key) override { m_values.remove(key); }
    QStringList keysWithPrefix(const QString &prefix) const override { return m_values.keysWithPrefix(prefix); }
    void apply(const StorageBatch &batch) override { m_values.apply(batch); }

private:
    JsonValueMap m_values;
};
