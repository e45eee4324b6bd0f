#include "core/services/security/pam_authenticator.h"

#include "support/async.h"

#include <gtest/gtest.h>

namespace {

PamAuthenticator::PasswordPrompter answering(std::optional<QByteArray> answer, QList<DeviceOwnerPrompt> *asked)
{
    return [answer, asked](DeviceOwnerPrompt prompt) -> QCoro::Task<std::optional<QByteArray>> {
        asked->append(prompt);
        co_return answer;
    };
}

// Tests of the prompt run as whatever account the machine gives them (often
// root without a password): they say the account has one.
std::optional<bool> pamTestAccountHasPassword(const QByteArray &)
{
    return true;
}

// What an owner check ended with, exceptions included (runSync cannot carry them).
enum class Ending { accepted, refused, failed };

QCoro::Task<Ending> endingOf(QCoro::Task<bool> check)
{
    try {
        co_return (co_await std::move(check)) ? Ending::accepted : Ending::refused;
    } catch (const DeviceOwnerAuthException &) {
        co_return Ending::failed;
    }
}

TEST(PamAuthenticator, WithoutAPrompterTheDeviceIsUnsupported)
{
    PamAuthenticator authenticator({});
    EXPECT_FALSE(runSync(authenticator.isDeviceSupported()));
    EXPECT_EQ(runSync(endingOf(authenticator.authenticate({}))), Ending::failed);
}

TEST(PamAuthenticator, OffersThePasswordAndNoBiometrics)
{
    QList<DeviceOwnerPrompt> asked;
    PamAuthenticator authenticator(answering(std::nullopt, &asked));
    EXPECT_FALSE(PamAuthenticator::currentUserName().isEmpty());
    EXPECT_TRUE(runSync(authenticator.isDeviceSupported()));
    EXPECT_FALSE(runSync(authenticator.canCheckBiometrics()));
    EXPECT_TRUE(runSync(authenticator.getAvailableBiometrics()).isEmpty());
}

TEST(PamAuthenticator, CancellingThePromptIsARefusalWithoutAskingPam)
{
    QList<DeviceOwnerPrompt> asked;
    // A service PAM cannot start would fail the check; cancelling never gets there.
    PamAuthenticator authenticator(answering(std::nullopt, &asked),
                                   {{QStringLiteral("")}, QStringLiteral("alice"), &pamTestAccountHasPassword});
    DeviceOwnerPrompt prompt;
    prompt.localizedReason = QStringLiteral("Please verify identity to unlock vault");
    prompt.fallbackButton = QStringLiteral("Computer login password of %1");
    EXPECT_EQ(runSync(endingOf(authenticator.authenticate(prompt))), Ending::refused);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().localizedReason, prompt.localizedReason);
    // The field names the account whose password counts.
    EXPECT_EQ(asked.first().fallbackButton, QStringLiteral("Computer login password of alice"));
}

TEST(PamAuthenticator, AnAccountWithoutAPasswordIsNamedInsteadOfAsked)
{
    QList<DeviceOwnerPrompt> asked;
    QByteArray checked;
    PamAuthenticator::Options options{{QStringLiteral("login")}, QStringLiteral("root"), {}};
    options.hasPassword = [&checked](const QByteArray &user) -> std::optional<bool> {
        checked = user;
        return false;
    };
    PamAuthenticator authenticator(answering(QByteArray("anything"), &asked), options);
    QString code;
    QString detail;
    try {
        runSync(authenticator.authenticate({}));
    } catch (const DeviceOwnerAuthException &error) {
        code = error.code();
        detail = error.message();
    }
    EXPECT_EQ(code, QStringLiteral("NoPassword"));
    EXPECT_EQ(detail, QStringLiteral("root"));
    EXPECT_EQ(checked, QByteArray("root"));
    EXPECT_TRUE(asked.isEmpty());
}

TEST(PamAuthenticator, EmptyInputIsRejectedBeforePam)
{
    EXPECT_EQ(checkPasswordWithPam({QStringLiteral("login")}, QByteArray("someone"), QByteArray()).kind,
              PamCheckResult::Kind::rejected);
    EXPECT_EQ(checkPasswordWithPam({QStringLiteral("login")}, QByteArray(), QByteArray("secret")).kind,
              PamCheckResult::Kind::rejected);
}

// Runs the system's PAM stack for real (it waits out PAM's failure delay).
TEST(PamAuthenticator, AWrongPasswordIsNeverAccepted)
{
    QList<DeviceOwnerPrompt> asked;
    PamAuthenticator authenticator(
        answering(QByteArray("not-the-password-4f1c"), &asked),
        {{QStringLiteral("login"), QStringLiteral("other")}, QStringLiteral("qz-no-such-user-7d2e")});
    // A PAM stack that cannot check at all is a failure, which is no pass either.
    EXPECT_NE(runSync(endingOf(authenticator.authenticate({}))), Ending::accepted);
    EXPECT_EQ(asked.size(), 1);
}

} // namespace
