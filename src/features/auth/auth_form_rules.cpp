/*
 * Judges the texts of the account forms and words the complaints in the language the object was
 * built with. Each validator returns the first complaint that applies, or none. complaint() wraps
 * such a check so that the same failure can be worded again in another language, and checkSend()
 * answers with a reason instead of a text.
 */
#include "features/auth/auth_form_rules.h"

#include "core/utils/phone_utils.h"

std::optional<QString> AuthFormRules::account(const QString &text) const
{
    if (text.trimmed().isEmpty()) return m_texts.accountHint();
    return std::nullopt;
}

std::optional<QString> AuthFormRules::loginPassword(const QString &text) const
{
    if (text.isEmpty()) return m_texts.passwordHint();
    return std::nullopt;
}

std::optional<QString> AuthFormRules::phone(const QString &text) const
{
    const QString trimmed = text.trimmed();
    // Asked before the format, so that an empty field is told to enter a number and not that its
    // number is wrong.
    if (trimmed.isEmpty()) return m_texts.pleaseEnterPhoneNumber();
    if (!PhoneUtils::isValidMainlandPhone(trimmed)) return m_texts.invalidPhoneNumberFormat();
    return std::nullopt;
}

std::optional<QString> AuthFormRules::smsCode(const QString &text) const
{
    if (text.trimmed().isEmpty()) return m_texts.pleaseEnterSmsCode();
    return std::nullopt;
}

std::optional<QString> AuthFormRules::newPassword(const QString &text, ShortPassword wording) const
{
    if (text.isEmpty()) return m_texts.passwordEmptyError();
    // Five characters fail and six pass; blanks count, as nothing is trimmed. `wording` changes
    // only the message.
    if (text.size() < kMinPasswordLength)
        return wording == ShortPassword::minLength6 ? m_texts.passwordMinLength6() : m_texts.passwordTooShortError();
    return std::nullopt;
}

std::optional<QString> AuthFormRules::confirmation(const QString &text, const QString &password) const
{
    if (text.isEmpty()) return m_texts.confirmPasswordEmptyError();
    if (text != password) return m_texts.passwordsDoNotMatchError();
    return std::nullopt;
}

AuthFormRules::Complaint AuthFormRules::complaint(Check check)
{
    // Whether a text passes does not depend on the language it is judged in.
    if (!check(AuthFormRules(AppLocalizations(QLocale(QLocale::English))))) return {};
    // The closure takes over the check with the values it holds, so the complaint keeps speaking
    // of the judged text even if the field changes later.
    return [check = std::move(check)](const AppLocalizations &texts) {
        return check(AuthFormRules(texts)).value_or(QString());
    };
}

AuthFormRules::SendCheck AuthFormRules::checkSend(const QString &phoneText, int cooldownSeconds)
{
    const QString trimmed = phoneText.trimmed();
    if (trimmed.isEmpty()) return SendCheck::emptyPhone;
    if (!PhoneUtils::isValidMainlandPhone(trimmed)) return SendCheck::invalidPhone;
    // The number comes first: an invalid one with 30 seconds left answers invalidPhone. Zero or
    // less counts as no cooldown.
    if (cooldownSeconds >= 1) return SendCheck::coolingDown;
    return SendCheck::ok;
}

QString AuthFormRules::getCodeLabel(int cooldownSeconds) const
{
    return cooldownSeconds >= 1 ? m_texts.resendCooldown(cooldownSeconds) : m_texts.getSmsCode();
}
