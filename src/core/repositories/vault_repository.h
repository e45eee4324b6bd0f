#pragma once

#include "core/models/vault_record_items.h"
#include "core/models/vault_security_info_model.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class ApiClient;

// The server vault's end-to-end encryption life cycle as typed operations.
// Salts, auth hashes and sealed keys are passed on as given. Holds no state;
// the ApiClient must outlive it. Every operation throws ApiException on
// failure.
//
// The life-cycle operations answer the reply's vault stamp, to become the new
// sync cursor; none when the reply carries none, so the caller keeps the
// cursor it has (the client's clock is never a cursor).
class VaultRepository
{
public:
    explicit VaultRepository(ApiClient *client);

    QCoro::Task<VaultSecurityInfoModel> getVaultSecurityInfo();
    QCoro::Task<std::optional<qint64>> setupVaultEncryption(QString vaultSalt, QString vaultAuthHash,
                                                            QString recoverySalt, QString recoveryAuthHash,
                                                            QString recoveryEncryptedKey,
                                                            QList<EncryptedRecordItem> records);
    // At least one of the two hashes proves the right to decrypt; each is sent only when given.
    QCoro::Task<std::optional<qint64>> disableVaultEncryption(std::optional<QString> vaultAuthHash,
                                                              std::optional<QString> recoveryAuthHash,
                                                              QList<DecryptedRecordItem> records);
    QCoro::Task<std::optional<qint64>> resetWithRecovery(QString recoveryAuthHash, QString newVaultSalt,
                                                         QString newVaultAuthHash, QString newRecoverySalt,
                                                         QString newRecoveryAuthHash, QString newRecoveryEncryptedKey,
                                                         QList<EncryptedRecordItem> records);
    // True only when "data" is an object whose "valid" is the boolean true.
    QCoro::Task<bool> verifyVaultPassword(QString vaultAuthHash);

private:
    QCoro::Task<std::optional<qint64>> postForStamp(QString path, nlohmann::ordered_json body);

    ApiClient *m_client;
};
