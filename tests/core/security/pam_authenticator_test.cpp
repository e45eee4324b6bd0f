#include "core/services/pam_authenticator.h"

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

TEST(PamAuthenticator, WithoutAPrompterTheDeviceIsUnsupported)
{
    PamAuthenticator authenticator({});
    EXPECT_FALSE(runSync(authenticator.isDeviceSupported()));
    EXPECT_THROW(runSync(authenticator.authenticate({})), DeviceOwnerAuthException);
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
    PamAuthenticator authenticator(answering(std::nullopt, &asked), {{QStringLiteral("")}, {}});
    DeviceOwnerPrompt prompt;
    prompt.localizedReason = QStringLiteral("Please verify identity to unlock vault");
    EXPECT_FALSE(runSync(authenticator.authenticate(prompt)));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().localizedReason, prompt.localizedReason);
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
    bool accepted = true;
    try {
        accepted = runSync(authenticator.authenticate({}));
    } catch (const DeviceOwnerAuthException &) {
        accepted = false; // a PAM stack that cannot check at all is a failure, not a pass
    }
    EXPECT_FALSE(accepted);
    EXPECT_EQ(asked.size(), 1);
}

} // namespace
