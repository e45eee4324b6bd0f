#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/storage/lmdb_environment.h"

#include <QList>

#include <memory>
#include <optional>

// Large changes of the row store (an import or restore of thousands of rows)
// written from a worker thread, so that neither the row texts nor the commit
// hold up the UI thread. The layout is MmkvVaultRowStore's: the rows under
// "row:<id>" and the id list in the row database, the account-level keys in
// the settings database, all in one LMDB transaction (LMDB keeps a write
// transaction on the thread that began it: each call begins and commits its
// own). Only for the LMDB store; the JSON fallback is written on the UI thread
// through MmkvVaultRowStore::commit.
//
// The caller keeps other writers of the rows away while this runs (the
// session's record gate does): the id list is read and written back here.
class VaultRowBulkWriter
{
public:
    // The writer for the store AppStorage runs on now; none when that is not
    // LMDB. Its writes count as writes of `store` (see rowsWrittenSince), so
    // that a load under way reads again. UI thread (AppStorage is read here);
    // the writer itself then works on any thread.
    static std::optional<VaultRowBulkWriter> forCurrentStore(const MmkvVaultRowStore &store);

    // Applies `commit` in one transaction as MmkvVaultRowStore::commit does.
    // With `replaceAllRows` every stored row that `commit` does not put goes
    // in the same transaction (its deleteRowIds are then not needed) and the
    // id list is the order of `commit.putRows`. Otherwise `leadingIds` (ids
    // of `commit.putRows`) come first in the id list in that order, the
    // stored ids keep theirs after them, and other new ids follow.
    // The id list as written (every stored row, in order). `storedRows`, when
    // it has one entry per row of `commit.putRows`, holds their stored forms
    // (storedRow), made beforehand on other threads. Throws LmdbError;
    // nothing is applied then.
    QList<qint64> apply(const VaultStoreCommit &commit, bool replaceAllRows, const QList<qint64> &leadingIds = {},
                        const QList<QByteArray> &storedRows = {}) const;

    // The id list that apply() would write now. Throws LmdbError.
    QList<qint64> idsAfter(const VaultStoreCommit &commit, bool replaceAllRows,
                           const QList<qint64> &leadingIds = {}) const;

    // A row as it is stored. Safe on any thread.
    static QByteArray storedRow(const EncryptedVaultRow &row);

    // Every stored row in id-list order, damaged ones left out. Throws LmdbError.
    QList<EncryptedVaultRow> readAllRows() const;

    // The stored id list; rebuilt from the row keys when it does not parse.
    QList<qint64> readRowIds() const;

private:
    VaultRowBulkWriter(LmdbDatabase rows, LmdbDatabase settings, std::shared_ptr<VaultRowWriteCount> writes);

    LmdbDatabase m_rows;
    LmdbDatabase m_settings;
    std::shared_ptr<VaultRowWriteCount> m_writes;
};
