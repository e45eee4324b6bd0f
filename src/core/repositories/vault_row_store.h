#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/utils/secure_bytes.h"

#include <QList>
#include <QSet>

#include <QCoroTask>

#include <functional>
#include <optional>

// Hands out the local device key (32 bytes) when a row must be sealed in
// device mode. May throw; the caller's operation then fails without writing.
using DeviceKeyProvider = std::function<QCoro::Task<SecureBytes>()>;

// What migrateLegacyRecordsIfNeeded needs to know about the vault it moves
// the previous generation's plaintext cache into.
struct LegacyRowMigration
{
    DeviceKeyProvider deviceKey;          // asked at most once, only when a row is sealed in device mode
    bool hasPendingChanges = false;       // unpushed local changes exist
    bool vaultEncrypted = false;          // the vault is end-to-end encrypted
    std::optional<SecureBytes> masterKey; // the vault master key while unlocked
    QSet<qint64> syncedServerIds;         // server ids known to exist on the server
};

// The dirty rows, and the listed rows whose stored text is there but cannot be
// read: whether those wait for a push is unknown, so they are reported rather
// than taken for clean.
struct DirtyRowScan
{
    QList<EncryptedVaultRow> rows;
    QList<qint64> damagedIds;
};

// The encrypted rows of the local vault, the list of their ids and the delta
// sync cursor. The id list decides which rows exist for getAllRows,
// getDirtyRows and clearAllRows; getRow reads a row's key directly. A store
// that cannot be read or written throws StorageError: a read never passes an
// unreadable store off as an empty one. Use from
// the UI thread; callers serialise their own sequences of operations.
class VaultRowStore
{
public:
    virtual ~VaultRowStore() = default;

    // Every readable listed row, in id-list order; unreadable rows are skipped.
    virtual QCoro::Task<QList<EncryptedVaultRow>> getAllRows() = 0;
    // The row, or none when absent, blank or unreadable, listed or not.
    virtual QCoro::Task<std::optional<EncryptedVaultRow>> getRow(qint64 id) = 0;
    // The rows of getAllRows whose dirty flag is set, in the same order.
    virtual QCoro::Task<QList<EncryptedVaultRow>> getDirtyRows() = 0;
    // getDirtyRows and the ids of listed rows that are stored but unreadable,
    // from one read. The default reports no damaged rows.
    virtual QCoro::Task<DirtyRowScan> scanDirtyRows()
    {
        DirtyRowScan scan;
        scan.rows = co_await getDirtyRows();
        co_return scan;
    }
    // Writes the row and, when its id is new, appends the id to the list.
    virtual QCoro::Task<> putRow(EncryptedVaultRow row) = 0;
    // Writes all rows and appends the new ids, as one write.
    virtual QCoro::Task<> putRows(QList<EncryptedVaultRow> rows) = 0;
    // Removes the id from the list and the row, listed or not.
    virtual QCoro::Task<> deleteRow(qint64 id) = 0;
    // Removes every row, listed or not, empties the id list and removes the
    // cursor.
    virtual QCoro::Task<> clearAllRows() = 0;
    virtual QCoro::Task<> saveSyncCursor(qint64 cursor) = 0;
    // The stored cursor, 0 when absent.
    virtual QCoro::Task<qint64> readSyncCursor() = 0;
    // Moves the previous generation's plaintext record cache into rows, once;
    // the number of rows written. Leaves the cache in place when it cannot be
    // decoded or when a row needs the master key and none is given. Throws what
    // the device key provider or sealing throws (FormatException for a key
    // that is not 32 bytes); nothing is written then and the cache stays.
    // Elements that are not readable records are skipped and reported; every
    // record gets a row of its own (a fresh local id where ids are shared).
    virtual QCoro::Task<int> migrateLegacyRecordsIfNeeded(LegacyRowMigration migration) = 0;
};
