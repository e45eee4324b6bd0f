/*
 * Drives an AuthGuardState with a fake owner check, a clock moved by hand and a simulated window,
 * and checks when it covers the app, asks for the check and runs the foreground callback. Tests
 * store the lock settings before they build the guard, which decides at construction whether it
 * starts locked, then move the clock and hide or show the window. Work the guard starts is queued,
 * so results are read after settle(). The guard and the tests' own checks share one security
 * service, so a prompt opened by either side is seen by the other.
 */
#include "support/security_fixture.h"

#include "features/session/auth_guard_state.h"
#include "support/async.h"

#include <stdexcept>

using namespace security_test;

namespace {

using GuardOutcome = FakeDeviceOwnerAuthenticator::Outcome;

// The guard is handed pointers to m_security and m_lifecycle, so a test keeps its guard in a
// local, which ends before the fixture's members do.
class AuthGuardStateTest : public SecurityFixture
{
protected:
    // A guard as the root view makes it, after its start-up check has run.
    std::unique_ptr<AuthGuardState> startGuard()
    {
        auto guard = std::make_unique<AuthGuardState>(
            [this]() -> QCoro::Task<> {
                // Counted before the throw, so a failing run shows up in the count too.
                ++m_foregroundRuns;
                if (m_foregroundThrows) throw std::runtime_error("offline");
                co_return;
            },
            &m_security, &m_lifecycle);
        // The start-up prompt is asked from the event loop. Without this the guard would still be
        // locked when tests assert that it has opened.
        settle();
        return guard;
    }

    // Hides the window without moving the clock; the time away is whatever the test advances
    // before comeBack().
    void goAway()
    {
        m_lifecycle.reportWindowOnScreen(false);
        settle();
    }
    void comeBack()
    {
        m_lifecycle.reportWindowOnScreen(true);
        settle();
    }

