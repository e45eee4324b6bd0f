#pragma once

#include "core/models/auth_user.h"
#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"
#include "core/models/vault_changes_result.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/services/realtime/unified_realtime_events.h"
#include "core/services/sync/edit_base.h"
#include "core/services/sync/plaintext_record_map.h"
#include "core/services/sync/record_twin_index.h"
#include "core/services/sync/totp_merge_engine.h"
#include "core/services/sync/vault_delta_sync_helper.h"
#include "core/utils/secure_bytes.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

class LocalVaultRepository;
class TotpRepository;
class VaultKeyManager;
class ApiException;

// A record cannot be sealed because the end-to-end encrypted vault is locked.
// The message is the user-facing unlock hint.
class VaultLockedError : public std::runtime_error
{
public:
    VaultLockedError();
};

// Result of a save: `synced` when the server took the record and the local row
// is clean; `wentOffline` when the caller should show itself offline.
// `record` is the record as kept in memory (its local or server id).
// `sessionRejected` when the service answered 401: the session is gone, the
// row stays dirty.
struct VaultSaveOutcome
{
    bool synced = false;
    bool wentOffline = false;
    TotpRecord record;
    // The record had changed elsewhere since the version this edit was based
    // on: the later edit is the record, the other an archived conflict copy.
    int conflicts = 0;
    bool sessionRejected = false;
    // The service's copy does not open with the key here: the edit waits,
    // and the caller syncs first (which finds the vault's new key).
    bool staleKey = false;
};

struct VaultDeleteOutcome
{
    bool synced = false;
    bool wentOffline = false;
    bool sessionRejected = false;
};

// Result of a realtime vault event; the fast paths set only the first three.
struct VaultSyncOutcome
{
    bool locked = false;
    bool changed = false;
    bool wentOffline = false;
    std::optional<AuthUser> user;
    std::optional<QString> message;
};

// What the last load skipped: rows that did not open (ids only, never content).
struct VaultLoadReport
{
    QList<qint64> unreadableRowIds;    // stored text that does not parse as a row
    QList<qint64> undecryptableRowIds; // rows that parse but do not open
    QList<qint64> lockedMasterRowIds;  // master rows kept while no master key is in memory
    bool staleMasterKey = false;
    qsizetype storedRowCount = 0; // every stored row, tombstones, unopened and unreadable ones included
    // Values under damaged keys that do not read and name no listed row.
    qsizetype unreadableEntryCount = 0;

    // The records the user cannot see because their row is damaged.
    qsizetype damagedRecordCount() const
    {
        return unreadableRowIds.size() + undecryptableRowIds.size() + unreadableEntryCount;
    }
};

// What VaultSyncCoordinator reaches outside itself; empty members take the
// process's own services.
struct VaultSyncEnvironment
{
    // The 32-byte device key; LocalDeviceKeyService by default.
    std::function<QCoro::Task<SecureBytes>()> deviceKey;
    // The master key holder; VaultKeyManager::instance() by default.
    VaultKeyManager *keys = nullptr;
    // Wall clock in microseconds since the epoch; the system clock by default.
    std::function<qint64()> nowMicros;
    // Starts refreshing the rescue mirror and returns at once (encrypted
    // flag, the sealed rows for an encrypted vault, else the records).
    std::function<void(bool encrypted, QList<EncryptedVaultRow> rows, QList<TotpRecord> records)> rescueMirror;
    // Whether the master key here is still the vault's on the service (its
    // password was not set anew elsewhere); true when that cannot be told.
    // None: never asked.
    std::function<QCoro::Task<bool>()> masterKeyFitsService;
};

// What became of a local edit weighed against the service's copy of its
// record (MovedCopyWeighing).
struct ServiceCopySettlement
{
    // The record as the service holds it, when the edit is not to be sent:
    // the service has it already, or the service's later edit stays (the
    // local one was kept as a conflict copy).
    std::optional<TotpRecord> kept;
    // Conflict copies kept (0 or 1).
    int conflicts = 0;
    // The version the edit is sent over: its base, or the service's newer
    // version it was weighed against (RecordSyncMark::baseVersion).
    qint64 baseVersion = 0;
    // The service's copy moved on and does not open here: the key here is
    // stale (the password was reset elsewhere). Nothing may be sent over it.
    bool staleKey = false;
};

// The service's copy of a record as a push reads it before an update.
struct ServiceCopyLook
{
    // The service's version of the record; 0 when it does not hold it.
    qint64 version = 0;
    // The copy, opened, when it moved past the edit's base.
    std::optional<TotpRecord> moved;
    // It moved, but does not open here (or is sealed while no key is here).
    bool unreadable = false;
};

