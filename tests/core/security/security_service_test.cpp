/*
 * Tests SecurityService: the stored lock settings, the decision to lock on resume, the owner check
 * with its failure reasons, and the capabilities and names shown for each platform. The service
 * keeps the recorded pause, a pause held back after a prompt, the end of the last check and the
 * last failure, so the order of calls matters: a pause is recorded, the clock moves, then the
 * resume question is asked. Time comes from the fixture's clock, which lets limits be tested to
 * the millisecond. Most cases run against a fake facility; the HarmonyOS ones answer as the host
 * on a method channel instead. Tables reuse one service, so loops reset what an earlier case left.
 */
#include "support/security_fixture.h"

#include "core/platform/method_channel.h"
#include "core/services/storage/memory_storage_backend.h"
#include "support/async.h"

#include <QSignalSpy>

using namespace security_test;

using namespace Qt::Literals::StringLiterals;

namespace {

// The helpers run a task to its end. A test that holds the prompt open calls
// m_security.authenticate() itself and keeps the task, as waiting here would block before
// releasePrompt() is reached.
class SecurityServiceTest : public SecurityFixture
{
protected:
    // Asking is not a plain read: it also settles a held-back pause, which is then either dropped
    // or becomes the recorded pause.
    bool resumeLocks() { return runSync(m_security.shouldLockOnResume()); }
    bool authenticate(std::optional<QString> reason = std::nullopt)
    {
        return runSync(m_security.authenticate(std::move(reason)));
    }
};

// ---- Settings ----

TEST_F(SecurityServiceTest, SettingsDefaultToOffAndImmediateLock)
{
    // Each setting has a synchronous and an asynchronous reader, and the two must agree on the
    // default.
    EXPECT_FALSE(m_security.isBiometricEnabledSync());
    EXPECT_FALSE(runSync(m_security.isBiometricEnabled()));
    EXPECT_EQ(m_security.getAutoLockTimeoutSecondsSync(), 0);
    EXPECT_EQ(runSync(m_security.getAutoLockTimeoutSeconds()), 0);
}

TEST_F(SecurityServiceTest, SettersStoreUnderTheSettingsKeys)
{
    runSync(m_security.setBiometricEnabled(true));
    runSync(m_security.setAutoLockTimeoutSeconds(3600));
    // Read straight from storage, since a wrong key used by both setter and getter would go
    // unnoticed through the service.
    EXPECT_EQ(AppStorage::instance().getBoolSync(StorageKeys::isBiometricEnabled), std::optional<bool>(true));
    EXPECT_EQ(AppStorage::instance().getIntSync(StorageKeys::securityAutoLockTimeoutSeconds),
              std::optional<qint64>(3600));
    EXPECT_TRUE(m_security.isBiometricEnabledSync());
    EXPECT_EQ(m_security.getAutoLockTimeoutSecondsSync(), 3600);

    // Any integer is kept, also ones the settings page does not offer.
    for (int seconds : {-5, 7, 2592000}) {
        runSync(m_security.setAutoLockTimeoutSeconds(seconds));
        EXPECT_EQ(runSync(m_security.getAutoLockTimeoutSeconds()), seconds);
    }
}

TEST_F(SecurityServiceTest, ReadErrorsGiveTheDefaults)
{
    AppStorage::resetForTesting(std::make_unique<FailingReadsBackend>());
    EXPECT_FALSE(m_security.isBiometricEnabledSync());
    EXPECT_FALSE(runSync(m_security.isBiometricEnabled()));
    EXPECT_EQ(m_security.getAutoLockTimeoutSecondsSync(), 0);
    EXPECT_EQ(runSync(m_security.getAutoLockTimeoutSeconds()), 0);
    // A failed read counts as Chinese. That differs from an absent value, which follows the system
    // language.
    EXPECT_TRUE(m_security.isChineseLocaleSync());
    EXPECT_TRUE(runSync(m_security.isChineseLocale()));
}

TEST_F(SecurityServiceTest, ValuesOfAnotherTypeCountAsAbsent)
{
    // Text is not parsed into a bool or a number, so a stored "true" leaves the lock off and
    // "1800" leaves the timeout at 0.
    AppStorage::instance().setStringSync(StorageKeys::isBiometricEnabled, QStringLiteral("true"));
    AppStorage::instance().setStringSync(StorageKeys::securityAutoLockTimeoutSeconds, QStringLiteral("1800"));
    EXPECT_FALSE(m_security.isBiometricEnabledSync());
    EXPECT_EQ(m_security.getAutoLockTimeoutSecondsSync(), 0);
}

TEST_F(SecurityServiceTest, PromptLanguageFollowsTheStoredChoiceThenTheSystem)
{
    struct Case
    {
        std::optional<QString> stored;
        QLocale system;
        bool chinese;
    };
    const QLocale english(QLocale::English), chinese(QLocale::Chinese, QLocale::China);
    // Only the language part counts, in either letter case and with "_" or "-" after it, so
    // "ZH_tw" is Chinese. Another named language such as "fr" gives English even on a Chinese
    // system; "system" and an absent value leave the choice to the system locale.
    const Case cases[] = {
        {QStringLiteral("zh"), english, true},
        {QStringLiteral("ZH_tw"), english, true},
        {QStringLiteral("zh-Hans-CN"), english, true},
        {QStringLiteral("en"), chinese, false},
        {QStringLiteral("fr"), chinese, false},
        {QStringLiteral("system"), chinese, true},
        {QStringLiteral("system"), english, false},
        {QString(), chinese, true},
        {QString(), english, false},
        {std::nullopt, chinese, true},
        {std::nullopt, english, false},
    };
    for (const Case &c : cases) {
        // Without the reset, the locale stored by an earlier case would still be there in the
        // cases that expect none.
        AppStorage::resetForTesting();
        if (c.stored) setStoredLocale(*c.stored);
        // The locale is copied into the provider, which stays installed after this pass and so
        // must not refer to the table.
        AppLocaleState::setSystemLocaleProvider([system = c.system] { return system; });
        SCOPED_TRACE(c.stored.value_or(QStringLiteral("<absent>")).toStdString() + " / " +
                     c.system.name().toStdString());
        EXPECT_EQ(m_security.isChineseLocaleSync(), c.chinese);
        EXPECT_EQ(runSync(m_security.isChineseLocale()), c.chinese);
    }
}

// ---- Pauses and the resume decision ----

TEST_F(SecurityServiceTest, ResumeDecisionFollowsTheTimeout)
{
    struct Case
    {
        qint64 timeout;
        std::chrono::milliseconds away;
        bool locks;
    };
    // The limit is inclusive and compared in milliseconds: with 1800 s, 1799999 ms away stays open
    // and 1800 s locks. A timeout of zero or less locks even after no time at all.
    const Case cases[] = {
        {0, 0ms, true},
        {0, 5s, true},
        {-30, 0ms, true},
        {1800, 1799s, false},
        {1800, 1799999ms, false},
        {1800, 1800s, true},
        {1800, 86400s, true},
        {3600, 3599s, false},
        {2592000, 2592000s, true},
        {2592000, 2591999s, false},
    };
    setLockEnabled(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.timeout) + "s after " + std::to_string(c.away.count()) + "ms");
        setTimeout(c.timeout);
        // Every case needs a pause of its own. If the one from the 86400 s case still stood, the
        // next case, 3599 s against 3600 s, would lock.
        ASSERT_TRUE(m_security.recordAppPaused());
        advance(c.away);
        EXPECT_EQ(resumeLocks(), c.locks);
    }
}

