// MmkvVaultRowStore::commit: rows, the cursor and the account-level keys that
// belong with them, written together.

#include "core/repositories/mmkv_vault_row_store.h"

#include "core/models/record_sync_mark.h"
#include "core/services/storage/mmkv_storage_backend.h"
#include "core/utils/iso_date_time.h"
#include "core/utils/secure_json_writer.h"
#include "core/utils/worker_call.h"

#include <QSet>

#include <charconv>
#include <utility>
#include <vector>

namespace {

// The id list after the commit: new ids appended in order, removed ids dropped.
QList<qint64> listAfterCommit(QList<qint64> ids, const VaultStoreCommit &commit, bool &changed)
{
    QSet<qint64> listed(ids.cbegin(), ids.cend());
    for (const EncryptedVaultRow &row : commit.putRows) {
        if (listed.contains(row.id())) continue;
        listed.insert(row.id());
        ids.append(row.id());
        changed = true;
    }
    QSet<qint64> kept;
    for (const EncryptedVaultRow &row : commit.putRows)
        kept.insert(row.id());
    QSet<qint64> dropped;
    for (const qint64 id : commit.deleteRowIds) {
        if (!kept.contains(id) && listed.contains(id)) dropped.insert(id);
    }
    if (!dropped.isEmpty()) {
        // One pass: removing ids one by one from a list of ten thousand took
        // seconds when a sync dropped most of them.
        const qsizetype before = ids.size();
        ids.removeIf([&dropped](qint64 id) { return dropped.contains(id); });
        if (ids.size() != before) changed = true;
    }
    return ids;
}

// A row's key as stored (UTF-8), without making a text of it first.
QByteArray rowKeyBytes(qint64 id)
{
    static const QByteArray prefix = MmkvVaultRowStore::kRowKeyPrefix.toUtf8();
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof(digits), id);
    Q_UNUSED(error); // 24 places hold every qint64
    QByteArray key;
    key.reserve(prefix.size() + (end - digits));
    key.append(prefix).append(digits, end - digits);
    return key;
}

// The writes of the row database and of the settings database.
std::pair<StorageBatch, StorageBatch> batchesOfCommit(const QList<qint64> &ids, bool listChanged,
                                                      const VaultStoreCommit &commit)
{
    QSet<qint64> putIds;
    for (const EncryptedVaultRow &row : commit.putRows)
        putIds.insert(row.id());

    StorageBatch rows;
    for (const EncryptedVaultRow &row : commit.putRows)
        rows.setString(MmkvVaultRowStore::rowKey(row.id()), QString::fromStdString(row.toJson().dump()));
    for (const qint64 id : commit.deleteRowIds) {
        if (!putIds.contains(id)) rows.remove(MmkvVaultRowStore::rowKey(id));
    }
    if (listChanged) {
        nlohmann::ordered_json json = nlohmann::ordered_json::array();
        for (const qint64 id : ids)
            json.push_back(id);
        rows.setString(MmkvVaultRowStore::kRowIdsKey, QString::fromStdString(json.dump()));
    }
    if (commit.syncCursor)
        rows.setInt(MmkvVaultRowStore::kSyncCursorKey, *commit.syncCursor);
    else if (commit.clearSyncCursor)
        rows.remove(MmkvVaultRowStore::kSyncCursorKey);

    StorageBatch settings;
    for (const VaultStoreCommit::Setting &setting : commit.settings) {
        switch (setting.kind) {
        case VaultStoreCommit::Setting::Kind::Text:
            settings.setString(setting.key, setting.text);
            break;
        case VaultStoreCommit::Setting::Kind::Int:
            settings.setInt(setting.key, setting.number);
            break;
        case VaultStoreCommit::Setting::Kind::Bool:
            settings.setBool(setting.key, setting.flag);
            break;
        case VaultStoreCommit::Setting::Kind::Remove:
            settings.remove(setting.key);
            break;
        }
    }
    return {std::move(rows), std::move(settings)};
}

// Appends `utf8` as a JSON string, escaped as the JSON library's dump()
// escapes it (UTF-8 kept, control characters as \b \f \n \r \t or \u00xx).
void appendJsonString(QByteArray &out, QByteArrayView utf8)
{
    out.append('"');
    qsizetype plain = 0; // start of the run not yet copied
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(utf8.sliced(plain, i - plain));
        plain = i + 1;
        char escaped[6];
        out.append(escaped, writeJsonEscape(char(c), escaped) - escaped);
    }
    out.append(utf8.sliced(plain));
    out.append('"');
}

void appendRowTime(QByteArray &out, const std::optional<PreciseDateTime> &time)
{
    if (!time || !time->isValid()) {
        out.append("null");
        return;
    }
    appendJsonString(out, IsoDateTime::format(time->toUTC()).toUtf8());
}

} // namespace

