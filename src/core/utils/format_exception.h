#pragma once

#include <QString>

#include <exception>
#include <string>

// The error that parsers and the cryptography raise for bad input. Its message
// is already a text for the user, in the language of AppLocaleState.
class FormatException : public std::exception
{
public:
    explicit FormatException(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};
