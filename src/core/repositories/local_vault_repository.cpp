/*
 * Keeps a vault's small values under fixed keys in AppStorage, as JSON text, integers or a flag.
 * No value is cached in the object: reads go to the store, and values that change together are
 * written as one batch. The operations are coroutines by type but wait for nothing, so each has
 * run to its end when the call returns, and a read followed by a write is not interleaved with
 * other work on the same thread. Their errors stay in the returned task and surface when it is
 * awaited, so a dropped task hides a failed write.
 */
#include "core/repositories/local_vault_repository.h"

#include "core/services/storage/storage_keys.h"
#include "core/utils/json_depth.h"
#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

#include <QDebug>
#include <QSet>

using Json = nlohmann::ordered_json;

namespace {

QString key(QLatin1String name)
{
    return QString(name);
}

// Missing, blank, too deeply nested and malformed text all give none, and the caller cannot tell
// them apart. Stored text "null" does parse, which is why callers also check for an object or
// array.
std::optional<Json> parseStoredJson(const std::optional<QString> &text)
{
    if (!text || TextUtils::isBlank(*text)) return std::nullopt;
    try {
        const QByteArray utf8 = text->toUtf8();
        // Damaged data nested this deep would exhaust the stack: unreadable.
        if (JsonDepth::exceeds(utf8)) return std::nullopt;
        return Json::parse(utf8.cbegin(), utf8.cend());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Throws StorageError when the store cannot be read: callers must not take
// an unreadable value for a missing one and write over it.
std::optional<QString> readText(const AppStorage &storage, const QString &name)
{
    return storage.readStringSync(name).valueOrThrow();
}

QString compact(const Json &json)
{
    // dump throws on text that is not valid UTF-8; callers build the text before they write, so
    // the stored value is then left as it was.
    return QString::fromStdString(json.dump());
}

// Stored times carry their zone, so a cache written here reads back as the
// same instant wherever it is read.
TotpRecord withUtcTimes(const TotpRecord &record)
{
    TotpRecordChanges changes;
    // Only times that are present are changed: 10:00 at +08:00 becomes 02:00 UTC, the same
    // instant.
    if (record.createdAt()) changes.createdAt = record.createdAt()->toUTC();
    if (record.updatedAt()) changes.updatedAt = record.updatedAt()->toUTC();
    return record.copyWith(changes);
}

} // namespace

LocalVaultRepository::LocalVaultRepository(AppStorage &storage, Dependencies dependencies)
    : m_storage(storage), m_dependencies(std::move(dependencies))
{}

QCoro::Task<> LocalVaultRepository::saveUser(AuthUser user)
{
    m_storage.setStringSync(key(StorageKeys::cachedUser), compact(user.toJson())).throwIfFailed();
    // With no wait in the body, this is what makes the function a coroutine.
    co_return;
}

QCoro::Task<std::optional<AuthUser>> LocalVaultRepository::readUser() const
{
    // Read outside the try, so that a store that cannot be read still throws and only damaged
    // content turns into none.
    const auto json = parseStoredJson(readText(m_storage, key(StorageKeys::cachedUser)));
    if (!json || !json->is_object()) co_return std::nullopt;
    try {
        co_return AuthUser::fromJson(*json);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<> LocalVaultRepository::clearUser()
{
    m_storage.removeSync(key(StorageKeys::cachedUser)).throwIfFailed();
    co_return;
}

QCoro::Task<> LocalVaultRepository::saveRecords(QList<TotpRecord> records)
{
    Json list = Json::array();
    for (const TotpRecord &record : records)
        list.push_back(withUtcTimes(record).toJson());
    const qint64 now =
        m_dependencies.currentTimeMs ? m_dependencies.currentTimeMs() : QDateTime::currentMSecsSinceEpoch();
    // One batch, so that the stamp cannot claim a sync whose records were not stored.
    StorageBatch batch;
    batch.setString(key(StorageKeys::cachedRecords), compact(list));
    batch.setInt(key(StorageKeys::lastSyncTimestamp), now);
    m_storage.applySync(batch).throwIfFailed();
    // Reached only after the write succeeded. An empty list does not start a backup, so clearing
    // the cache this way does not touch the mirror. The records are passed as they came, not as
    // the UTC copies.
    if (!records.isEmpty() && m_dependencies.startRescueBackup) m_dependencies.startRescueBackup(records);
    co_return;
}

QCoro::Task<QList<TotpRecord>> LocalVaultRepository::readRecords() const
{
    QList<TotpRecord> records;
    const auto json = parseStoredJson(readText(m_storage, key(StorageKeys::cachedRecords)));
    // No cache and a damaged one both give an empty list.
    if (!json || !json->is_array()) co_return records;
    for (const Json &element : *json) {
        // saveRecords replaces the whole cache, so a caller that saves this list back drops the
        // skipped elements for good.
        if (!element.is_object()) continue;
        try {
            records.append(TotpRecord::fromJson(element));
        } catch (const std::exception &) {
            // No cause: the parser would quote the decrypted bytes.
            qWarning().noquote() << QStringLiteral("跳过一条无法读取的本地记录");
            // One damaged record must not hide the others.
        }
    }
    co_return records;
}

QCoro::Task<std::optional<QDateTime>> LocalVaultRepository::readLastSyncTime() const
{
    const auto stamp = m_storage.readIntSync(key(StorageKeys::lastSyncTimestamp)).valueOrThrow();
    // A stored 0 is a real stamp, the epoch, and not the same as none.
    if (!stamp) co_return std::nullopt;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(*stamp).toLocalTime();
    // A stamp beyond the range of QDateTime gives none instead of an invalid time.
    if (!time.isValid()) co_return std::nullopt;
    co_return time;
}

QCoro::Task<> LocalVaultRepository::saveLastVaultUpdatedAt(qint64 stamp)
{
    // Stored as given and apart from the last sync stamp, which saveRecords takes from the local
    // clock.
    m_storage.setIntSync(key(StorageKeys::lastVaultUpdatedAt), stamp).throwIfFailed();
    co_return;
}

QCoro::Task<std::optional<qint64>> LocalVaultRepository::readLastVaultUpdatedAt() const
{
    co_return m_storage.readIntSync(key(StorageKeys::lastVaultUpdatedAt)).valueOrThrow();
}

QCoro::Task<> LocalVaultRepository::setPendingLocalChanges(bool pending)
{
    // Setting false does not drop waiting deletions: hasPendingLocalChanges stays true until
    // clearPendingDeletedIds has run as well.
    m_storage.setBoolSync(key(StorageKeys::pendingLocalChanges), pending).throwIfFailed();
    co_return;
}

QCoro::Task<bool> LocalVaultRepository::hasPendingLocalChanges() const
{
    // A flag never stored counts as false. When it is true, the deletions are not read at all.
    if (m_storage.readBoolSync(key(StorageKeys::pendingLocalChanges)).valueOrThrow().value_or(false)) co_return true;
    co_return !readIdSet(key(StorageKeys::pendingDeletedIds)).isEmpty();
}

QCoro::Task<> LocalVaultRepository::addPendingDeletedId(qint64 id)
{
    if (id <= 0) co_return;
    // A store that cannot be read throws here, before the write below could replace the set with
    // the new id alone. With 3 and 7 stored, adding 5 gives 3, 7, 5, and adding 7 changes nothing.
    QList<qint64> ids = readIdSet(key(StorageKeys::pendingDeletedIds));
    if (!ids.contains(id)) ids.append(id);
    writeIdSet(key(StorageKeys::pendingDeletedIds), ids);
}

QCoro::Task<QList<qint64>> LocalVaultRepository::readPendingDeletedIds() const
{
    co_return readIdSet(key(StorageKeys::pendingDeletedIds));
}

QCoro::Task<> LocalVaultRepository::clearPendingDeletedIds()
{
    // Drops the whole set, including ids added since the caller last read it.
    m_storage.removeSync(key(StorageKeys::pendingDeletedIds)).throwIfFailed();
    co_return;
}

QCoro::Task<> LocalVaultRepository::saveSyncedServerIds(QList<qint64> ids)
{
    QList<qint64> kept;
    // The set answers whether an id was seen while the list keeps the order: 5, 0, 5, -2, 9 is
    // stored as 5, 9.
    QSet<qint64> seen;
    for (const qint64 id : ids) {
        if (id <= 0 || seen.contains(id)) continue;
        seen.insert(id);
        kept.append(id);
    }
    // With no id left, an empty array is stored, which reads back the same as a missing key.
    writeIdSet(key(StorageKeys::syncedServerIds), kept);
    co_return;
}

QCoro::Task<QList<qint64>> LocalVaultRepository::readSyncedServerIds() const
{
    co_return readIdSet(key(StorageKeys::syncedServerIds));
}

QCoro::Task<> LocalVaultRepository::clearSyncedServerIds()
{
    m_storage.removeSync(key(StorageKeys::syncedServerIds)).throwIfFailed();
    co_return;
}

QCoro::Task<> LocalVaultRepository::clearVault()
{
    // Removed in one batch, so that no half-cleared vault is left to read. A key this class gains
    // must be added here, or it outlives the vault.
    StorageBatch batch;
    for (const QLatin1String name :
         {StorageKeys::cachedUser, StorageKeys::cachedRecords, StorageKeys::lastSyncTimestamp,
          StorageKeys::lastVaultUpdatedAt, StorageKeys::pendingLocalChanges, StorageKeys::pendingDeletedIds,
          StorageKeys::syncedServerIds}) {
        batch.remove(key(name));
    }
    m_storage.applySync(batch).throwIfFailed();
    co_return;
}

QCoro::Task<> LocalVaultRepository::clearRecordsOnly()
{
    // Because the stamps stay, a last sync time does not prove that records are cached.
    StorageBatch batch;
    for (const QLatin1String name : {StorageKeys::cachedRecords, StorageKeys::pendingLocalChanges,
                                     StorageKeys::pendingDeletedIds, StorageKeys::syncedServerIds}) {
        batch.remove(key(name));
    }
    m_storage.applySync(batch).throwIfFailed();
    co_return;
}

QList<qint64> LocalVaultRepository::readIdSet(const QString &setKey) const
{
    QList<qint64> ids;
    const auto json = parseStoredJson(readText(m_storage, setKey));
    if (!json || !json->is_array()) return ids;
    QSet<qint64> seen;
    for (const Json &element : *json) {
        // Elements without an integer part are skipped. Ids are not checked for being above 0
        // here; the methods that store them do that.
        const auto id = JsonRead::integerPart(element);
        if (!id || seen.contains(*id)) continue;
        // Duplicates are dropped on reading too, so stored 4, 4, 9 gives 4, 9 whoever wrote it.
        seen.insert(*id);
        ids.append(*id);
    }
    return ids;
}

// Replaces the whole set and writes the ids as given: callers must already have removed duplicates
// and ids of 0 and below.
void LocalVaultRepository::writeIdSet(const QString &setKey, const QList<qint64> &ids)
{
    Json list = Json::array();
    for (const qint64 id : ids)
        list.push_back(id);
    m_storage.setStringSync(setKey, compact(list)).throwIfFailed();
}