// Built straight as UTF-8. The way through a JSON tree and a UTF-16 text
// copied every row four times, half of a ten-thousand-row commit.
QByteArray MmkvVaultRowStore::storedRowValue(const EncryptedVaultRow &row)
{
    static const QByteArray textTag = LmdbValue::encodeString(QString());
    const QByteArray payload = row.encryptedPayload().toUtf8();
    QByteArray out;
    out.reserve(textTag.size() + payload.size() + 256);
    out.append(textTag);
    out.append("{\"id\":").append(QByteArray::number(row.id()));
    out.append(",\"sync_version\":").append(QByteArray::number(row.syncVersion()));
    out.append(",\"base_sync_version\":").append(QByteArray::number(row.baseSyncVersion()));
    out.append(",\"created_at\":");
    appendRowTime(out, row.createdAt());
    out.append(",\"updated_at\":");
    appendRowTime(out, row.updatedAt());
    out.append(",\"encryption_mode\":");
    appendJsonString(out, vaultRowEncryptionModeWireName(row.encryptionMode()).toUtf8());
    out.append(",\"encrypted_payload\":");
    appendJsonString(out, payload);
    out.append(",\"dirty\":").append(row.dirty() ? "true" : "false");
    if (row.pendingOp()) {
        out.append(",\"pending_op\":");
        appendJsonString(out, vaultPendingOpWireName(*row.pendingOp()).toUtf8());
    }
    if (row.baseMark()) {
        out.append(",\"base_sync_mark\":");
        const std::string mark = RecordSyncMarks::wireElement(*row.baseMark()).dump();
        out.append(mark.data(), qsizetype(mark.size()));
    }
    if (!row.baseDigest().isEmpty()) {
        out.append(",\"base_digest\":");
        appendJsonString(out, row.baseDigest().toHex());
    }
    out.append('}');
    return out;
}

LmdbDatabase MmkvVaultRowStore::settingsDatabaseOf(const LmdbDatabase &rows)
{
    return rows.environment()->database(AppStorage::kMmkvStoreId);
}

bool MmkvVaultRowStore::commitTo(const LmdbDatabase &rows, const std::optional<LmdbDatabase> &settings,
                                 VaultStoreCommit &commit)
{
    bool rebuilt = false;
    bool listChanged = false;
    const QList<qint64> ids = listAfterCommit(readRowIdsFrom(rows, &rebuilt), commit, listChanged);
    // The rows go straight into the write batch, as UTF-8; the id list, the
    // cursor and the settings through the batches every store write uses.
    // The order is batchesOfCommit's: puts, deletions, list, cursor.
    // Ten thousand rows are encoded in a few ranges at once, unless whoever
    // sealed them encoded them already.
    const QList<EncryptedVaultRow> &putRows = commit.putRows;
    QList<QByteArray> values = std::exchange(commit.putRowValues, {});
    if (values.size() != putRows.size()) {
        values = QList<QByteArray>(putRows.size());
        forEachRangeInParallel(putRows.size(), 1024, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                values[i] = storedRowValue(putRows.at(i));
        });
    }
    LmdbWriteBatch writes;
    writes.reserve(size_t(putRows.size() + commit.deleteRowIds.size()) + 2);
    QSet<qint64> putIds;
    putIds.reserve(putRows.size());
    for (qsizetype i = 0; i < putRows.size(); ++i) {
        putIds.insert(putRows.at(i).id());
        // Handed over, not copied: the batch holds the only reference.
        writes.putRaw(rows, rowKeyBytes(putRows.at(i).id()), std::exchange(values[i], QByteArray()));
    }
    for (const qint64 id : commit.deleteRowIds) {
        if (!putIds.contains(id)) writes.removeRaw(rows, rowKeyBytes(id));
    }
    VaultStoreCommit rest;
    rest.syncCursor = commit.syncCursor;
    rest.clearSyncCursor = commit.clearSyncCursor;
    rest.settings = commit.settings;
    // A list rebuilt from the row keys is written back, as every other write does.
    const auto [rowBatch, settingBatch] = batchesOfCommit(ids, listChanged || rebuilt, rest);
    MmkvStorageBackend::addTo(writes, rows, rowBatch);
    if (!settingBatch.isEmpty()) {
        if (!settings) throw LmdbError(QStringLiteral("commit with settings but no settings database"));
        MmkvStorageBackend::addTo(writes, *settings, settingBatch);
    }
    if (!writes.isEmpty()) rows.environment()->commit(writes);
    return rebuilt;
}

void MmkvVaultRowStore::holdRows(const QSet<qint64> &ids)
{
    const std::lock_guard<std::mutex> lock(m_held->mutex);
    m_held->ids.unite(ids);
}

void MmkvVaultRowStore::releaseHeldRows()
{
    const std::lock_guard<std::mutex> lock(m_held->mutex);
    m_held->ids.clear();
}

void MmkvVaultRowStore::dropHeldRows(VaultStoreCommit &commit, HeldRows &held)
{
    if (commit.heldWrite) return;
    const std::lock_guard<std::mutex> lock(held.mutex);
    if (held.ids.isEmpty()) return;
    const bool encoded = commit.putRowValues.size() == commit.putRows.size();
    for (qsizetype i = commit.putRows.size() - 1; i >= 0; --i) {
        if (!held.ids.contains(commit.putRows.at(i).id())) continue;
        commit.putRows.removeAt(i);
        if (encoded) commit.putRowValues.removeAt(i);
    }
    commit.deleteRowIds.removeIf([&held](qint64 id) { return held.ids.contains(id); });
}

QCoro::Task<> MmkvVaultRowStore::commit(VaultStoreCommit commit)
{
    if (commit.isEmpty()) co_return;
    // Counted only when rows change: a load does not read the settings.
    std::optional<VaultRowWriteCount::Scope> counted;
    if (!commit.putRows.isEmpty() || !commit.deleteRowIds.isEmpty()) counted.emplace(countWrite());
    const std::lock_guard<std::mutex> lock(*m_writeMutex);
    dropHeldRows(commit, *m_held);
    if (const auto database = ownStore()) {
        std::optional<LmdbDatabase> settings;
        if (!commit.settings.isEmpty()) settings = settingsDatabaseOf(*database);
        if (commitTo(*database, settings, commit)) ++m_idListRebuilds;
        co_return;
    }
    bool listChanged = false;
    const QList<qint64> ids = listAfterCommit(readRowIds(&listChanged), commit, listChanged);
    const auto [rows, settings] = batchesOfCommit(ids, listChanged, commit);
    write(rows, settings);
}