// How replaceAllPlaintextInStore writes the vault.
struct VaultReplaceOptions
{
    // Remove the rows of records not in the list (in the same transaction).
    bool clearExisting = true;
    // Version of every row, and the stamp kept as cursor when 1 or more.
    std::optional<qint64> syncVersion;
    // Records the service did not take: written as dirty rows (a create for
    // a local id, an update for a server id) that the next push sends.
    QSet<qint64> dirtyIds;
    // Leave the cursor as it is when no stamp is given (a sync), instead of
    // removing it with the old content (an import that replaces the vault).
    bool keepCursor = false;
};

// The local-first store of the vault: decrypted records in memory, the set of
// rows with unpushed changes, and every write of a record in the same order:
// the sealed dirty row first, then the request to the server, then the clean
// row under the server's answer (written in one transaction with the cursor,
// the vault stamp and the synced ids).
//
// Ids: 1..10^12-1 are the server's; 10^12 and up are local and never leave the
// device. Only server ids enter the synced-id set.
//
// Use from the UI thread. The repositories and the row store must outlive it.
class VaultSyncCoordinator
{
public:
    using Environment = VaultSyncEnvironment;

    using RefreshUser = std::function<QCoro::Task<>()>;
    using FullSync = std::function<QCoro::Task<VaultSyncOutcome>()>;

    VaultSyncCoordinator(LocalVaultRepository &local, MmkvVaultRowStore &rows, TotpRepository &remote,
                         Environment environment = {});

    // The valid records of the map in map order, as a new list.
    QList<TotpRecord> decryptedRecords() const;
    // The same without archived records.
    QList<TotpRecord> activeDecryptedRecords() const { return m_map.activeValues(); }
    int pendingSyncCount() const { return int(m_dirty.size()); }
    const QSet<qint64> &dirtyIds() const { return m_dirty; }
    const VaultLoadReport &lastLoadReport() const { return m_loadReport; }

    // Fills the map from the rows. A row that does not open is skipped and
    // reported; master rows without a key in memory are kept unopened. False
    // only for an encrypted vault without a master key, or when the key in
    // memory opens none of the master rows and does not match the cached
    // vault auth hash (a stale key).
    QCoro::Task<bool> loadFromLocalStore(bool vaultEncrypted);

    // Memory as a load would fill it, from an import that wrote its rows
    // itself (VaultRowBulkWriter) and opened them as a load opens them:
    // `records` in the store's order, `written` the ids of the rows it wrote,
    // `dirty` those of them waiting for a push, `replaced` when every other row
    // went with them, `storedRowCount` the rows stored now. Reading and opening
    // ten thousand rows again cost the restore a tenth of a second. Taken only
    // when memory has not changed since `generation` and no lock came between
    // (`epoch`); false otherwise, and the caller loads from the store.
    bool adoptImportedRecords(PlaintextRecordMap records, const QSet<qint64> &written, const QSet<qint64> &dirty,
                              bool replaced, qsizetype storedRowCount, quint64 epoch, quint64 generation);
    // Changes with every change of the records in memory (PlaintextRecordMap).
    quint64 memoryGeneration() const { return m_map.generation(); }

    // Stores the record as a dirty row, then pushes it when `push`. Throws
    // VaultLockedError (nothing stored) when the row cannot be sealed, and
    // what the device key or the store throws; server failures never throw.
    // `held`: a save made while a sync runs (holdSaves), which stores its
    // rows held from the sync's writes and never pushes.
    QCoro::Task<VaultSaveOutcome> saveLocalAndPush(TotpRecord record, bool push, bool vaultEncrypted,
                                                   bool held = false);

    // While a sync runs, saves do not wait for it: each is stored at once as
    // a dirty row that the sync's own writes, planned before it, leave alone
    // (MmkvVaultRowStore::holdRows), and is sent by a sync after it.
    void holdSaves() { m_holdingSaves = true; }
    bool holdingSaves() const { return m_holdingSaves; }
    // The sync has ended: the records saved meanwhile are put back in memory
    // (unless a lock emptied it since) and among the dirty ids, as their rows
    // hold them, and the rows are released. Gives how many.
    int endHeldSaves();

    QCoro::Task<VaultDeleteOutcome> deleteLocalAndPush(qint64 id, bool push, bool vaultEncrypted);