TEST_F(SecurityServiceTest, ResumeNeverLocksWithTheLockOffOrWithoutAPause)
{
    setTimeout(0);
    // The first resume after start-up: no pause is known.
    setLockEnabled(true);
    // A timeout of 0 locks after any known pause, so this answer rests on the absent pause alone.
    EXPECT_FALSE(resumeLocks());

    setLockEnabled(false);
    // The pause is recorded with the lock off too; the switch is only weighed when the resume
    // question is asked.
    EXPECT_TRUE(m_security.recordAppPaused());
    advance(1h);
    EXPECT_FALSE(resumeLocks());
}

TEST_F(SecurityServiceTest, SwitchingTheLockForgetsThePause)
{
    setTimeout(0);
    // Both directions must forget it. A pause from before switching on would otherwise lock the
    // app at the next resume, as the timeout is 0.
    for (bool enabled : {true, false}) {
        ASSERT_TRUE(m_security.recordAppPaused());
        ASSERT_TRUE(m_security.pausedAt().has_value());
        runSync(m_security.setBiometricEnabled(enabled));
        EXPECT_FALSE(m_security.pausedAt().has_value());
    }
    runSync(m_security.setBiometricEnabled(true));
    EXPECT_FALSE(resumeLocks());
}

TEST_F(SecurityServiceTest, PausesAreNotRecordedWhileAPromptIsOpen)
{
    m_fake->holdPrompts = true;
    // The task stays suspended until releasePrompt(), so it is kept here and its answer collected
    // further down.
    auto prompt = m_security.authenticate();
    settle();
    ASSERT_TRUE(m_security.isAuthenticating());
    EXPECT_FALSE(m_security.recordAppPaused());
    EXPECT_FALSE(m_security.pausedAt().has_value());
    m_fake->releasePrompt();
    EXPECT_TRUE(runSync(std::move(prompt)));
    // Even a quiet time over does not turn the declined pause into a trip.
    advance(1h);
    // A pause declined during a prompt is lost for good, unlike one made in the quiet time after
    // it, which is held back and can still count.
    EXPECT_FALSE(m_security.claimDeferredPause());
    EXPECT_FALSE(m_security.pausedAt().has_value());
}

