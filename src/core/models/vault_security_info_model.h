#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The server vault's security parameters. An immutable value.
class VaultSecurityInfoModel
{
public:
    // The iteration count of every new vault, and the accepted range of a
    // count read from outside; anything else reads as the default.
    static constexpr qint64 kDefaultKdfIterations = 60000;
    static constexpr qint64 kMaxKdfIterations = 2000000;

    VaultSecurityInfoModel() = default;
    VaultSecurityInfoModel(std::optional<QString> vaultSalt, std::optional<QString> recoverySalt,
                           std::optional<QString> recoveryEncryptedKey, qint64 vaultKdfIterations);

    // Reads the security-info reply's "data", each key in camelCase first and
    // in snake_case when that is absent or null. The iteration count is the
    // truncated number when it lies in 60000..2,000,000, else 60000, so no
    // server value can make a key derivation run for minutes. Throws
    // JsonTypeError when a text key holds a non-text or `map` is not an object.
    static VaultSecurityInfoModel fromJson(const nlohmann::ordered_json &map);

    // The count itself when it lies in the accepted range, else 60000.
    static qint64 acceptedKdfIterations(const nlohmann::ordered_json &value);

    const std::optional<QString> &vaultSalt() const { return m_vaultSalt; }
    const std::optional<QString> &recoverySalt() const { return m_recoverySalt; }
    const std::optional<QString> &recoveryEncryptedKey() const { return m_recoveryEncryptedKey; }
    qint64 vaultKdfIterations() const { return m_vaultKdfIterations; }
    // The reply held a count, but not one in the accepted range (or not a
    // number). vaultKdfIterations() then reads 60000, which would derive a
    // different key than the vault's: callers refuse rather than derive.
    bool kdfIterationsRejected() const { return m_kdfIterationsRejected; }

private:
    std::optional<QString> m_vaultSalt;
    std::optional<QString> m_recoverySalt;
    std::optional<QString> m_recoveryEncryptedKey;
    qint64 m_vaultKdfIterations = kDefaultKdfIterations;
    bool m_kdfIterationsRejected = false;
};
