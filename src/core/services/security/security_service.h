#pragma once

#include "core/services/security/device_owner_authenticator.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ChannelMessenger;

// Why the last owner check did not pass: "Refused" (wrong password or
// cancelled), "Busy" (another prompt was open), "NotAvailable" (nobody can
// answer on this device), "NoPassword" (the account has no password to
// check; `detail` is its name) or the facility's own code with its message.
struct OwnerCheckFailure
{
    QString code;
    QString detail;
};

// What the device offers for the app lock, as the settings page shows it.
enum class BiometricCapability { available, notEnrolled, passcodeOnly, notAvailable };

// "BiometricCapability." followed by the value's name.
QString toString(BiometricCapability capability);

// The one owner of the app lock's settings and of every owner check (biometrics
// or the device password): it stores the switch and the auto-lock timeout,
// decides on each return to the foreground whether the app must lock, runs the
// prompt with bilingual texts and never two at once, and names the device's
// biometric. Use from the UI thread only.
class SecurityService : public QObject
{
    Q_OBJECT
public:
    // A monotonic count of milliseconds that keeps running while the machine
    // sleeps; only differences between two readings matter.
    using Clock = std::function<std::chrono::milliseconds()>;

    // After an owner check ends, pauses and resumes within this time are the
    // prompt's own focus changes, not trips to the background.
    static constexpr std::chrono::milliseconds kQuietTime{1500};

    // The auto-lock timeouts the settings page offers, in seconds.
    static constexpr std::array<int, 7> kAutoLockTimeoutOptions{0, 1800, 3600, 10800, 86400, 604800, 2592000};

    // The process's service (created on first use, lives until exit).
    static SecurityService &instance();

    // A service of its own with the given clock (tests); an empty clock reads
    // the system's boot-time clock.
    explicit SecurityService(Clock clock = {}, QObject *parent = nullptr);
    ~SecurityService() override;

    // Replaces the owner check; null installs one that reports an unsupported
    // device. The service keeps it for as long as it is installed.
    void setAuthenticator(std::shared_ptr<DeviceOwnerAuthenticator> authenticator);
    std::shared_ptr<DeviceOwnerAuthenticator> authenticator() const { return m_authenticator; }
    void setClock(Clock clock);
    // The messenger of the device channel (HarmonyOS branch); null: the process's.
    void setChannelMessenger(ChannelMessenger *messenger) { m_messenger = messenger; }

    // Forgets every stamp and the open prompt flag, installs the system clock and
    // an unsupported device (tests).
    void resetForTesting();

    // Stored "is_biometric_enabled"; absent or a read error gives false.
    bool isBiometricEnabledSync() const;
    QCoro::Task<bool> isBiometricEnabled() const;
    // Stores the switch, then forgets the recorded pause. Storage errors reach the caller.
    QCoro::Task<> setBiometricEnabled(bool enabled);

    // Stored "security_auto_lock_timeout_seconds"; absent or a read error gives 0.
    int getAutoLockTimeoutSecondsSync() const;
    QCoro::Task<int> getAutoLockTimeoutSeconds() const;
    // Stores any value. Storage errors reach the caller.
    QCoro::Task<> setAutoLockTimeoutSeconds(int seconds);

    // Language of the prompt texts: the stored "app_locale" when it is set and
    // not "system" (Chinese when it starts with "zh", any case), else the app's
    // language. Any error gives Chinese.
    bool isChineseLocaleSync() const;
    QCoro::Task<bool> isChineseLocale() const;

    // Called when the app goes to the background. Declines (false) while a prompt
    // is open. Within the quiet time after a prompt the pause is held back, and
    // still answers false: the next resume counts it as a trip to the background
    // when the quiet time is over by then, and drops it as the prompt's own focus
    // change otherwise. Else stamps pausedAt with now and answers true.
    bool recordAppPaused();

    // Settles a held-back pause (see recordAppPaused); true when it counted, and
    // pausedAt then holds the time it began. Called on resume.
    bool claimDeferredPause();

    // Whether the app must lock on its return to the foreground: only with the
    // lock on, no prompt open, the quiet time over and a recorded pause; then
    // when the timeout is 0 or less, or at least that many whole seconds passed
    // since the pause. Settles a held-back pause first.
    QCoro::Task<bool> shouldLockOnResume();

    // Runs the owner check; true only when the owner proved themselves. A second
    // call while one is open answers false at once. Never throws: failures are
    // logged and answer false. Every attempt that ran stamps lastAuthAt at its end.
    // `onAnswered` (when given) is called once the user has answered the
    // prompt, before the answer is checked (DeviceOwnerPrompt::onAnswered).
    QCoro::Task<bool> authenticate(std::optional<QString> localizedReason = std::nullopt,
                                   std::function<void()> onAnswered = {});

    // What the device offers; any error gives notAvailable.
    QCoro::Task<BiometricCapability> checkCapability();
    // The enrolled biometric kinds; an error gives none.
    QCoro::Task<QList<BiometricType>> getAvailableBiometrics();
    // The name of the device's biometric, in Chinese when `isZh` (absent: the
    // prompt language). Never fails. Without an enrolled biometric it is
    // genericOwnerCheckName().
    QCoro::Task<QString> getBiometricDisplayName(std::optional<bool> isZh = std::nullopt);
    // What the owner check asks for when no biometric is known: on Linux the
    // user's login password (checked through PAM), elsewhere "Biometrics".
    static QString genericOwnerCheckName(bool isZh);

    // The guard forgets the trip it has just been unlocked for.
    void clearPausedAt();

    // Why the last authenticate() answered false; none after a success.
    const std::optional<OwnerCheckFailure> &lastFailure() const { return m_lastFailure; }

    std::optional<std::chrono::milliseconds> pausedAt() const { return m_pausedAt; }
    std::optional<std::chrono::milliseconds> lastAuthAt() const { return m_lastAuthAt; }
    bool isAuthenticating() const { return m_isAuthenticating; }

signals:
    // A prompt opened (true) or closed (false).
    void authenticatingChanged(bool authenticating);

private:
    std::chrono::milliseconds now() const;
    bool withinQuietTime(std::chrono::milliseconds at) const;
    void setAuthenticating(bool authenticating);
    DeviceOwnerPrompt promptTexts(const QString &reason, bool zh) const;
    QCoro::Task<bool> runPrompt(std::optional<QString> localizedReason, std::function<void()> onAnswered);

    Clock m_clock;
    std::shared_ptr<DeviceOwnerAuthenticator> m_authenticator;
    ChannelMessenger *m_messenger = nullptr;
    std::optional<std::chrono::milliseconds> m_pausedAt;
    std::optional<std::chrono::milliseconds> m_deferredPauseAt;
    std::optional<std::chrono::milliseconds> m_lastAuthAt;
    bool m_isAuthenticating = false;
    std::optional<OwnerCheckFailure> m_lastFailure;
};
