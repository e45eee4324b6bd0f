#pragma once

#include "core/services/storage/lmdb_store_copies.h"
#include "core/services/storage/store_restore_report.h"

#include <QString>

// Restores of the LMDB store's kept copies that never lose a record that
// reads now. A kept copy is older than the store it replaces: put back whole,
// it threw away every record added since. Here it is put back and what still
// reads in the replaced data file goes back into it.
namespace StoreRestore {

struct Outcome
{
    bool ok = false;
    // The system's number behind a failure (ENOSPC, EFBIG, EROFS, EACCES...),
    // ENOENT when no kept copy passes the check, 0 for another failure.
    int code = 0;
    // For the log: the failing step and its reason.
    QString detail;
    StoreRestoreReport report;
};

// For a store (the LMDB folder `storeDirectory`) that could not be opened:
// reads what still reads in its data file (in a child, so that damage ends
// only the child), puts back the newest kept copy that passes the store's
// check (the replaced data file stays aside), then writes into it, in one
// transaction, every row and setting of the data file that reads and differs
// from the copy's. A row that reads in neither stays as the data file had it,
// so that the next start counts it. What was deleted since the copy stays
// deleted only where the data file was read to its end. The sync cursor and
// the vault stamp go, so the next sync lists everything. The report goes into
// the store (StorageKeys::storeRestoreReport). A data file that cannot be
// read at all (its mode, say) is never replaced. On a failure nothing is
// changed. The store must not be open in this process.
Outcome restoreNewestGoodKeepingNewer(const QString &storeDirectory, const LmdbStoreCopies::Clock &clock = {});

// Puts the text setting `key` back as `copy` (a kept copy of the store in
// use, AppStorage) holds it, with the report, in one write; nothing else
// changes. For a damaged setting (the local device key) while the rows
// stored since the copy read.
Outcome restoreSettingFromCopy(const LmdbStoreCopies::Copy &copy, const QString &key);

} // namespace StoreRestore
