/*
 * Turns the life cycle of the encrypted vault into calls on the API client. The three operations
 * that change the vault build a JSON object, hand it to one shared post and answer the vault stamp
 * found in the reply; the status query and the password check read their own replies instead.
 * Nothing is derived or encrypted here, so hashes, salts and records have to be ready when they
 * are passed in. A failed request leaves by exception out of the awaited client call, before any
 * result is read.
 */
#include "core/repositories/vault_repository.h"

#include "core/api/api_client.h"
#include "core/localization/app_locale_state.h"
#include "core/repositories/reply_parsing.h"
#include "core/utils/json_read.h"

using namespace Qt::Literals::StringLiterals;
using Json = nlohmann::ordered_json;
using JsonRead::toUtf8;

namespace {

// Item needs a toJson(); the records keep the order of the given list.
template <typename Item> Json itemList(const QList<Item> &items)
{
    // Started as an array, since a default Json is null: an empty list must go out as [] and not
    // as null.
    Json list = Json::array();
    for (const Item &item : items)
        list.push_back(item.toJson());
    return list;
}

} // namespace

VaultRepository::VaultRepository(ApiClient *client) : m_client(client) {}

QCoro::Task<VaultSecurityInfoModel> VaultRepository::getVaultSecurityInfo()
{
    QString path = u"/api/vault/security-info"_s;
    const ApiResponseEnvelope reply = co_await m_client->get(std::move(path));
    // Checked before the model is parsed, so that a null or list "data" gives this message and not
    // a half-filled status.
    if (!reply.data().is_object())
        throw ApiException(
            AppLocaleState::pick(u"获取凭证库安全状态响应异常"_s, u"Invalid vault security status response."_s));
    co_return readReply([&] { return VaultSecurityInfoModel::fromJson(reply.data()); });
}

// Path and body are taken by value because the coroutine owns them while it is suspended. A failed
// post throws, so none means that the reply came back without a usable stamp, not that the change
// was refused.
QCoro::Task<std::optional<qint64>> VaultRepository::postForStamp(QString path, Json body)
{
    const ApiResponseEnvelope reply = co_await m_client->post(std::move(path), std::move(body));
    const Json &data = reply.data();
    // Null when the key is missing; otherwise it points into the reply, which therefore has to
    // stay alive until the number is read.
    const Json *stamp = JsonRead::firstPresent(data, {"vaultUpdatedAt"});
    co_return stamp ? JsonRead::integerPart(*stamp) : std::nullopt;
}

// The five texts share one type, so two swapped arguments still compile: check their order against
// the body keys below.
QCoro::Task<std::optional<qint64>> VaultRepository::setupVaultEncryption(QString vaultSalt, QString vaultAuthHash,
                                                                         QString recoverySalt, QString recoveryAuthHash,
                                                                         QString recoveryEncryptedKey,
                                                                         QList<EncryptedRecordItem> records)
{
    Json body = Json::object();
    body["vaultSalt"] = toUtf8(vaultSalt);
    body["vaultAuthHash"] = toUtf8(vaultAuthHash);
    body["recoverySalt"] = toUtf8(recoverySalt);
    body["recoveryAuthHash"] = toUtf8(recoveryAuthHash);
    body["recoveryEncryptedKey"] = toUtf8(recoveryEncryptedKey);
    // The count is this constant and not an argument, so the hashes passed in must have been
    // derived with the same number of iterations.
    body["vaultKdfIterations"] = VaultSecurityInfoModel::kDefaultKdfIterations;
    body["initialEncryptedRecords"] = itemList(records);
    QString path = u"/api/vault/setup-encryption"_s;
    co_return co_await postForStamp(std::move(path), std::move(body));
}

// An absent hash leaves its key out of the body instead of sending null. The presence of at least
// one is the caller's duty; it is not checked here.
QCoro::Task<std::optional<qint64>> VaultRepository::disableVaultEncryption(std::optional<QString> vaultAuthHash,
                                                                           std::optional<QString> recoveryAuthHash,
                                                                           QList<DecryptedRecordItem> records)
{
    Json body = Json::object();
    if (vaultAuthHash) body["vaultAuthHash"] = toUtf8(*vaultAuthHash);
    if (recoveryAuthHash) body["recoveryAuthHash"] = toUtf8(*recoveryAuthHash);
    body["decryptedRecords"] = itemList(records);
    QString path = u"/api/vault/disable-encryption"_s;
    co_return co_await postForStamp(std::move(path), std::move(body));
}

QCoro::Task<std::optional<qint64>> VaultRepository::resetWithRecovery(QString recoveryAuthHash, QString newVaultSalt,
                                                                      QString newVaultAuthHash, QString newRecoverySalt,
                                                                      QString newRecoveryAuthHash,
                                                                      QString newRecoveryEncryptedKey,
                                                                      QList<EncryptedRecordItem> records)
{
    // Only recoveryAuthHash belongs to the vault as it stands; the keys that begin with "new"
    // replace its salts, hashes and sealed key, and the records must already be sealed to match
    // them.
    Json body = Json::object();
    body["recoveryAuthHash"] = toUtf8(recoveryAuthHash);
    body["newVaultSalt"] = toUtf8(newVaultSalt);
    body["newVaultAuthHash"] = toUtf8(newVaultAuthHash);
    body["newRecoverySalt"] = toUtf8(newRecoverySalt);
    body["newRecoveryAuthHash"] = toUtf8(newRecoveryAuthHash);
    body["newRecoveryEncryptedKey"] = toUtf8(newRecoveryEncryptedKey);
    body["vaultKdfIterations"] = VaultSecurityInfoModel::kDefaultKdfIterations;
    body["reEncryptedRecords"] = itemList(records);
    QString path = u"/api/vault/reset-with-recovery"_s;
    co_return co_await postForStamp(std::move(path), std::move(body));
}

// False means that a reply came without a true "valid"; a request that fails throws instead, so
// the two cases stay apart for the caller.
QCoro::Task<bool> VaultRepository::verifyVaultPassword(QString vaultAuthHash)
{
    // The inner pair makes this an object with one member, {"vaultAuthHash": ...}, not a nested
    // list.
    Json body = {{"vaultAuthHash", toUtf8(vaultAuthHash)}};
    QString path = u"/api/vault/verify-password"_s;
    const ApiResponseEnvelope reply = co_await m_client->post(std::move(path), std::move(body));
    co_return JsonRead::isTrue(reply.data(), {"valid"});
}
