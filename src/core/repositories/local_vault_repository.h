#pragma once

#include "core/models/auth_user.h"
#include "core/models/totp_record.h"
#include "core/services/storage/app_storage.h"

#include <QDateTime>
#include <QList>

#include <QCoroTask>

#include <functional>
#include <optional>

// The small per-vault values kept beside the rows in AppStorage: the cached
// signed-in user, the previous generation's plaintext record cache, the sync
// stamps, the pending-changes flag and the sets of pending deletions and
// synced server ids. Stored values that do not parse give none or empty; a
// store that cannot be read throws StorageError (so a caller never writes over
// a set it could not read), and so does a write that did not reach the store:
// the stored state is then the old one, and the caller reports and retries.
// Integer sets keep their first-seen order and no duplicates.
class LocalVaultRepository
{
public:
    struct Dependencies
    {
        // Milliseconds since the epoch; the system clock when empty.
        std::function<qint64()> currentTimeMs;
        // Starts refreshing the rescue mirror with the records and returns at
        // once; nothing happens when empty.
        std::function<void(const QList<TotpRecord> &records)> startRescueBackup;
    };

    // `storage` must outlive the repository.
    explicit LocalVaultRepository(AppStorage &storage = AppStorage::instance(), Dependencies dependencies = {});

    QCoro::Task<> saveUser(AuthUser user);
    // None when absent, blank, not a JSON object or unreadable.
    QCoro::Task<std::optional<AuthUser>> readUser() const;
    QCoro::Task<> clearUser();

    // Stores the record maps (times in UTC) and the current time as the last
    // sync stamp, in one write; a non-empty list also starts the rescue mirror
    // without waiting. This cache is plaintext: an importer of the previous
    // generation seals its records with MmkvVaultRowStore::sealLegacyRecords.
    QCoro::Task<> saveRecords(QList<TotpRecord> records);
    // The cached records; elements that are not readable objects are skipped.
    QCoro::Task<QList<TotpRecord>> readRecords() const;
    // The last sync stamp as a local time, or none.
    QCoro::Task<std::optional<QDateTime>> readLastSyncTime() const;

    QCoro::Task<> saveLastVaultUpdatedAt(qint64 stamp);
    QCoro::Task<std::optional<qint64>> readLastVaultUpdatedAt() const;

    QCoro::Task<> setPendingLocalChanges(bool pending);
    // True when the flag is stored as true or a deletion is waiting to be pushed.
    QCoro::Task<bool> hasPendingLocalChanges() const;

    // Ids of 0 and below are ignored: only server ids are deleted on the server.
    QCoro::Task<> addPendingDeletedId(qint64 id);
    QCoro::Task<QList<qint64>> readPendingDeletedIds() const;
    QCoro::Task<> clearPendingDeletedIds();

    // Replaces the set with the ids above 0, without duplicates.
    QCoro::Task<> saveSyncedServerIds(QList<qint64> ids);
    QCoro::Task<QList<qint64>> readSyncedServerIds() const;
    QCoro::Task<> clearSyncedServerIds();

    // Removes every key above, the cached user included.
    QCoro::Task<> clearVault();
    // Removes the record cache, the pending flag and both sets; keeps the user and the stamps.
    QCoro::Task<> clearRecordsOnly();

private:
    QList<qint64> readIdSet(const QString &key) const;
    void writeIdSet(const QString &key, const QList<qint64> &ids);

    AppStorage &m_storage;
    Dependencies m_dependencies;
};
