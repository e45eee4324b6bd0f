#include "core/repositories/mmkv_vault_row_store.h"

#include "core/models/totp_record.h"
#include "core/models/vault_record_items.h"
#include "core/services/storage/storage_keys.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

QList<qint64> parseIdList(const std::optional<QString> &text)
{
    QList<qint64> ids;
    if (!text || TextUtils::isBlank(*text)) return ids;
    try {
        const QByteArray utf8 = text->toUtf8();
        const Json json = Json::parse(utf8.cbegin(), utf8.cend());
        if (!json.is_array()) return ids;
        ids.reserve(qsizetype(json.size()));
        for (const Json &element : json) {
            if (const auto id = JsonRead::integerPart(element)) ids.append(*id);
        }
    } catch (const std::exception &) {
        ids.clear();
    }
    return ids;
}

QString idListText(const QList<qint64> &ids)
{
    Json json = Json::array();
    for (const qint64 id : ids)
        json.push_back(id);
    return QString::fromStdString(json.dump());
}

QString rowText(const EncryptedVaultRow &row)
{
    return QString::fromStdString(row.toJson().dump());
}

QString fallbackKey(const QString &key)
{
    return QLatin1String(StorageKeys::vaultRowPrefix) + key;
}

} // namespace

MmkvVaultRowStore::MmkvVaultRowStore(AppStorage &storage) : m_storage(storage) {}

std::optional<LmdbDatabase> MmkvVaultRowStore::ownStore()
{
    if (!AppStorage::usingMmkv()) {
        // Let go of an environment AppStorage no longer uses, so it can close.
        m_database.reset();
        return std::nullopt;
    }
    const auto environment = AppStorage::mmkvEnvironment();
    if (!m_database || m_database->environment() != environment) {
        m_database.reset();
        m_database = environment->database(kStoreId);
    }
    return m_database;
}

std::optional<EncryptedVaultRow> MmkvVaultRowStore::readRow(qint64 id)
{
    if (const auto database = ownStore()) {
        const auto bytes = database->get(rowKey(id));
        const auto utf8 = bytes ? LmdbValue::stringBytes(*bytes) : std::nullopt;
        return utf8 ? EncryptedVaultRow::fromJsonText(*utf8) : std::nullopt;
    }
    const auto text = m_storage.getStringSync(fallbackKey(rowKey(id)));
    return text ? EncryptedVaultRow::fromJsonText(text->toUtf8()) : std::nullopt;
}

std::optional<QString> MmkvVaultRowStore::readText(const QString &key)
{
    if (const auto database = ownStore()) {
        const auto bytes = database->get(key);
        return bytes ? LmdbValue::decodeString(*bytes) : std::nullopt;
    }
    return m_storage.getStringSync(fallbackKey(key));
}

QList<qint64> MmkvVaultRowStore::readRowIds()
{
    return parseIdList(readText(kRowIdsKey));
}

QList<EncryptedVaultRow> MmkvVaultRowStore::readRows(const QList<qint64> &ids)
{
    QList<EncryptedVaultRow> rows;
    if (ids.isEmpty()) return rows;
    rows.reserve(ids.size());
    const auto database = ownStore();
    if (!database) {
        for (const qint64 id : ids) {
            if (auto row = readRow(id)) rows.append(std::move(*row));
        }
        return rows;
    }

    // One read transaction for all rows, each parsed straight from the map.
    QHash<qint64, std::optional<EncryptedVaultRow>> found;
    found.reserve(ids.size());
    for (const qint64 id : ids)
        found.insert(id, std::nullopt);
    database->forEachWithPrefix(kRowKeyPrefix, [&](const QString &key, QByteArrayView value) {
        bool ok = false;
        const qint64 id = QStringView(key).sliced(kRowKeyPrefix.size()).toLongLong(&ok);
        const auto slot = ok ? found.find(id) : found.end();
        if (slot == found.end() || key != rowKey(id)) return true;
        if (const auto utf8 = LmdbValue::stringBytes(value)) *slot = EncryptedVaultRow::fromJsonText(*utf8);
        return true;
    });
    for (const qint64 id : ids) {
        const auto slot = found.constFind(id);
        if (slot != found.cend() && slot->has_value()) rows.append(**slot);
    }
    return rows;
}

