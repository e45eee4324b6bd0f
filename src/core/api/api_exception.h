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
    // A message the app wrote itself in both languages.
    struct Forms
    {
        QString zh;
        QString en;
    };

    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt)
        : m_message(std::move(message)), m_statusCode(statusCode), m_utf8(m_message.toStdString())
    {}
    // `message` is the form of the language on screen when it was thrown; a
    // view that keeps showing it after a language switch reads `messageIn`.
    ApiException(QString message, std::optional<int> statusCode, Forms forms)
        : m_message(std::move(message)), m_statusCode(statusCode), m_utf8(m_message.toStdString()),
          m_forms(std::move(forms))
    {}

    const QString &message() const noexcept { return m_message; }
    // The message in Chinese or English where the app wrote both; the
    // service's own text (one language only) as it came.
    QString messageIn(bool zh) const
    {
        if (!m_forms) return m_message;
        return zh ? m_forms->zh : m_forms->en;
    }
    // The HTTP status of the reply, when there was a reply.
    std::optional<int> statusCode() const noexcept { return m_statusCode; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::optional<int> m_statusCode;
    std::string m_utf8;
    std::optional<Forms> m_forms;
};
