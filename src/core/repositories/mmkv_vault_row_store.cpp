#include "core/repositories/mmkv_vault_row_store.h"

#include "core/models/totp_record.h"
#include "core/models/vault_record_items.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/storage/lmdb_store_copies.h"
#include "core/services/storage/mmkv_storage_backend.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/json_depth.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"
#include "core/utils/worker_call.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

// Whether a stored row's UTF-8 text is only white space, without decoding
// each row of ten thousand: an ASCII byte other than white space settles it.
bool rowTextIsBlank(QByteArrayView utf8)
{
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return TextUtils::isBlank(QString::fromUtf8(utf8));
        if (byte != 0x20 && (byte < 0x09 || byte > 0x0D)) return false;
    }
    return true;
}

// The ids of a stored list; none when the text is there but is not a JSON array.
std::optional<QList<qint64>> parseIdList(const std::optional<QString> &text)
{
    QList<qint64> ids;
    if (!text || TextUtils::isBlank(*text)) return ids;
    try {
        const QByteArray utf8 = text->toUtf8();
        // Damaged data nested this deep would exhaust the stack: unreadable.
        if (JsonDepth::exceeds(utf8)) return std::nullopt;
        const Json json = Json::parse(utf8.cbegin(), utf8.cend());
        if (!json.is_array()) return std::nullopt;
        ids.reserve(qsizetype(json.size()));
        for (const Json &element : json) {
            if (const auto id = JsonRead::integerPart(element)) ids.append(*id);
        }
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return ids;
}

QString fallbackKey(const QString &key)
{
    return QLatin1String(StorageKeys::vaultRowPrefix) + key;
}

StorageBatch withFallbackKeys(const StorageBatch &batch)
{
    StorageBatch prefixed;
    for (const auto &change : batch.changes()) {
        switch (change.kind) {
        case StorageBatch::Change::Kind::SetString:
            prefixed.setString(fallbackKey(change.key), change.text);
            break;
        case StorageBatch::Change::Kind::SetInt:
            prefixed.setInt(fallbackKey(change.key), change.number);
            break;
        case StorageBatch::Change::Kind::SetBool:
            prefixed.setBool(fallbackKey(change.key), change.number != 0);
            break;
        case StorageBatch::Change::Kind::Remove:
            prefixed.remove(fallbackKey(change.key));
            break;
        case StorageBatch::Change::Kind::RemovePrefix:
            prefixed.removePrefix(fallbackKey(change.key));
            break;
        }
    }
    return prefixed;
}

// The id of a row key ("row:<id>" exactly), or none.
std::optional<qint64> idOfRowKey(const QString &key)
{
    const QString &prefix = MmkvVaultRowStore::kRowKeyPrefix;
    if (!key.startsWith(prefix)) return std::nullopt;
    bool ok = false;
    const qint64 id = QStringView(key).sliced(prefix.size()).toLongLong(&ok);
    if (!ok || key != MmkvVaultRowStore::rowKey(id)) return std::nullopt;
    return id;
}

// The id of a stored row key's bytes ("row:<id>" exactly, as rowKey writes
// it), or none; without making a text of each of ten thousand keys.
std::optional<qint64> idOfRowKeyBytes(QByteArrayView key)
{
    static const QByteArray prefix = MmkvVaultRowStore::kRowKeyPrefix.toUtf8();
    if (!key.startsWith(prefix)) return std::nullopt;
    const QByteArrayView digits = key.sliced(prefix.size());
    qint64 id = 0;
    const char *end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, id);
    if (error != std::errc() || stop != end) return std::nullopt;
    // Only the form rowKey writes: no sign but '-', no leading zero.
    char written[24];
    const auto [writtenEnd, writeError] = std::to_chars(written, written + sizeof(written), id);
    if (writeError != std::errc() || QByteArrayView(written, writtenEnd - written) != digits) return std::nullopt;
    return id;
}

void reportDamagedRows(const QList<qint64> &ids)
{
    if (ids.isEmpty()) return;
    QStringList names;
    for (const qint64 id : ids)
        names.append(QString::number(id));
    // A warning: the damage is the user's loss, never only a trace.
    qWarning().noquote() << QStringLiteral("加密行无法读取，已原样保留 (id: ") + names.join(QStringLiteral(", ")) +
                                QStringLiteral(")");
}

