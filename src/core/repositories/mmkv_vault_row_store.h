#pragma once

#include "core/models/totp_record.h"
#include "core/repositories/vault_row_store.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/lmdb_environment.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Row changes and settings values that MmkvVaultRowStore::commit writes as one
// unit, so that a crash never leaves a row without the stamps that go with it.
struct VaultStoreCommit
{
    // One value for the settings store (AppStorage).
    struct Setting
    {
        enum class Kind { Text, Int, Bool, Remove };
        QString key;
        Kind kind = Kind::Remove;
        QString text;
        qint64 number = 0;
        bool flag = false;
    };

    QList<EncryptedVaultRow> putRows; // written first
    // Optional: the stored value of each of putRows, in their order, as
    // MmkvVaultRowStore::storedRowValue encodes it, made by whoever sealed
    // the rows (on their own threads) so the commit does not encode them
    // again. Ignored unless there is one for each row, and without LMDB.
    QList<QByteArray> putRowValues;
    QList<qint64> deleteRowIds;       // then removed (an id also put here is kept)
    std::optional<qint64> syncCursor; // the row store's cursor
    bool clearSyncCursor = false;     // removes the cursor (ignored when syncCursor is set)
    QList<Setting> settings;          // AppStorage keys
    // Written by a save made while a sync runs: passes the rows the store
    // holds for such saves (MmkvVaultRowStore::holdRows).
    bool heldWrite = false;

    void setText(const QString &key, const QString &value) { settings.append({key, Setting::Kind::Text, value}); }
    void setInt(const QString &key, qint64 value) { settings.append({key, Setting::Kind::Int, {}, value}); }
    void setBool(const QString &key, bool value) { settings.append({key, Setting::Kind::Bool, {}, 0, value}); }
    void remove(const QString &key) { settings.append({key, Setting::Kind::Remove}); }
    bool isEmpty() const
    {
        return putRows.isEmpty() && deleteRowIds.isEmpty() && !syncCursor && !clearSyncCursor && settings.isEmpty();
    }
};

// Counts the writes of rows from every thread (worker commits and the bulk
// writer included), each once it has ended. A reader of the whole vault takes
// mark() before it reads and asks movedSince() once it is done with what it
// read: true when a write ended in between, whose rows the read may lack and
// whose change of memory (already made) the reader would undo. A write still
// under way then changes memory itself after the reader is done.
class VaultRowWriteCount
{
public:
    // One write, counted when the scope goes (moved into the worker that
    // writes, it ends there).
    class Scope
    {
    public:
        explicit Scope(std::shared_ptr<VaultRowWriteCount> count) : m_count(std::move(count)) {}
        Scope(Scope &&other) noexcept : m_count(std::exchange(other.m_count, nullptr)) {}
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
        Scope &operator=(Scope &&) = delete;
        ~Scope()
        {
            if (m_count) ++m_count->m_ended;
        }

    private:
        std::shared_ptr<VaultRowWriteCount> m_count;
    };

    quint64 mark() const { return m_ended.load(); }
    bool movedSince(quint64 mark) const { return m_ended.load() != mark; }

private:
    std::atomic<quint64> m_ended{0};
};

// The row store kept in its own named database of the settings store's LMDB
// environment while AppStorage::usingMmkv() is true, else under keys with the
// prefix "vrow:" inside AppStorage. Each operation that changes a row and the
// id list together does so in one write (one LMDB transaction).
//
// Failures: a row whose text cannot be read is skipped and reported (debug
// log, scanDirtyRows). An id list that does not parse is rebuilt from the row
// keys (and reported), so no row is hidden and the next write keeps them all.
// A failure to open, read or commit the store throws StorageError (LmdbError
// with the own database) and nothing of that operation is applied.
class MmkvVaultRowStore final : public VaultRowStore
{
public:
    static inline const QString kStoreId = QStringLiteral("qz_vault_rows_v1");
    static inline const QString kRowKeyPrefix = QStringLiteral("row:");
    static inline const QString kRowIdsKey = QStringLiteral("_row_ids");
    static inline const QString kSyncCursorKey = QStringLiteral("_sync_cursor");
    // The keys (as stored, Base64) of values that a damaged key hides and
    // that do not read, noted when the id list had to be rebuilt without
    // them: later reads still count them (lastUnreadableEntryCount).
    static inline const QString kUnreadableKeysKey = QStringLiteral("_unreadable_keys");