    // Replaces the vault (or, with clearExisting false, writes over it) by
    // clean rows of the valid records, in one transaction.
    QCoro::Task<> replaceAllPlaintextInStore(QList<TotpRecord> records, bool vaultEncrypted, bool clearExisting = true,
                                             std::optional<qint64> syncVersion = std::nullopt);
    QCoro::Task<> replaceAllPlaintextInStore(QList<TotpRecord> records, bool vaultEncrypted,
                                             VaultReplaceOptions options);

    // Applies one answer of the changes endpoint (VaultDeltaSyncHelper).
    QCoro::Task<VaultDeltaApplyResult> applyChangesResult(VaultChangesResult changes, bool vaultEncrypted);
    // The text after a delta sync of `count` added and updated records: none
    // for 0 unless the sync was asked for by hand. Language: AppLocaleState.
    static std::optional<QString> formatDeltaMessage(int count, bool isManual);
    // Keeps a vault stamp the service reported as the cursor and the last
    // vault stamp, together; nothing for a stamp below 1.
    QCoro::Task<> storeServerStamp(qint64 stamp);

    // The vault after an import, in the order of `ordered`. Records whose id
    // is in `clean` become clean rows (the service holds them), those in
    // `dirty` dirty rows for the next push (a create for a local id, an update
    // for a server id); every other record keeps its row untouched, so an
    // unpushed edit stays unpushed rather than turning clean. With
    // `clearExisting` the rows of records not in `ordered` go in the same
    // transaction. Throws VaultLockedError (nothing stored) when a row cannot
    // be sealed.
    QCoro::Task<> storeImportedRecords(QList<TotpRecord> ordered, QSet<qint64> clean, QSet<qint64> dirty,
                                       bool vaultEncrypted, bool clearExisting);

    // A lock or a sign-out empties memory. Work that opened rows before it
    // (on a worker, while the lock happened) must not put them back: it
    // compares the epoch it began in before it fills memory.
    void clearMemoryPlaintext()
    {
        m_map.clear();
        m_replacedByOwnSaves.clear();
        ++m_plaintextEpoch;
    }
    quint64 plaintextEpoch() const { return m_plaintextEpoch; }

    // Hands the vault over from one account to the next (a switch or a
    // deleted account). Every record under a server id of the previous
    // account moves to a new local id and is clean, so the next sync creates
    // it in the account signed in now, or merges it with a duplicate there,
    // instead of updating or pairing by an id that names another account's
    // record. That account's pending deletions, synced ids, cursor and vault
    // stamp go; local records still to create stay as they are. One
    // transaction; sealed rows move unopened, so a locked vault needs no key.
    QCoro::Task<> detachFromAccount();

    // Pushes every dirty row, then the queued deletions. A request that the
    // server refuses for good (a 4xx other than 401, 404, 408 and 429) leaves
    // its row dirty and moves on; any other failure ends the push by
    // rethrowing it. A 404 to a DELETE counts as done. True when anything
    // was pushed or deleted.
    QCoro::Task<bool> pushDirtyRows(bool vaultEncrypted);
    // The same, with the dirty creates of local records handed to
    // `createBatch` all at once (it calls back per created record, and leaves
    // out those the service did not take, which stay dirty).
    using CreatedRecord = std::function<void(const TotpRecord &local, const TotpRecord &created)>;
    using CreateBatch = std::function<QCoro::Task<>(QList<TotpRecord> records, CreatedRecord onCreated)>;
    QCoro::Task<bool> pushDirtyRows(bool vaultEncrypted, CreateBatch createBatch);
    // The same without the creates of records made here: they wait for the
    // full merge that follows, which pairs each with its duplicate on the
    // service before anything is created.
    QCoro::Task<bool> pushDirtyEdits(bool vaultEncrypted);

    // Folds the service's records kept here that carry one identity (two
    // devices brought back one deleted record at once): the later edit stays
    // the record, each other one becomes an archived conflict copy where it
    // holds an edit of its own and is deleted where it does not
    // (IdentityFolding). Records with an edit waiting are left to their push.
    // The number of records changed; server failures are thrown.
    QCoro::Task<int> foldRecordsOfOneIdentity(bool vaultEncrypted);

    // Brings back from the service the records whose local rows the last
    // load could not read or open: each one the service still holds replaces
    // its damaged row; a damaged row the service does not hold (or one whose
    // copy there does not open either) stays as it is. Rows left dirty are
    // skipped: their unpushed content is unknown. The number restored; server
    // failures other than a missing record are thrown.
    QCoro::Task<int> restoreDamagedRows(bool vaultEncrypted);