// Whether a stored value is one of the row store's own bookkeeping values
// (the id list, the cursor) rather than a row: a damaged key of theirs is
// no lost record.
bool isBookkeepingValue(QByteArrayView value)
{
    if (LmdbValue::decodeInt(value)) return true;
    const auto utf8 = LmdbValue::stringBytes(value);
    if (!utf8) return false;
    const QByteArrayView text = QByteArrayView(*utf8).trimmed();
    return text.startsWith('[') && text.endsWith(']');
}

// The keys noted under kUnreadableKeysKey: a JSON array of Base64 texts.
QSet<QByteArray> parseNotedKeys(QByteArrayView utf8)
{
    QSet<QByteArray> keys;
    try {
        if (JsonDepth::exceeds(utf8)) return keys;
        const Json json = Json::parse(utf8.begin(), utf8.end());
        if (!json.is_array()) return keys;
        for (const Json &element : json) {
            if (element.is_string())
                keys.insert(QByteArray::fromBase64(QByteArray::fromStdString(element.get<std::string>())));
        }
    } catch (const std::exception &) {
        // A damaged note counts nothing more; the values are counted again
        // whenever the id list has to be rebuilt.
        keys.clear();
    }
    return keys;
}

} // namespace

void MmkvVaultRowStore::settleUnreadable(const LmdbDatabase &database, const QList<qint64> &ids, bool rebuilt,
                                         const std::shared_ptr<std::mutex> &writeMutex, RowScan &scan)
{
    int counted = 0;
    for (const QByteArray &key : std::as_const(scan.unreadableKeys))
        if (rebuilt || scan.notedUnreadableKeys.contains(key)) ++counted;
    scan.unreadableEntries = counted;
    if (!rebuilt || scan.unreadableKeys.isEmpty()) return;
    // Stored now, the rebuilt list names every row that reads; the note
    // keeps the others counted once it is.
    Json noted = Json::array();
    for (const QByteArray &key : std::as_const(scan.unreadableKeys))
        noted.push_back(key.toBase64().toStdString());
    const std::lock_guard<std::mutex> lock(*writeMutex);
    LmdbWriteBatch batch;
    batch.put(database, kRowIdsKey, LmdbValue::encodeString(idListText(ids)));
    batch.put(database, kUnreadableKeysKey, LmdbValue::encodeString(QString::fromStdString(noted.dump())));
    try {
        database.environment()->commit(batch);
    } catch (const StorageError &error) {
        // The read stands: the next read notes them again.
        qWarning().noquote() << QStringLiteral("无法记下无法读取的加密行: ") + error.message();
    }
}

void MmkvVaultRowStore::reportUnreadable(const QList<qint64> &damagedIds, int unreadableEntries)
{
    reportDamagedRows(damagedIds);
    if (unreadableEntries > 0)
        qWarning().noquote()
            << QStringLiteral("有 %1 条加密行的键已损坏且内容无法读取，已原样保留").arg(unreadableEntries);
}

MmkvVaultRowStore::MmkvVaultRowStore(AppStorage &storage) : m_storage(storage) {}

std::optional<EncryptedVaultRow> MmkvVaultRowStore::readRowUnderItsOwnId(QByteArrayView value)
{
    const auto utf8 = LmdbValue::stringBytes(value);
    if (!utf8) return std::nullopt;
    std::optional<EncryptedVaultRow> row = EncryptedVaultRow::fromJsonText(*utf8);
    if (!row || row->encryptedPayload().isEmpty() || row->id() == 0) return std::nullopt;
    return row;
}

std::optional<EncryptedVaultRow> MmkvVaultRowStore::readStoredRow(QByteArrayView utf8, qint64 keyId)
{
    std::optional<EncryptedVaultRow> row = EncryptedVaultRow::fromJsonText(utf8);
    // Every row this app writes carries its sealed record; one without it
    // opens to an empty record, which would vanish from the list unnoticed.
    if (!row || row->encryptedPayload().isEmpty()) return std::nullopt;
    if (row->id() != keyId) {
        // Logged from the workers too: the ids only, never the row.
        qDebug().noquote()
            << QStringLiteral("加密行的 id 与其键不符，按键读取 (键: %1, 行: %2)").arg(keyId).arg(row->id());
        row = row->copyWith({.id = keyId});
    }
    return row;
}