TEST_F(SecurityServiceTest, QuietTimeAfterAPromptHoldsPausesBackAndBlocksLocking)
{
    setLockEnabled(true);
    setTimeout(0);
    ASSERT_TRUE(authenticate());
    const auto endedAt = m_security.lastAuthAt();
    ASSERT_EQ(endedAt, std::optional(m_now));

    // The prompt's own focus change: paused and back within the quiet time.
    advance(200ms);
    // False means only that the pause was not recorded now. It is held back until a later call can
    // tell whether the user really left.
    EXPECT_FALSE(m_security.recordAppPaused());
    EXPECT_FALSE(m_security.pausedAt().has_value());
    // 200 ms + 1299 ms = 1499 ms after the prompt, the last millisecond of the quiet time. Even a
    // timeout of 0 does not lock here.
    advance(1299ms);
    EXPECT_FALSE(resumeLocks());
    // The held-back pause was dropped; nothing is left to lock for later.
    advance(1h);
    EXPECT_FALSE(resumeLocks());

    // From 1500 ms after the prompt on, pauses count at once.
    ASSERT_TRUE(authenticate());
    advance(1500ms);
    EXPECT_TRUE(m_security.recordAppPaused());
    EXPECT_EQ(m_security.pausedAt(), std::optional(m_now));
    EXPECT_TRUE(resumeLocks());
}

// Leaving right after an unlock is still a trip: the app must not stay open
// however long the user is away.
TEST_F(SecurityServiceTest, APauseRightAfterAnUnlockCountsWhenTheUserStaysAway)
{
    for (qint64 timeout : {0, 1800}) {
        SCOPED_TRACE(timeout);
        setLockEnabled(true);
        setTimeout(timeout);
        ASSERT_TRUE(authenticate());
        // The first pass ends with pausedAt() set. Clearing it makes the final comparison depend
        // on this pass's pause alone.
        m_security.clearPausedAt();
        advance(300ms);
        const auto leftAt = m_now;
        EXPECT_FALSE(m_security.recordAppPaused());
        advance(2h);
        EXPECT_TRUE(resumeLocks());
        // The trip starts when the user left, 300 ms after the prompt, and not when the quiet time
        // ended.
        EXPECT_EQ(m_security.pausedAt(), std::optional(leftAt));
    }
}

TEST_F(SecurityServiceTest, AHeldBackPauseStaysShorterThanTheTimeoutWithoutLocking)
{
    setLockEnabled(true);
    setTimeout(1800);
    ASSERT_TRUE(authenticate());
    advance(1s);
    const auto leftAt = m_now;
    EXPECT_FALSE(m_security.recordAppPaused());
    // 1800 s after the prompt but only 1799 s after leaving. The timeout runs from leaving, so the
    // app stays open.
    advance(1799s);
    EXPECT_FALSE(resumeLocks());
    // Not locking does not mean dropped: the held-back pause now stands as the recorded one, with
    // its original time.
    EXPECT_EQ(m_security.pausedAt(), std::optional(leftAt));
}

