#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// The signed-in account as the service describes it; also cached locally so
// the app starts signed in without the network. An immutable value.
class AuthUser
{
public:
    AuthUser() = default;
    AuthUser(qint64 id, QString username, std::optional<QString> email, std::optional<QString> phone,
             std::optional<QString> avatar, bool isVaultEncrypted);

    // Reads a sign-in reply's "user", the current-user reply's "data" or the
    // cached copy. Texts are trimmed; a missing id is 0 and a missing user name
    // empty. The vault flag is true when "isVaultEncrypted", else
    // "is_vault_encrypted", is the boolean true. Throws JsonTypeError when a text
    // key holds a non-text, "id" a non-number, or `map` is not an object.
    static AuthUser fromJson(const nlohmann::ordered_json &map);

    // "id", "username", "email", "phone", "avatar", then the vault flag twice
    // ("isVaultEncrypted", "is_vault_encrypted"); nulls as null.
    nlohmann::ordered_json toJson() const;

    // A copy with a new vault flag, the one field the app changes on a user.
    AuthUser copyWith(bool isVaultEncrypted) const;

    qint64 id() const { return m_id; }
    const QString &username() const { return m_username; }
    const std::optional<QString> &email() const { return m_email; }
    const std::optional<QString> &phone() const { return m_phone; }
    const std::optional<QString> &avatar() const { return m_avatar; }
    bool isVaultEncrypted() const { return m_isVaultEncrypted; }

private:
    qint64 m_id = 0;
    QString m_username;
    std::optional<QString> m_email;
    std::optional<QString> m_phone;
    std::optional<QString> m_avatar;
    bool m_isVaultEncrypted = false;
};