QString MmkvVaultRowStore::idListText(const QList<qint64> &ids)
{
    Json json = Json::array();
    for (const qint64 id : ids)
        json.push_back(id);
    return QString::fromStdString(json.dump());
}

QString MmkvVaultRowStore::rowText(const EncryptedVaultRow &row)
{
    return QString::fromStdString(row.toJson().dump());
}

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

QHash<qint64, QByteArray> MmkvVaultRowStore::storedRowBytes(const QList<qint64> &ids)
{
    QHash<qint64, QByteArray> stored;
    const auto database = ownStore();
    if (!database) return stored;
    for (const qint64 id : ids)
        stored.insert(id, database->get(rowKey(id)).value_or(QByteArray()));
    return stored;
}

bool MmkvVaultRowStore::copyHoldsIntactRows(const LmdbStoreCopies::Copy &copy, const QHash<qint64, QByteArray> &current,
                                            const RowOpens &opens)
{
    return !current.isEmpty() && intactRowsInCopy(copy, current, opens).size() == current.size();
}

QHash<qint64, QByteArray> MmkvVaultRowStore::intactRowsInCopy(const LmdbStoreCopies::Copy &copy,
                                                              const QHash<qint64, QByteArray> &current,
                                                              const RowOpens &opens)
{
    QHash<qint64, QByteArray> intact;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        std::optional<QByteArray> kept = LmdbStoreCopies::valueInCopy(copy, kStoreId, rowKey(it.key()));
        // A copy taken after the damage holds the same bytes: no way back.
        if (!kept || *kept == it.value()) continue;
        const auto utf8 = LmdbValue::stringBytes(*kept);
        const std::optional<EncryptedVaultRow> row = utf8 ? readStoredRow(*utf8, it.key()) : std::nullopt;
        if (!row || !opens || !opens(*row)) continue;
        intact.insert(it.key(), std::move(*kept));
    }
    return intact;
}

void MmkvVaultRowStore::putStoredRowValues(const QHash<qint64, QByteArray> &values,
                                           const QList<std::pair<QString, QString>> &settingTexts)
{
    if (values.isEmpty()) return;
    const auto database = ownStore();
    if (!database) throw LmdbError(QStringLiteral("row values are put back only into the LMDB store"));
    const auto counted = countWrite();
    const std::lock_guard<std::mutex> lock(*m_writeMutex);
    LmdbWriteBatch writes;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        writes.putRaw(*database, rowKey(it.key()).toUtf8(), it.value());
    if (!settingTexts.isEmpty()) {
        const LmdbDatabase settings = settingsDatabaseOf(*database);
        for (const auto &[key, text] : settingTexts)
            writes.put(settings, key, LmdbValue::encodeString(text));
    }
    database->environment()->commit(writes);
}

std::optional<QString> MmkvVaultRowStore::readText(const QString &key)
{
    if (const auto database = ownStore()) return MmkvStorageBackend(*database).readString(key).valueOrThrow();
    return m_storage.readStringSync(fallbackKey(key)).valueOrThrow();
}

std::optional<EncryptedVaultRow> MmkvVaultRowStore::readRow(qint64 id)
{
    std::optional<EncryptedVaultRow> row;
    bool stored = false;
    if (const auto database = ownStore()) {
        const auto bytes = database->get(rowKey(id));
        const auto utf8 = bytes ? LmdbValue::stringBytes(*bytes) : std::nullopt;
        stored = bytes.has_value() && !(utf8 && TextUtils::isBlank(QString::fromUtf8(*utf8)));
        if (utf8) row = EncryptedVaultRow::fromJsonText(*utf8);
    } else {
        const auto text = m_storage.readStringSync(fallbackKey(rowKey(id))).valueOrThrow();
        stored = text && !TextUtils::isBlank(*text);
        if (text) row = EncryptedVaultRow::fromJsonText(text->toUtf8());
    }
    // A damaged row reads as none, as in a full read, and says so.
    if (!row && stored) reportDamagedRows({id});
    return row;
}

