/*
 * Puts a kept copy of an LMDB store back and merges into it what the replaced data file still
 * yields, or puts back a single setting of the store in use. For a whole store, the old data file
 * is first read into memory, then replaced by the copy; the merge compares both in memory and
 * collects its writes in one batch, which is committed at the end. Rows follow an id list that is
 * rebuilt from both sides, so list and rows are changed together. If opening, merging or
 * committing throws an LmdbError, the old data file is moved back into place.
 */
#include "core/repositories/store_restore.h"

#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/lmdb_environment.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/json_depth.h"
#include "core/utils/json_read.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <lmdb.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

using Json = nlohmann::ordered_json;

namespace StoreRestore {

namespace {

using Entries = QList<std::pair<QByteArray, QByteArray>>;

// The outcome's ok keeps its default of false, so a caller can log and leave with one return.
Outcome failed(int code, const QString &detail)
{
    Outcome outcome;
    outcome.code = code;
    outcome.detail = detail;
    qWarning().noquote() << QStringLiteral("恢复保留副本失败: ") + detail;
    return outcome;
}

// The id of a row key as the row store writes it ("row:<id>"), or none.
std::optional<qint64> idOfRowKey(const QByteArray &key)
{
    static const QByteArray prefix = MmkvVaultRowStore::kRowKeyPrefix.toUtf8();
    if (!key.startsWith(prefix)) return std::nullopt;
    bool ok = false;
    const qint64 id = key.mid(prefix.size()).toLongLong(&ok);
    // Writing the id back and comparing rejects other spellings of a number: "row:007" parses as
    // 7, but the row store's key for 7 is "row:7", so it is no row key here.
    if (!ok || MmkvVaultRowStore::rowKey(id).toUtf8() != key) return std::nullopt;
    return id;
}

// A row reads only if its value unwraps as a stored string and that string parses as a row for the
// id its key names.
bool rowReads(const QByteArray &value, qint64 id)
{
    const auto utf8 = LmdbValue::stringBytes(value);
    return utf8 && MmkvVaultRowStore::readStoredRow(*utf8, id).has_value();
}

// A settings value of one of the types the settings store writes.
bool isTaggedValue(const QByteArray &value)
{
    return LmdbValue::stringBytes(value) || LmdbValue::decodeInt(value) || LmdbValue::decodeBool(value);
}

// The ids of a stored id list, or none when it is not one.
std::optional<QList<qint64>> idList(const std::optional<QByteArray> &value)
{
    if (!value) return std::nullopt;
    const auto utf8 = LmdbValue::stringBytes(*value);
    if (!utf8) return std::nullopt;
    try {
        if (JsonDepth::exceeds(*utf8)) return std::nullopt;
        const Json json = Json::parse(utf8->begin(), utf8->end());
        if (!json.is_array()) return std::nullopt;
        QList<qint64> ids;
        for (const Json &element : json) {
            // An element that gives no integer is skipped without rejecting the list. Repeated ids
            // pass through; mergeInto drops them.
            if (const auto id = JsonRead::integerPart(element)) ids.append(*id);
        }
        return ids;
    } catch (const std::exception &) {
        // A damaged list: the rows themselves say which ids there are.
        return std::nullopt;
    }
}

QString idListText(const QList<qint64> &ids)
{
    Json json = Json::array();
    for (const qint64 id : ids)
        json.push_back(id);
    return QString::fromStdString(json.dump());
}

// Takes the entries out as byte arrays inside the callback, because LMDB's own memory is valid
// only while the read transaction lasts. No database gives an empty list.
Entries entriesOf(const std::optional<LmdbDatabase> &database)
{
    Entries entries;
    if (!database) return entries;
    database->readAllWithPrefix({}, [&](const std::vector<LmdbDatabase::Entry> &all) {
        entries.reserve(qsizetype(all.size()));
        for (const LmdbDatabase::Entry &entry : all)
            entries.append({entry.key.toByteArray(), entry.value.toByteArray()});
    });
    return entries;
}

// The planned writes and the counts that describe them. Nothing reaches the store until the caller
// commits the batch.
struct Merge
{
    LmdbWriteBatch batch;
    StoreRestoreReport report;
};

// What reads in the replaced data file (`salvage`) written into the restored
// copy (`environment`), as one batch.
Merge mergeInto(LmdbEnvironment &environment, const LmdbStoreCopies::Salvage &salvage)
{
    Merge merge;
    merge.report.kind = StoreRestoreReport::Kind::store;
    const LmdbDatabase settings = environment.database(AppStorage::kMmkvStoreId);
    const LmdbDatabase rows = environment.database(MmkvVaultRowStore::kStoreId);

    // Settings: the data file's, where they read as a value of ours.
    const LmdbStoreCopies::Salvage::Database liveSettings = salvage.databases.value(AppStorage::kMmkvStoreId);
    QHash<QByteArray, QByteArray> copySettings;
    for (const auto &[key, value] : entriesOf(settings))
        copySettings.insert(key, value);
    // Gone with the cursor below: the next sync lists everything.
    const QByteArray stampKey = QByteArray(StorageKeys::lastVaultUpdatedAt.data());
    const QByteArray reportKey = QByteArray(StorageKeys::storeRestoreReport.data());
    QSet<QByteArray> liveSettingKeys;
    for (const auto &[key, value] : liveSettings.entries) {
        // Noted before the checks below, so a setting that is present but damaged does not count
        // as removed: the copy's value for it stays.
        liveSettingKeys.insert(key);
        if (key == stampKey || key == reportKey || !isTaggedValue(value)) continue;
        // A key the copy lacks compares as an empty byte array, so a setting added since the copy
        // is written as well.
        if (copySettings.value(key) != value) merge.batch.putRaw(settings, key, value);
    }
    // Removed since the copy, where the data file was read to its end.
    if (liveSettings.complete) {
        for (auto it = copySettings.cbegin(); it != copySettings.cend(); ++it) {
            if (!liveSettingKeys.contains(it.key()) && it.key() != stampKey) merge.batch.removeRaw(settings, it.key());
        }
    }
    merge.batch.removeRaw(settings, stampKey);

    // Rows.
    const LmdbStoreCopies::Salvage::Database liveRows = salvage.databases.value(MmkvVaultRowStore::kStoreId);
    const QByteArray idsKey = MmkvVaultRowStore::kRowIdsKey.toUtf8();
    QHash<qint64, QByteArray> copyRows;
    std::optional<QByteArray> copyListValue;
    for (const auto &[key, value] : entriesOf(rows)) {
        if (const auto id = idOfRowKey(key))
            copyRows.insert(*id, value);
        else if (key == idsKey)
            copyListValue = value;
    }
    QHash<qint64, QByteArray> liveReadable;
    QHash<qint64, QByteArray> liveDamaged;
    std::optional<QByteArray> liveListValue;
    QList<QByteArray> strays;
    for (const auto &[key, value] : liveRows.entries) {
        // A damaged row is kept apart rather than dropped: its bytes are written back if the copy
        // has no row for that id.
        if (const auto id = idOfRowKey(key)) {
            (rowReads(value, *id) ? liveReadable : liveDamaged).insert(*id, value);
        } else if (key == idsKey) {
            liveListValue = value;
        } else {
            // Other keys of this database, such as the sync cursor, land here too; they drop out
            // below unless their value reads as a row.
            strays.append(value);
        }
    }
    // A row whose key a damaged byte changed: known by the id it holds.
    for (const QByteArray &value : std::as_const(strays)) {
        const std::optional<EncryptedVaultRow> row = MmkvVaultRowStore::readRowUnderItsOwnId(value);
        // A row that reads under its proper key wins over a stray with the same id, and of several
        // such strays the first wins. Taking the id out of the damaged rows leaves it in one map
        // only.
        if (row && !liveReadable.contains(row->id())) {
            liveReadable.insert(row->id(), value);
            liveDamaged.remove(row->id());
        }
    }

    QList<qint64> ids;
    if (const std::optional<QList<qint64>> liveList = idList(liveListValue)) {
        // The data file's list decides which rows exist and in what order. With [1,3,4] there and
        // [1,2,3] in the copy, a complete read gives [1,3,4], so row 2 stays deleted; an
        // incomplete one gives [1,3,4,2].
        ids = *liveList;
        // Rows of the copy that the data file no longer lists were deleted
        // since, unless its rows could not be read to the end.
        if (!liveRows.complete) {
            for (const qint64 id : idList(copyListValue).value_or(QList<qint64>()))
                if (!ids.contains(id)) ids.append(id);
        }
    } else {
        // Without a readable list in the data file, the copy's order leads and rows found only in
        // the data file follow.
        ids = idList(copyListValue).value_or(QList<qint64>());
        QList<qint64> added;
        for (auto it = liveReadable.cbegin(); it != liveReadable.cend(); ++it)
            if (!ids.contains(it.key())) added.append(it.key());
        for (auto it = liveDamaged.cbegin(); it != liveDamaged.cend(); ++it)
            if (!ids.contains(it.key()) && !added.contains(it.key())) added.append(it.key());
        // QHash iterates in no fixed order, so the added ids are sorted to make the result
        // repeatable: a copy list of [5,2] and data file rows 9, 2 and 7 give [5,2,7,9].
        std::sort(added.begin(), added.end());
        ids += added;
    }
    // The first place of a repeated id counts, so [4,2,4] becomes [4,2] and the loop below neither
    // writes nor counts a row twice.
    QSet<qint64> listed;
    QList<qint64> distinct;
    for (const qint64 id : std::as_const(ids)) {
        if (listed.contains(id)) continue;
        listed.insert(id);
        distinct.append(id);
    }
    for (const qint64 id : std::as_const(distinct)) {
        const QByteArray key = MmkvVaultRowStore::rowKey(id).toUtf8();
        if (const auto live = liveReadable.constFind(id); live != liveReadable.cend()) {
            // An id missing from the copy yields an empty value and so differs too. If the copy
            // holds rows 1 and 2, and the data file has 1 unchanged, 2 changed and 3 new, two rows
            // are written and keptSince is 2.
            if (copyRows.value(id) != *live) {
                merge.batch.putRaw(rows, key, *live);
                ++merge.report.keptSince;
            }
        } else if (const auto copied = copyRows.constFind(id); copied != copyRows.cend()) {
            // The copy's row is already in the restored store, so nothing is written. It stands in
            // for one that is damaged or absent in the data file and counts as damaged only if it
            // does not read either.
            if (!rowReads(*copied, id)) ++merge.report.stillDamaged;
        } else {
            // Reads nowhere: stays as the data file had it (or listed
            // without a row), for the next start to count.
            if (const auto damaged = liveDamaged.constFind(id); damaged != liveDamaged.cend())
                merge.batch.putRaw(rows, key, *damaged);
            ++merge.report.stillDamaged;
        }
    }
    // Rows of the copy that the final list does not name are removed, so none is left behind
    // without an entry in the list.
    for (auto it = copyRows.cbegin(); it != copyRows.cend(); ++it) {
        if (!listed.contains(it.key())) merge.batch.removeRaw(rows, MmkvVaultRowStore::rowKey(it.key()).toUtf8());
    }
    merge.batch.put(rows, MmkvVaultRowStore::kRowIdsKey, LmdbValue::encodeString(idListText(distinct)));
    merge.batch.remove(rows, MmkvVaultRowStore::kSyncCursorKey);
    // The report is turned into text only here, after the loops above have finished its counts.
    merge.batch.put(settings, QString(StorageKeys::storeRestoreReport), LmdbValue::encodeString(merge.report.toJson()));
    return merge;
}

} // namespace

Outcome restoreNewestGoodKeepingNewer(const QString &storeDirectory, const LmdbStoreCopies::Clock &clock)
{
    if (storeDirectory.isEmpty()) return failed(0, QStringLiteral("no store to restore"));
    const LmdbStoreCopies copies(storeDirectory, clock);
    // This must come before restoreNewestGood, which replaces the data file; afterwards the merge
    // works from these entries in memory.
    const LmdbStoreCopies::Salvage salvage = copies.salvage();
    // A data file that cannot be read at all, though it is there (its mode,
    // a folder in its place): what it holds may be whole. It is never
    // replaced by an older copy.
    if (!salvage.missingData && salvage.databases.isEmpty() &&
        (salvage.code == EACCES || salvage.code == EPERM || salvage.code == EISDIR))
        return failed(salvage.code, QStringLiteral("the data file cannot be read: ") +
                                        QString::fromLocal8Bit(std::strerror(salvage.code)));
    // Other read errors do not stop the restore. With no entries from the data file, mergeInto
    // takes its ids from the copy's list.
    if (!salvage.missingData && salvage.databases.isEmpty() && salvage.code != 0)
        qWarning().noquote() << QStringLiteral("数据文件中没有能读出的内容，将只恢复保留副本: ") +
                                    QString::fromLocal8Bit(mdb_strerror(salvage.code));

    QString why;
    int code = 0;
    QString aside;
    LmdbStoreCopies::Copy restored;
    // A failure here returns before the store is opened or the merge begins; aside receives the
    // path of the replaced data file for the way back below.
    if (!copies.restoreNewestGood(&why, &restored, &code, &aside)) return failed(code, why);

    try {
        const std::shared_ptr<LmdbEnvironment> environment = LmdbEnvironment::open(storeDirectory);
        Merge merge = mergeInto(*environment, salvage);
        environment->commit(merge.batch);
        // LMDB must not have one environment open twice in a process, so this one is closed before
        // the caller can open the store.
        environment->close();
        Outcome outcome;
        outcome.ok = true;
        outcome.report = merge.report;
        qWarning().noquote() << QStringLiteral("已从保留副本恢复 LMDB 存储 (%1)，保留了此后的 %2 行，%3 行仍无法读取")
                                    .arg(restored.path)
                                    .arg(merge.report.keptSince)
                                    .arg(merge.report.stillDamaged);
        return outcome;
    } catch (const LmdbError &error) {
        // The data file goes back as it was: nothing is lost by a restore
        // that could not be finished.
        if (!aside.isEmpty()) {
            // Leaving the try block has already released this function's hold on the environment.
            // On POSIX systems the rename replaces the restored data.mdb in one step; if it fails,
            // the old file stays at the aside path, which is logged.
            const QByteArray data = QFile::encodeName(storeDirectory + QStringLiteral("/data.mdb"));
            if (std::rename(QFile::encodeName(aside).constData(), data.constData()) != 0)
                qWarning().noquote() << QStringLiteral("无法把原数据文件放回原处，它保留在: ") + aside;
        }
        return failed(error.code(), QString::fromLocal8Bit(error.what()));
    }
}

Outcome restoreSettingFromCopy(const LmdbStoreCopies::Copy &copy, const QString &key)
{
    // The kept text is fetched before the store in use is touched, so a copy without this setting
    // changes nothing.
    const std::optional<QString> kept = AppStorage::stringInStoreCopy(copy, key);
    if (!kept) return failed(0, QStringLiteral("the kept copy holds no such setting"));
    StoreRestoreReport report;
    report.kind = StoreRestoreReport::Kind::setting;
    report.setting = key;
    // This is the environment AppStorage itself works with, so unlike the one opened for a whole
    // restore it is not closed here.
    const std::shared_ptr<LmdbEnvironment> environment = AppStorage::mmkvEnvironment();
    if (!environment) return failed(0, QStringLiteral("the store in use is no LMDB store"));
    try {
        const LmdbDatabase settings = environment->database(AppStorage::kMmkvStoreId);
        // Setting and report share a batch, so the store cannot end up with one of them but not
        // the other.
        LmdbWriteBatch batch;
        batch.put(settings, key, LmdbValue::encodeString(*kept));
        batch.put(settings, QString(StorageKeys::storeRestoreReport), LmdbValue::encodeString(report.toJson()));
        environment->commit(batch);
    } catch (const LmdbError &error) {
        return failed(error.code(), QString::fromLocal8Bit(error.what()));
    }
    qWarning().noquote() << QStringLiteral("已从保留副本恢复设置 ") + key + QStringLiteral(" (") + copy.path +
                                QStringLiteral(")");
    Outcome outcome;
    outcome.ok = true;
    outcome.report = report;
    return outcome;
}

} // namespace StoreRestore