TEST_F(SecurityServiceTest, AHeldBackPauseAndALaterPauseAreOneTrip)
{
    setLockEnabled(true);
    setTimeout(1800);
    ASSERT_TRUE(authenticate());
    advance(1s);
    const auto leftAt = m_now;
    EXPECT_FALSE(m_security.recordAppPaused()); // hidden, within the quiet time
    advance(10s);
    EXPECT_TRUE(m_security.recordAppPaused()); // then paused by the system
    EXPECT_EQ(m_security.pausedAt(), std::optional(leftAt));
    // 10 s + 1790 s = 1800 s since the window was first hidden, which locks. Counted from the
    // later pause it would be 1790 s, and the app would stay open.
    advance(1790s);
    EXPECT_TRUE(resumeLocks());
}

TEST_F(SecurityServiceTest, ClaimingAHeldBackPauseTellsWhetherItCounted)
{
    ASSERT_TRUE(authenticate());
    // Claiming settles a held-back pause and answers whether it became a real one; with nothing
    // held back the answer is false.
    EXPECT_FALSE(m_security.claimDeferredPause()); // nothing held back
    advance(100ms);
    EXPECT_FALSE(m_security.recordAppPaused());
    advance(100ms);
    EXPECT_FALSE(m_security.claimDeferredPause()); // back within the quiet time: dropped
    // The claim 200 ms after the prompt already dropped the pause, so waiting longer does not
    // bring it back.
    advance(5s);
    EXPECT_FALSE(m_security.claimDeferredPause());

    ASSERT_TRUE(authenticate());
    advance(100ms);
    EXPECT_FALSE(m_security.recordAppPaused());
    // 100 ms + 1400 ms = 1500 ms after the prompt: the quiet time is just over, so this time the
    // pause counts.
    advance(1400ms);
    EXPECT_TRUE(m_security.claimDeferredPause());
    EXPECT_FALSE(m_security.claimDeferredPause()); // settled once
}

// ---- The owner check ----

TEST_F(SecurityServiceTest, AuthenticateAsksTheFacilityWithTheDesktopTexts)
{
    // One check gives exactly two signals, true when it opens and false when it ends.
    QSignalSpy spy(&m_security, &SecurityService::authenticatingChanged);
    EXPECT_TRUE(authenticate());
    EXPECT_EQ(m_security.lastAuthAt(), std::optional(m_now));
    EXPECT_FALSE(m_security.isAuthenticating());
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(spy.at(1).at(0).toBool());

    ASSERT_EQ(m_fake->prompts.size(), 1);
    // This refers into the fake's list, which grows with each prompt and may move its items. It
    // must not be used after the next authenticate(), and the same holds for the Chinese prompt
    // below.
    const DeviceOwnerPrompt &prompt = m_fake->prompts.first();
    EXPECT_EQ(prompt.localizedReason, QStringLiteral("Please verify identity to unlock vault"));
    // The desktop's dialog says what it wants: the login password (the PAM
    // check puts the account's name for %1).
    EXPECT_EQ(prompt.title, QStringLiteral("Verify Login Password"));
    EXPECT_EQ(prompt.cancelButton, QStringLiteral("Cancel"));
    EXPECT_EQ(prompt.fallbackButton, QStringLiteral("Computer login password of %1"));
    EXPECT_EQ(prompt.confirmButton, QStringLiteral("OK"));
    // The check on this desktop is the login password, so a prompt limited to biometrics could not
    // be answered.
    EXPECT_FALSE(prompt.biometricOnly);
    EXPECT_TRUE(prompt.stickyAuth);
    EXPECT_FALSE(prompt.useErrorDialogs);
    EXPECT_TRUE(prompt.sensitiveTransaction);

    setStoredLocale(QStringLiteral("zh_CN"));
    // A reason given by the caller is passed on unchanged; the other texts come from the stored
    // language.
    EXPECT_TRUE(authenticate(QStringLiteral("删除本地数据")));
    const DeviceOwnerPrompt &chinese = m_fake->prompts.last();
    EXPECT_EQ(chinese.localizedReason, QStringLiteral("删除本地数据"));
    EXPECT_EQ(chinese.title, QStringLiteral("验证登录密码"));
    EXPECT_EQ(chinese.cancelButton, QStringLiteral("取消"));
    EXPECT_EQ(chinese.fallbackButton, QStringLiteral("%1 的电脑登录密码"));

    // Removes the stored Chinese locale, so the default reason is English again.
    AppStorage::resetForTesting();
    EXPECT_TRUE(authenticate());
    EXPECT_EQ(m_fake->prompts.last().localizedReason, QStringLiteral("Please verify identity to unlock vault"));
}

