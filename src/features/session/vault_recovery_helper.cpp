/*
 * Prepares a recovery reset in three stages: the recovery key opens the old master key, the old
 * key opens the records, and the new key seals them again. Where the records come from depends on
 * the connection and the lock state: memory, the local rows or the service. A failure at any stage
 * throws before a result exists, so the caller gets a complete preparation or none.
 */
#include "features/session/vault_recovery_helper.h"

#include "core/api/api_exception.h"
#include "core/models/encrypted_vault_row.h"
#include "core/repositories/totp_repository.h"
#include "core/repositories/vault_row_store.h"
#include "core/services/crypto/rescue_backup_service.h"
#include "core/services/crypto/vault_crypto_service.h"
#include "core/utils/text_utils.h"

using namespace Qt::Literals::StringLiterals;

namespace {
constexpr qsizetype kMasterKeySize = 32;
} // namespace

QString VaultRecoveryHelper::invalidRecoveryKeyMessage(bool isZh)
{
    return isZh ? u"应急恢复密钥不正确，请核对后重试"_s : u"Invalid recovery key. Please double-check and try again."_s;
}

QCoro::Task<RecoveryResetPreparation>
VaultRecoveryHelper::prepareRecoveryReset(QList<TotpRecord> records, bool isOffline, bool isVaultLocked, bool isZh,
                                          SecureBytes newMasterKey, SecureBytes recoveryKey,
                                          QString recoveryEncryptedKey, VaultRowStore &rowStore, TotpRepository &remote)
{
    const VaultCryptoService &crypto = VaultCryptoService::instance();
    // SecureBytes wipes itself when it leaves scope, on success and on a throw.
    SecureBytes oldMasterKey;
    try {
        oldMasterKey = crypto.decryptBytes(recoveryEncryptedKey, recoveryKey);
    } catch (const std::exception &) {
        throw ApiException(invalidRecoveryKeyMessage(isZh));
    }
    // A sealed value that opens to another length, say 16 bytes, is no master key and is reported
    // like a wrong recovery key.
    if (oldMasterKey.size() != kMasterKeySize) throw ApiException(invalidRecoveryKeyMessage(isZh));

    // Online, what the service holds is sealed anew, never the copy in
    // memory: an edit that reached the service since the last pull would
    // otherwise be overwritten by the older version.
    QList<TotpRecord> source = records;
    // Offline and unlocked with 12 records, the copy in memory stays; online, the same 12 are
    // dropped and listed again from the service.
    if (source.isEmpty() || isVaultLocked || !isOffline) {
        source.clear();
        if (isOffline) {
            const QList<EncryptedVaultRow> rows = co_await rowStore.getAllRows();
            for (const EncryptedVaultRow &row : rows) {
                // A row waiting to be deleted would come back as a live record if it were sealed
                // again.
                if (row.pendingOp() == VaultPendingOp::delete_) continue;
                source.append(RescueBackupService::recordFromRow(row));
            }
        } else {
            QCoro::Task<QList<TotpRecord>> listing = remote.listRecords();
            source = co_await listing;
        }
    }

    RecoveryResetPreparation result;
    for (const TotpRecord &record : source) {
        // Without a sealed payload the record is already readable and is taken as it is.
        if (TextUtils::isBlank(record.encryptedPayload())) {
            result.plaintextRecords.append(record);
            continue;
        }
        // One record that does not open stops the whole reset: skipped, it would be missing from
        // the new payload.
        const RecordDecryptResult opened = crypto.decryptRecordWithStatus(record, oldMasterKey);
        if (!opened.success) {
            throw ApiException(isZh ? u"恢复密钥解封历史凭据失败，已中止重置以保护数据不丢失"_s
                                    : u"Failed to decrypt existing vault records with recovery key; reset "
                                      u"aborted to prevent data loss."_s);
        }
        result.plaintextRecords.append(opened.record.copyWith({.clearEncryptedPayload = true}));
    }
    // Sealing starts after the last record has opened; `i` keeps both lists in step and becomes
    // the item's position.
    for (int i = 0; i < result.plaintextRecords.size(); ++i) {
        const TotpRecord &record = result.plaintextRecords.at(i);
        result.reEncryptedPayload.append(
            EncryptedRecordItem(record.id(), i, record.isFavorite(), crypto.encryptRecord(record, newMasterKey)));
    }
    result.previousMasterKey = std::move(oldMasterKey);
    co_return result;
}
