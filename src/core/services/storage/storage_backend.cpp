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
        case StorageBatch::Change::Kind::Remove:
            remove(change.key);
            break;
        case StorageBatch::Change::Kind::RemovePrefix:
            if (change.key.isEmpty()) break;
            for (const QString &key : keysWithPrefix(change.key))
                remove(key);
            break;
        }
    }
}