QList<qint64> MmkvVaultRowStore::rowIdsFromKeysOf(const LmdbDatabase &database)
{
    // Every key, not only those with the row prefix: a row whose key was
    // damaged is known by the id it holds.
    static const QByteArray idsKey = kRowIdsKey.toUtf8();
    static const QByteArray cursorKey = kSyncCursorKey.toUtf8();
    QSet<qint64> ids;
    database.readAllWithPrefix({}, [&](const std::vector<LmdbDatabase::Entry> &entries) {
        for (const LmdbDatabase::Entry &entry : entries) {
            if (const auto id = idOfRowKeyBytes(entry.key)) {
                ids.insert(*id);
            } else if (entry.key != idsKey && entry.key != cursorKey) {
                if (const auto row = readRowUnderItsOwnId(entry.value)) ids.insert(row->id());
            }
        }
    });
    QList<qint64> sorted(ids.cbegin(), ids.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QList<qint64> MmkvVaultRowStore::rowIdsFromKeys()
{
    if (const auto database = ownStore()) return rowIdsFromKeysOf(*database);
    QStringList keys;
    const QString prefix = fallbackKey(QString());
    const StorageRead<QStringList> listed = m_storage.listKeysSync(fallbackKey(kRowKeyPrefix));
    for (const QString &key : listed.valueOrThrow().value_or(QStringList()))
        keys.append(key.sliced(prefix.size()));
    QList<qint64> ids;
    for (const QString &key : keys) {
        if (const auto id = idOfRowKey(key)) ids.append(*id);
    }
    // The order rows were added in is lost with the list; ids follow creation
    // closely enough (server ids count up, local ids are times).
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<qint64> MmkvVaultRowStore::readRowIdsFrom(const LmdbDatabase &database, bool *rebuilt)
{
    if (rebuilt) *rebuilt = false;
    const std::optional<QString> text = MmkvStorageBackend(database).readString(kRowIdsKey).valueOrThrow();
    if (text) {
        if (auto ids = parseIdList(text)) return *ids;
    } else {
        // No list while rows are stored: its key is what was damaged (every
        // write of a row writes the list with it). Read as empty, it would
        // hide every row, and the next write would list only its own.
        QList<qint64> ids = rowIdsFromKeysOf(database);
        if (ids.isEmpty()) return ids;
        if (rebuilt) *rebuilt = true;
        qWarning().noquote() << QStringLiteral("加密行 id 列表缺失，已按行重建 (%1 行)").arg(ids.size());
        return ids;
    }
    if (rebuilt) *rebuilt = true;
    QList<qint64> ids = rowIdsFromKeysOf(database);
    qWarning().noquote() << QStringLiteral("加密行 id 列表已损坏，已按行键重建 (%1 行)").arg(ids.size());
    return ids;
}

QList<qint64> MmkvVaultRowStore::readRowIds(bool *rebuilt)
{
    if (rebuilt) *rebuilt = false;
    if (const auto database = ownStore()) {
        bool fromKeys = false;
        QList<qint64> ids = readRowIdsFrom(*database, &fromKeys);
        if (fromKeys) ++m_idListRebuilds;
        if (rebuilt) *rebuilt = fromKeys;
        return ids;
    }
    const std::optional<QString> text = readText(kRowIdsKey);
    if (text) {
        if (auto ids = parseIdList(text)) return *ids;
    }
    // Read as empty, the list would hide every row, and the next write would
    // store a list of one. The rows themselves are still there.
    QList<qint64> ids = rowIdsFromKeys();
    if (!text && ids.isEmpty()) return ids;
    if (rebuilt) *rebuilt = true;
    ++m_idListRebuilds;
    qWarning().noquote() << QStringLiteral("加密行 id 列表已损坏或缺失，已按行键重建 (%1 行)").arg(ids.size());
    return ids;
}

MmkvVaultRowStore::RowScan MmkvVaultRowStore::readRows(const QList<qint64> &ids)
{
    RowScan scan;
    if (ids.isEmpty()) return scan;
    scan.rows.reserve(ids.size());
    const auto database = ownStore();
    if (!database) {
        for (const qint64 id : ids) {
            const auto text = m_storage.readStringSync(fallbackKey(rowKey(id))).valueOrThrow();
            // A listed row that is gone: every write of a row writes the
            // list with it, so only damage lists one without its row.
            if (!text) {
                if (!scan.damagedIds.contains(id)) scan.damagedIds.append(id);
                continue;
            }
            if (TextUtils::isBlank(*text)) continue;
            if (auto row = readStoredRow(text->toUtf8(), id)) {
                scan.rows.append(std::move(*row));
            } else {
                scan.damagedIds.append(id);
            }
        }
        return scan;
    }

    return readRowsFrom(*database, ids);
}

MmkvVaultRowStore::RowScan MmkvVaultRowStore::readRowsFrom(const LmdbDatabase &database, const QList<qint64> &ids)
{
    RowScan scan;
    if (ids.isEmpty()) return scan;
    // Each listed id's first place in the list.
    QHash<qint64, qsizetype> places;
    places.reserve(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (!places.contains(ids.at(i))) places.insert(ids.at(i), i);
    }
    struct Slot
    {
        std::optional<EncryptedVaultRow> row;
        bool stored = false;
        bool damaged = false;
    };
    std::vector<Slot> parsed(size_t(ids.size()));
    // Rows that read but that the list does not name (a damaged byte in the
    // list named another id instead): shown under their own ids all the same.
    std::vector<EncryptedVaultRow> unlisted;
    static const QByteArray idsKey = kRowIdsKey.toUtf8();
    static const QByteArray cursorKey = kSyncCursorKey.toUtf8();
    static const QByteArray notedKey = kUnreadableKeysKey.toUtf8();
    // One read transaction for all rows, each parsed straight from the map:
    // ten thousand of them in a few ranges at once, each into its own slot.
    // Every key is walked, not only those with the row prefix: a walk that
    // stopped at the first key without it (a damaged byte) hid every row
    // after it.
    database.readAllWithPrefix({}, [&](const std::vector<LmdbDatabase::Entry> &entries) {
        std::vector<std::pair<qsizetype, QByteArrayView>> listed;
        listed.reserve(entries.size());
        // Keys that are no listed row's: unlisted rows, bookkeeping, and
        // keys that a damaged byte changed.
        std::vector<const LmdbDatabase::Entry *> others;
        for (const LmdbDatabase::Entry &entry : entries) {
            const auto id = idOfRowKeyBytes(entry.key);
            const auto place = id ? places.constFind(*id) : places.cend();
            if (place != places.cend() && !parsed[size_t(*place)].stored) {
                parsed[size_t(*place)].stored = true;
                listed.emplace_back(*place, entry.value);
            } else if (entry.key == notedKey) {
                const auto noted = LmdbValue::stringBytes(entry.value);
                if (noted) scan.notedUnreadableKeys = parseNotedKeys(*noted);
            } else if (entry.key != idsKey && entry.key != cursorKey) {
                others.push_back(&entry);
            }
        }
        forEachRangeInParallel(qsizetype(listed.size()), 256, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                const auto &[place, value] = listed[size_t(i)];
                Slot &slot = parsed[size_t(place)];
                const auto utf8 = LmdbValue::stringBytes(value);
                if (utf8 && rowTextIsBlank(*utf8)) continue;
                if (utf8) slot.row = readStoredRow(*utf8, ids.at(place));
                slot.damaged = !slot.row;
            }
        });
        // A listed row without its key may be stored under a key that a
        // damaged byte changed: it holds its own id. (A row that is there
        // but does not read stays damaged: an older row of the same id
        // elsewhere is no way back to it.)
        QSet<qint64> unlistedIds;
        for (const LmdbDatabase::Entry *entry : others) {
            // A row under an intact key that the list does not name is read
            // under its key's id: a changed byte in the list (an id of no
            // row, or a second listing of another row) hid it before.
            // A key changed into another row's form keeps the row it held:
            // the row's own id, where the list names it and lacks its row.
            const std::optional<qint64> keyId = idOfRowKeyBytes(entry->key);
            std::optional<EncryptedVaultRow> row = readRowUnderItsOwnId(entry->value);
            if (row && keyId && row->id() != *keyId) {
                const auto own = places.constFind(row->id());
                if (own == places.cend() || parsed[size_t(*own)].stored) row = row->copyWith({.id = *keyId});
            }
            if (!row) {
                if (!keyId && !isBookkeepingValue(entry->value)) scan.unreadableKeys.append(entry->key.toByteArray());
                continue;
            }
            const auto place = places.constFind(row->id());
            if (place == places.cend()) {
                if (unlistedIds.contains(row->id())) continue;
                qWarning().noquote() << QStringLiteral("加密行不在 id 列表中，按其 id 读取 (id: %1)").arg(row->id());
                unlistedIds.insert(row->id());
                unlisted.push_back(std::move(*row));
                continue;
            }
            Slot &slot = parsed[size_t(*place)];
            if (slot.stored) continue;
            qWarning().noquote() << QStringLiteral("加密行的键已损坏，按行内 id 读取 (id: %1)").arg(row->id());
            slot.row = std::move(row);
            slot.stored = true;
            slot.damaged = false;
        }
    });
    // An id listed twice gives its row twice, as it always did; the usual
    // list of distinct ids hands each row over without a copy.
    const bool distinct = places.size() == ids.size();
    scan.rows.reserve(ids.size());
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const qint64 id = ids.at(i);
        Slot &slot = parsed[size_t(distinct ? i : places.value(id))];
        if (slot.row) {
            scan.rows.append(distinct ? std::move(*slot.row) : *slot.row);
        } else if ((slot.damaged || !slot.stored) && (distinct || !scan.damagedIds.contains(id))) {
            // Gone from its key: every write of a row writes the list with
            // it, so only damage lists one without its row.
            scan.damagedIds.append(id);
        }
    }
    for (EncryptedVaultRow &row : unlisted)
        scan.rows.append(std::move(row));
    return scan;
}

