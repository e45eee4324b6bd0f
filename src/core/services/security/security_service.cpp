/*
 * Decides when the app must lock and runs the owner check that unlocks it. A pause leaves a time
 * stamp in memory, and shouldLockOnResume() weighs that stamp against the switch and the timeout,
 * which it reads from AppStorage on each resume. authenticate() wraps runPrompt(), turns its
 * exceptions into a recorded failure, and stamps the end of the attempt; that stamp starts the
 * quiet time which both the pause and the resume side consult. On HarmonyOS the check goes through
 * the device channel, elsewhere through the installed authenticator. The members carry no lock, so
 * code after a co_await must expect them to have changed.
 */
#include "core/services/security/security_service.h"

#include "core/localization/app_locale_state.h"
#include "core/localization/desktop_lock_texts.h"
#include "core/platform/device_channel.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/platform_utils.h"

#include <QDebug>

#include <time.h>

#include <limits>

using namespace std::chrono_literals;

namespace {

// Stands in until the app installs the real owner check: nobody can answer.
class UnsupportedAuthenticator final : public DeviceOwnerAuthenticator
{
public:
    // This false makes runPrompt() throw "NotAvailable" before it would call authenticate() below,
    // and makes checkCapability() answer notAvailable.
    QCoro::Task<bool> isDeviceSupported() override { co_return false; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return false; }
    QCoro::Task<QList<BiometricType>> getAvailableBiometrics() override { co_return QList<BiometricType>{}; }
    QCoro::Task<bool> authenticate(DeviceOwnerPrompt) override { co_return false; }
};

// CLOCK_BOOTTIME: never set back by a clock change and still counting while the
// machine sleeps, so a night in suspend counts as time away.
std::chrono::milliseconds bootTimeNow()
{
    timespec reading{};
    clock_gettime(CLOCK_BOOTTIME, &reading);
    // The cast drops what is below a millisecond: 12 s and 345678901 ns give 12345 ms.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(reading.tv_sec) +
                                                                 std::chrono::nanoseconds(reading.tv_nsec));
}

QString choose(bool zh, const char16_t *chinese, const char16_t *english)
{
    return zh ? QString::fromUtf16(chinese) : QString::fromUtf16(english);
}

void logAuthenticationError(const QString &detail)
{
    // noquote() keeps QDebug from putting the string in quotes and escaping its characters.
    qWarning().noquote() << QStringLiteral("Biometric authentication error: ") + detail;
}

} // namespace

QString toString(BiometricCapability capability)
{
    switch (capability) {
    case BiometricCapability::available:
        return QStringLiteral("BiometricCapability.available");
    case BiometricCapability::notEnrolled:
        return QStringLiteral("BiometricCapability.notEnrolled");
    case BiometricCapability::passcodeOnly:
        return QStringLiteral("BiometricCapability.passcodeOnly");
    case BiometricCapability::notAvailable:
        // Leaves the switch for the return at the end, so the function returns a name for a value
        // outside the enumerators too. With no default label, the compiler can warn when a new
        // enumerator is not handled.
        break;
    }
    return QStringLiteral("BiometricCapability.notAvailable");
}

SecurityService &SecurityService::instance()
{
    // A pointer that is never deleted, so no destructor runs while other statics are being torn
    // down at exit.
    static auto *service = new SecurityService();
    return *service;
}

SecurityService::SecurityService(Clock clock, QObject *parent)
    : QObject(parent), m_authenticator(std::make_shared<UnsupportedAuthenticator>())
{
    // Goes through setClock() so that an empty clock is replaced; now() calls m_clock unchecked,
    // and an empty std::function would throw there.
    setClock(std::move(clock));
}

SecurityService::~SecurityService() = default;

void SecurityService::setAuthenticator(std::shared_ptr<DeviceOwnerAuthenticator> authenticator)
{
    // m_authenticator is never null after this, which is why its users call it without a check.
    m_authenticator = authenticator ? std::move(authenticator) : std::make_shared<UnsupportedAuthenticator>();
}

void SecurityService::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(&bootTimeNow);
}

