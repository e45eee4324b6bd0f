// SessionController: importing a backup's records. A restore of thousands of
// records used to settle, seal and store every row on the UI thread; here the
// settling, the sealing and the write run on workers, and the UI thread only
// hands the results on.

#include "features/session/session_controller.h"

#include "core/localization/app_localizations_settings_page.h"
#include "core/models/record_sync_mark.h"
#include "core/models/vault_record_items.h"
#include "core/repositories/vault_row_bulk_writer.h"
#include "core/services/crypto/local_device_key_service.h"
#include "core/services/crypto/record_envelope.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/storage/storage_keys.h"
#include "core/services/sync/record_duplicate_index.h"
#include "core/services/sync/record_sync_gate.h"
#include "core/utils/format_exception.h"
#include "core/utils/import/import_candidates.h"
#include "core/utils/work_progress.h"
#include "core/utils/worker_call.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace {

// The import settled against the vault, computed on a worker.
struct ImportPlan
{
    ImportSettlement settled;
    // Added records kept under fresh local ids (signed out), in the order
    // they were settled; each goes to the front of the vault in turn.
    QList<TotpRecord> front;
    QSet<qint64> usedIds;
    bool anyLocalOnly = false;
};

// A fresh local id for the record at `index`: the backup's id (if any) names
// a record of another vault, and two imports within one millisecond must not
// share ids.
qint64 importLocalId(qint64 nowMs, int index, QSet<qint64> &usedIds)
{
    qint64 id = nowMs * 1000 + index;
    while (usedIds.contains(id))
        ++id;
    usedIds.insert(id);
    return id;
}

// Every record the import adds or changes is an edit made here and now: an
// added record gets an identity of its own before anything is sent (one the
// file carries names a record of the vault it was taken from, as its id
// does), so that a create whose reply is lost is settled by who it is; a
// vault record a merge changed keeps its own identity, whichever of the two
// the merge took.
void markImportedRecords(ImportSettlement &settled, const QList<TotpRecord> &vault, qint64 nowMs, const QString &editor)
{
    for (TotpRecord &record : settled.fresh)
        record = RecordSyncMarks::with(record, RecordSyncMark{RecordSyncMarks::newOrigin(), nowMs, editor});
    if (settled.changedIds.isEmpty()) return;
    QHash<qint64, const TotpRecord *> before;
    for (const TotpRecord &record : vault) {
        if (settled.changedIds.contains(record.id())) before.insert(record.id(), &record);
    }
    for (TotpRecord &record : settled.vault) {
        const TotpRecord *original = before.value(record.id());
        if (!original) continue;
        // Nothing of it changed: it stays the edit it was, or the import
        // would count as a later edit than one made elsewhere meanwhile.
        if (RecordSyncMarks::sameContent(*original, record)) {
            record = RecordSyncMarks::withMarkOf(record, *original);
            continue;
        }
        const auto own = RecordSyncMarks::of(*original);
        const QString origin = own ? own->origin : RecordSyncMarks::newOrigin();
        record = RecordSyncMarks::with(record, RecordSyncMark{origin, nowMs, editor});
    }
}

ImportPlan planImport(const QList<TotpRecord> &vault, const QList<TotpRecord> &incoming, bool merge, bool restoring,
                      bool keepLocal, qint64 nowMs, const QString &editor)
{
    ImportPlan plan;
    // Another app's twins are one account; the app's own backup gives back
    // what its vault kept apart.
    plan.settled = restoring ? settleRestoredRecords(merge ? vault : QList<TotpRecord>(), incoming, merge)
                             : settleImportedRecords(merge ? vault : QList<TotpRecord>(), incoming, merge);
    markImportedRecords(plan.settled, vault, nowMs, editor);
    plan.usedIds.reserve(plan.settled.vault.size() + plan.settled.fresh.size());
    for (const TotpRecord &record : plan.settled.vault)
        plan.usedIds.insert(record.id());
    if (!keepLocal) return plan;
    // Ids given in the order the records came, and each record then goes to
    // the front in turn: the last one ends first. Built from the back into a
    // list of its final size (ten thousand prepends regrew it again and again).
    const qsizetype count = plan.settled.fresh.size();
    QList<qint64> ids;
    ids.reserve(count);
    plan.settled.changedIds.reserve(plan.settled.changedIds.size() + count);
    for (qsizetype i = 0; i < count; ++i) {
        ids.append(importLocalId(nowMs, int(i), plan.usedIds));
        plan.settled.changedIds.insert(ids.constLast());
    }
    plan.front.reserve(count);
    for (qsizetype i = count - 1; i >= 0; --i)
        plan.front.append(plan.settled.fresh.at(i).copyWith({.id = ids.at(i), .syncVersion = 0}));
    plan.anyLocalOnly = count > 0;
    return plan;
}