    // `storage` must outlive the store.
    explicit MmkvVaultRowStore(AppStorage &storage = AppStorage::instance());

    QCoro::Task<QList<EncryptedVaultRow>> getAllRows() override;
    QCoro::Task<std::optional<EncryptedVaultRow>> getRow(qint64 id) override;
    QCoro::Task<QList<EncryptedVaultRow>> getDirtyRows() override;
    QCoro::Task<DirtyRowScan> scanDirtyRows() override;
    QCoro::Task<> putRow(EncryptedVaultRow row) override;
    QCoro::Task<> putRows(QList<EncryptedVaultRow> rows) override;
    QCoro::Task<> deleteRow(qint64 id) override;
    QCoro::Task<> clearAllRows() override;
    QCoro::Task<> saveSyncCursor(qint64 cursor) override;
    QCoro::Task<qint64> readSyncCursor() override;
    QCoro::Task<int> migrateLegacyRecordsIfNeeded(LegacyRowMigration migration) override;

    // Seals records of the previous storage generation straight into rows, by
    // the rules of migrateLegacyRecordsIfNeeded, without the plaintext cache:
    // an importer that has the records in hand uses this, so that no plaintext
    // reaches the store. The number of rows written; 0 and nothing written when
    // a row needs the master key and none is given. Throws as that does.
    QCoro::Task<int> sealLegacyRecords(QList<TotpRecord> records, LegacyRowMigration migration);

    // Writes of rows through this store, and through a VaultRowBulkWriter
    // made for it, on any thread. A load takes rowWriteMark() before it reads
    // the rows and reads again when rowsWrittenSince() says a write may have
    // landed beside it: writes that leave memory alone (rows stored sealed, a
    // push that marks rows clean) are seen too. Any thread.
    quint64 rowWriteMark() const { return m_writes->mark(); }
    bool rowsWrittenSince(quint64 mark) const { return m_writes->movedSince(mark); }

    // How many times an id list that did not parse was rebuilt from the row keys.
    int idListRebuilds() const { return m_idListRebuilds; }
    // The listed rows whose stored text was there but could not be read, as
    // of the last full read (getAllRows, scanDirtyRows). They stay stored as
    // they are: a later version or a kept copy may still read them.
    const QList<qint64> &lastDamagedRowIds() const { return m_lastDamagedRowIds; }
    // Stored values under keys that a damaged byte changed, which do not
    // read, as of the last full read when the id list itself could not be
    // read (with the list, a row gone from its key is named by its id in
    // lastDamagedRowIds): records that cannot be named, only counted.
    int lastUnreadableEntryCount() const { return m_lastUnreadableEntries; }

    static QString rowKey(qint64 id) { return kRowKeyPrefix + QString::number(id); }
    // The row a stored text (UTF-8) under rowKey(`keyId`) holds for the
    // reads of the whole vault, or none when it holds none that can be read:
    // text that is not a row, or a row without a sealed payload (a changed
    // byte in the payload's field name leaves a row of nothing, which would
    // open to an empty record and vanish unnoticed). A row whose stored id
    // differs from its key is read under the key's id, which the id list and
    // every lookup go by. getRow() reads a row as stored. Any thread.
    static std::optional<EncryptedVaultRow> readStoredRow(QByteArrayView utf8, qint64 keyId);
    // The row a stored value (with its type tag) holds under the id written
    // in it, as readStoredRow reads it; none without an id or a payload. For
    // a row whose key a damaged byte changed. Any thread.
    static std::optional<EncryptedVaultRow> readRowUnderItsOwnId(QByteArrayView value);
    // The bytes stored for `row` in the LMDB store: the text tag, then the
    // row's JSON exactly as EncryptedVaultRow::toJson().dump() writes it.
    // Any thread.
    static QByteArray storedRowValue(const EncryptedVaultRow &row);