void SecurityService::resetForTesting()
{
    m_pausedAt.reset();
    m_deferredPauseAt.reset();
    m_lastAuthAt.reset();
    // Emits authenticatingChanged(false) if a prompt was marked open. The empty clock and the null
    // authenticator below make the setters install their defaults.
    setAuthenticating(false);
    setClock({});
    setAuthenticator(nullptr);
    m_messenger = nullptr;
}

std::chrono::milliseconds SecurityService::now() const
{
    return m_clock();
}

bool SecurityService::withinQuietTime(std::chrono::milliseconds at) const
{
    // False until a first check has ended. The end is exclusive: after a check that ended at
    // 10000, a reading of 11499 is within the quiet time and 11500 is not.
    return m_lastAuthAt && at - *m_lastAuthAt < kQuietTime;
}

void SecurityService::setAuthenticating(bool authenticating)
{
    if (m_isAuthenticating == authenticating) return;
    // Set before the signal goes out, so a slot that reads isAuthenticating() sees the new state.
    // The test above keeps the signal to real changes.
    m_isAuthenticating = authenticating;
    emit authenticatingChanged(authenticating);
}

// ---- Settings ----

bool SecurityService::isBiometricEnabledSync() const
{
    try {
        return AppStorage::instance().getBoolSync(StorageKeys::isBiometricEnabled).value_or(false);
    } catch (...) {
        return false;
    }
}