// What the sealing and the write on the worker hand back.
struct ImportWrite
{
    VaultStoreCommit commit;      // for the UI thread's store when there is no bulk writer
    QList<EncryptedVaultRow> all; // every stored row afterwards (the rescue mirror of an encrypted vault)
    QString error;                // the store's failure (for the log), empty on success
    bool locked = false;          // a row could not be sealed
    bool written = false;
    // Once written here: the vault as a load would now open it, the ids of
    // the rows written (and of those among them waiting for a push), and the
    // number of rows stored.
    PlaintextRecordMap memory;
    bool memoryReady = false;
    QSet<qint64> writtenIds;
    QSet<qint64> dirtyIds;
    qsizetype storedRows = 0;
};

// The record as a load opens the row just sealed from `envelope`: the
// content read back from the envelope (its texts as stored), the row's
// version and its times in UTC, as the stored text gives them back. None
// where a load would leave the row out.
std::optional<TotpRecord> openedAsStored(const EncryptedVaultRow &row, QByteArrayView envelope)
{
    std::optional<TotpRecord> opened = RecordEnvelope::apply(RescueBackupService::recordFromRow(row), envelope);
    if (!opened) return std::nullopt;
    const auto utc = [](const std::optional<PreciseDateTime> &time) -> std::optional<PreciseDateTime> {
        if (!time) return std::nullopt;
        return time->toUTC();
    };
    TotpRecordChanges changes;
    changes.id = row.id();
    changes.syncVersion = row.syncVersion();
    changes.createdAt = utc(row.createdAt());
    changes.updatedAt = utc(row.updatedAt());
    changes.clearEncryptedPayload = true;
    TotpRecord record = opened->copyWith(changes);
    if (!record.isValid()) return std::nullopt;
    return record;
}

// One record to write as a row.
struct ImportRowJob
{
    const TotpRecord *record = nullptr;
    bool dirty = false;
};

// What sealing one record gives: its row, the row as stored, and the record
// as a load would open the row (none where a load leaves it out).
struct SealedImportRow
{
    std::optional<EncryptedVaultRow> row;
    QByteArray stored;
    std::optional<TotpRecord> opened;
};

// The sealed rows, each made by the range that seals it: ten thousand made
// up front touched megabytes of fresh memory on one thread, a page fault per
// page, where the ranges touch it side by side.
class SealedImportRows
{
public:
    explicit SealedImportRows(qsizetype count)
        : m_rows(std::allocator<SealedImportRow>().allocate(size_t(count))), m_made(size_t(count), 0)
    {}
    SealedImportRows(const SealedImportRows &) = delete;
    SealedImportRows &operator=(const SealedImportRows &) = delete;
    ~SealedImportRows()
    {
        for (size_t i = 0; i < m_made.size(); ++i) {
            if (m_made[i]) std::destroy_at(m_rows + i);
        }
        std::allocator<SealedImportRow>().deallocate(m_rows, m_made.size());
    }

    SealedImportRow &make(qsizetype i)
    {
        SealedImportRow *row = std::construct_at(m_rows + i);
        m_made[size_t(i)] = 1;
        return *row;
    }
    SealedImportRow &operator[](qsizetype i) { return m_rows[i]; }

private:
    SealedImportRow *m_rows;
    std::vector<char> m_made;
};

