/*
 * Supplies the fallback behaviour for a backend that implements only the plain operations. Checked
 * reads wrap the plain getters, and commit() runs apply(), which replays a batch through the
 * setters and remove(). A backend whose apply() calls commit() must override commit() too, or the
 * two recurse without end.
 */
#include "core/services/storage/storage_backend.h"

QStringList StorageBackend::keysWithPrefix(const QString &) const
{
    return {};
}

void StorageBackend::apply(const StorageBatch &batch)
{
    for (const auto &change : batch.changes()) {
        switch (change.kind) {
        case StorageBatch::Change::Kind::SetString:
            setString(change.key, change.text);
            break;
        case StorageBatch::Change::Kind::SetInt:
            setInt(change.key, change.number);
            break;
        case StorageBatch::Change::Kind::SetBool:
            setBool(change.key, change.number != 0);
            break;
        case StorageBatch::Change::Kind::Remove:
            remove(change.key);
            break;
        case StorageBatch::Change::Kind::RemovePrefix:
            if (change.key.isEmpty()) break;
            // The key list is complete before the first removal, so removing does not disturb the
            // walk: with keys "a.x", "a.y" and "b", prefix "a." removes the first two.
            for (const QString &key : keysWithPrefix(change.key))
                remove(key);
            break;
        }
    }
}

StorageRead<QString> StorageBackend::readString(const QString &key) const
{
    return StorageRead<QString>::fromOptional(getString(key));
}

StorageRead<qint64> StorageBackend::readInt(const QString &key) const
{
    return StorageRead<qint64>::fromOptional(getInt(key));
}

StorageRead<bool> StorageBackend::readBool(const QString &key) const
{
    return StorageRead<bool>::fromOptional(getBool(key));
}

StorageRead<QStringList> StorageBackend::listKeys(const QString &prefix) const
{
    return StorageRead<QStringList>::of(keysWithPrefix(prefix));
}

StorageStatus StorageBackend::commit(const StorageBatch &batch)
{
    apply(batch);
    return {};
}
