#pragma once

#include "core/api/api_response.h"
#include "core/models/auth_user.h"
#include "core/models/captcha_config.h"
#include "core/models/register_result.h"
#include "core/models/totp_record.h"
#include "core/services/app/app_orientation_mode.h"
#include "core/services/app/service_timer.h"
#include "core/services/realtime/unified_realtime_events.h"
#include "core/services/storage/lmdb_store_copies.h"
#include "core/services/storage/storage_result.h"
#include "core/services/sync/vault_sync_coordinator.h"
#include "core/utils/secure_bytes.h"

#include <QDateTime>
#include <QLocale>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ImportCandidates;

struct WorkProgress;
class ApiClient;
class AppStorage;
class AuthRepository;
class LocalVaultRepository;
class MmkvVaultRowStore;
class NativePasskeyBridge;
class RecordSyncGate;
class CoroWaiters;
class SecurityService;
class SettingsRepository;
class TotpRepository;
class UnifiedRealtimeClient;
class VaultKeyManager;
class VaultRepository;
struct LegacyMigrationTarget;
struct MigrationResult;

enum class SessionThemeMode { light, dark, system };

// The service ended the session on its side (it answered 401: the account was
// deleted, or its sessions ended elsewhere) and the app signed out locally;
// what stayed on the device for the next sign-in.
struct SessionEndedNotice
{
    int records = 0;
    int waitingChanges = 0;
};

// The answer to "this device holds another account's records": merge them into
// the new account, load only the new account's data, or cancel the sign-in.
enum class AccountSwitchChoice { merge, loadOnly, cancel };
// Asked during a sign-in to another account while local records (or changes
// of the previous account not yet on its service) exist; the prompt shows
// SessionController::unsentChangesAtSwitch() when it is not 0 (those changes
// cannot reach the previous account any more). A prompt that cannot be shown
// (or throws) counts as cancel.
using ConfirmSwitchAccount = std::function<QCoro::Task<AccountSwitchChoice>()>;

// Everything the controller reaches outside itself. A member left empty (or
// null) takes the process's own service; tests replace clocks, the host's
// messenger, the realtime client and the key services.
struct SessionEnvironment
{
    AppStorage *storage = nullptr;
    VaultKeyManager *keys = nullptr;
    UnifiedRealtimeClient *realtime = nullptr;
    NativePasskeyBridge *passkeyBridge = nullptr;
    // The 32-byte device key.
    std::function<QCoro::Task<SecureBytes>()> deviceKey;
    // Wall clock (local time) and a steady clock in milliseconds.
    std::function<QDateTime()> wallClock;
    std::function<qint64()> steadyClockMs;
    // The one-time move of the previous generation's data; none: the real one.
    std::function<QCoro::Task<MigrationResult>(SettingsRepository &, LegacyMigrationTarget)> migrateLegacy;
    // The device rescue copy; none: RescueBackupService.
    std::function<QCoro::Task<std::optional<QList<TotpRecord>>>()> restoreRescueBackup;
    std::function<void(bool encrypted, QList<EncryptedVaultRow> rows, QList<TotpRecord> records)> rescueMirror;
    // Applies the device orientation; none: OrientationService.
    std::function<QCoro::Task<>(AppOrientationMode)> applyOrientation;
    // Starts the launch report without waiting; none: InstallTrackingService.
    std::function<void(ApiClient *)> reportLaunch;
    // The platform's language when no app language is chosen.
    std::function<QLocale()> systemLocale;
    // Timers (the SMS cooldown ticker); none: QTimer.
    TimerFactory timers;
    // Unregisters the push token on sign-out; none: AiPushTokenCoordinator.
    std::function<QCoro::Task<>(ApiClient *)> unregisterPushToken;
    // Deletes the device rescue copy without waiting; none: RescueBackupService.
    std::function<void()> deleteRescueBackup;
    // Whether a device rescue copy exists, and the records of a rescue file
    // the user picks through the host; none: RescueBackupService.
    std::function<QCoro::Task<bool>()> hasRescueBackup;
    std::function<QCoro::Task<std::optional<QList<TotpRecord>>>()> pickRescueBackup;
    // The app-lock settings that clearing local data resets; none: the process's.
    SecurityService *security = nullptr;
};

