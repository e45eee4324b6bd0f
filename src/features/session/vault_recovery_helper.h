#pragma once

#include "core/models/totp_record.h"
#include "core/models/vault_record_items.h"
#include "core/utils/secure_bytes.h"

#include <QList>
#include <QString>

#include <QCoroTask>

class TotpRepository;
class VaultRowStore;

// What a recovery reset sends and keeps: the records opened with the old key
// (no encrypted payloads) and, in the same order, the same records sealed
// under the new master key as items of the reset request.
struct RecoveryResetPreparation
{
    QList<TotpRecord> plaintextRecords;
    QList<EncryptedRecordItem> reEncryptedPayload;
    // The master key the vault used before: the rows this device sealed
    // under it and could not send yet are opened with it afterwards. Wipes
    // itself with the preparation.
    SecureBytes previousMasterKey;
};

// The step of a recovery reset that opens the old master key with the
// recovery key and seals every record again under the new master key.
class VaultRecoveryHelper
{
public:
    // `records`: the records in memory, sealed anew only offline with the
    // vault open. Online the records come from the service; offline, while
    // they are empty or the vault is locked, from the stored rows without
    // delete tombstones. `recoveryKey` is the 32-byte
    // key derived from the recovery text; `recoveryEncryptedKey` the sealed
    // old master key.
    //
    // Throws ApiException (message in Chinese when `isZh`) when the recovery
    // key does not open the master key, or when any record does not open with
    // it; failures of the row store and the service pass through unchanged.
    // Changes nothing anywhere; the opened old master key is wiped on every
    // path but success, where the preparation holds it.
    static QCoro::Task<RecoveryResetPreparation> prepareRecoveryReset(QList<TotpRecord> records, bool isOffline,
                                                                      bool isVaultLocked, bool isZh,
                                                                      SecureBytes newMasterKey, SecureBytes recoveryKey,
                                                                      QString recoveryEncryptedKey,
                                                                      VaultRowStore &rowStore, TotpRepository &remote);

    static QString invalidRecoveryKeyMessage(bool isZh);
};