void MmkvVaultRowStore::write(const StorageBatch &batch)
{
    if (batch.isEmpty()) return;
    if (const auto database = ownStore()) {
        LmdbWriteBatch writes;
        for (const auto &change : batch.changes()) {
            switch (change.kind) {
            case StorageBatch::Change::Kind::SetString:
                writes.put(*database, change.key, LmdbValue::encodeString(change.text));
                break;
            case StorageBatch::Change::Kind::SetInt:
                writes.put(*database, change.key, LmdbValue::encodeInt(change.number));
                break;
            case StorageBatch::Change::Kind::Remove:
                writes.remove(*database, change.key);
                break;
            case StorageBatch::Change::Kind::RemovePrefix:
                writes.removePrefix(*database, change.key);
                break;
            }
        }
        database->environment()->commit(writes);
        return;
    }
    StorageBatch prefixed;
    for (const auto &change : batch.changes()) {
        switch (change.kind) {
        case StorageBatch::Change::Kind::SetString:
            prefixed.setString(fallbackKey(change.key), change.text);
            break;
        case StorageBatch::Change::Kind::SetInt:
            prefixed.setInt(fallbackKey(change.key), change.number);
            break;
        case StorageBatch::Change::Kind::Remove:
            prefixed.remove(fallbackKey(change.key));
            break;
        case StorageBatch::Change::Kind::RemovePrefix:
            prefixed.removePrefix(fallbackKey(change.key));
            break;
        }
    }
    m_storage.applySync(prefixed);
}

QCoro::Task<QList<EncryptedVaultRow>> MmkvVaultRowStore::getAllRows()
{
    co_return readRows(readRowIds());
}

QCoro::Task<std::optional<EncryptedVaultRow>> MmkvVaultRowStore::getRow(qint64 id)
{
    co_return readRow(id);
}

QCoro::Task<QList<EncryptedVaultRow>> MmkvVaultRowStore::getDirtyRows()
{
    QList<EncryptedVaultRow> rows = readRows(readRowIds());
    rows.removeIf([](const EncryptedVaultRow &row) { return !row.dirty(); });
    co_return rows;
}

QCoro::Task<> MmkvVaultRowStore::putRow(EncryptedVaultRow row)
{
    QList<qint64> ids = readRowIds();
    StorageBatch batch;
    batch.setString(rowKey(row.id()), rowText(row));
    if (!ids.contains(row.id())) {
        ids.append(row.id());
        batch.setString(kRowIdsKey, idListText(ids));
    }
    write(batch);
    co_return;
}

QCoro::Task<> MmkvVaultRowStore::putRows(QList<EncryptedVaultRow> rows)
{
    if (rows.isEmpty()) co_return;
    QList<qint64> ids = readRowIds();
    QSet<qint64> listed(ids.cbegin(), ids.cend());
    StorageBatch batch;
    bool added = false;
    for (const EncryptedVaultRow &row : rows) {
        batch.setString(rowKey(row.id()), rowText(row));
        if (!listed.contains(row.id())) {
            listed.insert(row.id());
            ids.append(row.id());
            added = true;
        }
    }
    if (added) batch.setString(kRowIdsKey, idListText(ids));
    write(batch);
}

QCoro::Task<> MmkvVaultRowStore::deleteRow(qint64 id)
{
    QList<qint64> ids = readRowIds();
    StorageBatch batch;
    if (ids.removeOne(id)) batch.setString(kRowIdsKey, idListText(ids));
    batch.remove(rowKey(id));
    write(batch);
    co_return;
}

QCoro::Task<> MmkvVaultRowStore::clearAllRows()
{
    StorageBatch batch;
    // The listed rows by name too, in case the backend cannot list its keys;
    // the prefix then takes the rows that a half-done write left unlisted.
    for (const qint64 id : readRowIds())
        batch.remove(rowKey(id));
    batch.removePrefix(kRowKeyPrefix);
    batch.setString(kRowIdsKey, QStringLiteral("[]"));
    batch.remove(kSyncCursorKey);
    write(batch);
    co_return;
}