// The memory of the vault after the write: every record of `front` and
// `vault` in the stored order `ids`, those written (`written`) as opened from
// their rows (`opened`, by id the place of the sealed row holding it), the
// others as they are.
PlaintextRecordMap importedMemory(const QList<TotpRecord> &front, const QList<TotpRecord> &vault,
                                  SealedImportRows &sealed, const QHash<qint64, qsizetype> &opened,
                                  const QSet<qint64> &written, const QList<qint64> &ids)
{
    QHash<qint64, const TotpRecord *> kept;
    for (const QList<TotpRecord> *part : {&front, &vault}) {
        for (const TotpRecord &record : *part) {
            if (record.isValid() && !written.contains(record.id())) kept.insert(record.id(), &record);
        }
    }
    PlaintextRecordMap map;
    for (const qint64 id : ids) {
        if (const auto at = opened.constFind(id); at != opened.cend()) {
            map.put(*sealed[*at].opened);
        } else if (const auto it = kept.constFind(id); it != kept.cend()) {
            map.put(**it);
        }
    }
    // Built here rather than at the first read on the UI thread.
    [[maybe_unused]] const QList<TotpRecord> listed = map.values();
    [[maybe_unused]] const QList<TotpRecord> active = map.activeValues();
    return map;
}

// Seals the rows of the records (the added ones in `front`, then the
// vault's) in `clean` or `dirty` and writes them (with `writer`) in one
// transaction; `replace` removes every other row with them. Touches nothing
// but its arguments. The records are sealed in chunks on several threads
// (ten thousand took the one worker about a fifth of a second), and memory's
// new map is built while the transaction is written.
ImportWrite sealAndWriteImport(const QList<TotpRecord> &front, const QList<TotpRecord> &vault,
                               const QSet<qint64> &clean, const QSet<qint64> &dirty, const SecureBytes &key,
                               bool encrypted, bool replace, const std::optional<VaultRowBulkWriter> &writer,
                               const QList<qint64> &leadingIds, WorkProgress *progress)
{
    ImportWrite out;
    if (progress) progress->start(front.size() + vault.size());
    if (key.size() != 32) {
        out.locked = true;
        return out;
    }
    const QByteArrayView keyView(key.constData(), key.size());
    QList<ImportRowJob> jobs;
    jobs.reserve(front.size() + vault.size());
    for (const QList<TotpRecord> *part : {&front, &vault}) {
        for (const TotpRecord &record : *part) {
            if (!record.isValid()) continue;
            const qint64 id = record.id();
            if (!clean.contains(id) && !dirty.contains(id)) continue; // its row stays as it is
            jobs.append({&record, !clean.contains(id)});
        }
    }
    if (progress) progress->advance(front.size() + vault.size() - jobs.size());

    auto sealed = std::make_shared<SealedImportRows>(jobs.size());
    const bool openRows = writer.has_value();
    forEachRangeInParallel(jobs.size(), 256, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            const TotpRecord &record = *jobs.at(i).record;
            const bool isDirty = jobs.at(i).dirty;
            std::optional<VaultPendingOp> op;
            if (isDirty) op = isServerRecordId(record.id()) ? VaultPendingOp::update : VaultPendingOp::create;
            // The rows written here are opened as a load would open them,
            // from the envelope just sealed: memory then follows the store
            // without reading and opening every row again.
            const SecureBytes envelope = RecordEnvelope::serialize(record);
            SealedImportRow &done = sealed->make(i);
            done.row.emplace(record.id(), record.syncVersion(), record.syncVersion(), record.createdAt(),
                             record.updatedAt(),
                             encrypted ? VaultRowEncryptionMode::master : VaultRowEncryptionMode::device,
                             VaultCryptoService::instance().encryptBytes(envelope.view(), keyView), isDirty, op);
            if (openRows) {
                done.stored = VaultRowBulkWriter::storedRow(*done.row);
                done.opened = openedAsStored(*done.row, envelope.view());
            }
            if (progress) progress->advance();
        }
    });

    out.commit.putRows.reserve(jobs.size());
    QList<QByteArray> stored;
    // The opened records stay where they were sealed, found by id.
    QHash<qint64, qsizetype> opened;
    if (openRows) {
        stored.reserve(jobs.size());
        opened.reserve(jobs.size());
        out.writtenIds.reserve(jobs.size());
    }
    for (qsizetype i = 0; i < jobs.size(); ++i) {
        SealedImportRow &done = (*sealed)[i];
        const qint64 id = done.row->id();
        if (openRows) {
            out.writtenIds.insert(id);
            if (jobs.at(i).dirty) out.dirtyIds.insert(id);
            if (done.opened) opened.insert(id, i);
            stored.append(std::move(done.stored));
        }
        out.commit.putRows.append(std::move(*done.row));
    }
    releaseOnWorker(std::move(jobs));
    if (!dirty.isEmpty()) out.commit.setBool(QString(StorageKeys::pendingLocalChanges), true);
    out.commit.clearSyncCursor = replace;
    if (!writer) return out;
    try {
        // Memory's map is built while the rows are written.
        const QList<qint64> planned = writer->idsAfter(out.commit, replace, leadingIds);
        QFuture<PlaintextRecordMap> building =
            QtConcurrent::run([&front, &vault, sealed, opened = std::move(opened), &written = out.writtenIds,
                               planned]() { return importedMemory(front, vault, *sealed, opened, written, planned); });
        QList<qint64> ids;
        try {
            ids = writer->apply(out.commit, replace, leadingIds, stored);
        } catch (...) {
            building.waitForFinished();
            throw;
        }
        out.memory = building.takeResult();
        // The opened records of ten thousand rows, let go beside the restore.
        releaseOnWorker(std::move(sealed));
        // The list written is the one planned unless the store moved
        // between; then memory is loaded from the store instead.
        out.memoryReady = ids == planned;
        out.written = true;
        out.storedRows = ids.size();
        // Thousands of sealed texts, let go beside the restore rather than
        // before it can go on (or on the UI thread).
        releaseOnWorker(std::exchange(out.commit.putRows, {}), std::move(stored));
        if (encrypted) out.all = writer->readAllRows();
    } catch (const std::exception &error) {
        out.error = QString::fromUtf8(error.what());
        if (out.error.isEmpty()) out.error = QStringLiteral("bulk write");
    }
    return out;
}

