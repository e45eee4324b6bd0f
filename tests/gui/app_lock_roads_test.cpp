// The app lock over the real root view and the real home screen: every road
// that opens something of the vault from outside the window (the host's
// global hotkey, a window raised again) and the settings page's "lock now"
// go through the lock guard. Nothing of the vault is shown, copied or typed
// while the lock view is up.

#include "gui/app_lock_fixture.h"

using namespace applock_test;

namespace {

using AppLockRoadsTest = AppLockFixture;

} // namespace

TEST_F(AppLockRoadsTest, TheGlobalHotkeyOffersTheUnlockAndOpensQuickFillOnlyAfterIt)
{
    start();
    ASSERT_TRUE(guard()->state()->isLocked());
    answerPrompt(LockOutcome::refused);
    ASSERT_TRUE(lockShown());

    // Ctrl+Shift+L from another program while the lock view is up.
    pressHostHotkey();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownerCheck->openPrompts == 1; }, 5000));
    EXPECT_EQ(ownerCheck->prompts.size(), 2);
    QApplication::processEvents();
    EXPECT_FALSE(DesktopQuickFillDialog::isOpen());
    EXPECT_EQ(palette(), nullptr);
    EXPECT_TRUE(lockShown());
    // Pressed again while the prompt is open: still one prompt, one palette later.
    pressHostHotkey();
    EXPECT_EQ(ownerCheck->prompts.size(), 2);

    answerPrompt(LockOutcome::accepted);
    ASSERT_EVENTUALLY(palette() != nullptr && palette()->isVisible());
    EXPECT_EQ(window->findChildren<DesktopQuickFillDialog *>().size(), 1);
    EXPECT_EQ(palette()->model().count(), 2);

    // Locked again with the palette open: it goes out of sight with the
    // home screen, and Enter (which copies the password in the palette)
    // stays with the lock view.
    guard()->state()->lock();
    ASSERT_TRUE(lockShown());
    EXPECT_FALSE(palette()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownerCheck->openPrompts == 1; }, 5000));
    answerPrompt(LockOutcome::refused);
    EXPECT_FALSE(palette()->isAncestorOf(QApplication::focusWidget()));
    QPushButton *button = guard()->lockView()->unlockButton();
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(host.callsOf(u"copySensitiveClipboard"_s).isEmpty());
    EXPECT_FALSE(palette()->isVisible());
    // The keyboard works the lock view's button: it asks again.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ownerCheck->openPrompts == 1; }, 5000));
    EXPECT_TRUE(host.callsOf(u"copySensitiveClipboard"_s).isEmpty());
}

TEST_F(AppLockRoadsTest, AWindowRaisedAgainShowsTheLockViewAndNothingOpenedBeneathIt)
{
    start();
    answerPrompt(LockOutcome::accepted);
    ASSERT_FALSE(guard()->state()->isLocked());
    pressHostHotkey();
    ASSERT_EVENTUALLY(palette() != nullptr && palette()->isVisible());

    // Away and locked, then raised again (a second start, the tray's "show").
    guard()->state()->lock();
    answerPrompt(LockOutcome::refused);
    window->hide();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    lifecycle.reportApplicationState(Qt::ApplicationActive);
    EXPECT_TRUE(lockShown());
    EXPECT_FALSE(palette()->isVisible());
    for (QWidget *overlay : window->findChildren<OverlayEntry *>())
        EXPECT_FALSE(overlay->isVisible()) << overlay->objectName().toStdString();
}

TEST_F(AppLockRoadsTest, LockVaultNowLocksTheAppFromTheSettingsPageTheHomeScreenOpened)
{
    start();
    answerPrompt(LockOutcome::accepted);
    ASSERT_FALSE(guard()->state()->isLocked());
    SettingsScreen *page = openSettings();
    ASSERT_NE(page, nullptr);
    auto *lockNow = page->findChild<QWidget *>(u"settings_lock_now_tile"_s);
    ASSERT_EVENTUALLY(lockNow != nullptr && lockNow->isVisible());
    click(lockNow);

    // At once: the page's own action locks, nothing else.
    QApplication::processEvents();
    EXPECT_TRUE(guard()->state()->isLocked());
    ASSERT_EVENTUALLY(lockShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownerCheck->openPrompts == 1; }, 5000));
    ASSERT_EVENTUALLY(window->findChild<SettingsScreen *>() == nullptr ||
                      !window->findChild<SettingsScreen *>()->isVisible());
    answerPrompt(LockOutcome::accepted);
    EXPECT_FALSE(guard()->state()->isLocked());
    EXPECT_TRUE(home()->isVisible());
}
