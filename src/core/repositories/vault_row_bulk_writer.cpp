#include "core/repositories/vault_row_bulk_writer.h"

#include "core/services/storage/app_storage.h"
#include "core/services/storage/mmkv_storage_backend.h"
#include "core/utils/json_depth.h"
#include "core/utils/json_read.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include <nlohmann/json.hpp>

namespace {

using BulkRowJson = nlohmann::ordered_json;

std::optional<qint64> bulkRowIdOfKey(const QString &key)
{
    const QString &prefix = MmkvVaultRowStore::kRowKeyPrefix;
    if (!key.startsWith(prefix)) return std::nullopt;
    bool ok = false;
    const qint64 id = QStringView(key).sliced(prefix.size()).toLongLong(&ok);
    if (!ok || key != MmkvVaultRowStore::rowKey(id)) return std::nullopt;
    return id;
}

std::optional<QList<qint64>> bulkParseIdList(QByteArrayView utf8)
{
    QList<qint64> ids;
    if (utf8.trimmed().isEmpty()) return ids;
    try {
        if (JsonDepth::exceeds(utf8)) return std::nullopt;
        const BulkRowJson json = BulkRowJson::parse(utf8.cbegin(), utf8.cend());
        if (!json.is_array()) return std::nullopt;
        ids.reserve(qsizetype(json.size()));
        for (const BulkRowJson &element : json) {
            if (const auto id = JsonRead::integerPart(element)) ids.append(*id);
        }
    } catch (const std::exception &) {
        // A damaged list: the caller rebuilds it from the row keys.
        return std::nullopt;
    }
    return ids;
}

QByteArray bulkIdListText(const QList<qint64> &ids)
{
    BulkRowJson json = BulkRowJson::array();
    for (const qint64 id : ids)
        json.push_back(id);
    return LmdbValue::encodeString(QString::fromStdString(json.dump()));
}

} // namespace

VaultRowBulkWriter::VaultRowBulkWriter(LmdbDatabase rows, LmdbDatabase settings)
    : m_rows(std::move(rows)), m_settings(std::move(settings))
{}

std::optional<VaultRowBulkWriter> VaultRowBulkWriter::forCurrentStore()
{
    if (!AppStorage::usingMmkv()) return std::nullopt;
    const std::shared_ptr<LmdbEnvironment> environment = AppStorage::mmkvEnvironment();
    if (!environment) return std::nullopt;
    return VaultRowBulkWriter(environment->database(MmkvVaultRowStore::kStoreId),
                              environment->database(AppStorage::kMmkvStoreId));
}

QList<qint64> VaultRowBulkWriter::readRowIds() const
{
    const std::optional<QByteArray> stored = m_rows.get(MmkvVaultRowStore::kRowIdsKey);
    if (!stored) return {};
    if (const auto utf8 = LmdbValue::stringBytes(*stored)) {
        if (auto ids = bulkParseIdList(*utf8)) return *ids;
    }
    // Read as empty, the list would hide every row: the keys still name them.
    QList<qint64> ids;
    for (const QString &key : m_rows.keysWithPrefix(MmkvVaultRowStore::kRowKeyPrefix)) {
        if (const auto id = bulkRowIdOfKey(key)) ids.append(*id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

QList<EncryptedVaultRow> VaultRowBulkWriter::readAllRows() const
{
    const QList<qint64> ids = readRowIds();
    QHash<qint64, EncryptedVaultRow> found;
    found.reserve(ids.size());
    m_rows.forEachWithPrefix(MmkvVaultRowStore::kRowKeyPrefix, [&found](const QString &key, QByteArrayView value) {
        const auto id = bulkRowIdOfKey(key);
        const auto utf8 = id ? LmdbValue::stringBytes(value) : std::nullopt;
        if (!utf8) return true;
        if (auto row = EncryptedVaultRow::fromJsonText(*utf8)) found.insert(*id, std::move(*row));
        return true;
    });
    QList<EncryptedVaultRow> rows;
    rows.reserve(ids.size());
    for (const qint64 id : ids) {
        const auto it = found.constFind(id);
        if (it != found.cend()) rows.append(*it);
    }
    return rows;
}

void VaultRowBulkWriter::apply(const VaultStoreCommit &commit, bool replaceAllRows,
                               const QList<qint64> &leadingIds) const
{
    if (commit.isEmpty() && !replaceAllRows) return;
    QSet<qint64> putIds;
    putIds.reserve(commit.putRows.size());
    for (const EncryptedVaultRow &row : commit.putRows)
        putIds.insert(row.id());

    // The id list after the commit, built with sets: a restore of 10,000 rows
    // over 10,000 others must not compare every pair.
    QList<qint64> ids;
    if (replaceAllRows) {
        ids.reserve(commit.putRows.size());
        QSet<qint64> listed;
        for (const EncryptedVaultRow &row : commit.putRows) {
            if (listed.contains(row.id())) continue;
            listed.insert(row.id());
            ids.append(row.id());
        }
    } else {
        const QList<qint64> stored = readRowIds();
        QSet<qint64> deleted(commit.deleteRowIds.cbegin(), commit.deleteRowIds.cend());
        QSet<qint64> listed;
        const auto add = [&](qint64 id) {
            if (listed.contains(id) || (deleted.contains(id) && !putIds.contains(id))) return;
            listed.insert(id);
            ids.append(id);
        };
        for (const qint64 id : leadingIds) {
            if (putIds.contains(id)) add(id);
        }
        for (const qint64 id : stored)
            add(id);
        for (const EncryptedVaultRow &row : commit.putRows)
            add(row.id());
    }

    LmdbWriteBatch writes;
    // Rows not put go first, in the same transaction as the new ones: a
    // crash never leaves an empty vault behind.
    if (replaceAllRows) writes.removePrefix(m_rows, MmkvVaultRowStore::kRowKeyPrefix);
    for (const EncryptedVaultRow &row : commit.putRows)
        writes.put(m_rows, MmkvVaultRowStore::rowKey(row.id()),
                   LmdbValue::encodeString(QString::fromStdString(row.toJson().dump())));
    if (!replaceAllRows) {
        for (const qint64 id : commit.deleteRowIds) {
            if (!putIds.contains(id)) writes.remove(m_rows, MmkvVaultRowStore::rowKey(id));
        }
    }
    writes.put(m_rows, MmkvVaultRowStore::kRowIdsKey, bulkIdListText(ids));
    if (commit.syncCursor)
        writes.put(m_rows, MmkvVaultRowStore::kSyncCursorKey, LmdbValue::encodeInt(*commit.syncCursor));
    else if (commit.clearSyncCursor)
        writes.remove(m_rows, MmkvVaultRowStore::kSyncCursorKey);

    for (const VaultStoreCommit::Setting &setting : commit.settings) {
        switch (setting.kind) {
        case VaultStoreCommit::Setting::Kind::Text:
            writes.put(m_settings, setting.key, LmdbValue::encodeString(setting.text));
            break;
        case VaultStoreCommit::Setting::Kind::Int:
            writes.put(m_settings, setting.key, LmdbValue::encodeInt(setting.number));
            break;
        case VaultStoreCommit::Setting::Kind::Bool:
            writes.put(m_settings, setting.key, LmdbValue::encodeBool(setting.flag));
            break;
        case VaultStoreCommit::Setting::Kind::Remove:
            writes.remove(m_settings, setting.key);
            break;
        }
    }
    m_rows.environment()->commit(writes);
}