// Kept out of the coroutine: the lambda's copy of the key (which wipes
// itself) never lives in a coroutine frame.
QFuture<WorkerResult<ImportWrite>> startSealingImport(QList<TotpRecord> front, QList<TotpRecord> vault,
                                                      QSet<qint64> clean, QSet<qint64> dirty, SecureBytes key,
                                                      bool encrypted, bool replace,
                                                      std::optional<VaultRowBulkWriter> writer,
                                                      QList<qint64> leadingIds, std::shared_ptr<WorkProgress> progress)
{
    // Handed back through WorkerResult: a copy of the result would leave the
    // future holding the vault's records, to be freed on the UI thread.
    return startOnWorker([front = std::move(front), vault = std::move(vault), clean = std::move(clean),
                          dirty = std::move(dirty), key = std::move(key), encrypted, replace,
                          writer = std::move(writer), leadingIds = std::move(leadingIds),
                          progress = std::move(progress)]() {
        return sealAndWriteImport(front, vault, clean, dirty, key, encrypted, replace, writer, leadingIds,
                                  progress.get());
    });
}

} // namespace

QCoro::Task<int> SessionController::importBackupRecords(QList<TotpRecord> records, bool merge,
                                                        std::shared_ptr<WorkProgress> progress)
{
    QCoro::Task<int> importing = importBackupRecords(ImportCandidates(records), merge, std::move(progress));
    const int added = co_await importing;
    co_return added;
}

QCoro::Task<int> SessionController::importBackupRecords(ImportCandidates incoming, bool merge,
                                                        std::shared_ptr<WorkProgress> progress)
{
    QCoro::Task<int> importing = importRecords(std::move(incoming), merge, std::move(progress), false);
    const int added = co_await importing;
    co_return added;
}

