/*
 * Checks the texts and decisions behind the sign-in forms without building a form. A validator
 * takes the typed text and returns a message, or nullopt when the text passes; tables of inputs
 * run through them and compare the exact wording. The second half covers when an SMS code may be
 * requested, which remaining wait counts and what the button says.
 */
#include "features/auth/auth_form_rules.h"

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Built before main() runs and shared by the tests, which works because both are const and hold
// nothing a test could change.
const AuthFormRules kEnglish{AppLocalizations(QLocale(QLocale::English, QLocale::UnitedStates))};
const AuthFormRules kChinese{AppLocalizations(QLocale(QLocale::Chinese, QLocale::China))};

// Makes both sides of a comparison readable in a failure: a missing message prints as "(passes)"
// and not as an empty text.
std::string show(const std::optional<QString> &message)
{
    return message ? message->toStdString() : std::string("(passes)");
}

} // namespace

TEST(AuthFormRules, ValidatorsJudgeTheTextAsTheFormsSay)
{
    using Rule = std::function<std::optional<QString>(const AuthFormRules &, const QString &)>;
    // The wrappers give validators one common signature, so that a single table can hold them all.
    const Rule account = [](const AuthFormRules &r, const QString &t) { return r.account(t); };
    const Rule password = [](const AuthFormRules &r, const QString &t) { return r.loginPassword(t); };
    const Rule phone = [](const AuthFormRules &r, const QString &t) { return r.phone(t); };
    const Rule code = [](const AuthFormRules &r, const QString &t) { return r.smsCode(t); };
    // This rule and the next judge alike and differ in the wording for a short password, which
    // does not show in English; the Chinese checks at the end tell them apart.
    const Rule registration = [](const AuthFormRules &r, const QString &t) {
        return r.newPassword(t, AuthFormRules::ShortPassword::minLength6);
    };
    const Rule reset = [](const AuthFormRules &r, const QString &t) {
        return r.newPassword(t, AuthFormRules::ShortPassword::tooShort);
    };
    // An expected nullopt means the text passes. Blanks count as empty for the account, phone and
    // code but not for passwords. 12800000000 is as long as the valid 13800000000 and still fails,
    // so length alone does not decide, while a +86 prefix and inner spaces are accepted.
    const struct
    {
        const char *what;
        Rule rule;
        QString text;
        std::optional<QString> english;
    } cases[] = {
        {"blank account", account, u"   "_s, u"Enter email or mobile phone"_s},
        {"account", account, u" alice@example.com "_s, std::nullopt},
        {"empty password", password, QString(), u"Enter login password"_s},
        {"password of blanks is sent as typed", password, u"   "_s, std::nullopt},
        {"empty phone", phone, u"  "_s, u"Please enter phone number"_s},
        {"not a mainland number", phone, u"12800000000"_s,
         u"Please enter a valid Chinese mainland phone number (+86)"_s},
        {"an e-mail in the phone field", phone, u"alice@example.com"_s,
         u"Please enter a valid Chinese mainland phone number (+86)"_s},
        {"prefix and spaces", phone, u"+86 138 0000 0000"_s, std::nullopt},
        {"blank code", code, u" "_s, u"Please enter SMS code"_s},
        {"two digits are the service's to judge", code, u"12"_s, std::nullopt},
        {"empty new password", registration, QString(), u"Please enter password"_s},
        {"five characters", registration, u"abcde"_s, u"Password must be at least 6 characters"_s},
        {"six characters", registration, u"abcdef"_s, std::nullopt},
        {"six blanks", registration, u"      "_s, std::nullopt},
        {"five characters on reset", reset, u"abcde"_s, u"Password must be at least 6 characters"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(show(c.rule(kEnglish, c.text)), show(c.english)) << c.what;

    // The two pages word a short password differently in Chinese.
    EXPECT_EQ(kChinese.newPassword(u"abc"_s, AuthFormRules::ShortPassword::minLength6), u"密码长度不能少于 6 位"_s);
    EXPECT_EQ(kChinese.newPassword(u"abc"_s, AuthFormRules::ShortPassword::tooShort), u"密码长度至少为 6 位"_s);
}

TEST(AuthFormRules, TheConfirmationMustMatchCharacterForCharacter)
{
    // An empty confirmation gets its own message, although it would also fail as a mismatch.
    EXPECT_EQ(kEnglish.confirmation(QString(), u"secret1"_s), u"Please confirm password"_s);
    // The trailing space is not trimmed away, in line with passwords being taken as typed.
    EXPECT_EQ(kEnglish.confirmation(u"secret1 "_s, u"secret1"_s), u"Passwords do not match"_s);
    EXPECT_EQ(kEnglish.confirmation(u"Secret1"_s, u"secret1"_s), u"Passwords do not match"_s);
    EXPECT_EQ(kEnglish.confirmation(u"secret1"_s, u"secret1"_s), std::nullopt);
}

TEST(AuthFormRules, ACodeIsAskedForOnlyForAValidNumberOutsideTheCooldown)
{
    using Check = AuthFormRules::SendCheck;
    // The rows fix the order of the checks: blank first, then invalid, then the cooldown. A blank
    // number with 30 seconds left reports emptyPhone, and 1380000 with 30 left reports
    // invalidPhone. One remaining second still blocks a valid number.
    const struct
    {
        QString phone;
        int cooldown;
        Check expected;
    } cases[] = {
        {u""_s, 0, Check::emptyPhone},
        {u"  "_s, 30, Check::emptyPhone},
        {u"1380000"_s, 0, Check::invalidPhone},
        {u"1380000"_s, 30, Check::invalidPhone},
        {u"13800000000"_s, 1, Check::coolingDown},
        {u"13800000000"_s, 60, Check::coolingDown},
        {u"+86 13800000000"_s, 0, Check::ok},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AuthFormRules::checkSend(c.phone, c.cooldown), c.expected) << c.phone.toStdString() << c.cooldown;

    // The longer of the two waits counts: 0 and 42 give 42, 58 and 42 give 58.
    EXPECT_EQ(AuthFormRules::effectiveCooldown(0, 42), 42);
    EXPECT_EQ(AuthFormRules::effectiveCooldown(58, 42), 58);
    // Zero switches the label back from the countdown to the plain request.
    EXPECT_EQ(kEnglish.getCodeLabel(0), u"Get Code"_s);
    EXPECT_EQ(kEnglish.getCodeLabel(60), u"Resend in 60s"_s);
    EXPECT_EQ(kChinese.getCodeLabel(7), u"7s 后重发"_s);
    EXPECT_EQ(kChinese.getCodeLabel(0), u"获取验证码"_s);
}
