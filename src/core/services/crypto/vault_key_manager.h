#pragma once

#include "core/models/encrypted_vault_row.h"
#include "core/models/totp_record.h"
#include "core/utils/secure_bytes.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <array>
#include <optional>

class AppStorage;
class DeviceSecretWrapper;
class RescueBackupService;
class SecurityService;

// The vault parameters kept on the device, each the stored text or none.
struct CachedVaultParams
{
    std::optional<QString> vaultSalt;            // Base64
    std::optional<QString> vaultAuthHash;        // lowercase hex
    std::optional<QString> recoverySalt;         // Base64
    std::optional<QString> recoveryEncryptedKey; // sealed text
    std::optional<QString> vaultKdfIterations;   // decimal text
};

// What decryptLocalRow gives back: on failure, the record that the row shows
// without its key (id, payload, version and times only).
struct LocalRowDecryptResult
{
    bool success = false;
    TotpRecord record;
};

// What decryptRecordsWithStatus did. While the vault is locked nothing is
// opened: `vaultLocked` is set and every record that carries a payload counts
// as a failure, so no caller mistakes sealed records for opened ones.
struct RecordsDecryptResult
{
    bool vaultLocked = false;
    int failureCount = 0;
    QList<TotpRecord> records; // in the given order; a record that did not open is left as it was
};

// Holds the vault master key while the vault is unlocked, unlocks it (password,
// owner check, silently from the device), binds it to this device through the
// host, caches the vault's parameters, and seals and opens records and rows
// with the right key.
//
// The master key is bound to the device only as a host-wrapped text: when the
// host cannot wrap it, nothing is kept and the next start asks for the
// password. Key bytes are wiped on lock and on destruction.
//
// Use from the UI thread only. Unlocks and persistence never throw (failures
// are logged and answer false); the synchronous sealing operations throw
// FormatException on internal errors.
class VaultKeyManager
{
public:
    static constexpr qsizetype kKeySize = 32;

    // The process's manager over the process's storage, app-lock service,
    // rescue service and device-secret wrapper (created on first use).
    static VaultKeyManager &instance();

    // All four must outlive the manager.
    VaultKeyManager(AppStorage &storage, SecurityService &security, RescueBackupService &rescue,
                    DeviceSecretWrapper &wrapper);
    ~VaultKeyManager();
    VaultKeyManager(const VaultKeyManager &) = delete;
    VaultKeyManager &operator=(const VaultKeyManager &) = delete;

    // --- The master key ---

    bool hasMasterKey() const { return m_hasMasterKey; }
    // A copy of the master key (the caller's copy wipes itself), or none while locked.
    std::optional<SecureBytes> masterKey() const;
    // Unlocks with a key the caller obtained (encryption set-up, recovery).
    // Throws FormatException unless `key` is 32 bytes; the vault stays as it was then.
    void setMasterKey(QByteArrayView key);
    // Overwrites the master key with zeros in place and forgets it.
    void lock();
    // Changes whenever a key is put in or taken out. A step that found the
    // vault shut (or a key that did not open it) compares it before acting
    // on that finding: an unlock may have come in between.
    quint64 keyGeneration() const { return m_keyGeneration; }
    // The memory that holds the master key; all zeros while locked. For tests.
    QByteArrayView masterKeyStorageForTesting() const { return QByteArrayView(m_masterKey.data(), kKeySize); }

    // --- Unlocking ---

    // Checks the password (or `derivedKey`, when the caller derived it already)
    // against `vaultAuthHash`; on a match unlocks, caches the parameters and
    // binds the key to the device. An iteration count outside the accepted
    // range is used as 60000. False on a mismatch or any error, leaving the
    // master key and the stored values as they were.
    QCoro::Task<bool> unlockWithPassword(QString vaultAuthHash, qint64 iterations, QString password,
                                         std::optional<SecureBytes> derivedKey, QString vaultSaltBase64);

    // Runs the owner check, then opens the device-bound key. False without a
    // bound key (no prompt then), when the check fails or the key does not open.
    QCoro::Task<bool> unlockWithBiometrics();

    // Opens the device-bound key without a prompt; false when there is none,
    // it does not open, or the user locked the vault by hand.
    QCoro::Task<bool> restoreMasterKeyFromDevice();

    // A lock by the user's own hand survives restarts and syncs: until an
    // explicit unlock (password, owner check, a new key) clears it, the
    // device-bound key is never opened silently. Never throws.
    void setManualLock(bool locked);
    bool isManuallyLocked() const;

    // Binds `masterKey` to this device as a host-wrapped text. When the host
    // cannot wrap it, any earlier binding is removed instead. Never throws.
    QCoro::Task<> persistMasterKeyForBiometrics(SecureBytes masterKey);
    // Removes the device binding (and with it a manual lock). Never throws.
    QCoro::Task<> clearPersistedBiometricKey();

    // --- Cached vault parameters ---

    // Stores the parameters; the recovery members only when given. The count
    // is stored clamped to the accepted range. Never throws.
    QCoro::Task<> cacheVaultParams(QString vaultAuthHash, qint64 iterations, QString vaultSaltBase64,
                                   std::optional<QString> recoverySaltBase64 = std::nullopt,
                                   std::optional<QString> recoveryEncryptedKey = std::nullopt);
    QCoro::Task<CachedVaultParams> getCachedVaultParams() const;
    // The stored count; 60000 when absent, not a decimal integer or outside the range.
    QCoro::Task<int> getCachedVaultKdfIterations() const;
    // Removes the five cached parameters. Never throws.
    QCoro::Task<> clearCachedVaultParams();

