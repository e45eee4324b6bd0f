/*
 * Holds a signed-in user's profile and converts it from and to JSON. fromJson trims the texts and
 * accepts two spellings of the encryption flag; toJson writes both, so its output reads back with
 * the same flag.
 */
#include "core/models/auth_user.h"

#include "core/utils/json_read.h"
#include "core/utils/text_utils.h"

using Json = nlohmann::ordered_json;

// Stores the texts as given; only fromJson trims them.
AuthUser::AuthUser(qint64 id, QString username, std::optional<QString> email, std::optional<QString> phone,
                   std::optional<QString> avatar, bool isVaultEncrypted)
    : m_id(id), m_username(std::move(username)), m_email(std::move(email)), m_phone(std::move(phone)),
      m_avatar(std::move(avatar)), m_isVaultEncrypted(isVaultEncrypted)
{}

AuthUser AuthUser::fromJson(const Json &map)
{
    JsonRead::requireObject(map, QStringLiteral("user"));
    AuthUser user;
    // An absent id is no error here: m_id keeps its default.
    if (const Json *id = JsonRead::number(map, {"id"})) user.m_id = JsonRead::integerPart(*id).value_or(0);
    user.m_username = TextUtils::trimmed(JsonRead::text(map, {"username"})).value_or(QString());
    user.m_email = TextUtils::trimmed(JsonRead::text(map, {"email"}));
    user.m_phone = TextUtils::trimmed(JsonRead::text(map, {"phone"}));
    user.m_avatar = TextUtils::trimmed(JsonRead::text(map, {"avatar"}));
    // Each key is asked on its own: a false camelCase flag must not hide a true
    // snake_case one.
    user.m_isVaultEncrypted =
        JsonRead::isTrue(map, {"isVaultEncrypted"}) || JsonRead::isTrue(map, {"is_vault_encrypted"});
    return user;
}

Json AuthUser::toJson() const
{
    Json json = Json::object();
    json["id"] = m_id;
    json["username"] = JsonRead::toUtf8(m_username);
    json["email"] = JsonRead::textOrNull(m_email);
    json["phone"] = JsonRead::textOrNull(m_phone);
    json["avatar"] = JsonRead::textOrNull(m_avatar);
    json["isVaultEncrypted"] = m_isVaultEncrypted;
    // Both spellings must carry the same value. fromJson takes the flag as true when either is, so
    // a true left under one key would outweigh a false under the other.
    json["is_vault_encrypted"] = m_isVaultEncrypted;
    return json;
}

// Changes only the returned copy; this user keeps its flag.
AuthUser AuthUser::copyWith(bool isVaultEncrypted) const
{
    AuthUser copy = *this;
    copy.m_isVaultEncrypted = isVaultEncrypted;
    return copy;
}
