/*
 * Stores settings as typed values in one named LMDB database and turns LmdbError into results a
 * caller can inspect. Reads go through read(), which fetches raw bytes for a typed reader to
 * decode; writes are gathered in a StorageBatch, translated by addTo() and committed together. The
 * plain get, set, remove and apply calls are thin wrappers over these checked operations. The base
 * class defaults run the other way, from checked to plain, so dropping a checked override here
 * would make the two call each other without end.
 */
#include "core/services/storage/mmkv_storage_backend.h"

#include <QDebug>

namespace {

// After logging, a failed read becomes an empty optional, the same answer as an absent key.
template <typename T> std::optional<T> logged(const StorageRead<T> &read, const QString &key)
{
    if (read.failed()) {
        qDebug().noquote() << QStringLiteral("读取 LMDB 存储失败 (") + key + QStringLiteral("): ") + read.error();
    }
    return read.toOptional();
}

} // namespace

MmkvStorageBackend::MmkvStorageBackend(LmdbDatabase database) : m_database(std::move(database)) {}

std::unique_ptr<MmkvStorageBackend> MmkvStorageBackend::open(const QString &rootDirectory, const QString &storeId)
{
    auto environment = LmdbEnvironment::open(rootDirectory);
    return std::make_unique<MmkvStorageBackend>(environment->database(storeId));
}

StorageRead<QByteArray> MmkvStorageBackend::read(const QString &key) const
{
    // Catching here keeps LmdbError out of the typed readers, which have no try block of their
    // own.
    try {
        return StorageRead<QByteArray>::fromOptional(m_database.get(key));
    } catch (const LmdbError &error) {
        return StorageRead<QByteArray>::failure(QString::fromLocal8Bit(error.what()));
    }
}

StorageRead<QString> MmkvStorageBackend::readString(const QString &key) const
{
    const auto bytes = read(key);
    // The bytes are dereferenced only when the read has a value; after a failed or absent read,
    // mapped() is handed an empty decode instead.
    return bytes.mapped(bytes.hasValue() ? LmdbValue::decodeString(*bytes) : std::nullopt);
}

StorageRead<qint64> MmkvStorageBackend::readInt(const QString &key) const
{
    const auto bytes = read(key);
    return bytes.mapped(bytes.hasValue() ? LmdbValue::decodeInt(*bytes) : std::nullopt);
}

StorageRead<bool> MmkvStorageBackend::readBool(const QString &key) const
{
    const auto bytes = read(key);
    return bytes.mapped(bytes.hasValue() ? LmdbValue::decodeBool(*bytes) : std::nullopt);
}

StorageRead<QStringList> MmkvStorageBackend::listKeys(const QString &prefix) const
{
    try {
        return StorageRead<QStringList>::of(m_database.keysWithPrefix(prefix));
    } catch (const LmdbError &error) {
        return StorageRead<QStringList>::failure(QString::fromLocal8Bit(error.what()));
    }
}

void MmkvStorageBackend::addTo(LmdbWriteBatch &writes, const LmdbDatabase &database, const StorageBatch &batch)
{
    for (const auto &change : batch.changes()) {
        switch (change.kind) {
        case StorageBatch::Change::Kind::SetString:
            writes.put(database, change.key, LmdbValue::encodeString(change.text));
            break;
        case StorageBatch::Change::Kind::SetInt:
            writes.put(database, change.key, LmdbValue::encodeInt(change.number));
            break;
        case StorageBatch::Change::Kind::SetBool:
            writes.put(database, change.key, LmdbValue::encodeBool(change.number != 0));
            break;
        case StorageBatch::Change::Kind::Remove:
            writes.remove(database, change.key);
            break;
        case StorageBatch::Change::Kind::RemovePrefix:
            // Every key starts with the empty text, so without this test an empty prefix would
            // match the whole database.
            if (!change.key.isEmpty()) writes.removePrefix(database, change.key);
            break;
        }
    }
}

StorageStatus MmkvStorageBackend::commit(const StorageBatch &batch)
{
    // An empty batch counts as success and starts no transaction.
    if (batch.isEmpty()) return {};
    LmdbWriteBatch writes;
    addTo(writes, m_database, batch);
    try {
        m_database.environment()->commit(writes);
        return {};
    } catch (const LmdbError &error) {
        return StorageStatus::failure(QString::fromLocal8Bit(error.what()));
    }
}

void MmkvStorageBackend::commitLogged(const StorageBatch &batch)
{
    // The status ends here, since the plain setters return nothing; a caller that must know
    // whether its value was stored calls commit() itself.
    const StorageStatus status = commit(batch);
    if (!status) qDebug().noquote() << QStringLiteral("写入 LMDB 存储失败: ") + status.error();
}

std::optional<QString> MmkvStorageBackend::getString(const QString &key) const
{
    return logged(readString(key), key);
}

void MmkvStorageBackend::setString(const QString &key, const QString &value)
{
    // Each setter commits a transaction of its own, so a crash between two calls can leave related
    // keys disagreeing; put such keys in one batch for apply().
    StorageBatch batch;
    batch.setString(key, value);
    commitLogged(batch);
}

std::optional<qint64> MmkvStorageBackend::getInt(const QString &key) const
{
    return logged(readInt(key), key);
}

void MmkvStorageBackend::setInt(const QString &key, qint64 value)
{
    StorageBatch batch;
    batch.setInt(key, value);
    commitLogged(batch);
}

std::optional<bool> MmkvStorageBackend::getBool(const QString &key) const
{
    return logged(readBool(key), key);
}

void MmkvStorageBackend::setBool(const QString &key, bool value)
{
    StorageBatch batch;
    batch.setBool(key, value);
    commitLogged(batch);
}

void MmkvStorageBackend::remove(const QString &key)
{
    StorageBatch batch;
    batch.remove(key);
    commitLogged(batch);
}

QStringList MmkvStorageBackend::keysWithPrefix(const QString &prefix) const
{
    const auto keys = listKeys(prefix);
    // An empty list can therefore mean a failure as well as no match; listKeys() tells them apart.
    if (keys.failed()) {
        qDebug().noquote() << QStringLiteral("列出 LMDB 存储键失败 (") + prefix + QStringLiteral("): ") + keys.error();
        return {};
    }
    return *keys;
}

void MmkvStorageBackend::apply(const StorageBatch &batch)
{
    commitLogged(batch);
}