// The single app-state object: session, settings and vault flags, the records
// in memory (through its VaultSyncCoordinator), and the operations screens
// call. Emits changed() after every change; screens rebuild on it.
//
// Use on the UI thread. Operations that outlive the controller stop at their
// next step (every detached step holds a QPointer).
class SessionController : public QObject
{
    Q_OBJECT
public:
    // The controller over `api` (not owned; must outlive it) and the given
    // environment. Call bootstrap() before use.
    SessionController(ApiClient *api, SessionEnvironment environment = {}, QObject *parent = nullptr);
    ~SessionController() override;

    // Builds the ApiClient-owning controller and bootstraps it (the app's start).
    static QCoro::Task<std::unique_ptr<SessionController>> create(std::unique_ptr<ApiClient> api,
                                                                  SessionEnvironment environment = {});

    // Runs the start-up sequence once; a second call waits for the first to
    // end (or returns at once when it has). Throws what loading the vault
    // throws; the legacy migration, rescue, launch report and autofill steps
    // never fail it.
    QCoro::Task<> bootstrap();
    bool hasBootstrapped() const { return m_bootstrapState == BootstrapState::Done; }

    // --- State -------------------------------------------------------------
    bool isBootstrapping() const { return m_isBootstrapping; }
    bool isBusy() const { return m_isBusy; }
    bool isSyncing() const { return m_isSyncing; }
    bool isOffline() const { return m_isOffline; }
    bool hasEnteredOfflineMode() const { return m_hasEnteredOfflineMode; }
    bool isVaultLocked() const { return m_isVaultLocked; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    const QString &lastIdentifier() const { return m_lastIdentifier; }
    const std::optional<AuthUser> &user() const { return m_user; }
    SessionThemeMode themeMode() const { return m_themeMode; }
    AppOrientationMode orientationMode() const { return m_orientationMode; }
    const std::optional<QLocale> &locale() const { return m_locale; }
    const std::optional<QString> &syncMessage() const { return m_syncMessage; }
    void clearSyncMessage();
    // Set when the service refused the session (a sync, a save or a deletion,
    // or the event stream): the screens tell the user and offer to sign in
    // again, then clear it. Records and waiting changes stay.
    const std::optional<SessionEndedNotice> &sessionEndedNotice() const { return m_sessionEnded; }
    void clearSessionEndedNotice();

    // The valid records in memory, and those split by the archived flag.
    QList<TotpRecord> records() const;
    QList<TotpRecord> activeRecords() const;
    QList<TotpRecord> archivedRecords() const;
    int pendingSyncCount() const;
    // Stored records the last load could not read or open (kept as stored,
    // never dropped); changes come with changed().
    int damagedRecordCount() const;
    // The kept copies of the store hold at least one damaged record so that
    // it opens (looked for, and marked to be kept, after a start that found
    // damage); changes come with changed().
    bool canRestoreDamagedRecords() const { return !m_restorableRows.isEmpty(); }
    // How many of the damaged records those copies hold.
    int restorableDamagedRecordCount() const { return int(m_restorableRows.size()); }
    // The search of the kept copies that a start with damaged records begins
    // has not ended yet.
    bool isSearchingKeptCopies() const { return m_searchingKeptCopies; }
    // Records of an end-to-end encrypted vault that this device keeps sealed
    // while no one is signed in (after a sign-out, or a start signed out):
    // they open again after signing in to that account and unlocking. 0 while
    // signed in; changes come with changed().
    int sealedRecordCount() const { return m_user ? 0 : m_sealedRecords; }
    // Those sealed records belong to an account deleted from this device:
    // nothing can open them any more (the vault's key went with the
    // account), and only clearing the local data removes them. Changes come
    // with changed().
    bool sealedRecordsOfDeletedAccount() const { return sealedRecordCount() > 0 && m_sealedOfDeletedAccount; }
    // Puts each damaged row that a copy holds back as the newest such copy
    // holds it (the other records stay as they are), notes what it did for
    // the next start to say (the records still damaged too), and ends the
    // event loop with kRestartAfterRestoreExitCode. False, with lastError
    // set, when it could not.
    bool restoreDamagedRecords();
    // Local changes the service has not taken yet: unpushed rows and
    // deletions still queued.
    QCoro::Task<int> waitingChangeCount();
    // Records changed here that are sealed under the master password the
    // vault had before it was reset on another device, when no key of this
    // device opens them any more (not counted as damaged); changes come with
    // changed().
    int previousPasswordRecordCount() const { return m_previousPasswordRows; }
    // Opens them with that previous password: seals them under the vault's
    // key now and sends them. False for a wrong password (nothing changed).
    QCoro::Task<bool> openRowsWithPreviousPassword(QString previousPassword);
    bool isZh() const;
    bool vaultEncrypted() const { return m_user && m_user->isVaultEncrypted(); }

    ApiClient *apiClient() const { return m_api; }
    VaultSyncCoordinator &syncCoordinator() { return *m_syncCoordinator; }
    MmkvVaultRowStore &rowStore() { return *m_rowStore; }
    LocalVaultRepository &localVaultRepository() { return *m_localVaultRepository; }
    SettingsRepository &settingsRepository() { return *m_settingsRepository; }
    TotpRepository &totpRepository() { return *m_totpRepository; }

    // --- View settings -----------------------------------------------------
    // Each applies the choice at once and stores it for the next start. The
    // status says whether storing it worked; a failure is logged as a warning
    // with its cause (the choice then holds only until the app closes).
    QCoro::Task<StorageStatus> setThemeMode(SessionThemeMode mode);
    QCoro::Task<StorageStatus> setLocale(std::optional<QLocale> locale);
    QCoro::Task<StorageStatus> setOrientationMode(AppOrientationMode mode);
    void enterOfflineMode();

    // --- Records (session_controller_records.cpp) ----------------------------
    // Busy; stores the record locally first, pushes it when signed in. Gives
    // the record as stored (a new one carries its local or server id).
    QCoro::Task<TotpRecord> saveRecord(TotpRecord record);
    QCoro::Task<> deleteRecord(qint64 id);
    // Save a copy with the flag changed and the update time set to now; an id
    // that is not in the vault does nothing (and never sets busy).
    QCoro::Task<> toggleFavoriteRecord(qint64 id);
    QCoro::Task<> archiveRecord(qint64 id);
    QCoro::Task<> unarchiveRecord(qint64 id);
    // Moves every record of folder `oldName` (both trimmed) to `newName`, in
    // batches of 5 saves at once; nothing when either is blank or they are equal.
    QCoro::Task<> renameFolder(QString oldName, QString newName);
    // Adds a backup's valid records (merge: into the vault, duplicates merged
    // into the existing record; else: replacing the vault). Every record it
    // adds or changes is written as a row the next sync pushes, unless the
    // service already took it. Gives the number of records added. The
    // settling, sealing and writing run on workers (session_controller_import.cpp);
    // `progress` (when given) counts the rows sealed.
    QCoro::Task<int> importBackupRecords(QList<TotpRecord> records, bool merge,
                                         std::shared_ptr<WorkProgress> progress = nullptr);
    // The same for an import's candidates as its reader packed them: they
    // become records on the worker that settles them, not on the UI thread.
    QCoro::Task<int> importBackupRecords(ImportCandidates candidates, bool merge,
                                         std::shared_ptr<WorkProgress> progress = nullptr);
    // Restores the records of the app's own backup or rescue copy, as
    // settleRestoredRecords says: the vault they came from kept each apart
    // (a conflict copy, an account added twice), so none is folded into
    // another, and merged into a vault each changes at most the one record
    // it is. Otherwise as importBackupRecords.
    QCoro::Task<int> restoreBackupRecords(QList<TotpRecord> records, bool merge,
                                          std::shared_ptr<WorkProgress> progress = nullptr);

    // --- Account (session_controller_account.cpp) ----------------------------
    // Busy operations: each clears lastError first; a failure is recorded in
    // lastError and rethrown (ApiException for the service's refusals).
    QCoro::Task<> login(QString identifier, QString password, ConfirmSwitchAccount confirm = {});
    QCoro::Task<> loginBySms(QString phone, QString code, ConfirmSwitchAccount confirm = {});
    // Throws ApiException 429 without a request while the phone's cooldown runs.
    QCoro::Task<> sendSmsCode(QString phone, QString captchaVerifyParam = {},
                              QString purpose = QStringLiteral("login"));
    void startSmsCooldown(const QString &phone);
    // Whole seconds left of the 60 s cooldown (0..60) on the steady clock; 0
    // for a phone other than the one the code went to.
    int getSmsCooldownRemaining(const std::optional<QString> &phone = std::nullopt) const;
    // Registration does not sign in.
    QCoro::Task<RegisterResult> registerByPhone(QString phone, QString code, QString password);
    // Signs in as the phone's account; another account than the local data's
    // asks `confirm` like any switch.
    QCoro::Task<> resetPassword(QString phone, QString code, QString newPassword, ConfirmSwitchAccount confirm = {});
    QCoro::Task<> changePassword(QString newPassword, std::optional<QString> oldPassword = std::nullopt,
                                 std::optional<QString> smsCode = std::nullopt);
    // Never fails on the service's side: the local sign-out always completes.
    // Changes still waiting are pushed first while the service can be reached.
    QCoro::Task<> logout();
    // During a switch prompt: how many changes of the previous account never
    // reached its service (a switch loses them; cancel keeps them).
    int unsentChangesAtSwitch() const { return m_unsentAtSwitch; }
    // A refused password (or any failure of the request) keeps the session,
    // the user and the realtime connection.
    QCoro::Task<> deleteAccount(QString password);
    QCoro::Task<> clearLocalData();
    // Not busy; an ApiException propagates and lastError stays.
    QCoro::Task<ApiResponseEnvelope> submitFeedback(QString contact, QString content, QString deviceInfo, QString type);
    QCoro::Task<std::optional<CaptchaConfig>> getMobileCaptchaConfig();

    // --- Vault encryption (session_controller_vault.cpp) ----------------------
    // Not busy: failures reach the caller as thrown errors (ApiException with
    // a bilingual message for the controller's own refusals). Key derivation
    // runs on a worker. A failure leaves keys, rows and the service unchanged.
    // Returns the 24-symbol recovery key, shown to the user once.
    QCoro::Task<QString> enableVaultEncryption(QString masterPassword);
    QCoro::Task<> disableVaultEncryption(bool useRecoveryKey, QString secret);
    QCoro::Task<> resetVaultPasswordWithRecoveryKey(QString newMasterPassword, QString recoveryKey);
    // False for a wrong password, state unchanged.
    QCoro::Task<bool> unlockVaultWithPassword(QString masterPassword);
    // The device-bound key without a prompt (never after a manual lock), else
    // the device-owner check.
    QCoro::Task<bool> tryUnlockVaultWithBiometrics();
    // Wipes the key and empties the records; only an explicit unlock opens
    // the vault again (no silent restore from the device binding).
    void lockVault();

    // Creates `records` on the service: one batch request for two or more,
    // else (and when the batch fails) one request per record. `onCreated`
    // gets the local record and the record to keep; `onFailed` the index and
    // the local record of each that the service did not create.
    // With `onBatchCreated`, the records the batch created are handed over
    // in one list instead (index by index with `records`; none where the
    // service answered nothing usable), before any is created on its own:
    // ten thousand calls of `onCreated` held the UI thread.
    using RecordCreated = std::function<void(const TotpRecord &local, const TotpRecord &created)>;
    using RecordCreateFailed = std::function<void(int index, const TotpRecord &local)>;
    using RecordsBatchCreated = std::function<void(QList<std::optional<TotpRecord>> created)>;
    QCoro::Task<> pushCreateBatchOrFallback(QList<TotpRecord> records, RecordCreated onCreated,
                                            RecordCreateFailed onFailed = {}, RecordsBatchCreated onBatchCreated = {});

    // --- Server sync (session_controller_sync.cpp) ---------------------------
    // Reconciles the vault with the service: pushes dirty rows, then applies
    // the changes since the cursor, or downloads everything and merges.
    // Never throws (failures become state) and never runs twice at once (a
    // request during a sync is dropped). Without a user it only marks the
    // app offline. Virtual so that tests can count the calls.
    virtual QCoro::Task<> syncWithServer(bool force = false, bool isManual = false);
    // The manual refresh: busy, forced, with the up-to-date text.
    QCoro::Task<> refreshRecords();

    // The two-way merge of the vault with the service's valid `remote`
    // records (sign-in and full sync): deletes, creates and updates on the
    // service as the merge plan says, sets syncMessage, stores the synced ids
    // and gives the merged vault. Write the result with storeMergedRecords.
    QCoro::Task<QList<TotpRecord>> mergeLocalRecordsToRemote(QList<TotpRecord> remote, bool isManual = false,
                                                             QSet<qint64> remoteDeletedIds = {});
    // Replaces the stored vault by `merged` (the last merge's result): what the
    // service took as clean rows, what it did not take (a failed create or
    // update) as dirty rows for the next push. A stamp below 1 leaves the
    // cursor as it is; lastMergeStamp() is the service's own.
    QCoro::Task<> storeMergedRecords(QList<TotpRecord> merged, qint64 stamp);
    // Pushes what waits after a delta was applied (rows of conflicts included).
    QCoro::Task<> pushWaitingAfterDelta(VaultSyncCoordinator::CreateBatch createBatch);
    // Plaintext server records, or none when the vault is (or becomes) locked.
    QCoro::Task<std::optional<QList<TotpRecord>>> resolveRemoteRecords(QList<TotpRecord> remote);
    static bool hasEncryptedEnvelopes(const QList<TotpRecord> &records);
    // The largest vault stamp among the service's records and answers of the
    // last merge; none when it reported none.
    std::optional<qint64> lastMergeStamp() const { return m_lastMergeStamp; }

    // --- Foreground, realtime, autofill (session_controller_passkeys.cpp) -----
    QCoro::Task<> syncOnResume();
    QCoro::Task<> drainNativePasskeyEvents();
    void scheduleNativePasskeySync();
    bool isRealtimeActive() const { return m_realtimeActive; }

    // --- Rescue --------------------------------------------------------------
    // Offers the rescue restore once per run, at a start without records or
    // user, unless dismissed before or the privacy agreement is not accepted:
    // when a rescue copy exists and `context` still lives, notifies and awaits
    // `showPrompt`. Where no copy is kept (desktop) the prompt never opens.
    using RescuePrompt = std::function<QCoro::Task<>()>;
    QCoro::Task<> checkRescueBackupOnColdStart(QPointer<QObject> context, RescuePrompt showPrompt);
    bool rescuePromptOffered() const { return m_rescuePromptShown; }
    // True when the device rescue copy (or else a rescue file picked through
    // the host) gave records, which then replace the local store.
    QCoro::Task<bool> restoreFromFixedRescueBackup();
    QCoro::Task<bool> restoreFromSystemBackupFile();
    QCoro::Task<> dismissRescueBackupPrompt();

signals:
    void changed();
    // bootstrap() ended (successfully or not).
    void bootstrapFinished();
    // The service ended the session signed in (a 401): the app signed out
    // here. What belongs to that session (its dialogs) goes with it.
    void sessionEndedByService();

protected:
    // Runs `operation` under the busy flag; records the failure's message in
    // lastError and rethrows it; the flag is always cleared.
    QCoro::Task<> runBusy(std::function<QCoro::Task<>()> operation);
    void notify() { emit changed(); }
    void setOffline(bool offline) { m_isOffline = offline; }
    void setSyncing(bool syncing);

    // Realtime handlers; the sync driver refines them.
    virtual QCoro::Task<> handleRealtimeVaultEvent(UnifiedVaultChangedEvent event);
    virtual QCoro::Task<> handleRealtimeReadyEvent(UnifiedReadyEvent event);
    QCoro::Task<> startRealtimeIfNeeded();
    void stopRealtime();
    QCoro::Task<> invalidateStaleVaultKey();

private:
    enum class BootstrapState { NotStarted, Running, Done };

    QCoro::Task<> runServerSync(bool force, bool isManual);
    // Sets the message that local changes wait for the vault's key, when any
    // do, and that the vault was locked because its key was replaced
    // elsewhere, when a sync step just found that.
    QCoro::Task<> tellChangesWaitForUnlock();
    // The message of a sync that failed: what failed, and what it had sent
    // or changed here before (m_syncProgress).
    QCoro::Task<QString> syncFailureMessage(QString cause);
    // What a sync (or a sign-in's download) that failed with `error` says
    // failed, ending "nothing was changed here".
    QString syncFailureCause(const std::exception &error) const;
    QCoro::Task<std::optional<QList<TotpRecord>>> decryptRemoteRecordsOrLock(QList<TotpRecord> remote);
    QCoro::Task<std::optional<AuthUser>> refreshSecurityAndUserFromServer();
    QCoro::Task<> markUserEncrypted();
    // The local sign-out after a 401: the user and session go, the records,
    // their rows and what waits stay; sets the notice.
    QCoro::Task<> signOutAfterUnauthorized();
    // The event stream was refused: signs out as above unless a sync already
    // did, or the session changed meanwhile.
    QCoro::Task<> handleSessionRejected();
    // Any request's 401 for the session (ApiClient::sessionRefused): signs out
    // as a sync's 401 does, unless a newer session has begun meanwhile.
    QCoro::Task<> handleSessionRefused(QString refusedToken);

    // importBackupRecords and restoreBackupRecords: `restoring` settles the
    // records as the app's own backup's.
    QCoro::Task<int> importRecords(ImportCandidates incoming, bool merge, std::shared_ptr<WorkProgress> progress,
                                   bool restoring);

    QCoro::Task<> runBootstrap();
    QCoro::Task<> loadVaultAtStart();
    QCoro::Task<> silentRescueRestore();
    // Looks for (and marks) the copies canRestoreDamagedRecords() offers, by
    // the last load: at the start, and again once an unlock has opened the
    // rows a locked start could not tell about.
    QCoro::Task<> findCopyForDamagedRecords();
    // Says once what the restore before this start did (kept in the store).
    void takeStoreRestoreReport();
    // Replaces the local store by restored rescue records (cleared first only
    // while the vault is empty), enters offline mode and notifies.
    QCoro::Task<> replaceWithRescueRecords(QList<TotpRecord> restored);
    QCoro::Task<MigrationResult> runLegacyMigration();
    QDateTime wallNow() const;
    qint64 steadyNowMs() const;
    static std::optional<QString> errorMessage(const std::exception &error);

    ApiClient *m_api;
    SessionEnvironment m_env;
    AppStorage &m_storage;
    VaultKeyManager *m_keys;
    UnifiedRealtimeClient *m_realtime;
    NativePasskeyBridge *m_passkeyBridge;
    std::unique_ptr<ApiClient> m_ownedApi;

    std::unique_ptr<SettingsRepository> m_settingsRepository;
    std::unique_ptr<LocalVaultRepository> m_localVaultRepository;
    std::unique_ptr<AuthRepository> m_authRepository;
    std::unique_ptr<TotpRepository> m_totpRepository;
    std::unique_ptr<VaultRepository> m_vaultRepository;
    std::unique_ptr<MmkvVaultRowStore> m_rowStore;
    // The damaged rows that kept copies hold intact, as those copies hold
    // them (sealed), by id.
    QHash<qint64, QByteArray> m_restorableRows;
    bool m_searchingKeptCopies = false;
    // Counts the searches begun: only the latest one's findings stand.
    quint64 m_copySearches = 0;
    std::unique_ptr<VaultSyncCoordinator> m_syncCoordinator;
    // Record writes and the sync take turns (record_sync_gate.h).
    std::unique_ptr<RecordSyncGate> m_recordGate;
    // Records of the last merge that the service did not take.
    QSet<qint64> m_unsyncedAfterMerge;
    // The largest vault stamp the service reported during the last merge.
    std::optional<qint64> m_lastMergeStamp;

    QMetaObject::Connection m_vaultEventSubscription;
    QMetaObject::Connection m_readyEventSubscription;
    QMetaObject::Connection m_sessionRejectedSubscription;
    std::optional<SessionEndedNotice> m_sessionEnded;
    bool m_realtimeActive = false;
    // Vault events that came while one waited for a sync to end, folded
    // into one (UnifiedVaultChangedEvent::coalesced): a burst is one sync.
    std::optional<UnifiedVaultChangedEvent> m_waitingVaultEvent;
    int m_previousPasswordRows = 0;
    // The vault was locked because the service's records no longer open
    // with its key (the password was changed elsewhere), not told yet.
    bool m_lockedForReplacedKey = false;
    // What the sync under way did before it may fail: its failure message
    // must not say that nothing was changed.
    struct SyncProgress
    {
        int waitingBefore = 0;
        int updatedHere = 0;
        // Writes of the full merge the service took before its result was stored.
        int unstoredServerWrites = 0;
    };
    SyncProgress m_syncProgress;
    // Records of the last merge that the service held newer or this device not at all.
    int m_lastMergeUpdatedHere = 0;
    // Failures of the sync under way are told though nobody asked for it (a
    // sign-in's first download).
    bool m_tellSyncFailure = false;
    // Conflict copies that saves made during the sync under way kept, and
    // those the next sync (which sends those saves) tells of.
    int m_conflictsOfHeldSaves = 0;
    int m_conflictsToTell = 0;
    // See sealedRecordCount().
    int m_sealedRecords = 0;
    // See sealedRecordsOfDeletedAccount().
    bool m_sealedOfDeletedAccount = false;

    BootstrapState m_bootstrapState = BootstrapState::NotStarted;
    // Second callers of bootstrap() wait here (coro_waiters.h).
    std::unique_ptr<CoroWaiters> m_bootstrapWaiters;
    // Woken whenever a sync ends.
    std::unique_ptr<CoroWaiters> m_syncEndWaiters;
    bool m_isBootstrapping = true;
    bool m_isBusy = false;
    // A sign-out asked for by the user is under way.
    bool m_signingOut = false;
    bool m_isSyncing = false;
    bool m_isOffline = false;
    bool m_hasEnteredOfflineMode = false;
    bool m_isVaultLocked = false;
    std::optional<QString> m_lastError;
    QString m_lastIdentifier;
    std::optional<AuthUser> m_user;
    SessionThemeMode m_themeMode = SessionThemeMode::system;
    AppOrientationMode m_orientationMode = AppOrientationMode::system;
    std::optional<QLocale> m_locale;
    std::optional<QString> m_syncMessage;
    bool m_rescuePromptShown = false;
    int m_unsentAtSwitch = 0;
    std::optional<qint64> m_lastResumeSyncAtMs;

    // --- Account and vault operations (session_controller_account.cpp,
    // session_controller_vault.cpp) ---
    // Busy: records the identifier, runs `request` (a sign-in that stores the
    // session token), then the first merge.
    QCoro::Task<> signIn(QString identifier, std::function<QCoro::Task<AuthUser>()> request,
                         ConfirmSwitchAccount confirm);
    QCoro::Task<> handlePostLogin(AuthUser user, ConfirmSwitchAccount confirm);
    // Starts the autofill drain and then the snapshot push, not awaited.
    void drainAutofillThenSnapshot();
    QCoro::Task<AccountSwitchChoice> askSwitchChoice(ConfirmSwitchAccount confirm);
    QCoro::Task<> signOutLocally(bool encrypted, bool forgetAccount);
    // Notes, in memory and in the store, whether the sealed rows here are a
    // deleted account's.
    void markSealedRowsOfDeletedAccount(bool deleted);
    // Returns once no sync runs: a sync that ends after its account was signed
    // out or deleted would write that account's synced ids and cursor back.
    QCoro::Task<> waitForRunningSync();
    // After a save the service took: when its stamp lies beyond this device's
    // cursor and no stream tells of other devices' changes, fetches what lies
    // between.
    QCoro::Task<> fetchPastSavedStamp(qint64 stamp);
    // After a save that found the service's copy sealed under a key this
    // device does not have: the sync that learns of the vault's new key.
    QCoro::Task<> syncAfterStaleKey();
    // Whether the master key here is still the vault's: the vault salt the
    // service gives is the one cached with the key (a password set anew
    // elsewhere changes it). True when it cannot be told.
    QCoro::Task<bool> masterKeyFitsService();
    // A push found the key here stale: locks the vault for its new key.
    QCoro::Task<> lockForTheVaultsNewKey();
    QCoro::Task<> unregisterPushToken();
    // The service's records for this device after a sign-in; none while locked.
    QCoro::Task<> loadServerRecordsAfterLogin(bool announce);
    // Forgets which server records this device has seen (synced ids, queued
    // deletions, the cursor) and moves the records off the previous account's
    // ids: the next sign-in merges without deleting, updating or pairing by them.
    QCoro::Task<> forgetAccountBookkeeping();
    void startRescueMirror(bool encrypted, QList<EncryptedVaultRow> rows, QList<TotpRecord> records);
    QCoro::Task<bool> finishBiometricUnlock();
    // After a load under the vault's key: rows sealed under the key before a
    // password reset are sealed again under this one (the previous key kept
    // on the device), else counted for previousPasswordRecordCount().
    QCoro::Task<> adoptRowsOfPreviousKey();
    // The service says the vault is no longer end-to-end encrypted (turned
    // off on another device): this device follows, keeping what opens the
    // rows it still has sealed under the master key.
    QCoro::Task<> followEncryptionTurnedOff();
    QCoro::Task<> alignEncryptedRecordsFromServer(QList<TotpRecord> snapshot, std::optional<qint64> stamp);
    // The manual refresh; a failure only notifies.
    QCoro::Task<> refreshAfterUnlock();
    // Syncs first; refuses (ApiException) while the service cannot be reached.
    QCoro::Task<> syncBeforeEncryptionChange();
    void stopSmsTicker();

    std::optional<qint64> m_smsSentAtMs;
    QString m_smsTarget;
    std::unique_ptr<ServiceTimer> m_smsTicker;
};