    // The stored bytes of the rows `ids` as they are now, for
    // copyHoldsIntactRows(); an empty value for a row that is gone. Throws
    // StorageError.
    QHash<qint64, QByteArray> storedRowBytes(const QList<qint64> &ids);

    // Whether a row opens (its sealed payload with the keys at hand). Must
    // touch nothing but its arguments and what it holds: called on workers.
    using RowOpens = std::function<bool(const EncryptedVaultRow &row)>;

    // Whether a kept copy of the LMDB store (one that passed its check) holds
    // every row of `current` intact (see intactRowsInCopy). Reads only the
    // copy's file; any thread.
    static bool copyHoldsIntactRows(const LmdbStoreCopies::Copy &copy, const QHash<qint64, QByteArray> &current,
                                    const RowOpens &opens);

    // The stored bytes of the rows `ids` as a kept copy holds them, where the
    // copy holds them intact: as rows that read (readStoredRow), whose sealed
    // payload `opens`, and that differ from the bytes stored now (`current`;
    // a copy taken after a byte changed inside a row holds the same damage).
    // A row that merely parses is no way back. The others are left out.
    // Reads only the copy's file; any thread.
    static QHash<qint64, QByteArray> intactRowsInCopy(const LmdbStoreCopies::Copy &copy,
                                                      const QHash<qint64, QByteArray> &current, const RowOpens &opens);
    // Puts row values back exactly as a kept copy holds them (see
    // intactRowsInCopy), with the texts `settingTexts` (AppStorage keys), in
    // one write, on LMDB only; the rows keep their places in the id list.
    // Throws StorageError.
    void putStoredRowValues(const QHash<qint64, QByteArray> &values,
                            const QList<std::pair<QString, QString>> &settingTexts = {});

    // Applies `commit` in one LMDB transaction across the row database and the
    // settings database when AppStorage runs on LMDB; otherwise in one write
    // of AppStorage. Throws StorageError (LmdbError on LMDB) when the write
    // fails; nothing is applied then.
    QCoro::Task<> commit(VaultStoreCommit commit);

    // Rows that saves made while a sync runs have written: until released,
    // every commit not marked heldWrite leaves them as they are (a put or a
    // deletion of one is dropped when the commit is applied), so that the
    // sync's writes, planned before those saves, never undo them. Any thread.
    void holdRows(const QSet<qint64> &ids);
    void releaseHeldRows();

    // getAllRows and commit for the whole vault at once (a sync's rewrite of
    // ten thousand rows): on LMDB the reading, parsing, encoding and the write
    // transaction run on a worker thread, each in transactions of its own on
    // that thread, and the caller awaits them. Without LMDB they run here as
    // the plain calls do. Callers keep other writers out meanwhile (the record
    // gate); a write from another thread still waits for the worker's (see
    // m_writeMutex). Implemented in mmkv_vault_row_store_worker.cpp.
    QCoro::Task<QList<EncryptedVaultRow>> getAllRowsOffThread();
    QCoro::Task<> commitOffThread(VaultStoreCommit commit);
    // The ids of the stored rows that read, as getAllRowsOffThread would list
    // them (in no set order); rows of `knownReadable` are not parsed again.
    // For a rewrite that only needs to know which rows to delete.
    QCoro::Task<QList<qint64>> readableRowIdsOffThread(QSet<qint64> knownReadable);

private:
    // Writes a whole restore in one transaction through the same readers.
    friend class VaultRowBulkWriter;

    // The own database while AppStorage runs on LMDB (opened on first use and
    // kept; reopened if AppStorage moved to another environment), else none.
    std::optional<LmdbDatabase> ownStore();

