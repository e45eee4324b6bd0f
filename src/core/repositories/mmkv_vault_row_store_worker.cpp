// MmkvVaultRowStore's whole-vault read and write on a worker thread: a sync
// that rewrites ten thousand rows would otherwise hold the UI thread for the
// parsing, the encoding and LMDB's write transaction.
//
// LMDB ties a write transaction to the thread that began it: each worker call
// begins and ends its own transactions on its own thread (the environment is
// opened with MDB_NOTLS, so read transactions may run there too).

#include "core/repositories/mmkv_vault_row_store.h"

#include "core/utils/worker_call.h"

#include <QDebug>

#include <QCoroFuture>

namespace {

struct WorkerRowRead
{
    QList<EncryptedVaultRow> rows;
    QList<qint64> damagedIds;
    int unreadableEntries = 0;
    bool rebuilt = false;
};

struct WorkerIdRead
{
    QList<qint64> ids;
    bool rebuilt = false;
};

} // namespace

QCoro::Task<QList<EncryptedVaultRow>> MmkvVaultRowStore::getAllRowsOffThread()
{
    const std::optional<LmdbDatabase> database = ownStore();
    if (!database) {
        QList<EncryptedVaultRow> rows = co_await getAllRows();
        co_return rows;
    }
    QFuture<WorkerResult<WorkerRowRead>> reading = startOnWorker([database = *database, mutex = m_writeMutex]() {
        WorkerRowRead read;
        const QList<qint64> ids = readRowIdsFrom(database, &read.rebuilt);
        RowScan scan = readRowsFrom(database, ids);
        settleUnreadable(database, ids, read.rebuilt, mutex, scan);
        read.rows = std::move(scan.rows);
        read.damagedIds = std::move(scan.damagedIds);
        read.unreadableEntries = scan.unreadableEntries;
        return read;
    });
    WorkerResult<WorkerRowRead> done = co_await reading;
    WorkerRowRead read = std::move(done).take();
    if (read.rebuilt) ++m_idListRebuilds;
    reportUnreadable(read.damagedIds, read.unreadableEntries);
    m_lastDamagedRowIds = std::move(read.damagedIds);
    m_lastUnreadableEntries = read.unreadableEntries;
    co_return std::move(read.rows);
}

QCoro::Task<QList<qint64>> MmkvVaultRowStore::readableRowIdsOffThread(QSet<qint64> knownReadable)
{
    const std::optional<LmdbDatabase> database = ownStore();
    if (!database) {
        const QList<EncryptedVaultRow> rows = co_await getAllRows();
        QList<qint64> ids;
        ids.reserve(rows.size());
        for (const EncryptedVaultRow &row : rows)
            ids.append(row.id());
        co_return ids;
    }
    QFuture<WorkerResult<WorkerIdRead>> reading =
        startOnWorker([database = *database, knownReadable = std::move(knownReadable)]() {
            WorkerIdRead read;
            QList<qint64> unknown;
            for (const qint64 id : readRowIdsFrom(database, &read.rebuilt))
                (knownReadable.contains(id) ? read.ids : unknown).append(id);
            if (!unknown.isEmpty()) {
                const RowScan scan = readRowsFrom(database, unknown);
                for (const EncryptedVaultRow &row : scan.rows)
                    read.ids.append(row.id());
            }
            return read;
        });
    WorkerResult<WorkerIdRead> done = co_await reading;
    WorkerIdRead read = std::move(done).take();
    if (read.rebuilt) ++m_idListRebuilds;
    co_return std::move(read.ids);
}

QCoro::Task<> MmkvVaultRowStore::commitOffThread(VaultStoreCommit commit)
{
    if (commit.isEmpty()) co_return;
    const std::optional<LmdbDatabase> database = ownStore();
    if (!database) {
        co_await this->commit(std::move(commit));
        co_return;
    }
    std::optional<LmdbDatabase> settings;
    if (!commit.settings.isEmpty()) settings = settingsDatabaseOf(*database);
    // Counted on the worker, as soon as the transaction is written.
    std::optional<VaultRowWriteCount::Scope> counted;
    if (!commit.putRows.isEmpty() || !commit.deleteRowIds.isEmpty()) counted.emplace(countWrite());
    QFuture<WorkerResult<bool>> writing =
        startOnWorker([database = *database, settings = std::move(settings), commit = std::move(commit),
                       mutex = m_writeMutex, held = m_held, counted = std::move(counted)]() mutable {
            const std::optional<VaultRowWriteCount::Scope> ending = std::move(counted);
            const std::lock_guard<std::mutex> lock(*mutex);
            dropHeldRows(commit, *held);
            return commitTo(database, settings, commit);
        });
    WorkerResult<bool> done = co_await writing;
    if (std::move(done).take()) ++m_idListRebuilds;
}
