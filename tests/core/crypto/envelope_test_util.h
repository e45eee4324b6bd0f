#pragma once

#include "core/localization/app_locale_state.h"
#include "core/utils/format_exception.h"

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

// Runs `action` under the given app language and returns the message of the
// FormatException it throws, or nothing when it throws none.
inline std::optional<QString> formatErrorIn(QLocale::Language language, const std::function<void()> &action)
{
    const std::optional<QLocale> before = AppLocaleState::overrideLocale();
    AppLocaleState::setOverrideLocale(QLocale(language));
    std::optional<QString> message;
    try {
        action();
    } catch (const FormatException &e) {
        message = e.message();
    }
    AppLocaleState::setOverrideLocale(before);
    return message;
}

// Flips the lowest bit of byte `index` of a Base64 field and re-encodes it.
inline QString flipBitInBase64(const QString &field, qsizetype index)
{
    QByteArray bytes = QByteArray::fromBase64(field.toLatin1());
    bytes[index] = static_cast<char>(bytes[index] ^ 0x01);
    return QString::fromLatin1(bytes.toBase64());
}
