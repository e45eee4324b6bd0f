// SessionController: end-to-end vault encryption (enable, disable, recovery
// reset) and unlocking and locking the vault.

#include "features/session/session_controller.h"

#include "core/api/api_exception.h"
#include "core/localization/session_texts.h"
#include "core/models/vault_record_items.h"
#include "core/models/vault_security_info_model.h"
#include "core/repositories/local_vault_repository.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/repositories/totp_repository.h"
#include "core/repositories/vault_repository.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/detached_task.h"
#include "core/utils/text_utils.h"
#include "features/session/record_list_utils.h"
#include "features/session/vault_recovery_helper.h"

#include <QDebug>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kNewVaultIterations = VaultCryptoService::kDefaultKdfIterations;

QByteArray decodeBase64(const QString &text)
{
    const auto decoded =
        QByteArray::fromBase64Encoding(TextUtils::trimmed(text).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

QString encodeBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

// The server's security information, or none when it cannot be asked. A
// count outside the accepted range is refused: deriving with another count
// gives another key and would call the right password wrong.
static QCoro::Task<std::optional<VaultSecurityInfoModel>> askSecurityInfo(VaultRepository &vault, bool zh)
{
    std::optional<VaultSecurityInfoModel> info;
    try {
        QCoro::Task<VaultSecurityInfoModel> asking = vault.getVaultSecurityInfo();
        info = co_await asking;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    if (info->kdfIterationsRejected()) throw ApiException(SessionTexts::kdfIterationsRejected(zh));
    co_return info;
}

QCoro::Task<> SessionController::syncBeforeEncryptionChange()
{
    // The change replaces the service's records with this device's: records
    // the service holds that this device never pulled would be lost. A sync
    // already under way (the start-up one) ends first: the forced sync would
    // otherwise return at once, and the change would send the records that
    // sync is still creating without their server ids, so the service would
    // keep each of them twice.
    QPointer<SessionController> self(this);
    co_await waitForRunningSync();
    if (!self) co_return;
    co_await syncWithServer(true, false);
    if (!self) co_return;
    if (m_isOffline || !m_user) throw ApiException(SessionTexts::encryptionChangeNeedsNetwork(isZh()));
}

// --- Enabling ------------------------------------------------------------------

QCoro::Task<QString> SessionController::enableVaultEncryption(QString masterPassword)
{
    const bool zh = isZh();
    if (!m_user) throw ApiException(SessionTexts::enableNeedsLogin(zh));
    QPointer<SessionController> self(this);
    co_await syncBeforeEncryptionChange();
    if (!self) co_return QString();

    const VaultCryptoService &crypto = VaultCryptoService::instance();
    const QByteArray vaultSalt = crypto.generateSalt();
    const SecureBytes masterKey = co_await crypto.deriveMasterKeyAsync(masterPassword, vaultSalt, kNewVaultIterations);
    const QString vaultAuthHash = crypto.deriveAuthHash(masterKey, vaultSalt);

    const QString recoveryKey = crypto.generateRecoveryKey();
    const QByteArray recoverySalt = crypto.generateSalt();
    const SecureBytes recoveryDerived =
        co_await crypto.deriveRecoveryKeyAsync(recoveryKey, recoverySalt, kNewVaultIterations);
    const QString recoveryAuthHash = crypto.deriveRecoveryAuthHash(recoveryDerived, recoverySalt);
    const QString recoveryEncryptedKey = crypto.encryptBytes(masterKey, recoveryDerived);
    if (!self) co_return QString();

    const QList<TotpRecord> current = records();
    QList<EncryptedRecordItem> items;
    for (int i = 0; i < current.size(); ++i) {
        const TotpRecord &record = current.at(i);
        items.append(EncryptedRecordItem(record.id(), i, record.isFavorite(), crypto.encryptRecord(record, masterKey)));
    }
    QCoro::Task<std::optional<qint64>> setup =
        m_vaultRepository->setupVaultEncryption(encodeBase64(vaultSalt), vaultAuthHash, encodeBase64(recoverySalt),
                                                recoveryAuthHash, recoveryEncryptedKey, items);
    const std::optional<qint64> stamp = co_await setup;
    if (!self) co_return QString();

    m_keys->setMasterKey(masterKey);
    m_keys->setManualLock(false);
    // The key manager outlives the controller: the steps between the waits use the copy.
    VaultKeyManager *const keys = m_keys;
    co_await keys->persistMasterKeyForBiometrics(masterKey);
    co_await keys->cacheVaultParams(vaultAuthHash, kNewVaultIterations, encodeBase64(vaultSalt),
                                    encodeBase64(recoverySalt), recoveryEncryptedKey);
    if (!self) co_return QString();
    m_user = m_user->copyWith(true);
    co_await m_localVaultRepository->saveUser(*m_user);
    if (!self) co_return QString();
    if (stamp) co_await m_localVaultRepository->saveLastVaultUpdatedAt(*stamp);
    if (!self) co_return QString();
    m_isVaultLocked = false;

    const QList<TotpRecord> snapshot = records();
    co_await m_syncCoordinator->replaceAllPlaintextInStore(snapshot, true, true, stamp);
    if (!self) co_return QString();
    co_await alignEncryptedRecordsFromServer(snapshot, stamp);
    if (!self) co_return QString();
    scheduleNativePasskeySync();
    notify();
    co_return recoveryKey;
}

QCoro::Task<> SessionController::alignEncryptedRecordsFromServer(QList<TotpRecord> snapshot,
                                                                 std::optional<qint64> stamp)
{
    QPointer<SessionController> self(this);
    bool aligned = false;
    try {
        QCoro::Task<QList<TotpRecord>> listing = m_totpRepository->listRecords();
        const QList<TotpRecord> remote = co_await listing;
        if (!self) co_return;
        const std::optional<QList<TotpRecord>> opened = m_keys->decryptRecords(remote);
        const QList<TotpRecord> valid = opened ? RecordLists::validOnly(*opened) : QList<TotpRecord>();
        if (!valid.isEmpty() || snapshot.isEmpty()) {
            const std::optional<qint64> recordStamp = RecordLists::largestStamp(valid);
            const std::optional<qint64> version = recordStamp ? recordStamp : stamp;
            co_await m_syncCoordinator->replaceAllPlaintextInStore(valid, true, true, version);
            if (!self) co_return;
            co_await m_localVaultRepository->saveSyncedServerIds(RecordLists::ids(valid));
            if (!self) co_return;
            co_await m_localVaultRepository->setPendingLocalChanges(false);
            aligned = true;
        }
    } catch (const std::exception &error) {
        qWarning().noquote() << u"加密态切换后拉取对齐记录失败: "_s + QString::fromUtf8(error.what());
    }
    if (!self || aligned) co_return;
    try {
        co_await m_localVaultRepository->saveSyncedServerIds(RecordLists::ids(records()));
    } catch (const std::exception &error) {
        qWarning().noquote() << u"加密态切换后拉取对齐记录失败: "_s + QString::fromUtf8(error.what());
    }
}

// --- Disabling -----------------------------------------------------------------

QCoro::Task<> SessionController::disableVaultEncryption(bool useRecoveryKey, QString secret)
{
    const bool zh = isZh();
    if (!m_user) throw ApiException(SessionTexts::needsLogin(zh));
    QPointer<SessionController> self(this);
    co_await syncBeforeEncryptionChange();
    if (!self) co_return;

    const VaultCryptoService &crypto = VaultCryptoService::instance();
    // The key manager outlives the controller: the steps between the waits use the copy.
    VaultKeyManager *const keys = m_keys;
    const std::optional<VaultSecurityInfoModel> info = co_await askSecurityInfo(*m_vaultRepository, zh);
    const CachedVaultParams cached = co_await keys->getCachedVaultParams();
    int iterations = 0;
    if (info) {
        iterations = int(info->vaultKdfIterations());
    } else {
        iterations = co_await keys->getCachedVaultKdfIterations();
    }
    if (!self) co_return;

    SecureBytes masterKey;
    std::optional<QString> vaultAuthHash;
    std::optional<QString> recoveryAuthHash;
    if (useRecoveryKey) {
        const std::optional<QString> salt = !TextUtils::isBlank(cached.recoverySalt)
                                                ? cached.recoverySalt
                                                : (info ? info->recoverySalt() : std::nullopt);
        const std::optional<QString> sealed = !TextUtils::isBlank(cached.recoveryEncryptedKey)
                                                  ? cached.recoveryEncryptedKey
                                                  : (info ? info->recoveryEncryptedKey() : std::nullopt);
        const QByteArray saltBytes = salt ? decodeBase64(*salt) : QByteArray();
        if (saltBytes.isEmpty() || TextUtils::isBlank(sealed))
            throw ApiException(SessionTexts::recoveryParamsMissing(zh));
        const SecureBytes recoveryDerived = co_await crypto.deriveRecoveryKeyAsync(secret, saltBytes, iterations);
        if (!self) co_return;
        recoveryAuthHash = crypto.deriveRecoveryAuthHash(recoveryDerived, saltBytes);
        try {
            masterKey = crypto.decryptBytes(*sealed, recoveryDerived);
        } catch (const std::exception &) {
            throw ApiException(VaultRecoveryHelper::invalidRecoveryKeyMessage(zh));
        }
        if (masterKey.size() != VaultKeyManager::kKeySize)
            throw ApiException(VaultRecoveryHelper::invalidRecoveryKeyMessage(zh));
    } else {
        const std::optional<QString> salt =
            !TextUtils::isBlank(cached.vaultSalt) ? cached.vaultSalt : (info ? info->vaultSalt() : std::nullopt);
        const QByteArray saltBytes = salt ? decodeBase64(*salt) : QByteArray();
        if (saltBytes.isEmpty()) throw ApiException(SessionTexts::vaultSaltMissing(zh));
        masterKey = co_await crypto.deriveMasterKeyAsync(secret, saltBytes, iterations);
        if (!self) co_return;
        vaultAuthHash = crypto.deriveAuthHash(masterKey, saltBytes);
        // A wrong password would fail every record below with a misleading
        // text; say what is wrong instead.
        bool matches = false;
        if (!TextUtils::isBlank(cached.vaultAuthHash) && cached.vaultSalt == salt) {
            matches = *cached.vaultAuthHash == *vaultAuthHash;
        } else {
            QCoro::Task<bool> verifying = m_vaultRepository->verifyVaultPassword(*vaultAuthHash);
            matches = co_await verifying;
        }
        if (!matches) throw ApiException(SessionTexts::masterPasswordWrong(zh));
    }
    if (!self) co_return;

    QList<TotpRecord> source = records();
    if (source.isEmpty() || m_isVaultLocked) {
        try {
            QCoro::Task<QList<TotpRecord>> listing = m_totpRepository->listRecords();
            const QList<TotpRecord> remote = co_await listing;
            if (!remote.isEmpty()) source = remote;
        } catch (const std::exception &caught) {
            qWarning().noquote() << QStringLiteral("拉取服务器记录失败，使用本地记录: ") +
                                        QString::fromUtf8(caught.what());
        }
        if (!self) co_return;
    }
    if (source.isEmpty()) {
        const QList<EncryptedVaultRow> rows = co_await m_rowStore->getAllRows();
        for (const EncryptedVaultRow &row : rows) {
            if (row.encryptionMode() != VaultRowEncryptionMode::master) continue;
            if (row.pendingOp() == VaultPendingOp::delete_) continue;
            source.append(RescueBackupService::recordFromRow(row));
        }
    }
    if (!self) co_return;

    QList<TotpRecord> plaintext;
    QList<DecryptedRecordItem> items;
    for (int i = 0; i < source.size(); ++i) {
        TotpRecord record = source.at(i);
        if (!TextUtils::isBlank(record.encryptedPayload())) {
            const RecordDecryptResult opened = crypto.decryptRecordWithStatus(record, masterKey);
            // The service would keep only what is sent: a record left out
            // here would be gone for good.
            if (!opened.success) throw ApiException(SessionTexts::undecryptableRecordAbortsDisable(zh));
            record = opened.record;
        }
        if (!record.isValid()) continue;
        record = record.copyWith({.clearEncryptedPayload = true});
        plaintext.append(record);
        items.append(DecryptedRecordItem(record, i));
    }

    QCoro::Task<std::optional<qint64>> disabling =
        m_vaultRepository->disableVaultEncryption(vaultAuthHash, recoveryAuthHash, items);
    const std::optional<qint64> stamp = co_await disabling;
    if (!self) co_return;

    co_await keys->clearPersistedBiometricKey();
    co_await keys->clearCachedVaultParams();
    keys->lock();
    if (!self) co_return;
    m_user = m_user->copyWith(false);
    co_await m_localVaultRepository->saveUser(*m_user);
    if (!self) co_return;
    if (stamp) co_await m_localVaultRepository->saveLastVaultUpdatedAt(*stamp);
    if (!self) co_return;
    m_isVaultLocked = false;

    QList<TotpRecord> result = plaintext;
    try {
        QCoro::Task<QList<TotpRecord>> listing = m_totpRepository->listRecords();
        const QList<TotpRecord> fetched = co_await listing;
        const QList<TotpRecord> remote = RecordLists::validOnly(fetched);
        if (!remote.isEmpty()) result = remote;
    } catch (const std::exception &error) {
        qWarning().noquote() << u"关闭加密后拉取对齐记录失败: "_s + QString::fromUtf8(error.what());
    }
    if (!self) co_return;
    co_await m_syncCoordinator->replaceAllPlaintextInStore(result, false, true, stamp);
    if (!self) co_return;
    co_await m_localVaultRepository->saveSyncedServerIds(RecordLists::ids(result));
    if (!self) co_return;
    co_await m_localVaultRepository->setPendingLocalChanges(false);
    if (!self) co_return;
    scheduleNativePasskeySync();
    notify();
}

// --- Recovery reset ------------------------------------------------------------

QCoro::Task<> SessionController::resetVaultPasswordWithRecoveryKey(QString newMasterPassword, QString recoveryKey)
{
    const bool zh = isZh();
    if (!m_user) throw ApiException(SessionTexts::needsLogin(zh));
    QPointer<SessionController> self(this);
    const VaultCryptoService &crypto = VaultCryptoService::instance();
    // The key manager outlives the controller: the steps between the waits use the copy.
    VaultKeyManager *const keys = m_keys;

    // The reset seals every record anew and stores what it sealed as the
    // vault: an edit of another device this one has not pulled yet, or a
    // change of its own still waiting, would be overwritten or dropped.
    // Unlocked, the changes go out and the others' come in first, as before
    // turning encryption on or off; a sync under way ends first in any case.
    if (m_isVaultLocked) {
        co_await waitForRunningSync();
    } else {
        co_await syncBeforeEncryptionChange();
    }
    if (!self) co_return;

    const CachedVaultParams cached = co_await keys->getCachedVaultParams();
    std::optional<QString> recoverySalt = cached.recoverySalt;
    std::optional<QString> sealedKey = cached.recoveryEncryptedKey;
    int iterations = co_await keys->getCachedVaultKdfIterations();
    if (!self) co_return;
    if (!m_isOffline) {
        const std::optional<VaultSecurityInfoModel> info = co_await askSecurityInfo(*m_vaultRepository, zh);
        if (info) {
            if (TextUtils::isBlank(recoverySalt)) recoverySalt = info->recoverySalt();
            if (TextUtils::isBlank(sealedKey)) sealedKey = info->recoveryEncryptedKey();
            iterations = int(info->vaultKdfIterations());
        }
    }
    if (!self) co_return;
    const QByteArray oldRecoverySalt = recoverySalt ? decodeBase64(*recoverySalt) : QByteArray();
    if (oldRecoverySalt.isEmpty() || TextUtils::isBlank(sealedKey))
        throw ApiException(SessionTexts::securityParamsMissing(zh));

    SecureBytes oldRecoveryDerived = co_await crypto.deriveRecoveryKeyAsync(recoveryKey, oldRecoverySalt, iterations);
    const QString oldRecoveryAuthHash = crypto.deriveRecoveryAuthHash(oldRecoveryDerived, oldRecoverySalt);

    const QByteArray newVaultSalt = crypto.generateSalt();
    SecureBytes newMasterKey =
        co_await crypto.deriveMasterKeyAsync(newMasterPassword, newVaultSalt, kNewVaultIterations);
    const QString newVaultAuthHash = crypto.deriveAuthHash(newMasterKey, newVaultSalt);
    const QByteArray newRecoverySalt = crypto.generateSalt();
    const SecureBytes newRecoveryDerived =
        co_await crypto.deriveRecoveryKeyAsync(recoveryKey, newRecoverySalt, kNewVaultIterations);
    const QString newRecoveryAuthHash = crypto.deriveRecoveryAuthHash(newRecoveryDerived, newRecoverySalt);
    const QString newSealedKey = crypto.encryptBytes(newMasterKey, newRecoveryDerived);
    if (!self) co_return;

    QCoro::Task<RecoveryResetPreparation> preparing = VaultRecoveryHelper::prepareRecoveryReset(
        records(), m_isOffline, m_isVaultLocked, zh, newMasterKey, std::move(oldRecoveryDerived), *sealedKey,
        *m_rowStore, *m_totpRepository);
    RecoveryResetPreparation prepared = co_await preparing;
    if (!self) co_return;
    // The changes this device could not send yet (a shut vault holds them
    // sealed, and a failed push leaves them too): the vault is stored anew
    // from what was sealed below, and they are put back afterwards.
    QList<EncryptedVaultRow> waiting = co_await m_rowStore->getAllRows();
    if (!self) co_return;
    waiting.removeIf([](const EncryptedVaultRow &row) { return !row.dirty(); });

    QCoro::Task<std::optional<qint64>> resetting = m_vaultRepository->resetWithRecovery(
        oldRecoveryAuthHash, encodeBase64(newVaultSalt), newVaultAuthHash, encodeBase64(newRecoverySalt),
        newRecoveryAuthHash, newSealedKey, prepared.reEncryptedPayload);
    const std::optional<qint64> stamp = co_await resetting;
    if (!self) co_return;

    keys->setMasterKey(newMasterKey);
    keys->setManualLock(false);
    co_await keys->persistMasterKeyForBiometrics(newMasterKey);
    co_await keys->cacheVaultParams(newVaultAuthHash, kNewVaultIterations, encodeBase64(newVaultSalt),
                                    encodeBase64(newRecoverySalt), newSealedKey);
    if (!self) co_return;
    if (stamp) co_await m_localVaultRepository->saveLastVaultUpdatedAt(*stamp);
    if (!self) co_return;
    m_isVaultLocked = false;

    const QList<TotpRecord> plaintext = prepared.plaintextRecords;
    co_await m_syncCoordinator->replaceAllPlaintextInStore(plaintext, true, true, stamp);
    if (!self) co_return;
    co_await alignEncryptedRecordsFromServer(plaintext, stamp);
    if (!self) co_return;
    if (!waiting.isEmpty()) {
        // Back as they were, then sealed under the new key: the next sync
        // sends them, weighed against the service's versions as any edit.
        VaultStoreCommit keep;
        keep.putRows = std::move(waiting);
        keep.setBool(QString(StorageKeys::pendingLocalChanges), true);
        co_await m_rowStore->commit(std::move(keep));
        if (!self) co_return;
        QCoro::Task<int> resealing = m_syncCoordinator->resealRowsOfPreviousKey(std::move(prepared.previousMasterKey));
        const int resealed = co_await resealing;
        if (!self) co_return;
        // (A reseal reads the rows again itself.)
        if (resealed == 0) {
            QCoro::Task<bool> loading = m_syncCoordinator->loadFromLocalStore(true);
            co_await loading;
            if (!self) co_return;
        }
    }
    notify();
}

// --- Unlocking and locking -----------------------------------------------------

QCoro::Task<bool> SessionController::unlockVaultWithPassword(QString masterPassword)
{
    const bool zh = isZh();
    QPointer<SessionController> self(this);
    const VaultCryptoService &crypto = VaultCryptoService::instance();

    std::optional<QString> vaultSalt;
    std::optional<QString> vaultAuthHash;
    std::optional<qint64> iterations;
    std::optional<SecureBytes> derived;
    std::optional<QString> recoverySalt;
    std::optional<QString> sealedKey;
    if (m_user && !m_isOffline) {
        const std::optional<VaultSecurityInfoModel> info = co_await askSecurityInfo(*m_vaultRepository, zh);
        if (!self) co_return false;
        const QByteArray saltBytes = info && info->vaultSalt() ? decodeBase64(*info->vaultSalt()) : QByteArray();
        if (!saltBytes.isEmpty()) {
            try {
                const int count = int(info->vaultKdfIterations());
                SecureBytes key = co_await crypto.deriveMasterKeyAsync(masterPassword, saltBytes, count);
                if (!self) co_return false;
                const QString authHash = crypto.deriveAuthHash(key, saltBytes);
                QCoro::Task<bool> verifying = m_vaultRepository->verifyVaultPassword(authHash);
                const bool valid = co_await verifying;
                if (!valid) co_return false;
                vaultSalt = info->vaultSalt();
                vaultAuthHash = authHash;
                iterations = count;
                derived = std::move(key);
                recoverySalt = info->recoverySalt();
                sealedKey = info->recoveryEncryptedKey();
            } catch (const std::exception &) {
                // The service could not check it: the cached parameters decide.
            }
        }
    }
    if (!self) co_return false;
    // The key manager outlives the controller: the steps between the waits use the copy.
    VaultKeyManager *const keys = m_keys;
    if (!vaultSalt || !vaultAuthHash) {
        derived.reset();
        const CachedVaultParams cached = co_await keys->getCachedVaultParams();
        vaultSalt = cached.vaultSalt;
        vaultAuthHash = cached.vaultAuthHash;
    }
    if (!iterations) iterations = co_await keys->getCachedVaultKdfIterations();
    if (!self) co_return false;
    if (TextUtils::isBlank(vaultSalt) || TextUtils::isBlank(vaultAuthHash)) co_return false;

    QCoro::Task<bool> unlocking =
        m_keys->unlockWithPassword(*vaultAuthHash, *iterations, masterPassword, std::move(derived), *vaultSalt);
    const bool unlocked = co_await unlocking;
    if (!self || !unlocked) co_return false;
    if (!TextUtils::isBlank(recoverySalt) && !TextUtils::isBlank(sealedKey))
        co_await m_keys->cacheVaultParams(*vaultAuthHash, *iterations, *vaultSalt, recoverySalt, sealedKey);
    if (!self) co_return false;

    bool loaded = co_await m_syncCoordinator->loadFromLocalStore(true);
    if (!self) co_return false;
    // A sync step that changed memory or the rows while they were opened
    // makes the load give up without saying anything of the key: it is
    // read again. Only a key the rows refuse is stale.
    if (!loaded && !m_syncCoordinator->lastLoadReport().staleMasterKey && m_keys->hasMasterKey()) {
        loaded = co_await m_syncCoordinator->loadFromLocalStore(true);
        if (!self) co_return false;
    }
    if (!loaded) {
        if (m_syncCoordinator->lastLoadReport().staleMasterKey) co_await invalidateStaleVaultKey();
        if (self) notify();
        co_return false;
    }
    m_isVaultLocked = false;
    m_lockedForReplacedKey = false;
    co_await adoptRowsOfPreviousKey();
    if (!self) co_return false;
    // The rows open now: which of them are damaged, and which kept copy
    // holds them intact, can be told at last.
    startOwned(this, findCopyForDamagedRecords(), "kept copy for damaged records");
    notify();
    drainAutofillThenSnapshot();
    co_await refreshAfterUnlock();
    co_return true;
}

QCoro::Task<bool> SessionController::tryUnlockVaultWithBiometrics()
{
    QPointer<SessionController> self(this);
    bool unlocked = co_await m_keys->restoreMasterKeyFromDevice();
    if (!self) co_return false;
    if (!unlocked) unlocked = co_await m_keys->unlockWithBiometrics();
    if (!self || !unlocked) co_return false;
    const bool finished = co_await finishBiometricUnlock();
    co_return finished;
}

QCoro::Task<bool> SessionController::finishBiometricUnlock()
{
    QPointer<SessionController> self(this);
    const bool loaded = co_await m_syncCoordinator->loadFromLocalStore(vaultEncrypted());
    if (!self) co_return false;
    if (!loaded) {
        co_await invalidateStaleVaultKey();
        if (self) notify();
        co_return false;
    }
    m_isVaultLocked = false;
    m_lockedForReplacedKey = false;
    co_await adoptRowsOfPreviousKey();
    if (!self) co_return false;
    // The rows open now: which of them are damaged, and which kept copy
    // holds them intact, can be told at last.
    startOwned(this, findCopyForDamagedRecords(), "kept copy for damaged records");
    notify();
    drainAutofillThenSnapshot();
    if (records().isEmpty() && m_user) {
        try {
            co_await refreshAfterUnlock();
        } catch (const std::exception &) {
            co_return true;
        }
        co_return self && !m_isVaultLocked;
    }
    co_return true;
}

QCoro::Task<> SessionController::refreshAfterUnlock()
{
    // What the service changed while the vault was shut.
    QPointer<SessionController> self(this);
    // A sync under way (the start-up one) may have run without the key: the
    // refresh comes after it rather than being dropped.
    co_await waitForRunningSync();
    if (!self) co_return;
    try {
        QCoro::Task<> refreshing = refreshRecords();
        co_await refreshing;
    } catch (const std::exception &caught) {
        qWarning().noquote() << QStringLiteral("解锁后刷新记录失败: ") + QString::fromUtf8(caught.what());
        if (self) notify();
    }
}

QCoro::Task<> SessionController::adoptRowsOfPreviousKey()
{
    QPointer<SessionController> self(this);
    // The key manager outlives the controller: the steps between the waits use the copy.
    VaultKeyManager *const keys = m_keys;
    const bool encrypted = vaultEncrypted();
    const bool paramsKept = co_await keys->hasRetiredVaultParams();
    if (!self) co_return;
    const bool keyBound = keys->keepsRetiredKey();
    // The rows that do not open: under the vault's key, or, once encryption
    // was turned off elsewhere, every row still sealed under a master key.
    auto shutRows = [this, encrypted]() {
        const VaultLoadReport &report = m_syncCoordinator->lastLoadReport();
        return encrypted ? report.undecryptableRowIds : report.lockedMasterRowIds + report.undecryptableRowIds;
    };
    if (shutRows().isEmpty()) {
        // Every row opens under the vault's key: nothing needs the previous one.
        m_previousPasswordRows = 0;
        if (paramsKept || keyBound) co_await keys->forgetRetiredKey();
        co_return;
    }
    std::optional<SecureBytes> previous = co_await keys->retiredMasterKey();
    if (!self) co_return;
    if (previous) {
        QCoro::Task<int> resealing = m_syncCoordinator->resealRowsOfPreviousKey(std::move(*previous), encrypted);
        co_await resealing;
        if (!self) co_return;
    }
    const QList<qint64> left = shutRows();
    if (left.isEmpty()) {
        m_previousPasswordRows = 0;
        co_await keys->forgetRetiredKey();
        co_return;
    }
    // The changes made here that still do not open wait for the previous
    // password, when this device still knows how to check it. A row the
    // service took already comes back from it with the next sync.
    const QSet<qint64> &dirty = m_syncCoordinator->dirtyIds();
    const auto waiting = std::count_if(left.cbegin(), left.cend(), [&dirty](qint64 id) { return dirty.contains(id); });
    m_previousPasswordRows = paramsKept ? int(waiting) : 0;
}

QCoro::Task<> SessionController::followEncryptionTurnedOff()
{
    // Turned off on another device: the master key and its parameters leave
    // this one as they leave the device that turned it off. Rows still sealed
    // under that key (changes this device had not sent) keep it, or what
    // derives it from its password, as the previous key, and are sealed under
    // the device key as soon as it opens them.
    QPointer<SessionController> self(this);
    VaultKeyManager *const keys = m_keys;
    if (keys->hasMasterKey()) {
        co_await keys->retireMasterKey();
    } else {
        co_await keys->retireCachedParams();
    }
    co_await keys->clearPersistedBiometricKey();
    co_await keys->clearCachedVaultParams();
    keys->lock();
    if (!self) co_return;
    m_isVaultLocked = false;
    m_lockedForReplacedKey = false;
    QCoro::Task<bool> loading = m_syncCoordinator->loadFromLocalStore(false);
    co_await loading;
    if (!self) co_return;
    co_await adoptRowsOfPreviousKey();
}

QCoro::Task<bool> SessionController::openRowsWithPreviousPassword(QString previousPassword)
{
    QPointer<SessionController> self(this);
    VaultKeyManager *const keys = m_keys;
    QCoro::Task<std::optional<SecureBytes>> opening = keys->openRetiredKeyWithPassword(std::move(previousPassword));
    const std::optional<SecureBytes> previous = co_await opening;
    if (!self || !previous) co_return false;
    // Locked: the key waits in memory for the next unlock, which seals the
    // rows again. A vault no longer encrypted has no unlock: sealed now.
    if (vaultEncrypted() && !keys->hasMasterKey()) co_return true;
    QCoro::Task<> adopting = adoptRowsOfPreviousKey();
    co_await adopting;
    if (!self) co_return true;
    notify();
    co_await waitForRunningSync();
    if (!self) co_return true;
    QCoro::Task<> syncing = syncWithServer(true, false);
    co_await syncing;
    co_return true;
}

void SessionController::drainAutofillThenSnapshot()
{
    startOwned(
        this,
        [](QPointer<SessionController> controller) -> QCoro::Task<> {
            if (controller) co_await controller->drainNativePasskeyEvents();
            if (controller) controller->scheduleNativePasskeySync();
        }(QPointer<SessionController>(this)),
        "drain after unlock");
}

void SessionController::lockVault()
{
    m_keys->lock();
    // Only an explicit unlock opens it again, not the device binding.
    m_keys->setManualLock(true);
    m_syncCoordinator->clearMemoryPlaintext();
    if (vaultEncrypted()) m_isVaultLocked = true;
    m_lockedForReplacedKey = false;
    scheduleNativePasskeySync();
    notify();
}

QCoro::Task<bool> SessionController::masterKeyFitsService()
{
    QPointer<SessionController> self(this);
    auto keys = m_keys;
    const CachedVaultParams cached = co_await keys->getCachedVaultParams();
    if (!self || !cached.vaultSalt || !m_user) co_return true;
    std::optional<QString> serviceSalt;
    try {
        QCoro::Task<VaultSecurityInfoModel> asking = m_vaultRepository->getVaultSecurityInfo();
        const VaultSecurityInfoModel info = co_await asking;
        serviceSalt = info.vaultSalt();
    } catch (const std::exception &caught) {
        // Cannot be told: the send goes on and meets the same failure, or not.
        qWarning().noquote() << QStringLiteral("读取保险库安全参数失败，无法核对本机密钥: ") +
                                    QString::fromUtf8(caught.what());
        co_return true;
    }
    if (!self || !serviceSalt) co_return true;
    co_return TextUtils::trimmed(*serviceSalt) == TextUtils::trimmed(*cached.vaultSalt);
}