    AppLifecycle m_lifecycle;
    int m_foregroundRuns = 0;
    bool m_foregroundThrows = false;
};

TEST_F(AuthGuardStateTest, StartsLockedWhenTheLockIsOnAndPromptsBySelf)
{
    setLockEnabled(true);
    m_fake->holdPrompts = true;
    // Built directly instead of through startGuard(), which would let events run and hide the
    // state the constructor leaves.
    AuthGuardState guard({}, &m_security, &m_lifecycle);
    // Locked before any event runs: the first frame is already covered.
    EXPECT_TRUE(guard.isLocked());
    EXPECT_TRUE(m_fake->prompts.isEmpty());
    settle();
    ASSERT_EQ(m_fake->prompts.size(), 1);
    EXPECT_TRUE(guard.isAuthenticating());
    EXPECT_TRUE(guard.showsAuthenticating());
    EXPECT_EQ(guard.biometricLabel(), QStringLiteral("Login Password"));
    EXPECT_FALSE(guard.textsInChinese());

    m_fake->releasePrompt();
    settle();
    EXPECT_FALSE(guard.isLocked());
    EXPECT_FALSE(guard.isAuthenticating());
    EXPECT_FALSE(guard.errorText().has_value());
}

TEST_F(AuthGuardStateTest, StaysOpenWhenTheLockIsOff)
{
    auto guard = startGuard();
    EXPECT_FALSE(guard->isLocked());
    EXPECT_TRUE(m_fake->prompts.isEmpty());
}

TEST_F(AuthGuardStateTest, ImmediateLockCoversOnHideAndUnlocksOnReturn)
{
    setLockEnabled(true);
    setTimeout(0);
    auto guard = startGuard();
    ASSERT_FALSE(guard->isLocked());
    // Five seconds put the start-up prompt's 1.5 s quiet time behind, so the hide is recorded as a
    // pause at once.
    advance(5s);

    goAway();
    EXPECT_TRUE(guard->isLocked());
    EXPECT_TRUE(guard->isPauseRecorded());
    // Hiding covers the content but asks nothing; the one prompt is still the start-up one.
    EXPECT_EQ(m_fake->prompts.size(), 1);
    EXPECT_EQ(m_foregroundRuns, 0);

    advance(10s);
    comeBack();
    EXPECT_EQ(m_fake->prompts.size(), 2);
    EXPECT_FALSE(guard->isLocked());
    EXPECT_EQ(m_foregroundRuns, 1);
    EXPECT_FALSE(guard->isForegroundSyncPending());
}

TEST_F(AuthGuardStateTest, TimeoutDecidesOnReturnAndTheCallbackWaitsForTheUnlock)
{
    setLockEnabled(true);
    setTimeout(1800);
    auto guard = startGuard();
    advance(5s);

    goAway();
    EXPECT_FALSE(guard->isLocked());
    // One second short of the 1800 s timeout: no lock, no new prompt, and the callback runs
    // directly on return.
    advance(1799s);
    comeBack();
    EXPECT_FALSE(guard->isLocked());
    EXPECT_EQ(m_fake->prompts.size(), 1);
    EXPECT_EQ(m_foregroundRuns, 1);

    goAway();
    // Exactly 1800 s already locks. The prompt is held open below so that the state between return
    // and unlock can be seen, with the callback pending.
    advance(1800s);
    m_fake->holdPrompts = true;
    comeBack();
    EXPECT_TRUE(guard->isLocked());
    EXPECT_EQ(m_fake->prompts.size(), 2);
    EXPECT_EQ(m_foregroundRuns, 1);
    EXPECT_TRUE(guard->isForegroundSyncPending());

    m_fake->releasePrompt();
    settle();
    EXPECT_FALSE(guard->isLocked());
    EXPECT_EQ(m_foregroundRuns, 2);
}

TEST_F(AuthGuardStateTest, WithTheLockOffEveryTripRunsTheCallbackOnce)
{
    auto guard = startGuard();
    for (int trip = 1; trip <= 3; ++trip) {
        goAway();
        // The timeout was not stored and defaults to 0, so only the switch keeps an hour away from
        // locking here.
        advance(1h);
        comeBack();
        EXPECT_FALSE(guard->isLocked());
        EXPECT_EQ(m_foregroundRuns, trip);
    }
    EXPECT_TRUE(m_fake->prompts.isEmpty());
}

TEST_F(AuthGuardStateTest, AResumeWithoutARecordedPauseRunsNoCallback)
{
    auto guard = startGuard();
    // Away while someone else's prompt is open: the pause is declined.
    m_fake->holdPrompts = true;
    // The check stays suspended on the held prompt, so the task is kept and finished with runSync
    // below. While it is open the service refuses to record a pause.
    auto prompt = m_security.authenticate();
    settle();
    goAway();
    EXPECT_FALSE(guard->isPauseRecorded());
    m_fake->releasePrompt();
    runSync(std::move(prompt));
    advance(1h);
    comeBack();
    EXPECT_EQ(m_foregroundRuns, 0);
}

TEST_F(AuthGuardStateTest, TheSystemPromptsOwnFocusChangeIsNoTrip)
{
    setLockEnabled(true);
    setTimeout(0);
    auto guard = startGuard();
    ASSERT_FALSE(guard->isLocked());
    // Hidden and back within the quiet time after the start-up prompt: covered
    // while away (it cannot yet tell), uncovered without a prompt on return.
    advance(400ms);
    goAway();
    EXPECT_TRUE(guard->isLocked());
    // 400 ms + 600 ms = 1000 ms since the prompt ended, still inside the 1500 ms quiet time, so
    // the held-back pause is dropped and no callback is due.
    advance(600ms);
    comeBack();
    EXPECT_FALSE(guard->isLocked());
    EXPECT_EQ(m_fake->prompts.size(), 1);
    EXPECT_EQ(m_foregroundRuns, 0);
}

// Leaving within 1.5 s of an unlock must still lock on return.
TEST_F(AuthGuardStateTest, LeavingRightAfterAnUnlockStillLocksOnReturn)
{
    for (qint64 timeout : {0, 1800}) {
        SCOPED_TRACE(timeout);
        AppStorage::resetForTesting();
        setLockEnabled(true);
        setTimeout(timeout);
        // The fake and the counter outlive each pass; without clearing them the totals of 2
        // prompts and 0 runs would fail in the second pass.
        m_fake->prompts.clear();
        m_foregroundRuns = 0;
        auto guard = startGuard();
        ASSERT_FALSE(guard->isLocked());

        advance(800ms);
        goAway();
        // With the immediate lock the content is covered while the app is away.
        EXPECT_EQ(guard->isLocked(), timeout == 0);
        // At 800 ms the pause was only held back. Two hours later the quiet time is over and both
        // timeouts have passed, so it counts after all.
        advance(2h);
        m_fake->holdPrompts = true;
        comeBack();
        EXPECT_TRUE(guard->isLocked());
        EXPECT_EQ(m_fake->prompts.size(), 2);
        EXPECT_EQ(m_foregroundRuns, 0);

        m_fake->releasePrompt();
        settle();
        // Otherwise the next pass's start-up prompt would stay open and its guard would still be
        // locked at the assertion.
        m_fake->holdPrompts = false;
        EXPECT_FALSE(guard->isLocked());
        EXPECT_EQ(m_foregroundRuns, 1);
        goAway();
        comeBack();
    }
}

TEST_F(AuthGuardStateTest, RefusalKeepsTheAppLockedWithTheRetryText)
{
    // A plain refusal gives only the retry text; a check that could not be made adds a reason on a
    // second line. Both parts follow the stored language.
    struct Case
    {
        std::optional<QString> storedLocale;
        GuardOutcome outcome;
        QString text;
    };
    const Case cases[] = {
        {std::nullopt, GuardOutcome::refused, QStringLiteral("Authentication failed. Please tap below to retry.")},
        {QStringLiteral("zh"), GuardOutcome::refused, QStringLiteral("验证未通过，请点击下方按钮重新验证")},
        // The service swallows facility failures; the guard sees a refusal,
        // and on this desktop says why a retry would not help.
        {std::nullopt, GuardOutcome::platformError,
         QStringLiteral("Authentication failed. Please tap below to retry.\nReason: the system could not check the "
                        "login password (too many attempts)")},
        {std::nullopt, GuardOutcome::otherError,
         QStringLiteral("Authentication failed. Please tap below to retry.\nReason: the system could not check the "
                        "login password (facility crashed)")},
        {std::nullopt, GuardOutcome::noPassword,
         QStringLiteral("Authentication failed. Please tap below to retry.\nReason: the account root has no login "
                        "password to check (set one with passwd first)")},
        {QStringLiteral("zh"), GuardOutcome::noPassword,
         QStringLiteral("验证未通过，请点击下方按钮重新验证\n原因：账户 root 没有可验证的登录密码（请先用 passwd "
                        "设置密码）")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        AppStorage::resetForTesting();
        if (c.storedLocale) setStoredLocale(*c.storedLocale);
        setLockEnabled(true);
        // Set before the guard is built, because the start-up prompt itself has to fail.
        m_fake->outcome = c.outcome;
        auto guard = startGuard();
        EXPECT_TRUE(guard->isLocked());
        EXPECT_EQ(guard->errorText(), std::optional(c.text));
        EXPECT_FALSE(guard->isAuthenticating());

        // Retrying clears the text while the prompt is open, and success unlocks.
        m_fake->outcome = GuardOutcome::accepted;
        m_fake->holdPrompts = true;
        guard->triggerUnlock();
        settle();
        EXPECT_FALSE(guard->errorText().has_value());
        m_fake->releasePrompt();
        settle();
        m_fake->holdPrompts = false;
        EXPECT_FALSE(guard->isLocked());
    }
}

TEST_F(AuthGuardStateTest, OnlyOnePromptAtATime)
{
    setLockEnabled(true);
    m_fake->holdPrompts = true;
    auto guard = startGuard();
    ASSERT_EQ(m_fake->prompts.size(), 1);
    // The guard's own prompt is open, so neither an unlock request nor another lock() may open a
    // second one.
    guard->triggerUnlock();
    guard->lock();
    settle();
    EXPECT_EQ(m_fake->prompts.size(), 1);
    m_fake->releasePrompt();
    settle();
    EXPECT_FALSE(guard->isLocked());

    // Someone else's prompt blocks the guard's too.
    auto other = m_security.authenticate();
    settle();
    guard->lock();
    settle();
    EXPECT_TRUE(guard->isLocked());
    // isAuthenticating() covers the guard's own prompt only, while showsAuthenticating() is also
    // true for one opened elsewhere. The two prompts counted are the start-up one and the other
    // caller's.
    EXPECT_FALSE(guard->isAuthenticating());
    EXPECT_TRUE(guard->showsAuthenticating());
    EXPECT_EQ(m_fake->prompts.size(), 2);
    m_fake->releasePrompt();
    runSync(std::move(other));
    // The other caller's success does not open the guard; it needs a check of its own.
    EXPECT_TRUE(guard->isLocked());
}

TEST_F(AuthGuardStateTest, LockNowLocksAndPromptsEvenWithTheSwitchOff)
{
    auto guard = startGuard();
    // An accepted check would unlock again within the same settle(), and the lock could not be
    // seen.
    m_fake->outcome = GuardOutcome::refused;
    guard->lock();
    settle();
    EXPECT_TRUE(guard->isLocked());
    EXPECT_EQ(m_fake->prompts.size(), 1);
    EXPECT_TRUE(guard->errorText().has_value());
}

TEST_F(AuthGuardStateTest, SwitchingTheLockOffDoesNotUnlock)
{
    setLockEnabled(true);
    m_fake->outcome = GuardOutcome::refused;
    auto guard = startGuard();
    ASSERT_TRUE(guard->isLocked());
    runSync(m_security.setBiometricEnabled(false));
    // Re-reading the settings with the lock now off must not open a guard that is still waiting
    // for a successful check.
    runSync(guard->refreshBiometricSettings());
    EXPECT_TRUE(guard->isLocked());
}

TEST_F(AuthGuardStateTest, LanguageAndLabelFollowTheSettingsAndTheView)
{
    m_fake->biometricHardware = true;
    m_fake->enrolled = {BiometricType::face};
    auto guard = startGuard();
    EXPECT_FALSE(guard->textsInChinese());
    EXPECT_EQ(guard->biometricLabel(), QStringLiteral("Face ID"));

    setStoredLocale(QStringLiteral("zh"));
    runSync(guard->refreshBiometricSettings());
    EXPECT_TRUE(guard->textsInChinese());
    EXPECT_EQ(guard->biometricLabel(), QStringLiteral("面容 ID"));

    // The stored choice is still Chinese; the language reported by the view overrides it for both
    // texts and label.
    guard->updateViewLanguage(false);
    settle();
    EXPECT_FALSE(guard->textsInChinese());
    EXPECT_EQ(guard->biometricLabel(), QStringLiteral("Face ID"));
}

TEST_F(AuthGuardStateTest, CallbackFailuresAreSwallowed)
{
    m_foregroundThrows = true;
    auto guard = startGuard();
    for (int trip = 1; trip <= 2; ++trip) {
        // No clock step is needed: with the lock off there was no prompt, hence no quiet time, and
        // even a trip of zero length counts. The second trip shows that one failure does not stop
        // later runs.
        goAway();
        comeBack();
        EXPECT_EQ(m_foregroundRuns, trip);
    }
}

TEST_F(AuthGuardStateTest, AGuardGoneDuringThePromptChangesNothing)
{
    setLockEnabled(true);
    m_fake->holdPrompts = true;
    auto guard = startGuard();
    ASSERT_TRUE(m_security.isAuthenticating());
    // The guard goes while its check is suspended. The service outlives it, so it still ends the
    // prompt and stamps the time, and nothing may touch the destroyed guard.
    guard.reset();
    m_fake->releasePrompt();
    settle();
    EXPECT_FALSE(m_security.isAuthenticating());
    EXPECT_TRUE(m_security.lastAuthAt().has_value());
}

} // namespace