QCoro::Task<> MmkvVaultRowStore::saveSyncCursor(qint64 cursor)
{
    StorageBatch batch;
    batch.setInt(kSyncCursorKey, cursor);
    write(batch);
    co_return;
}

QCoro::Task<qint64> MmkvVaultRowStore::readSyncCursor()
{
    if (const auto database = ownStore()) {
        const auto bytes = database->get(kSyncCursorKey);
        co_return bytes ? LmdbValue::decodeInt(*bytes).value_or(0) : 0;
    }
    co_return m_storage.getIntSync(fallbackKey(kSyncCursorKey)).value_or(0);
}

QCoro::Task<int> MmkvVaultRowStore::migrateLegacyRecordsIfNeeded(LegacyRowMigration migration)
{
    const QString cacheKey = QLatin1String(StorageKeys::cachedRecords);
    const std::optional<QString> cached = m_storage.getStringSync(cacheKey);
    if (!cached || TextUtils::isBlank(*cached)) co_return 0;

    QList<TotpRecord> records;
    try {
        const QByteArray utf8 = cached->toUtf8();
        const Json json = Json::parse(utf8.cbegin(), utf8.cend());
        if (json.is_array()) {
            for (const Json &element : json) {
                if (element.is_object()) records.append(TotpRecord::fromJson(element));
            }
        }
    } catch (const std::exception &) {
        // Left in place: a later version may read what this one cannot.
        qDebug().noquote() << QStringLiteral("旧版本地记录缓存无法解析，暂不迁移");
        co_return 0;
    }
    if (records.isEmpty()) {
        m_storage.removeSync(cacheKey);
        co_return 0;
    }

    const auto &synced = migration.syncedServerIds;
    const auto notKnownSynced = [&](qint64 id) { return synced.isEmpty() || !synced.contains(id); };

    const QList<qint64> existingIds = readRowIds();
    if (!existingIds.isEmpty()) {
        QSet<qint64> existing;
        for (const EncryptedVaultRow &row : readRows(existingIds))
            existing.insert(row.id());
        if (!existing.isEmpty()) {
            records.removeIf([&](const TotpRecord &record) {
                if (existing.contains(record.id())) return true;
                if (!isServerRecordId(record.id())) return false;
                return !(migration.hasPendingChanges && notKnownSynced(record.id()));
            });
            if (records.isEmpty()) {
                m_storage.removeSync(cacheKey);
                co_return 0;
            }
        }
    }

    std::optional<SecureBytes> deviceKey;
    QList<EncryptedVaultRow> rows;
    rows.reserve(records.size());
    for (const TotpRecord &record : records) {
        const bool temporary = !isServerRecordId(record.id());
        const bool dirty = temporary || (migration.hasPendingChanges && notKnownSynced(record.id()));
        std::optional<VaultPendingOp> pendingOp;
        if (temporary) {
            pendingOp = VaultPendingOp::create;
        } else if (dirty) {
            pendingOp = VaultPendingOp::update;
        }

        QString payload = TextUtils::trimmed(record.encryptedPayload().value_or(QString()));
        VaultRowEncryptionMode mode = VaultRowEncryptionMode::master;
        if (migration.vaultEncrypted) {
            if (payload.isEmpty()) {
                if (!migration.masterKey) co_return 0;
                payload = VaultCryptoService::instance().encryptRecord(record, *migration.masterKey);
            }
        } else {
            // Without end-to-end encryption there is no master key to open a
            // payload with; marking such a row "master" would lock the whole
            // vault. The record's own fields are the truth here: seal those.
            if (!deviceKey) {
                if (!migration.deviceKey) throw std::invalid_argument("migration without a device key provider");
                deviceKey = co_await migration.deviceKey();
            }
            payload = VaultCryptoService::instance().encryptRecord(record, *deviceKey);
            mode = VaultRowEncryptionMode::device;
        }
        rows.append(EncryptedVaultRow(record.id(), record.syncVersion(), record.syncVersion(), record.createdAt(),
                                      record.updatedAt(), mode, std::move(payload), dirty, pendingOp));
    }

    co_await putRows(rows);
    m_storage.removeSync(cacheKey);
    co_return int(rows.size());
}
