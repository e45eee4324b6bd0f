/*
 * Reads the vault's salts, recovery key and key derivation count from the server reply. A count
 * outside the accepted range is replaced by the default and flagged, so a caller can tell a
 * replaced count from a real one before deriving a key.
 */
#include "core/models/vault_security_info_model.h"

#include "core/utils/json_read.h"

#include <QStringLiteral>

VaultSecurityInfoModel::VaultSecurityInfoModel(std::optional<QString> vaultSalt, std::optional<QString> recoverySalt,
                                               std::optional<QString> recoveryEncryptedKey, qint64 vaultKdfIterations)
    : m_vaultSalt(std::move(vaultSalt)), m_recoverySalt(std::move(recoverySalt)),
      m_recoveryEncryptedKey(std::move(recoveryEncryptedKey)), m_vaultKdfIterations(vaultKdfIterations)
{}

qint64 VaultSecurityInfoModel::acceptedKdfIterations(const nlohmann::ordered_json &value)
{
    const auto count = JsonRead::integerPart(value);
    // Both limits are accepted: 60000 and 2000000 stay, 59999 and 2000001 give 60000.
    if (!count || *count < kDefaultKdfIterations || *count > kMaxKdfIterations) return kDefaultKdfIterations;
    return *count;
}

VaultSecurityInfoModel VaultSecurityInfoModel::fromJson(const nlohmann::ordered_json &map)
{
    JsonRead::requireObject(map, QStringLiteral("data"));
    VaultSecurityInfoModel model;
    model.m_vaultSalt = JsonRead::text(map, {"vaultSalt", "vault_salt"});
    model.m_recoverySalt = JsonRead::text(map, {"recoverySalt", "recovery_salt"});
    model.m_recoveryEncryptedKey = JsonRead::text(map, {"recoveryEncryptedKey", "recovery_encrypted_key"});
    // With no count in the reply, the default stays and the flag remains false.
    if (const auto *count = JsonRead::firstPresent(map, {"vaultKdfIterations", "vault_kdf_iterations"})) {
        model.m_vaultKdfIterations = acceptedKdfIterations(*count);
        const auto raw = JsonRead::integerPart(*count);
        // Differing values show the replacement: 5000 became 60000, so it is rejected; a sent
        // 60000 is equal and passes.
        model.m_kdfIterationsRejected = !raw || *raw != model.m_vaultKdfIterations;
    }
    return model;
}
