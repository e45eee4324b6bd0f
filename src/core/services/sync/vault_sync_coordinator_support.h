#pragma once

// What the parts of VaultSyncCoordinator (vault_sync_coordinator*.cpp) share:
// small answers about rows and failures. Internal to the coordinator.

#include "core/api/api_exception.h"
#include "core/models/encrypted_vault_row.h"
#include "core/services/crypto/vault_key_manager.h"
#include "core/utils/secure_bytes.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <typeinfo>
#include <utility>

#include <nlohmann/json.hpp>

namespace VaultSyncSupport {

inline QString idListJson(const QList<qint64> &ids)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::array();
    for (const qint64 id : ids)
        json.push_back(id);
    return QString::fromStdString(json.dump());
}

// A refusal that sending the same request again cannot change; the row stays
// dirty and waits for a full sync instead of blocking every later push.
inline bool isPermanentRejection(const ApiException &error)
{
    const auto status = error.statusCode();
    if (!status || *status < 400 || *status >= 500) return false;
    return *status != 401 && *status != 404 && *status != 408 && *status != 429;
}

inline bool isNotFound(const ApiException &error)
{
    return error.statusCode() == 404;
}

// The service no longer knows the session.
inline bool isSessionRejection(const std::exception &error)
{
    const auto *api = dynamic_cast<const ApiException *>(&error);
    return api && api->statusCode() == 401;
}

inline QString errorReason(const std::exception &error)
{
    if (const auto *api = dynamic_cast<const ApiException *>(&error)) {
        const auto status = api->statusCode();
        return status ? QStringLiteral("HTTP %1").arg(*status) : QStringLiteral("network");
    }
    return QString::fromUtf8(typeid(error).name());
}

inline bool isTombstoneRow(const EncryptedVaultRow &row)
{
    return row.dirty() && row.pendingOp() == VaultPendingOp::delete_;
}

// The key rows are sealed with, as VaultKeyManager::encryptLocalRow picks it,
// and the mode the rows then carry; none without that key.
inline std::optional<std::pair<QByteArrayView, VaultRowEncryptionMode>>
rowSealingKey(const SecureBytes &deviceKey, const std::optional<SecureBytes> &masterKey, bool vaultEncrypted)
{
    QByteArrayView key(deviceKey.constData(), deviceKey.size());
    if (vaultEncrypted) key = masterKey ? QByteArrayView(masterKey->constData(), masterKey->size()) : QByteArrayView();
    if (key.size() != VaultKeyManager::kKeySize) return std::nullopt;
    return std::pair(key, vaultEncrypted ? VaultRowEncryptionMode::master : VaultRowEncryptionMode::device);
}

} // namespace VaultSyncSupport