void MmkvVaultRowStore::write(const StorageBatch &batch, const StorageBatch &settings)
{
    if (batch.isEmpty() && settings.isEmpty()) return;
    if (const auto database = ownStore()) {
        if (settings.isEmpty()) {
            MmkvStorageBackend(*database).commit(batch).throwIfFailed();
            return;
        }
        // Rows and settings are two databases of one environment: one
        // transaction takes both, so a crash never leaves one without the other.
        auto environment = database->environment();
        LmdbWriteBatch writes;
        MmkvStorageBackend::addTo(writes, *database, batch);
        MmkvStorageBackend::addTo(writes, environment->database(AppStorage::kMmkvStoreId), settings);
        environment->commit(writes);
        return;
    }
    StorageBatch combined = withFallbackKeys(batch);
    combined.append(settings);
    m_storage.applySync(combined).throwIfFailed();
}

QCoro::Task<QList<EncryptedVaultRow>> MmkvVaultRowStore::getAllRows()
{
    bool rebuilt = false;
    const QList<qint64> ids = readRowIds(&rebuilt);
    RowScan scan = readRows(ids);
    // With the id list intact every record's id is in it, and a listed row
    // that is gone is counted by its id; values that no id names count as
    // records only as noted when the list was rebuilt without them.
    if (const auto database = ownStore()) settleUnreadable(*database, ids, rebuilt, m_writeMutex, scan);
    reportUnreadable(scan.damagedIds, scan.unreadableEntries);
    m_lastDamagedRowIds = std::move(scan.damagedIds);
    m_lastUnreadableEntries = scan.unreadableEntries;
    co_return std::move(scan.rows);
}