TEST_F(SecurityServiceTest, PromptTextsFollowThePlatform)
{
    struct Case
    {
        const char *os;
        QString title, cancel, fallback;
    };
    // An empty field means that the prompt carries no such text on that platform. The reason is
    // sent on all four.
    const Case cases[] = {
        {"macos", {}, QStringLiteral("Cancel"), QStringLiteral("Enter Password")},
        {"ios", {}, QStringLiteral("Cancel"), QStringLiteral("Enter Passcode")},
        {"android", QStringLiteral("Unlock Vault"), QStringLiteral("Cancel"), {}},
        {"windows", {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.os);
        PlatformUtils::setOperatingSystemOverride(QString::fromLatin1(c.os));
        ASSERT_TRUE(authenticate());
        const DeviceOwnerPrompt &prompt = m_fake->prompts.last();
        EXPECT_EQ(prompt.localizedReason, QStringLiteral("Please verify identity to unlock vault"));
        EXPECT_EQ(prompt.title, c.title);
        EXPECT_EQ(prompt.cancelButton, c.cancel);
        EXPECT_EQ(prompt.fallbackButton, c.fallback);
        EXPECT_TRUE(prompt.biometricHint.isEmpty());
    }
}

TEST_F(SecurityServiceTest, EveryWayOutAnswersAndStamps)
{
    using Outcome = FakeDeviceOwnerAuthenticator::Outcome;
    struct Case
    {
        const char *name;
        Outcome outcome;
        bool supported;
        bool result;
        int prompts;
        // Why it failed, as the lock and the settings tell the user.
        QString failureCode;
        QString failureDetail;
    };
    // A platform error keeps the facility's own code, while any other exception in the table
    // becomes "Error" with its message as detail. An unsupported device fails before the prompt,
    // so its outcome is not used and no prompt is counted.
    const Case cases[] = {
        {"accepted", Outcome::accepted, true, true, 1, {}, {}},
        {"refused or cancelled", Outcome::refused, true, false, 1, u"Refused"_s, {}},
        {"platform error", Outcome::platformError, true, false, 1, u"LockedOut"_s, u"too many attempts"_s},
        {"other error", Outcome::otherError, true, false, 1, u"Error"_s, u"facility crashed"_s},
        {"unsupported device", Outcome::accepted, false, false, 0, u"NotAvailable"_s, u"device not supported"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_fake->prompts.clear();
        m_fake->outcome = c.outcome;
        m_fake->deviceSupported = c.supported;
        // The clock moves in each case so that the stamp checked below can only come from this
        // check. Failed checks stamp the time too, even when no prompt was opened.
        advance(10s);
        EXPECT_EQ(authenticate(), c.result);
        EXPECT_EQ(m_fake->prompts.size(), c.prompts);
        EXPECT_EQ(m_security.lastAuthAt(), std::optional(m_now));
        EXPECT_FALSE(m_security.isAuthenticating());
        if (c.failureCode.isEmpty()) {
            EXPECT_FALSE(m_security.lastFailure().has_value());
        } else {
            ASSERT_TRUE(m_security.lastFailure().has_value());
            EXPECT_EQ(m_security.lastFailure()->code, c.failureCode);
            EXPECT_EQ(m_security.lastFailure()->detail, c.failureDetail);
        }
    }
}

TEST_F(SecurityServiceTest, ASecondPromptWhileOneIsOpenAnswersFalseAtOnce)
{
    m_fake->holdPrompts = true;
    // The clock moves between the steps, so the time stamped at the end shows which of the two
    // calls set it.
    advance(1s);
    auto first = m_security.authenticate();
    settle();
    ASSERT_TRUE(m_security.isAuthenticating());
    advance(1s);
    EXPECT_FALSE(authenticate());
    EXPECT_EQ(m_fake->prompts.size(), 1);
    // The turned-away call leaves no stamp and does not end the open prompt's state. It does
    // record a failure, "Busy", so that its caller can tell why it got false.
    EXPECT_FALSE(m_security.lastAuthAt().has_value());
    EXPECT_TRUE(m_security.isAuthenticating());
    ASSERT_TRUE(m_security.lastFailure().has_value());
    EXPECT_EQ(m_security.lastFailure()->code, u"Busy"_s);

    advance(1s);
    m_fake->releasePrompt();
    EXPECT_TRUE(runSync(std::move(first)));
    // Stamped when the first check ended, not when it was opened two seconds earlier.
    EXPECT_EQ(m_security.lastAuthAt(), std::optional(m_now));
    EXPECT_FALSE(m_security.isAuthenticating());
}

TEST_F(SecurityServiceTest, NoOwnerCheckInstalledMeansUnsupported)
{
    // No authenticator is installed on this one. It reads the fixture's clock through the lambda,
    // so its stamp can be compared with m_now.
    SecurityService bare([this] { return m_now; });
    EXPECT_FALSE(runSync(bare.authenticate()));
    EXPECT_EQ(bare.lastAuthAt(), std::optional(m_now));
    EXPECT_EQ(runSync(bare.checkCapability()), BiometricCapability::notAvailable);
}

// ---- What the device offers ----

TEST_F(SecurityServiceTest, CapabilityTable)
{
    struct Case
    {
        const char *name;
        bool supported, hardware;
        QList<BiometricType> enrolled;
        bool throws;
        BiometricCapability expected;
    };
    // Support is decided first: an enrolled face does not help on an unsupported device. Then an
    // enrolled kind gives available, hardware alone gives notEnrolled, and neither leaves
    // passcodeOnly. A query that throws counts as notAvailable, even with a face enrolled.
    const Case cases[] = {
        {"unsupported", false, true, {BiometricType::face}, false, BiometricCapability::notAvailable},
        {"enrolled", true, true, {BiometricType::fingerprint}, false, BiometricCapability::available},
        {"hardware, none enrolled", true, true, {}, false, BiometricCapability::notEnrolled},
        {"password only", true, false, {}, false, BiometricCapability::passcodeOnly},
        {"facility error", true, true, {BiometricType::face}, true, BiometricCapability::notAvailable},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_fake->deviceSupported = c.supported;
        m_fake->biometricHardware = c.hardware;
        m_fake->enrolled = c.enrolled;
        m_fake->queriesThrow = c.throws;
        EXPECT_EQ(runSync(m_security.checkCapability()), c.expected);
    }
}

TEST_F(SecurityServiceTest, CapabilityNames)
{
    EXPECT_EQ(toString(BiometricCapability::available), QStringLiteral("BiometricCapability.available"));
    EXPECT_EQ(toString(BiometricCapability::notEnrolled), QStringLiteral("BiometricCapability.notEnrolled"));
    EXPECT_EQ(toString(BiometricCapability::passcodeOnly), QStringLiteral("BiometricCapability.passcodeOnly"));
    EXPECT_EQ(toString(BiometricCapability::notAvailable), QStringLiteral("BiometricCapability.notAvailable"));
}

TEST_F(SecurityServiceTest, AvailableBiometricsComeFromTheFacility)
{
    // The list comes back unfiltered and in the facility's order. When the query throws, callers
    // get an empty list instead of the exception.
    m_fake->enrolled = {BiometricType::iris, BiometricType::weak};
    EXPECT_EQ(runSync(m_security.getAvailableBiometrics()), m_fake->enrolled);
    m_fake->queriesThrow = true;
    EXPECT_TRUE(runSync(m_security.getAvailableBiometrics()).isEmpty());
}

TEST_F(SecurityServiceTest, DisplayNameTable)
{
    using B = BiometricType;
    struct Case
    {
        const char *os;
        QList<BiometricType> enrolled;
        QString zh, en;
    };
    // Face wins over fingerprint wherever it stands in the list, as the first row shows. The
    // strong and weak kinds are named like a fingerprint, also when iris is listed beside them, so
    // iris is named only when it is alone. With nothing enrolled, linux names the login password
    // and the other platforms in the table use the generic word.
    const Case cases[] = {
        {"macos", {B::fingerprint, B::face}, QStringLiteral("面容 ID"), QStringLiteral("Face ID")},
        {"windows", {B::face}, QStringLiteral("Windows Hello 面容"), QStringLiteral("Windows Hello Face")},
        {"macos", {B::fingerprint}, QStringLiteral("触控 ID"), QStringLiteral("Fingerprint")},
        {"macos", {B::strong}, QStringLiteral("触控 ID"), QStringLiteral("Fingerprint")},
        {"android", {B::weak, B::iris}, QStringLiteral("触控 ID"), QStringLiteral("Fingerprint")},
        {"windows", {B::fingerprint}, QStringLiteral("触控 ID"), QStringLiteral("Windows Hello Fingerprint")},
        {"macos", {B::iris}, QStringLiteral("虹膜识别"), QStringLiteral("Iris")},
        // The owner check here is the login password, asked through PAM.
        {"linux", {}, QStringLiteral("登录密码"), QStringLiteral("Login Password")},
        {"macos", {}, QStringLiteral("生物识别"), QStringLiteral("Biometrics")},
        {"windows", {}, QStringLiteral("生物识别"), QStringLiteral("Biometrics")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.os) + " " + c.en.toStdString());
        PlatformUtils::setOperatingSystemOverride(QString::fromLatin1(c.os));
        m_fake->enrolled = c.enrolled;
        // The language is passed in explicitly here, so the stored locale plays no part in the
        // table.
        EXPECT_EQ(runSync(m_security.getBiometricDisplayName(true)), c.zh);
        EXPECT_EQ(runSync(m_security.getBiometricDisplayName(false)), c.en);
    }

    // A facility error names the generic check; absent isZh follows the prompt language.
    PlatformUtils::setOperatingSystemOverride(QStringLiteral("linux"));
    // A throwing query is named like an empty list, so linux gives the login password in both
    // languages.
    m_fake->queriesThrow = true;
    EXPECT_EQ(runSync(m_security.getBiometricDisplayName()), QStringLiteral("Login Password"));
    setStoredLocale(QStringLiteral("zh"));
    EXPECT_EQ(runSync(m_security.getBiometricDisplayName()), QStringLiteral("登录密码"));
}

// ---- HarmonyOS asks the host over the device channel ----

class HarmonySecurityTest : public SecurityServiceTest
{
protected:
    void SetUp() override
    {
        // The base set-up comes first because the next two lines change what it prepares. With
        // this system name and a messenger, the service turns to the host and leaves the fake
        // facility alone.
        SecurityServiceTest::SetUp();
        PlatformUtils::setOperatingSystemOverride(QStringLiteral("ohos"));
        m_security.setChannelMessenger(&m_messenger);
    }

    // Installs the host's side of the device channel. The reply function is copied into the
    // handler, which is still called after this method has returned, and each call is logged
    // before it is answered.
    void answer(std::function<MethodResult(const MethodCall &)> reply)
    {
        m_messenger.setHandler(ChannelMessenger::Side::Host, ChannelNames::device(),
                               [this, reply](MethodCall call) -> QCoro::Task<MethodResult> {
                                   m_calls.append(call);
                                   co_return reply(call);
                               });
    }

    ChannelMessenger m_messenger;
    // Grows with every call to the host, so a test that counts calls per case clears it first.
    QList<MethodCall> m_calls;
};

TEST_F(HarmonySecurityTest, AuthenticateAsksTheHostAndTrustsOnlyTrue)
{
    struct Case
    {
        const char *name;
        MethodResult reply;
        bool result;
    };
    // Only a boolean true passes. The text "true", an empty success, an error and an unimplemented
    // method all count as a refusal, so an unexpected reply cannot unlock.
    const Case cases[] = {
        {"true", MethodResult::success(true), true},
        {"false", MethodResult::success(false), false},
        {"text", MethodResult::success(QStringLiteral("true")), false},
        {"null", MethodResult::success(), false},
        {"error", MethodResult::error(QStringLiteral("AUTH_FAIL"), QStringLiteral("locked")), false},
        {"not implemented", MethodResult::notImplemented(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_calls.clear();
        answer([reply = c.reply](const MethodCall &) { return reply; });
        // Moves the clock so that the stamp below belongs to this case; refusals and errors are
        // stamped as well.
        advance(5s);
        EXPECT_EQ(authenticate(), c.result);
        EXPECT_EQ(m_security.lastAuthAt(), std::optional(m_now));
        ASSERT_EQ(m_calls.size(), 1);
        EXPECT_EQ(m_calls.first().method, QStringLiteral("authenticateBiometric"));
        EXPECT_EQ(m_calls.first().argument(QStringLiteral("reason")).toString(),
                  QStringLiteral("Please verify identity to unlock vault"));
        EXPECT_EQ(m_calls.first().argument(QStringLiteral("biometricOnly")), QVariant(false));
    }
    // The local facility was not asked in any of the cases, not even as a fallback after an error.
    EXPECT_TRUE(m_fake->prompts.isEmpty());

    setStoredLocale(QStringLiteral("zh"));
    m_calls.clear();
    // The handler from the last case still answers "not implemented", so the result is ignored and
    // only the reason sent to the host is checked.
    authenticate();
    EXPECT_EQ(m_calls.first().argument(QStringLiteral("reason")).toString(),
              QStringLiteral("请验证身份以解锁两步验证凭证库"));
}

TEST_F(HarmonySecurityTest, CapabilityAndKindsComeFromTheHost)
{
    // Builds a successful host reply with the three keys the service reads.
    const auto support = [](bool supported, bool enrolled, QVariantList types) {
        return MethodResult::success(QVariantMap{{QStringLiteral("isSupported"), supported},
                                                 {QStringLiteral("hasEnrolled"), enrolled},
                                                 {QStringLiteral("enrolledTypes"), types}});
    };
    using B = BiometricType;
    struct Case
    {
        const char *name;
        MethodResult reply;
        BiometricCapability capability;
        QList<BiometricType> kinds;
        QString zhName;
    };
    // The kinds come back as fingerprint, then face, whatever the host's order. When the host
    // names none or the call fails, both are assumed, which makes the name the face one. Kinds do
    // not depend on support: the unsupported device still lists its face, while its capability is
    // notAvailable.
    const Case cases[] = {
        {"face and fingerprint",
         support(true, true, {QStringLiteral("face"), QStringLiteral("fingerprint")}),
         BiometricCapability::available,
         {B::fingerprint, B::face},
         QStringLiteral("面容识别")},
        {"fingerprint",
         support(true, true, {QStringLiteral("fingerprint")}),
         BiometricCapability::available,
         {B::fingerprint},
         QStringLiteral("触控 ID")},
        {"none enrolled",
         support(true, false, {}),
         BiometricCapability::notEnrolled,
         {B::fingerprint, B::face},
         QStringLiteral("面容识别")},
        {"unsupported",
         support(false, true, {QStringLiteral("face")}),
         BiometricCapability::notAvailable,
         {B::face},
         QStringLiteral("面容识别")},
        {"error",
         MethodResult::error(QStringLiteral("E")),
         BiometricCapability::notAvailable,
         {B::fingerprint, B::face},
         QStringLiteral("面容识别")},
        {"not implemented",
         MethodResult::notImplemented(),
         BiometricCapability::notAvailable,
         {B::fingerprint, B::face},
         QStringLiteral("面容识别")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the previous case's reply before the three queries, which must all see the same
        // host answer.
        answer([reply = c.reply](const MethodCall &) { return reply; });
        EXPECT_EQ(runSync(m_security.checkCapability()), c.capability);
        EXPECT_EQ(runSync(m_security.getAvailableBiometrics()), c.kinds);
        EXPECT_EQ(runSync(m_security.getBiometricDisplayName(true)), c.zhName);
    }
    // The log was not cleared between cases, so this is the very first query, the capability check
    // of the first case.
    EXPECT_EQ(m_calls.first().method, QStringLiteral("checkBiometricSupport"));
}

} // namespace
