#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// What the phone registration reply carries. Registration does not sign the
// user in; callers use only the fact that it succeeded. An immutable value.
class RegisterResult
{
public:
    RegisterResult() = default;

    // Reads the registration reply's "data": the id from "userId", else "id"
    // (a number, truncated); "username", "email", "phone" and "message" as
    // trimmed texts. Throws JsonTypeError when a key holds the wrong kind of
    // value or `map` is not an object.
    static RegisterResult fromJson(const nlohmann::ordered_json &map);

    const std::optional<qint64> &userId() const { return m_userId; }
    const std::optional<QString> &username() const { return m_username; }
    const std::optional<QString> &email() const { return m_email; }
    const std::optional<QString> &phone() const { return m_phone; }
    const std::optional<QString> &message() const { return m_message; }

private:
    std::optional<qint64> m_userId;
    std::optional<QString> m_username;
    std::optional<QString> m_email;
    std::optional<QString> m_phone;
    std::optional<QString> m_message;
};
