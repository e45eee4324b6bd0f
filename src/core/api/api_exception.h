#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

// The one error of every call through ApiClient and the repositories over it.
// The message is shown to the user as it stands: the server's own "error" text,
// a bilingual transport message or a malformed-reply message.
class ApiException : public std::exception
{
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt)
        : m_message(std::move(message)), m_statusCode(statusCode), m_utf8(m_message.toStdString())
    {}

    const QString &message() const noexcept { return m_message; }
    // The HTTP status of the reply, when there was a reply.
    std::optional<int> statusCode() const noexcept { return m_statusCode; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::optional<int> m_statusCode;
    std::string m_utf8;
};
