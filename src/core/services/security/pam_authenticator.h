#pragma once

#include "core/services/security/device_owner_authenticator.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What one PAM check found.
struct PamCheckResult
{
    enum class Kind { accepted, rejected, failed };

    Kind kind = Kind::failed;
    int code = 0;    // the PAM status behind a rejection or failure
    QString message; // pam_strerror of `code`
};

// Checks `password` (UTF-8) for the account `user` with the first of `services`
// that PAM starts: pam_authenticate, then pam_acct_mgmt. Blocks for as long as
// PAM takes (failure delays included), so it runs on a worker thread. A wrong
// password or an account that may not log in is a rejection; anything else that
// goes wrong is a failure. Leaves `password` as it is; the caller wipes it.
PamCheckResult checkPasswordWithPam(const QStringList &services, const QByteArray &user, const QByteArray &password);

// The device-owner check of the Linux desktop: there is no system prompt, so the
// app asks for the user's own login password with a dialog of its own and has
// PAM check it, as screen lockers do. There is no biometric hardware to ask.
class PamAuthenticator final : public DeviceOwnerAuthenticator
{
public:
    // Asks the user for their password; none when they cancelled. The returned
    // bytes (UTF-8) are wiped by the authenticator once PAM has checked them.
    using PasswordPrompter = std::function<QCoro::Task<std::optional<QByteArray>>(DeviceOwnerPrompt)>;

    struct Options
    {
        // PAM service names tried in order until one starts.
        QStringList services{QStringLiteral("login"), QStringLiteral("other")};
        // The account whose password counts; empty means the user running the app.
        QString user;
        // Whether the account has a password PAM could accept: false when it
        // has none (an empty or locked password, as root often has), none when
        // that cannot be read (only root reads the shadow file). Default:
        // accountHasPassword().
        std::function<std::optional<bool>(const QByteArray &user)> hasPassword;
    };

    // Without a prompter the device counts as unsupported: nobody could answer.
    explicit PamAuthenticator(PasswordPrompter prompter);
    PamAuthenticator(PasswordPrompter prompter, Options options);

    // True when a prompter is installed and the account is known.
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<QList<BiometricType>> getAvailableBiometrics() override;
    // Prompts, then checks on a worker thread. Cancelling or a wrong password
    // gives false; a PAM failure throws DeviceOwnerAuthException with the PAM
    // status as its code. An account known to have no password throws
    // "NoPassword" with the account's name before anything is asked. A "%1"
    // in the prompt's password hint becomes the account's name.
    QCoro::Task<bool> authenticate(DeviceOwnerPrompt prompt) override;

    // The login name of the user running the process; empty when unknown.
    static QString currentUserName();
    // From the shadow file (or the password file where it holds the hash):
    // false for an empty or locked password, none when unreadable.
    static std::optional<bool> accountHasPassword(const QByteArray &user);

private:
    QString accountName() const;

    PasswordPrompter m_prompter;
    Options m_options;
};