QCoro::Task<std::optional<EncryptedVaultRow>> MmkvVaultRowStore::getRow(qint64 id)
{
    co_return readRow(id);
}

QCoro::Task<QList<EncryptedVaultRow>> MmkvVaultRowStore::getDirtyRows()
{
    DirtyRowScan scan = co_await scanDirtyRows();
    co_return std::move(scan.rows);
}

QCoro::Task<DirtyRowScan> MmkvVaultRowStore::scanDirtyRows()
{
    bool rebuilt = false;
    const QList<qint64> ids = readRowIds(&rebuilt);
    RowScan rows = readRows(ids);
    if (const auto database = ownStore()) settleUnreadable(*database, ids, rebuilt, m_writeMutex, rows);
    reportUnreadable(rows.damagedIds, rows.unreadableEntries);
    m_lastDamagedRowIds = rows.damagedIds;
    m_lastUnreadableEntries = rows.unreadableEntries;
    DirtyRowScan scan;
    scan.rows = std::move(rows.rows);
    scan.rows.removeIf([](const EncryptedVaultRow &row) { return !row.dirty(); });
    scan.damagedIds = std::move(rows.damagedIds);
    co_return scan;
}

QCoro::Task<> MmkvVaultRowStore::putRow(EncryptedVaultRow row)
{
    const auto counted = countWrite();
    const std::lock_guard<std::mutex> lock(*m_writeMutex);
    bool rebuilt = false;
    QList<qint64> ids = readRowIds(&rebuilt);
    StorageBatch batch;
    batch.setString(rowKey(row.id()), rowText(row));
    if (!ids.contains(row.id()) || rebuilt) {
        if (!ids.contains(row.id())) ids.append(row.id());
        batch.setString(kRowIdsKey, idListText(ids));
    }
    write(batch);
    co_return;
}

