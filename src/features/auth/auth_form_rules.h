#pragma once

#include "core/localization/app_localizations.h"

#include <QString>

#include <functional>
#include <optional>

// The validators and labels of the sign-in, registration and reset forms,
// without widgets. Each validator answers the message shown under its field,
// or none when the text passes.
class AuthFormRules
{
public:
    explicit AuthFormRules(AppLocalizations texts) : m_texts(std::move(texts)) {}

    // E-mail, phone or user name: anything but blanks.
    std::optional<QString> account(const QString &text) const;
    // The sign-in password as typed: any non-empty text, blanks included.
    std::optional<QString> loginPassword(const QString &text) const;
    // A mainland mobile number, "+86" and separators allowed.
    std::optional<QString> phone(const QString &text) const;
    // Any non-blank text; the service judges the digits.
    std::optional<QString> smsCode(const QString &text) const;

    // Registration says "must not be shorter", the reset page "at least".
    enum class ShortPassword { minLength6, tooShort };
    std::optional<QString> newPassword(const QString &text, ShortPassword wording) const;
    // Exactly the password, character for character.
    std::optional<QString> confirmation(const QString &text, const QString &password) const;

    // A field's complaint kept as the rule that failed, so that it can be
    // said again in another language: empty when `check` passes, else the
    // check's message in the language it is asked in. `check` holds the
    // values it judges (the text, the password to match).
    using Complaint = std::function<QString(const AppLocalizations &texts)>;
    using Check = std::function<std::optional<QString>(const AuthFormRules &rules)>;
    static Complaint complaint(Check check);

    // Before a code is requested: what stops the request, if anything.
    enum class SendCheck { ok, emptyPhone, invalidPhone, coolingDown };
    static SendCheck checkSend(const QString &phoneText, int cooldownSeconds);

    // A view's cooldown: its own countdown or the controller's for the number,
    // whichever is longer.
    static int effectiveCooldown(int ownSeconds, int controllerSeconds)
    {
        return std::max(ownSeconds, controllerSeconds);
    }
    // The get-code button's text for `cooldownSeconds` left.
    QString getCodeLabel(int cooldownSeconds) const;

    static constexpr int kMinPasswordLength = 6;
    static constexpr int kCooldownSeconds = 60;

private:
    AppLocalizations m_texts;
};