    struct RowScan
    {
        QList<EncryptedVaultRow> rows;
        // Listed rows that are stored but do not read, or are gone.
        QList<qint64> damagedIds;
        // See lastUnreadableEntryCount().
        int unreadableEntries = 0;
        // The keys of values under damaged keys that do not read, and those
        // noted under kUnreadableKeysKey.
        QList<QByteArray> unreadableKeys;
        QSet<QByteArray> notedUnreadableKeys;
    };
    // Counts the values no id names (see lastUnreadableEntryCount) into
    // `scan`; when the id list was rebuilt, stores it at once with their
    // keys, so that a later write of the list does not make them vanish.
    // Throws StorageError.
    static void settleUnreadable(const LmdbDatabase &database, const QList<qint64> &ids, bool rebuilt,
                                 const std::shared_ptr<std::mutex> &writeMutex, RowScan &scan);
    // Logs what a full read could not read, as warnings.
    static void reportUnreadable(const QList<qint64> &damagedIds, int unreadableEntries);

    // The LMDB parts, touching nothing but their arguments (workers run them).
    static QList<qint64> readRowIdsFrom(const LmdbDatabase &database, bool *rebuilt);
    static RowScan readRowsFrom(const LmdbDatabase &database, const QList<qint64> &ids);
    static QList<qint64> rowIdsFromKeysOf(const LmdbDatabase &database);
    // Builds and applies `commit`; true when the id list had to be rebuilt.
    // Takes the commit's encoded values (putRowValues) out.
    static bool commitTo(const LmdbDatabase &rows, const std::optional<LmdbDatabase> &settings,
                         VaultStoreCommit &commit);
    // The settings database beside the row database, opened here (not on a worker).
    static LmdbDatabase settingsDatabaseOf(const LmdbDatabase &rows);

    // Each throws StorageError when the store cannot be read or written.
    std::optional<QString> readText(const QString &key);
    std::optional<EncryptedVaultRow> readRow(qint64 id);
    // `rebuilt` (when given) tells that the stored list did not parse and the
    // answer comes from the row keys: the caller's next write stores it.
    QList<qint64> readRowIds(bool *rebuilt = nullptr);
    QList<qint64> rowIdsFromKeys();
    RowScan readRows(const QList<qint64> &ids);
    // The writes of the rows and, when new ids came, of the whole id list.
    StorageBatch batchOfRows(const QList<EncryptedVaultRow> &rows);
    // The stored texts of a row and of the id list.
    static QString rowText(const EncryptedVaultRow &row);
    static QString idListText(const QList<qint64> &ids);
    // Writes the batch of row-store keys and, in the same transaction, the
    // batch of AppStorage keys.
    void write(const StorageBatch &batch, const StorageBatch &settings = {});
    // The rows of `records`, or none when a row needs the master key and none is given.
    QCoro::Task<std::optional<QList<EncryptedVaultRow>>> sealRecords(QList<TotpRecord> records,
                                                                     const LegacyRowMigration &migration);

    // Counts one write of rows until the scope goes.
    VaultRowWriteCount::Scope countWrite() const { return VaultRowWriteCount::Scope(m_writes); }

    struct HeldRows
    {
        std::mutex mutex;
        QSet<qint64> ids;
    };
    // `commit` without the puts and deletions of held rows, unless it is a
    // held write itself. Called where the commit is applied, under the write lock.
    static void dropHeldRows(VaultStoreCommit &commit, HeldRows &held);

    AppStorage &m_storage;
    std::optional<LmdbDatabase> m_database;
    int m_idListRebuilds = 0;
    QList<qint64> m_lastDamagedRowIds;
    int m_lastUnreadableEntries = 0;
    // Held by every read of the id list that leads to a write, through the
    // write: a commit on a worker and one here never interleave. Shared with
    // the worker, which may outlive the store.
    std::shared_ptr<std::mutex> m_writeMutex = std::make_shared<std::mutex>();
    // Shared with the workers that write and with bulk writers.
    std::shared_ptr<VaultRowWriteCount> m_writes = std::make_shared<VaultRowWriteCount>();
    // Shared with the workers that write.
    std::shared_ptr<HeldRows> m_held = std::make_shared<HeldRows>();
};
