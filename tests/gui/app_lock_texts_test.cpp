// What the app lock says on this desktop, where it is the user's own login
// password checked through PAM: the settings tile, the prompt, the reasons a
// check failed, the lock view and the About line.

#include "gui/app_lock_fixture.h"

using namespace applock_test;

namespace {

using AppLockTextsTest = AppLockFixture;

} // namespace

// One settings page goes through three attempts in a row: no password, refused, accepted. The
// switch has to be off again after each failure, since the following click must be another attempt
// to turn the lock on and not one to turn it off.
TEST_F(AppLockTextsTest, TurningTheLockOnAsksForTheLoginPasswordAndSaysWhyItFailed)
{
    // Written before start(), so that the app comes up unlocked and the settings page can be
    // reached without answering a prompt first.
    AppStorage::instance().setBoolSync(StorageKeys::isBiometricEnabled, false);
    start();
    ASSERT_FALSE(guard()->state()->isLocked());
    SettingsScreen *page = openSettings();
    ASSERT_NE(page, nullptr);
    ASSERT_EVENTUALLY_EQ(page->findChild<QLabel *>(u"settings_biometric_tile_title"_s)->text(),
                         u"Login Password Lock"_s);
    ASSERT_EVENTUALLY_EQ(page->findChild<QLabel *>(u"settings_biometric_tile_subtitle"_s)->text(),
                         u"Require your computer login password before viewing the vault"_s);

    // An account without a login password (root, often): the toast says so.
    click(page->findChild<QAbstractButton *>(u"settings_biometric_switch"_s));
    // The prompt is held open while its title and reason are read; the answer is given further
    // down. Waiting for the count to reach 1 also keeps prompts.last() from being called on an
    // empty list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownerCheck->openPrompts == 1; }, 5000));
    const DeviceOwnerPrompt asked = ownerCheck->prompts.last();
    EXPECT_EQ(asked.title, u"Verify Login Password"_s);
    EXPECT_EQ(asked.localizedReason,
              u"Enter your computer login password to turn on the lock; unlocking will ask for it too"_s);
    // The outcome is queued before the prompt is released, because the released check takes its
    // answer from here.
    ownerCheck->nextOutcomes = {LockOutcome::noPassword};
    ownerCheck->releasePrompt();
    ASSERT_EVENTUALLY_EQ(currentToastText(),
                         u"Authentication failed, the lock was not turned on: the account root has no "
                         u"login password to check (set one with passwd first)"_s);
    EXPECT_FALSE(security.isBiometricEnabledSync());

    // A wrong password or a cancel says that much.
    AppToast::hide();
    click(page->findChild<QAbstractButton *>(u"settings_biometric_switch"_s));
    // The prompt's wording was checked on the first attempt, so this one just needs its answer.
    answerPrompt(LockOutcome::refused);
    ASSERT_EVENTUALLY_EQ(currentToastText(),
                         u"Authentication failed, the lock was not turned on: wrong login password, or cancelled"_s);

    // Accepted: on, and the subtitle says what unlocks it.
    AppToast::hide();
    click(page->findChild<QAbstractButton *>(u"settings_biometric_switch"_s));
    answerPrompt(LockOutcome::accepted);
    // The stored setting is awaited first, then the subtitle, which has to change from "Require
    // your computer login password…" to "Unlock your vault…" on the page that is already open.
    ASSERT_EVENTUALLY(security.isBiometricEnabledSync());
    ASSERT_EVENTUALLY_EQ(page->findChild<QLabel *>(u"settings_biometric_tile_subtitle"_s)->text(),
                         u"Unlock your vault with your computer login password"_s);
}

// Two failures in a row on one lock view: the first adds a "Reason:" line below the retry text,
// the second does not.
TEST_F(AppLockTextsTest, TheLockViewSaysWhyAnUnlockCannotPass)
{
    // No click comes before the first answer: the prompt answered next is the one that starting
    // the app brings up.
    start();
    answerPrompt(LockOutcome::noPassword);
    // Fatal on failure, because the lines below reach through lockView().
    ASSERT_TRUE(lockShown());
    EXPECT_EQ(guard()->lockView()->errorLabel()->text(),
              u"Authentication failed. Please tap below to retry.\nReason: the account root has no login password to "
              u"check (set one with passwd first)"_s);
    EXPECT_EQ(guard()->lockView()->unlockButton()->text(), u"Unlock with Login Password"_s);
    click(guard()->lockView()->unlockButton());
    answerPrompt(LockOutcome::refused);
    // The whole text is compared, so this also proves that the reason from the first failure has
    // been cleared.
    EXPECT_EQ(guard()->lockView()->errorLabel()->text(), u"Authentication failed. Please tap below to retry."_s);
}

// Both localization objects are built once, yet their texts change with the override further down.
// The platform is therefore looked up when a text is asked for, not when the object is
// constructed.
TEST(AppLockTexts, NameTheLoginPasswordOnThisDesktop)
{
    PlatformUtils::setOperatingSystemOverride(u"linux"_s);
    const AppLocalizations en{QLocale(QLocale::English)};
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(en.bioLockDesc(), u"App Lock with Your Login Password"_s);
    EXPECT_EQ(zh.bioLockDesc(), u"电脑登录密码安全锁"_s);
    EXPECT_EQ(en.aboutAppDesc(), u"Secure and private two-factor authenticator and credential manager. Supports "
                                 u"offline storage, a lock with your login password, and client-side encryption."_s);
    EXPECT_EQ(en.bioLockSubtitleEnabled(), u"Unlock your vault with your computer login password"_s);
    EXPECT_EQ(zh.bioLockSubtitleEnabled(), u"使用电脑登录密码解锁保险库"_s);
    EXPECT_EQ(en.disableBioLockMsg(), u"Anyone with access to this computer can view your authentication credentials "
                                      u"without verification. Are you sure?"_s);
    // The flag picks the language of the inserted name and has to agree with the object used:
    // false with English, true with Chinese.
    EXPECT_EQ(en.bioLockTitleWithLabel(SecurityService::genericOwnerCheckName(false)), u"Login Password Lock"_s);
    EXPECT_EQ(zh.bioLockTitleWithLabel(SecurityService::genericOwnerCheckName(true)), u"登录密码安全锁"_s);
    // Elsewhere the Parts' own texts stay.
    PlatformUtils::setOperatingSystemOverride(u"macos"_s);
    EXPECT_EQ(en.bioLockDesc(), u"Face ID / Fingerprint Biometric Lock"_s);
    EXPECT_EQ(en.bioLockSubtitleEnabled(), u"Use biometrics to quickly unlock your vault"_s);
    // The override outlives this test, so it is cleared for the tests that follow. The checks
    // above are EXPECTs, which do not return early, so a failed one still lets this line run.
    PlatformUtils::setOperatingSystemOverride(std::nullopt);
}