QCoro::Task<bool> SecurityService::isBiometricEnabled() const
{
    try {
        co_return (co_await AppStorage::instance().getBool(StorageKeys::isBiometricEnabled)).value_or(false);
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> SecurityService::setBiometricEnabled(bool enabled)
{
    // If the write throws, the stamps stay as they were. They are dropped because
    // recordAppPaused() stamps pauses even while the lock is off, and a lock just switched on must
    // not count a trip from before.
    co_await AppStorage::instance().setBool(StorageKeys::isBiometricEnabled, enabled);
    m_pausedAt.reset();
    m_deferredPauseAt.reset();
}

namespace {
int clampToInt(qint64 value)
{
    // A plain cast would wrap: 3000000000 would become -1294967296, which shouldLockOnResume()
    // takes as "lock at once". Clamped, it is 2147483647 and stays a long timeout.
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return int(value);
}
} // namespace

int SecurityService::getAutoLockTimeoutSecondsSync() const
{
    try {
        return clampToInt(AppStorage::instance().getIntSync(StorageKeys::securityAutoLockTimeoutSeconds).value_or(0));
    } catch (...) {
        return 0;
    }
}

QCoro::Task<int> SecurityService::getAutoLockTimeoutSeconds() const
{
    try {
        co_return clampToInt(
            (co_await AppStorage::instance().getInt(StorageKeys::securityAutoLockTimeoutSeconds)).value_or(0));
    } catch (...) {
        co_return 0;
    }
}

QCoro::Task<> SecurityService::setAutoLockTimeoutSeconds(int seconds)
{
    // Nothing needs to be told of the change: shouldLockOnResume() reads the stored value each
    // time, so it applies from the next resume, even to a pause already recorded.
    co_await AppStorage::instance().setInt(StorageKeys::securityAutoLockTimeoutSeconds, seconds);
}

bool SecurityService::isChineseLocaleSync() const
{
    try {
        const std::optional<QString> code = AppStorage::instance().getStringSync(StorageKeys::appLocale);
        if (code && !code->isEmpty() && *code != QLatin1String("system"))
            return code->toLower().startsWith(QLatin1String("zh"));
        return AppLocaleState::isZh();
    } catch (...) {
        return true;
    }
}

QCoro::Task<bool> SecurityService::isChineseLocale() const
{
    // Uses the synchronous read, so both forms follow the same rules.
    co_return isChineseLocaleSync();
}

// ---- Lock decisions ----

bool SecurityService::recordAppPaused()
{
    if (m_isAuthenticating) return false;
    // One reading serves both the quiet-time test and the stamp. Example: a check ends at 10000
    // and a pause at 10500 is held back; if another pause comes at 12000 with no resume between,
    // m_pausedAt becomes 10500, not 12000.
    const auto at = now();
    if (withinQuietTime(at)) {
        // Could be the prompt's own focus change or the user leaving right after
        // an unlock; the resume tells which (claimDeferredPause).
        if (!m_deferredPauseAt) m_deferredPauseAt = at;
        return false;
    }
    // A pause held back earlier with no resume since belongs to the same trip.
    m_pausedAt = m_deferredPauseAt.value_or(at);
    m_deferredPauseAt.reset();
    return true;
}

bool SecurityService::claimDeferredPause()
{
    // With a prompt open the held-back pause is kept, so a later resume can still settle it.
    if (!m_deferredPauseAt || m_isAuthenticating) return false;
    // Example: a check ended at 10000 and a pause was held back at 10500. A resume at 10900 drops
    // it; a resume at 15000 makes it the recorded pause, with 10500 as its time.
    if (withinQuietTime(now())) {
        m_deferredPauseAt.reset();
        return false;
    }
    m_pausedAt = m_deferredPauseAt;
    m_deferredPauseAt.reset();
    return true;
}

QCoro::Task<bool> SecurityService::shouldLockOnResume()
{
    // Has to come before m_pausedAt is read below, or a trip that began in the quiet time would be
    // missed. It runs even when the lock is off.
    claimDeferredPause();
    // The flag is tested after the await, because a prompt may open while the setting is being
    // read.
    if (!(co_await isBiometricEnabled()) || m_isAuthenticating) co_return false;
    // Without this, the focus change from closing the unlock prompt could lock the app again,
    // since m_pausedAt may still hold the trip just unlocked.
    if (withinQuietTime(now())) co_return false;
    // Copied before the next await: clearPausedAt() or setBiometricEnabled() may empty the member
    // while the timeout is being read.
    const std::optional<std::chrono::milliseconds> pausedAt = m_pausedAt;
    if (!pausedAt) co_return false;
    const int timeout = co_await getAutoLockTimeoutSeconds();
    if (timeout <= 0) co_return true;
    // Division drops the started second: with a timeout of 1800, 1799999 ms gives 1799 and no
    // lock, 1800000 ms gives 1800 and locks. The stamp is not cleared by either answer; that is
    // left to clearPausedAt(), or the next recorded pause replaces it.
    const qint64 elapsedSeconds = (now() - *pausedAt).count() / 1000;
    co_return elapsedSeconds >= timeout;
}

void SecurityService::clearPausedAt()
{
    m_pausedAt.reset();
    // The held-back stamp must go too, or the next claimDeferredPause() could bring the forgotten
    // trip back.
    m_deferredPauseAt.reset();
}

// ---- The owner check ----

DeviceOwnerPrompt SecurityService::promptTexts(const QString &reason, bool zh) const
{
    DeviceOwnerPrompt prompt;
    prompt.localizedReason = reason;
    // On Windows only the reason is filled in; the other texts keep their defaults.
    if (PlatformUtils::isWindows()) return prompt;
    prompt.cancelButton = choose(zh, u"取消", u"Cancel");
    if (PlatformUtils::isMacOS()) {
        prompt.fallbackButton = choose(zh, u"输入密码", u"Enter Password");
    } else if (PlatformUtils::isIOS()) {
        prompt.fallbackButton = choose(zh, u"输入密码", u"Enter Passcode");
    } else if (PlatformUtils::isAndroid()) {
        prompt.title = choose(zh, u"解锁凭证库", u"Unlock Vault");
    } else {
        // The desktop's own password dialog: it says that it wants the login
        // password (of which account), whatever the check is for.
        const DesktopLockTexts texts(zh);
        prompt.title = texts.promptTitle();
        prompt.cancelButton = texts.promptCancel();
        // Here fallbackButton carries the hint for the password field, not the label of a button.
        prompt.fallbackButton = texts.promptPasswordHint();
        prompt.confirmButton = texts.promptConfirm();
    }
    return prompt;
}

QCoro::Task<bool> SecurityService::runPrompt(std::optional<QString> localizedReason, std::function<void()> onAnswered)
{
    if (PlatformUtils::isOhos()) {
        const bool zh = co_await isChineseLocale();
        const QString reason = localizedReason.value_or(
            choose(zh, u"请验证身份以解锁两步验证凭证库", u"Please verify identity to unlock vault"));
        // The messenger is looked up for each call, so setChannelMessenger() takes effect from the
        // next prompt.
        const DeviceChannel channel(m_messenger ? m_messenger : &ChannelMessenger::instance());
        const DeviceReply<bool> reply = co_await channel.authenticateBiometric(reason, false);
        // Thrown so that authenticate() records the channel's own code. A reply that neither
        // failed nor was answered gives false below, and so ends up as "Refused".
        if (reply.failed()) throw DeviceOwnerAuthException(reply.errorCode, reply.errorMessage);
        co_return reply.answered() && reply.value;
    }

    // Held here so that replacing the authenticator cannot end it mid-prompt.
    const std::shared_ptr<DeviceOwnerAuthenticator> authenticator = m_authenticator;
    const bool supported = co_await authenticator->isDeviceSupported();
    // Answers false like a refusal, but says why.
    if (!supported)
        throw DeviceOwnerAuthException(QStringLiteral("NotAvailable"), QStringLiteral("device not supported"));
    const bool zh = co_await isChineseLocale();
    const QString reason =
        localizedReason.value_or(choose(zh, u"请验证身份以解锁凭证库", u"Please verify identity to unlock vault"));
    DeviceOwnerPrompt prompt = promptTexts(reason, zh);
    prompt.onAnswered = std::move(onAnswered);
    co_return co_await authenticator->authenticate(std::move(prompt));
}

QCoro::Task<bool> SecurityService::authenticate(std::optional<QString> localizedReason,
                                                std::function<void()> onAnswered)
{
    // No co_await stands between this test and setAuthenticating(true), so two calls on the UI
    // thread cannot both get past it. The turned-away call changes only m_lastFailure; it starts
    // no quiet time and leaves the open prompt's flag alone.
    if (m_isAuthenticating) {
        m_lastFailure = OwnerCheckFailure{QStringLiteral("Busy"), QString()};
        co_return false;
    }
    setAuthenticating(true);
    bool authenticated = false;
    // Refused unless something says otherwise: the facility answers false
    // for a wrong password and for a cancel alike.
    OwnerCheckFailure failure{QStringLiteral("Refused"), QString()};
    try {
        authenticated = co_await runPrompt(std::move(localizedReason), std::move(onAnswered));
    } catch (const DeviceOwnerAuthException &error) {
        logAuthenticationError(error.code() + QStringLiteral(" - ") + error.message());
        failure = OwnerCheckFailure{error.code(), error.message()};
    } catch (const std::exception &error) {
        logAuthenticationError(QString::fromUtf8(error.what()));
        failure = OwnerCheckFailure{QStringLiteral("Error"), QString::fromUtf8(error.what())};
    } catch (...) {
        logAuthenticationError(QStringLiteral("unknown error"));
        failure = OwnerCheckFailure{QStringLiteral("Error"), QStringLiteral("unknown error")};
    }
    if (authenticated)
        m_lastFailure.reset();
    else
        m_lastFailure = failure;
    // Stamped before the flag is cleared, because clearing it emits a signal: a slot that asks
    // about a pause or resume must already find the quiet time running. A refused or failed
    // attempt starts it as well.
    m_lastAuthAt = now();
    setAuthenticating(false);
    co_return authenticated;
}

// ---- What the device offers ----

QCoro::Task<BiometricCapability> SecurityService::checkCapability()
{
    try {
        if (PlatformUtils::isOhos()) {
            const DeviceChannel channel(m_messenger ? m_messenger : &ChannelMessenger::instance());
            const auto reply = co_await channel.checkBiometricSupport();
            // No answer, an empty answer and a plain "not supported" all count alike.
            if (!reply.answered() || !reply.value || !reply.value->isSupported)
                co_return BiometricCapability::notAvailable;
            co_return reply.value->hasEnrolled ? BiometricCapability::available : BiometricCapability::notEnrolled;
        }
        const std::shared_ptr<DeviceOwnerAuthenticator> authenticator = m_authenticator;
        if (!(co_await authenticator->isDeviceSupported())) co_return BiometricCapability::notAvailable;
        // Three outcomes for a supported device: no biometric check possible gives passcodeOnly,
        // possible but with an empty list gives notEnrolled, anything in the list gives available.
        if (co_await authenticator->canCheckBiometrics()) {
            const QList<BiometricType> enrolled = co_await authenticator->getAvailableBiometrics();
            co_return enrolled.isEmpty() ? BiometricCapability::notEnrolled : BiometricCapability::available;
        }
        co_return BiometricCapability::passcodeOnly;
    } catch (...) {
        co_return BiometricCapability::notAvailable;
    }
}

QCoro::Task<QList<BiometricType>> SecurityService::getAvailableBiometrics()
{
    if (PlatformUtils::isOhos()) {
        // Returned when the channel fails, does not answer, or names no type known here. It is
        // therefore no proof that either kind is enrolled; checkCapability() reads hasEnrolled for
        // that.
        const QList<BiometricType> fallback{BiometricType::fingerprint, BiometricType::face};
        try {
            const DeviceChannel channel(m_messenger ? m_messenger : &ChannelMessenger::instance());
            const auto reply = co_await channel.checkBiometricSupport();
            if (!reply.answered() || !reply.value) co_return fallback;
            // Type names other than the two tested are ignored.
            QList<BiometricType> kinds;
            if (reply.value->enrolledTypes.contains(QLatin1String("fingerprint")))
                kinds.append(BiometricType::fingerprint);
            if (reply.value->enrolledTypes.contains(QLatin1String("face"))) kinds.append(BiometricType::face);
            co_return kinds.isEmpty() ? fallback : kinds;
        } catch (...) {
            co_return fallback;
        }
    }
    try {
        const std::shared_ptr<DeviceOwnerAuthenticator> authenticator = m_authenticator;
        co_return co_await authenticator->getAvailableBiometrics();
    } catch (...) {
        // An empty list makes getBiometricDisplayName() fall back to the generic name.
        co_return QList<BiometricType>{};
    }
}

QCoro::Task<QString> SecurityService::getBiometricDisplayName(std::optional<bool> isZh)
{
    bool zh = true;
    if (isZh)
        zh = *isZh;
    else
        zh = co_await isChineseLocale();
    try {
        const QList<BiometricType> kinds = co_await getAvailableBiometrics();
        const bool windows = PlatformUtils::isWindows();
        // The order of the tests decides when several kinds are enrolled: face, then the
        // fingerprint group, then iris. The HarmonyOS fallback list holds both face and
        // fingerprint, so it is named as face.
        if (kinds.contains(BiometricType::face)) {
            if (zh)
                co_return windows ? QStringLiteral("Windows Hello 面容")
                                  : (PlatformUtils::isOhos() ? QStringLiteral("面容识别") : QStringLiteral("面容 ID"));
            co_return windows ? QStringLiteral("Windows Hello Face") : QStringLiteral("Face ID");
        }
        // strong and weak do not say which sensor is meant; they share the fingerprint's name.
        if (kinds.contains(BiometricType::fingerprint) || kinds.contains(BiometricType::strong) ||
            kinds.contains(BiometricType::weak)) {
            if (zh) co_return QStringLiteral("触控 ID");
            co_return windows ? QStringLiteral("Windows Hello Fingerprint") : QStringLiteral("Fingerprint");
        }
        if (kinds.contains(BiometricType::iris)) co_return choose(zh, u"虹膜识别", u"Iris");
    } catch (...) {
        qWarning().noquote() << QStringLiteral("读取生物识别类型失败");
    }
    // Reached with an empty list, with no kind matched above, and after an exception, whose
    // handler only logs.
    co_return genericOwnerCheckName(zh);
}

QString SecurityService::genericOwnerCheckName(bool isZh)
{
    // Every text built from this name ("Unlock with ...") must name what the
    // prompt will really ask for.
    if (PlatformUtils::isLinux()) return choose(isZh, u"登录密码", u"Login Password");
    return choose(isZh, u"生物识别", u"Biometrics");
}