    // Seals again, under the master key in memory, the master rows that do
    // not open with it but do with `previousKey` (the vault's key before its
    // password was reset elsewhere): each keeps its state (a change not sent
    // stays one), then the vault is loaded again. Gives the number of rows
    // sealed again; none while locked. A vault no longer encrypted
    // (`vaultEncrypted` false: encryption was turned off elsewhere) seals
    // them under the device key instead. Storage failures are thrown.
    QCoro::Task<int> resealRowsOfPreviousKey(SecureBytes previousKey, bool vaultEncrypted = true);

    // Deletes record `id` on the service. "Not found" counts as done only
    // when the service does not hold the record either; while it still does,
    // false: the deletion did not happen and waits. Other failures are thrown.
    QCoro::Task<bool> deleteOnService(qint64 id);

    QCoro::Task<VaultSyncOutcome> handleRealtimeVaultEvent(UnifiedVaultChangedEvent event, bool vaultEncrypted,
                                                           bool vaultLocked, RefreshUser refreshUser,
                                                           FullSync fullSync);

    // The record as sent to the server: sealed for an encrypted vault (none
    // while locked), unchanged otherwise.
    std::optional<TotpRecord> encodeForRemote(const TotpRecord &record, bool vaultEncrypted) const;
    // The record to keep after the server answered `remote` for `local`.
    static TotpRecord restoreFromRemoteResponse(const TotpRecord &remote, const TotpRecord &local, bool vaultEncrypted);

    // `older` as an archived conflict copy: a record of its own (a new local
    // id, or `id`, and a new identity, the conflict suffix in its name), not
    // stored.
    TotpRecord conflictCopyOf(const TotpRecord &older, std::optional<qint64> id = std::nullopt);
    // What a full merge weighs the local records with: this installation,
    // the base each row with an edit not sent yet was made on (by id), and
    // the device key of their content digests.
    QCoro::Task<TotpMergeContext> mergeContext();

    // The conflicts settled by saves and pushes since the last call (each kept
    // an archived conflict copy), for the message that tells of them.
    int takeSettledConflicts() { return std::exchange(m_settledConflicts, 0); }
    // Conflicts settled elsewhere (a full merge) that keep copies made here.
    void countSettledConflicts(int count) { m_settledConflicts += count; }
    // Whether a save or push since the last call found the master key here
    // stale (the vault's password set anew elsewhere) and held back what it
    // would have sealed under it; the caller locks the vault for the new key.
    bool takeStaleKeySeen() { return std::exchange(m_staleKeySeen, false); }
    void noteStaleKey() { m_staleKeySeen = true; }
    // Whether records may be sealed for the service now: not in an encrypted
    // vault whose key the service no longer uses (asked through the
    // environment; notes a stale key).
    QCoro::Task<bool> keyFitsForSending(bool vaultEncrypted);
    // This installation, as the edits it makes name it: the store's client id.
    const QString &editorId();

    // The stamp kept as both the row-store cursor and the last vault stamp.
    QCoro::Task<qint64> readSyncCursor() { return m_rows.readSyncCursor(); }

private:
    friend class VaultDeltaSyncHelper;