QCoro::Task<> MmkvVaultRowStore::putRows(QList<EncryptedVaultRow> rows)
{
    if (rows.isEmpty()) co_return;
    const auto counted = countWrite();
    const std::lock_guard<std::mutex> lock(*m_writeMutex);
    write(batchOfRows(rows));
}

StorageBatch MmkvVaultRowStore::batchOfRows(const QList<EncryptedVaultRow> &rows)
{
    bool added = false;
    QList<qint64> ids = readRowIds(&added);
    QSet<qint64> listed(ids.cbegin(), ids.cend());
    StorageBatch batch;
    for (const EncryptedVaultRow &row : rows) {
        batch.setString(rowKey(row.id()), rowText(row));
        if (!listed.contains(row.id())) {
            listed.insert(row.id());
            ids.append(row.id());
            added = true;
        }
    }
    if (added) batch.setString(kRowIdsKey, idListText(ids));
    return batch;
}

QCoro::Task<> MmkvVaultRowStore::deleteRow(qint64 id)
{
    const auto counted = countWrite();
    const std::lock_guard<std::mutex> lock(*m_writeMutex);
    bool rebuilt = false;
    QList<qint64> ids = readRowIds(&rebuilt);
    StorageBatch batch;
    if (ids.removeOne(id) || rebuilt) batch.setString(kRowIdsKey, idListText(ids));
    batch.remove(rowKey(id));
    write(batch);
    co_return;
}

QCoro::Task<> MmkvVaultRowStore::clearAllRows()
{
    const auto counted = countWrite();
    const std::lock_guard<std::mutex> lock(*m_writeMutex);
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
    const std::lock_guard<std::mutex> lock(*m_writeMutex);
    StorageBatch batch;
    batch.setInt(kSyncCursorKey, cursor);
    write(batch);
    co_return;
}

QCoro::Task<qint64> MmkvVaultRowStore::readSyncCursor()
{
    std::optional<qint64> cursor;
    bool present = false;
    if (const auto database = ownStore()) {
        cursor = MmkvStorageBackend(*database).readInt(kSyncCursorKey).valueOrThrow();
        present = cursor || database->get(kSyncCursorKey).has_value();
    } else {
        const QString key = fallbackKey(kSyncCursorKey);
        cursor = m_storage.readIntSync(key).valueOrThrow();
        present = cursor || m_storage.listKeysSync(key).valueOrThrow().value_or(QStringList()).contains(key);
    }
    // A cursor of another type reads as none: the next sync asks for
    // everything, which is always safe. Said once per read, without the value.
    if (!cursor && present) qWarning().noquote() << QStringLiteral("同步游标不是数字，按 0 处理（将完整同步）");
    co_return cursor.value_or(0);
}

