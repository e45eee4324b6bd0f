#include "core/services/storage/mmkv_storage_backend.h"

#include <QDebug>

MmkvStorageBackend::MmkvStorageBackend(LmdbDatabase database) : m_database(std::move(database)) {}

std::unique_ptr<MmkvStorageBackend> MmkvStorageBackend::open(const QString &rootDirectory, const QString &storeId)
{
    auto environment = LmdbEnvironment::open(rootDirectory);
    return std::make_unique<MmkvStorageBackend>(environment->database(storeId));
}

std::optional<QByteArray> MmkvStorageBackend::read(const QString &key) const
{
    try {
        return m_database.get(key);
    } catch (const LmdbError &error) {
        qDebug().noquote() << QStringLiteral("读取 LMDB 存储失败 (") + key + QStringLiteral("): ")
                           << QString::fromLocal8Bit(error.what());
        return std::nullopt;
    }
}

void MmkvStorageBackend::write(const QString &key, const QByteArray &value)
{
    try {
        m_database.put(key, value);
    } catch (const LmdbError &error) {
        qDebug().noquote() << QStringLiteral("写入 LMDB 存储失败 (") + key + QStringLiteral("): ")
                           << QString::fromLocal8Bit(error.what());
    }
}

std::optional<QString> MmkvStorageBackend::getString(const QString &key) const
{
    const auto bytes = read(key);
    return bytes ? LmdbValue::decodeString(*bytes) : std::nullopt;
}

void MmkvStorageBackend::setString(const QString &key, const QString &value)
{
    write(key, LmdbValue::encodeString(value));
}

std::optional<qint64> MmkvStorageBackend::getInt(const QString &key) const
{
    const auto bytes = read(key);
    return bytes ? LmdbValue::decodeInt(*bytes) : std::nullopt;
}

void MmkvStorageBackend::setInt(const QString &key, qint64 value)
{
    write(key, LmdbValue::encodeInt(value));
}

std::optional<bool> MmkvStorageBackend::getBool(const QString &key) const
{
    const auto bytes = read(key);
    return bytes ? LmdbValue::decodeBool(*bytes) : std::nullopt;
}

void MmkvStorageBackend::setBool(const QString &key, bool value)
{
    write(key, LmdbValue::encodeBool(value));
}

void MmkvStorageBackend::remove(const QString &key)
{
    try {
        m_database.remove(key);
    } catch (const LmdbError &error) {
        qDebug().noquote() << QStringLiteral("删除 LMDB 存储键失败 (") + key + QStringLiteral("): ")
                           << QString::fromLocal8Bit(error.what());
    }
}

QStringList MmkvStorageBackend::keysWithPrefix(const QString &prefix) const
{
    try {
        return m_database.keysWithPrefix(prefix);
    } catch (const LmdbError &error) {
        qDebug().noquote() << QStringLiteral("列出 LMDB 存储键失败 (") + prefix + QStringLiteral("): ")
                           << QString::fromLocal8Bit(error.what());
        return {};
    }
}

void MmkvStorageBackend::apply(const StorageBatch &batch)
{
    if (batch.isEmpty()) return;
    LmdbWriteBatch writes;
    for (const auto &change : batch.changes()) {
        switch (change.kind) {
        case StorageBatch::Change::Kind::SetString:
            writes.put(m_database, change.key, LmdbValue::encodeString(change.text));
            break;
        case StorageBatch::Change::Kind::SetInt:
            writes.put(m_database, change.key, LmdbValue::encodeInt(change.number));
            break;
        case StorageBatch::Change::Kind::Remove:
            writes.remove(m_database, change.key);
            break;
        case StorageBatch::Change::Kind::RemovePrefix:
            if (!change.key.isEmpty()) writes.removePrefix(m_database, change.key);
            break;
        }
    }
    try {
        m_database.environment()->commit(writes);
    } catch (const LmdbError &error) {
        qDebug().noquote() << QStringLiteral("批量写入 LMDB 存储失败: ") << QString::fromLocal8Bit(error.what());
    }
}