    QCoro::Task<SecureBytes> deviceKey();
    qint64 nowMicros() const;
    qint64 allocateLocalId();
    // The server ids of the map, for the synced-id set.
    QList<qint64> syncedIdsOf(const PlaintextRecordMap &map) const;
    void addStamp(VaultStoreCommit &commit, qint64 stamp) const;
    void addSyncedIds(VaultStoreCommit &commit, const PlaintextRecordMap &map) const;
    // Gives every waiting create of the loaded vault that has no identity one
    // of its own, stored with its row.
    QCoro::Task<> giveIdentityToWaitingCreates(SecureBytes deviceKey);
    QCoro::Task<> startRescueMirror(bool vaultEncrypted, std::optional<QList<EncryptedVaultRow>> rows = std::nullopt);
    std::optional<EncryptedVaultRow> sealRow(const TotpRecord &record, QByteArrayView deviceKey, bool vaultEncrypted,
                                             qint64 version, bool dirty, std::optional<VaultPendingOp> op) const;
    QCoro::Task<bool> masterKeyMatchesCachedParams() const;
    // The service's copy of record `id`, opened when it moved past version
    // `base`. Server failures other than "not found" are thrown.
    QCoro::Task<ServiceCopyLook> lookAtServiceCopy(qint64 id, qint64 base, SecureBytes deviceKey, bool vaultEncrypted);
    // Weighs `local`, an edit made on `base`, against the service's copy of
    // its record when that moved past the base, and keeps the earlier of two
    // real edits as a conflict copy (sent at once). Server failures are
    // thrown.
    QCoro::Task<ServiceCopySettlement> settleWithServiceCopy(TotpRecord local, EditBase base, SecureBytes deviceKey,
                                                             bool vaultEncrypted);
    // Keeps `older` as an archived conflict copy (a record of its own, with an
    // identity of its own): a dirty create, sent at once when `push`.
    QCoro::Task<> keepConflictCopy(TotpRecord older, SecureBytes deviceKey, bool vaultEncrypted, bool push,
                                   bool held = false);
    // The record in memory with the identity `origin`, among the service's
    // records (server ids) or all of them.
    std::optional<TotpRecord> recordWithOrigin(const QString &origin, bool serverOnly) const;
    QCoro::Task<bool> pushQueuedDeletions(bool &pushed);
    QCoro::Task<bool> pushDirtyRowsImpl(bool vaultEncrypted, CreateBatch createBatch, bool leaveLocalCreates);
    // The steps of one push, over the state its rows share.
    struct PushRun;
    // A record made here and deleted before its create was answered.
    QCoro::Task<> pushDeletedLocalCreate(EncryptedVaultRow row, PushRun &run);
    // A deletion of a record of the service.
    QCoro::Task<> pushTombstone(EncryptedVaultRow row, PushRun &run);
    // A create or an edit: weighed against the service's copy, folded into
    // a twin there, or sent (creates of records made here may be gathered
    // for one batch).
    QCoro::Task<> pushEditedRow(EncryptedVaultRow row, PushRun &run);
    QCoro::Task<> pushCreatesInBatch(PushRun &run);
    // The twin among the service's records kept here of `local`, whose id
    // the service does not hold (or no longer holds).
    std::optional<TotpRecord> serverTwinOf(const TotpRecord &local, PushRun &run, RecordTwinIndex::Local kind) const;
    // `local` as an edit of `twin`: a later version of it when both carry one
    // identity, else the two merged as duplicates.
    TotpRecord foldedInto(const TotpRecord &twin, const TotpRecord &local);
    // Ids of rows the last load found damaged (unreadable or not opening).
    QSet<qint64> damagedRowIds() const;
    // Drops from the load report the damaged rows whose records are in
    // memory again (a sync wrote them anew).
    void forgetRestoredDamage();

    LocalVaultRepository &m_local;
    MmkvVaultRowStore &m_rows;
    TotpRepository &m_remote;
    Environment m_env;
    // The mirror is the rescue service's own (no environment gave one).
    bool m_defaultRescueMirror = false;
    VaultKeyManager *m_keys;
    PlaintextRecordMap m_map;
    quint64 m_plaintextEpoch = 0;
    // Puts an opened record into memory unless memory was emptied (a lock)
    // since the step that opened it began.
    void putOpened(quint64 epoch, const TotpRecord &record)
    {
        if (m_plaintextEpoch == epoch) m_map.put(record);
    }
    // The versions that saves of this installation replaced in memory, the
    // latest few of each record: a copy taken from one of them (an editor
    // held open) and saved over the later own edits is merged with them
    // (OwnEditMerge). Emptied with the opened records.
    QHash<qint64, QList<TotpRecord>> m_replacedByOwnSaves;
    static constexpr qsizetype kReplacedVersionsKept = 4;
    void rememberReplacedByOwnSave(qint64 id, const TotpRecord &replaced);
    // The version of record `id` an own save replaced that carries `mark`.
    std::optional<TotpRecord> replacedByOwnSave(qint64 id, const std::optional<RecordSyncMark> &mark) const;
    QSet<qint64> m_dirty;
    VaultLoadReport m_loadReport;
    qint64 m_lastLocalId = 0;
    int m_settledConflicts = 0;
    bool m_staleKeySeen = false;
    QString m_editorId;
    bool m_holdingSaves = false;
    // What saves stored while a sync ran, with the plaintext epoch each began in.
    struct HeldSave
    {
        TotpRecord record;
        quint64 epoch = 0;
    };
    QHash<qint64, HeldSave> m_heldSaves;
    // Stores `commit` as a held write of the rows it puts.
    QCoro::Task<> commitHeld(VaultStoreCommit commit, quint64 epoch, const TotpRecord &record);
};