    // --- The key before a password reset ---
    //
    // Rows sealed under the key the vault used before its password was reset
    // on another device (changes made here and not sent yet) open only with
    // that key. It is kept, as the current key is (host-wrapped on the
    // device, else in memory for this run), with the parameters that derive
    // it from its password, until no row needs it.

    // Keeps the master key in memory as the previous key, and the cached
    // parameters when they derive it. Nothing while locked. Never throws.
    QCoro::Task<> retireMasterKey();
    // The same for a vault found reset while it was locked, before the new
    // parameters (`vaultAuthHash`, `vaultSaltBase64`) replace the cached
    // ones: when they differ, the cached parameters are kept as the previous
    // key's, and the key bound to this device (still wrapped) as that key.
    // Nothing when a previous key is kept already (rows may wait for it) or
    // nothing is cached. Never throws.
    QCoro::Task<> retireReplacedParams(QString vaultAuthHash, QString vaultSaltBase64);
    // The cached parameters, and the key bound to this device, kept as the
    // previous key's without a comparison (encryption was turned off
    // elsewhere while the vault was locked). Nothing when a previous key is
    // kept already or nothing is cached. Never throws.
    QCoro::Task<> retireCachedParams();
    // The previous key, from memory or its device binding; none when neither
    // holds it. Never throws.
    QCoro::Task<std::optional<SecureBytes>> retiredMasterKey();
    // Whether the parameters that derive the previous key from its password are kept.
    QCoro::Task<bool> hasRetiredVaultParams() const;
    // Whether a previous key is kept (in memory or bound to the device).
    bool keepsRetiredKey() const;
    // The previous key derived from `password` when it matches the kept
    // parameters (then also kept as the previous key); none otherwise.
    QCoro::Task<std::optional<SecureBytes>> openRetiredKeyWithPassword(QString password);
    // Forgets the previous key: memory, binding and parameters. Never throws.
    QCoro::Task<> forgetRetiredKey();

    // --- Sealing and opening ---

    // The server copy of `record`: its content sealed under the master key in
    // `encryptedPayload`, every content field cleared; id, digits, period,
    // algorithm, client version, sync version and times kept. None while the
    // vault is locked: a record is never handed back unsealed in its place.
    std::optional<TotpRecord> encryptRecord(const TotpRecord &record) const;

    // A row holding `record` sealed under the master key (`useMasterKey`) or
    // `deviceKey`. Versions default to the record's sync version. None when
    // the chosen key is missing or not 32 bytes (the master key while locked).
    std::optional<EncryptedVaultRow> encryptLocalRow(const TotpRecord &record, QByteArrayView deviceKey,
                                                     bool useMasterKey,
                                                     std::optional<qint64> syncVersion = std::nullopt,
                                                     std::optional<qint64> baseSyncVersion = std::nullopt,
                                                     bool dirty = false,
                                                     std::optional<VaultPendingOp> pendingOp = std::nullopt) const;

    // Opens a row with the master key (master rows) or `deviceKey`; the opened
    // record carries the row's version and times and no payload. Never throws.
    LocalRowDecryptResult decryptLocalRow(const EncryptedVaultRow &row, QByteArrayView deviceKey) const;
    // The same with the master key given (empty: master rows do not open).
    // Touches nothing but its arguments, so it may run on a worker.
    static LocalRowDecryptResult openLocalRow(const EncryptedVaultRow &row, QByteArrayView deviceKey,
                                              QByteArrayView masterKey);

    // Opens every record that carries a payload with the master key. Never throws.
    RecordsDecryptResult decryptRecordsWithStatus(const QList<TotpRecord> &records) const;
    // The same with the master key given (32 bytes); touches nothing but its
    // arguments, so it may run on a worker. The records are taken over.
    static RecordsDecryptResult openRecords(QList<TotpRecord> records, QByteArrayView masterKey);
    // The records of decryptRecordsWithStatus; none while the vault is locked.
    std::optional<QList<TotpRecord>> decryptRecords(const QList<TotpRecord> &records) const;

private:
    QCoro::Task<std::optional<SecureBytes>> openDeviceBoundKey(QString stored);
    // Stores the host-wrapped `masterKey`, or removes the binding when the host
    // cannot wrap it or keeps its key beside the data; nothing when the binding
    // was removed since `generation`. `masterKey` must outlive the task.
    QCoro::Task<> bindToDevice(const SecureBytes &masterKey, quint64 generation);
    QCoro::Task<SecureBytes> deviceProtectionKey() const;
    QCoro::Task<std::optional<QString>> readBoundKey() const;

    AppStorage &m_storage;
    SecurityService &m_security;
    RescueBackupService &m_rescue;
    DeviceSecretWrapper &m_wrapper;

    // Fixed storage, so that lock() zero-fills the very bytes that held the key.
    std::array<char, kKeySize> m_masterKey{};
    bool m_hasMasterKey = false;
    quint64 m_keyGeneration = 0;
    // The previous key, when the host could not hold it (retireMasterKey).
    std::optional<SecureBytes> m_retiredKey;
    // Counts removals of the device binding: a wrap that was under way when the
    // binding was removed must not store it again.
    quint64 m_bindingGeneration = 0;
};