QCoro::Task<std::optional<QList<EncryptedVaultRow>>> MmkvVaultRowStore::sealRecords(QList<TotpRecord> records,
                                                                                    const LegacyRowMigration &migration)
{
    const auto &synced = migration.syncedServerIds;
    const auto notKnownSynced = [&](qint64 id) { return synced.isEmpty() || !synced.contains(id); };

    QSet<qint64> taken;
    const QList<qint64> existingIds = readRowIds();
    if (!existingIds.isEmpty()) {
        QSet<qint64> existing;
        for (const EncryptedVaultRow &row : readRows(existingIds).rows)
            existing.insert(row.id());
        taken = existing;
        if (!existing.isEmpty()) {
            records.removeIf([&](const TotpRecord &record) {
                if (existing.contains(record.id())) return true;
                if (!isServerRecordId(record.id())) return false;
                return !(migration.hasPendingChanges && notKnownSynced(record.id()));
            });
        }
    }

    // Every record gets a row of its own: one whose id an earlier record or a
    // row already holds takes a fresh local id (the time in microseconds, as
    // new records do), unless it is the same record again in every field.
    qint64 nextLocalId = std::max<qint64>(QDateTime::currentMSecsSinceEpoch() * 1000, 1'000'000'000'000);
    QHash<qint64, Json> firstById;
    QList<TotpRecord> unique;
    for (const TotpRecord &record : records) {
        const qint64 id = record.id();
        if (!taken.contains(id)) {
            taken.insert(id);
            firstById.insert(id, record.toJson());
            unique.append(record);
            continue;
        }
        if (firstById.contains(id) && firstById.value(id) == record.toJson()) continue;
        while (taken.contains(nextLocalId))
            ++nextLocalId;
        taken.insert(nextLocalId);
        unique.append(record.copyWith({.id = nextLocalId}));
    }

    std::optional<SecureBytes> deviceKey;
    QList<EncryptedVaultRow> rows;
    rows.reserve(unique.size());
    for (const TotpRecord &record : unique) {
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
                if (!migration.masterKey) co_return std::nullopt;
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
    co_return rows;
}

QCoro::Task<int> MmkvVaultRowStore::sealLegacyRecords(QList<TotpRecord> records, LegacyRowMigration migration)
{
    const std::optional<QList<EncryptedVaultRow>> rows = co_await sealRecords(std::move(records), migration);
    if (!rows || rows->isEmpty()) co_return 0;
    co_await putRows(*rows);
    co_return int(rows->size());
}

QCoro::Task<int> MmkvVaultRowStore::migrateLegacyRecordsIfNeeded(LegacyRowMigration migration)
{
    const QString cacheKey = QLatin1String(StorageKeys::cachedRecords);
    const std::optional<QString> cached = m_storage.readStringSync(cacheKey).valueOrThrow();
    if (!cached || TextUtils::isBlank(*cached)) co_return 0;

    QList<TotpRecord> records;
    QList<qsizetype> skipped;
    try {
        const QByteArray utf8 = cached->toUtf8();
        if (JsonDepth::exceeds(utf8)) throw std::invalid_argument("nested too deeply");
        const Json json = Json::parse(utf8.cbegin(), utf8.cend());
        if (json.is_array()) {
            qsizetype index = 0;
            for (const Json &element : json) {
                try {
                    if (!element.is_object()) throw std::invalid_argument("not an object");
                    records.append(TotpRecord::fromJson(element));
                } catch (const std::exception &) {
                    // No cause: the parser would quote the decrypted bytes.
                    qWarning().noquote() << QStringLiteral("跳过一条无法迁移的记录");
                    // One damaged record must not keep the others in plaintext.
                    skipped.append(index);
                }
                ++index;
            }
        }
    } catch (const std::exception &) {
        // Left in place: a later version may read what this one cannot.
        qWarning().noquote() << QStringLiteral("旧版本地记录缓存无法解析，暂不迁移");
        co_return 0;
    }
    if (!skipped.isEmpty()) {
        QStringList positions;
        for (const qsizetype index : skipped)
            positions.append(QString::number(index));
        qDebug().noquote() << QStringLiteral("旧版本地记录缓存中有无法读取的记录，已跳过 (位置: ") +
                                  positions.join(QStringLiteral(", ")) + QStringLiteral(")");
    }

    const std::optional<QList<EncryptedVaultRow>> rows = co_await sealRecords(std::move(records), migration);
    if (!rows) co_return 0;

    // The rows and the removal of the plaintext go in one write: a crash in
    // between would migrate the records once more at the next load.
    StorageBatch settings;
    settings.remove(cacheKey);
    {
        const auto counted = countWrite();
        const std::lock_guard<std::mutex> lock(*m_writeMutex);
        write(batchOfRows(*rows), settings);
    }

    // A removed value stays readable in LMDB's free pages until they are
    // reused: compact the store so the plaintext is gone from the disk.
    if (const auto environment = AppStorage::mmkvEnvironment()) {
        try {
            environment->compact();
        } catch (const StorageError &error) {
            qWarning().noquote() << QStringLiteral("迁移后压缩 LMDB 存储失败: ") + error.message();
        }
        // The kept copies of the store hold the plaintext too.
        if (!LmdbStoreCopies(environment->directory()).replaceAll(*environment))
            qDebug().noquote() << QStringLiteral("迁移后更新 LMDB 存储副本失败");
    }
    co_return int(rows->size());
}