QCoro::Task<int> SessionController::restoreBackupRecords(QList<TotpRecord> records, bool merge,
                                                         std::shared_ptr<WorkProgress> progress)
{
    QCoro::Task<int> restoring = importRecords(ImportCandidates(records), merge, std::move(progress), true);
    const int added = co_await restoring;
    co_return added;
}

QCoro::Task<int> SessionController::importRecords(ImportCandidates incoming, bool merge,
                                                  std::shared_ptr<WorkProgress> progress, bool restoring)
{
    QPointer<SessionController> self(this);
    auto added = std::make_shared<int>(0);
    // The records are handed on and let go on workers: freeing ten thousand
    // of them held the UI thread for milliseconds.
    std::function<QCoro::Task<>()> operation = [self, incoming = std::move(incoming), merge, restoring, added,
                                                progress]() mutable -> QCoro::Task<> {
        if (!self) co_return;
        self->m_lastError.reset();
        // A locked vault has no records in memory: a merge would find no
        // duplicates, and an overwrite would replace what it cannot see.
        if (self->m_isVaultLocked) throw VaultLockedError();

        const bool signedIn = self->m_user.has_value();
        const bool encrypted = self->vaultEncrypted();
        const qint64 nowMs = self->wallNow().toMSecsSinceEpoch();
        QList<TotpRecord> vaultNow = merge ? self->records() : QList<TotpRecord>();
        // Memory as the import found it: the import's own view of the vault
        // replaces it only while nothing else has changed it.
        const quint64 epoch = self->m_syncCoordinator->plaintextEpoch();
        const quint64 generation = self->m_syncCoordinator->memoryGeneration();
        const QString editor = self->m_syncCoordinator->editorId();
        // Packed candidates become records here, on the worker.
        QFuture<WorkerResult<ImportPlan>> planning =
            startOnWorker([vaultNow = std::move(vaultNow), incoming = std::move(incoming), merge, restoring, signedIn,
                           nowMs, editor]() {
                const QList<TotpRecord> records = incoming.toList();
                return planImport(vaultNow, records, merge, restoring, !signedIn, nowMs, editor);
            });
        WorkerResult<ImportPlan> planned = co_await planning;
        ImportPlan plan = std::move(planned).take();
        if (!self) co_return;
        // An overwrite with nothing valid to write would only empty the vault.
        if (!merge && plan.settled.fresh.isEmpty())
            throw FormatException(SettingsPageTexts(self->isZh()).backupHeldNoAccounts());

        QList<TotpRecord> front = std::move(plan.front);
        QSet<qint64> changedIds = std::move(plan.settled.changedIds);
        QSet<qint64> usedIds = std::move(plan.usedIds);
        QSet<qint64> cleanIds;
        bool anyLocalOnly = plan.anyLocalOnly;
        if (!plan.settled.fresh.isEmpty() && signedIn) {
            QList<TotpRecord> toCreate;
            toCreate.reserve(plan.settled.fresh.size());
            for (const TotpRecord &record : plan.settled.fresh)
                toCreate.append(record.copyWith({.id = 0, .syncVersion = 0}));
            RecordCreated onCreated = [&front, &cleanIds, &usedIds](const TotpRecord &, const TotpRecord &kept) {
                front.prepend(kept);
                cleanIds.insert(kept.id());
                usedIds.insert(kept.id());
            };
            RecordCreateFailed onFailed = [self, &front, &changedIds, &usedIds,
                                           &anyLocalOnly](int index, const TotpRecord &record) {
                const qint64 now = self ? self->wallNow().toMSecsSinceEpoch() : 0;
                const qint64 id = importLocalId(now, index, usedIds);
                front.prepend(record.copyWith({.id = id, .syncVersion = 0}));
                changedIds.insert(id);
                anyLocalOnly = true;
            };
            QCoro::Task<> creating = self->pushCreateBatchOrFallback(toCreate, onCreated, onFailed);
            co_await creating;
            if (!self) co_return;
        }
        *added = int(front.size());
        QList<qint64> leadingIds;
        leadingIds.reserve(front.size());
        for (const TotpRecord &record : front)
            leadingIds.append(record.id());

        // The key is taken here, on the UI thread: a lock while the worker
        // seals must not pull it away under it.
        SecureBytes key;
        if (encrypted) {
            std::optional<SecureBytes> master = self->m_keys->masterKey();
            if (!master) throw VaultLockedError();
            key = std::move(*master);
        } else {
            QCoro::Task<SecureBytes> asking =
                self->m_env.deviceKey ? self->m_env.deviceKey() : LocalDeviceKeyService::instance().getOrCreateKey();
            key = co_await asking;
            if (!self) co_return;
        }
        const bool replace = !merge;
        releaseOnWorker(std::move(usedIds));
        QFuture<WorkerResult<ImportWrite>> sealing =
            startSealingImport(std::move(front), std::move(plan.settled.vault), std::move(cleanIds),
                               std::move(changedIds), std::move(key), encrypted, replace,
                               VaultRowBulkWriter::forCurrentStore(*self->m_rowStore), std::move(leadingIds), progress);
        releaseOnWorker(std::move(plan));
        WorkerResult<ImportWrite> sealed = co_await sealing;
        ImportWrite written = std::move(sealed).take();
        if (!self) co_return;
        if (written.locked) throw VaultLockedError();
        if (!written.error.isEmpty()) throw StorageError(written.error);
        if (!written.written) {
            // Not on LMDB (the JSON fallback or the memory store): the row
            // store writes on this thread, the old rows in the same write.
            VaultStoreCommit commit = std::move(written.commit);
            if (replace) {
                QSet<qint64> putIds;
                for (const EncryptedVaultRow &row : commit.putRows)
                    putIds.insert(row.id());
                const QList<EncryptedVaultRow> existing = co_await self->m_rowStore->getAllRows();
                if (!self) co_return;
                for (const EncryptedVaultRow &row : existing) {
                    if (!putIds.contains(row.id())) commit.deleteRowIds.append(row.id());
                }
            }
            QCoro::Task<> storing = self->m_rowStore->commit(std::move(commit));
            co_await storing;
            if (!self) co_return;
            if (encrypted) {
                QList<EncryptedVaultRow> all = co_await self->m_rowStore->getAllRows();
                written.all = std::move(all);
                if (!self) co_return;
            }
        }
        // Memory follows the store: as the worker opened the rows it wrote
        // or, when memory moved meanwhile (or the rows were written here),
        // read and opened again on a worker.
        const bool adopted = written.written && written.memoryReady &&
                             self->m_syncCoordinator->adoptImportedRecords(
                                 std::move(written.memory), written.writtenIds, written.dirtyIds, replace,
                                 written.storedRows, epoch, generation);
        releaseOnWorker(std::move(written.writtenIds), std::move(written.dirtyIds));
        if (!adopted) {
            QCoro::Task<bool> loading = self->m_syncCoordinator->loadFromLocalStore(encrypted);
            co_await loading;
            if (!self) co_return;
        }
        // An overwrite removed every other row, sealed ones included.
        if (replace) {
            self->m_sealedRecords = 0;
            self->markSealedRowsOfDeletedAccount(false);
        }
        // Records kept back from a signed-in push show the app offline; signed
        // out nothing was tried, and only a sign-in or a sync clears the flag.
        if (anyLocalOnly && signedIn) self->m_isOffline = true;
        if (*added > 0) self->scheduleNativePasskeySync();
        self->startRescueMirror(encrypted, std::move(written.all), encrypted ? QList<TotpRecord>() : self->records());
        // The screens hear of the new records once, when the busy state ends
        // in the same turn: each notice made every screen pass over them.
    };
    std::function<QCoro::Task<>()> guarded = gatedWrite(m_recordGate.get(), std::move(operation));
    co_await runBusy(std::move(guarded));
    co_return *added;
}
