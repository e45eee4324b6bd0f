// The vault unlock and recovery dialog, offscreen over a real session and the
// HTTPS fake: its checks, both modes and what it closes with.

#include "support/session_fixture.h"

#include "gui/live_switch_checks.h"

#include "core/localization/app_localizations_delegate.h"
#include "features/vault/vault_recovery_dialog.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace synctest;
using namespace sessiontest;

namespace {

const QString kMasterPassword = u"correct horse 1"_s;

// Each test starts from a running session with one saved record and a vault that is encrypted and
// then locked. open() shows the dialog and keeps its pending result in `showing`; a test acts on
// the widgets, waits until `showing` is ready and reads the outcome through closedWith().
class VaultRecoveryDialogTest : public SessionFixture
{
protected:
    // The window is up and speaks US English before a dialog opens, because the tests compare
    // English wording and isVisible() needs a shown window.
    void SetUp() override
    {
        SessionFixture::SetUp();
        window.resize(900, 680);
        AppLocalizationsDelegate::install(&window, QLocale(QLocale::English, QLocale::UnitedStates));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        host = new QWidget(&window);
        // The dialog is opened over this widget and later looked up among its children.
        OverlayLayer::markHost(host);
        layout->addWidget(host);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // The order matters: the record and the user exist before the session starts, encryption
        // hands out the recovery key the reset test types in, and locking comes last so that there
        // is something to unlock.
        save(draft(u"ann"_s), true);
        cacheUser();
        session = makeSession();
        start(*session);
        recoveryKey = runSync(session->enableVaultEncryption(kMasterPassword));
        session->lockVault();
    }

    // The session is left to finish its work before it is destroyed, and it goes before the base
    // fixture takes down what it was built on.
    void TearDown() override
    {
        AppToast::hide();
        if (session) waitUntilIdle(*session);
        session.reset();
        SessionFixture::TearDown();
    }

    // Opens the dialog; `result` receives what it closes with.
    VaultRecoveryDialog *open(bool recoveryMode)
    {
        // A dialog closed earlier may still await its deferred deletion under the same object
        // name. Deleting it now keeps findChild() below from returning the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        showing.emplace(VaultRecoveryDialog::show(host, *session, recoveryMode));
        auto *dialog = host->findChild<VaultRecoveryDialog *>(u"vault_recovery_dialog"_s);
        EXPECT_TRUE(dialog);
        return dialog;
    }

    // Two layers of optional: the outer one is empty while the dialog is still open, the inner one
    // is what the dialog closed with, which may itself be empty. The task is moved out, so call
    // this once for each open().
    std::optional<std::optional<bool>> closedWith()
    {
        if (!showing || !showing->isReady()) return std::nullopt;
        return runSync(std::move(*showing));
    }

    // Finds a part of the dialog by object name. A miss fails the test with that name but does not
    // stop it, and null is returned.
    template <typename T> T *child(VaultRecoveryDialog *dialog, const QString &name)
    {
        auto *widget = dialog->findChild<T *>(name);
        EXPECT_TRUE(widget) << name.toStdString();
        return widget;
    }

    QWidget window;
    // Owned by `window` as its child.
    QWidget *host = nullptr;
    std::unique_ptr<CountingSession> session;
    QString recoveryKey;
    // Engaged from the first open() on; the next open() replaces the task.
    std::optional<QCoro::Task<std::optional<bool>>> showing;
};

TEST_F(VaultRecoveryDialogTest, TheResetNeedsAKeyAndEightCharactersThenReachesTheService)
{
    VaultRecoveryDialog *dialog = open(true);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isRecoveryMode());
    auto *key = child<QLineEdit>(dialog, u"vault_recovery_key"_s);
    auto *password = child<QLineEdit>(dialog, u"vault_recovery_new_password"_s);
    auto *primary = child<QPushButton>(dialog, u"vault_recovery_primary"_s);
    auto *error = child<QLabel>(dialog, u"vault_recovery_error"_s);

    // Blanks count as no key. The password is already long enough, so only the key check can
    // refuse.
    key->setText(u"    "_s);
    password->setText(u"12345678"_s);
    runSync(dialog->submitRecovery());
    EXPECT_EQ(dialog->errorText(), u"Please enter 24-char recovery key"_s);
    EXPECT_TRUE(error->isVisible());

    // Typed in lower case as key events, behind the four blanks set above, hence the trimmed() in
    // the comparison.
    QTest::keyClicks(key, recoveryKey.toLower());
    EXPECT_EQ(key->text().trimmed(), recoveryKey); // capitals as typed
    // Seven characters, one short of the minimum; the refusal happens in the dialog, so the
    // service has seen no reset request.
    password->setText(u"1234567"_s);
    runSync(dialog->submitRecovery());
    EXPECT_EQ(dialog->errorText(), u"New password must be at least 8 characters"_s);
    EXPECT_FALSE(fake.lastRequest("/api/vault/reset-with-recovery"));

    // Exactly eight characters pass. This time the button is clicked, which covers its connection
    // as well as the submit itself.
    password->setText(u"12345678"_s);
    QTest::mouseClick(primary, Qt::LeftButton);
    // A timeout prints the error the dialog shows, if there is one, to tell a refusal from a slow
    // reply.
    ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }, std::chrono::seconds(30)))
        << (dialog->errorText() ? dialog->errorText()->toStdString() : std::string());
    EXPECT_EQ(closedWith(), std::optional<bool>(true));
    EXPECT_TRUE(fake.lastRequest("/api/vault/reset-with-recovery"));
    // A successful reset also unlocks the session, and the record saved in SetUp() is readable
    // again.
    EXPECT_FALSE(session->isVaultLocked());
    EXPECT_EQ(session->records().size(), 1);
}

// An error the dialog shows is said again in the language switched to
// while it is open, with the rest of the dialog.
TEST_F(VaultRecoveryDialogTest, AShownErrorFollowsALanguageSwitch)
{
    VaultRecoveryDialog *dialog = open(true);
    ASSERT_TRUE(dialog);
    auto *error = child<QLabel>(dialog, u"vault_recovery_error"_s);
    // Both fields are empty; the missing key is the error reported.
    runSync(dialog->submitRecovery());
    const AppLocalizations en(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(dialog->errorText(), en.vaultRecoveryEnterKey());

    AppLocalizationsDelegate::install(&window, QLocale(QLocale::Chinese, QLocale::China));
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(dialog->errorText(), zh.vaultRecoveryEnterKey());
    // The label puts a warning sign before the message, while errorText() holds the message alone.
    EXPECT_EQ(error->text(), u"\u26A0  "_s + zh.vaultRecoveryEnterKey());
    EXPECT_EQ(child<QLineEdit>(dialog, u"vault_recovery_key"_s)->placeholderText(), zh.vaultRecoveryKeyHint());
}

TEST_F(VaultRecoveryDialogTest, ThePasswordUnlockShowsWhyItFailed)
{
    VaultRecoveryDialog *dialog = open(false);
    ASSERT_TRUE(dialog);
    auto *password = child<QLineEdit>(dialog, u"vault_unlock_password"_s);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTest::mouseClick(child<QToolButton>(dialog, u"vault_unlock_password_visibility"_s), Qt::LeftButton);
    EXPECT_EQ(password->echoMode(), QLineEdit::Normal);

    // An empty field is refused with a prompt, unlike the blanks below, which are tried and found
    // wrong.
    runSync(dialog->submitPassword());
    EXPECT_EQ(dialog->errorText(), u"Enter master password"_s);

    password->setText(u"   "_s); // spaces are a password, sent as they are
    runSync(dialog->submitPassword());
    EXPECT_EQ(dialog->errorText(), u"Incorrect master password, please try again"_s);
    // No longer busy after a failure, so the same dialog can take another attempt, as it does at
    // the end of this test.
    EXPECT_FALSE(dialog->isBusy());

    // The links switch modes and clear the error.
    QTest::mouseClick(child<QPushButton>(dialog, u"vault_forgot_password_link"_s), Qt::LeftButton);
    EXPECT_TRUE(dialog->isRecoveryMode());
    EXPECT_FALSE(dialog->errorText());
    QTest::mouseClick(child<QPushButton>(dialog, u"vault_back_to_password_link"_s), Qt::LeftButton);
    EXPECT_FALSE(dialog->isRecoveryMode());

    // The field is looked up once and still serves after the trip to recovery mode and back.
    password->setText(kMasterPassword);
    runSync(dialog->submitPassword());
    ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
    EXPECT_EQ(closedWith(), std::optional<bool>(true));
    EXPECT_EQ(session->records().size(), 1);
}

// Callers can tell a pressed Cancel (false) from a dismissal (no value); neither unlocks the
// vault.
TEST_F(VaultRecoveryDialogTest, CancelClosesWithFalseAndEscapeWithNothing)
{
    VaultRecoveryDialog *dialog = open(false);
    ASSERT_TRUE(dialog);
    QTest::mouseClick(child<QPushButton>(dialog, u"vault_recovery_cancel"_s), Qt::LeftButton);
    ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
    EXPECT_EQ(closedWith(), std::optional<bool>(false));

    dialog = open(false);
    ASSERT_TRUE(dialog);
    // Sent to the password field, so Escape has to work while the user is typing there.
    QTest::keyClick(dialog->findChild<QLineEdit *>(u"vault_unlock_password"_s), Qt::Key_Escape);
    ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
    // Both layers are spelled out: the outer optional holds a value because the dialog has closed,
    // and the inner one is empty. A bare empty optional would stand for a dialog still open.
    EXPECT_EQ(closedWith(), std::optional<std::optional<bool>>(std::optional<bool>()));
    EXPECT_TRUE(session->isVaultLocked());
}

// The dialog speaks the window's language from its first frame, in both
// modes, also when it opens after a switch, and follows a switch while open.
// The owner check is this desktop's login password, named as the app lock
// names it.
TEST_F(VaultRecoveryDialogTest, SpeaksTheWindowsLanguageFromTheStartAndAfterEverySwitch)
{
    const AppLocalizations en{QLocale(QLocale::English, QLocale::UnitedStates)};
    const AppLocalizations zh{QLocale(QLocale::Chinese, QLocale::China)};
    struct Expected
    {
        // A reference, so `en` and `zh` must outlive the two Expected values built from them.
        const AppLocalizations &texts;
        QString ownerCheck;
    };
    const Expected english{en, u"Unlock with Login Password"_s};
    const Expected chinese{zh, u"使用登录密码解锁"_s};
    // Compares title and subtitle for the mode the dialog is in, then the owner check's tooltip
    // and accessible name. `when` names the step in a failure, as the same checks run at several
    // points.
    const auto expectDialogIn = [&](VaultRecoveryDialog *dialog, const Expected &e, const char *when) {
        const bool recovery = dialog->isRecoveryMode();
        EXPECT_EQ(child<QLabel>(dialog, u"vault_recovery_title"_s)->text().toStdString(),
                  (recovery ? e.texts.vaultRecoveryTitle() : e.texts.unlockVaultTitle()).toStdString())
            << when;
        EXPECT_EQ(child<QLabel>(dialog, u"vault_recovery_subtitle"_s)->text().toStdString(),
                  (recovery ? e.texts.vaultRecoverySub() : e.texts.unlockVaultSub()).toStdString())
            << when;
        auto *ownerCheck = child<QToolButton>(dialog, u"vault_unlock_biometric"_s);
        EXPECT_EQ(ownerCheck->toolTip().toStdString(), e.ownerCheck.toStdString()) << when;
        EXPECT_EQ(ownerCheck->accessibleName().toStdString(), e.ownerCheck.toStdString()) << when;
        // The search for leftover Chinese text makes sense only when the dialog should be in
        // English.
        if (e.texts.isZh()) return;
        EXPECT_EQ(liveswitch::chineseTexts(dialog).join(u" | "_s).toStdString(), std::string()) << when;
    };
    // Each round begins by expecting English, which is why it ends by switching the window back.
    for (const bool recoveryMode : {false, true}) {
        VaultRecoveryDialog *dialog = open(recoveryMode);
        ASSERT_TRUE(dialog);
        expectDialogIn(dialog, english, "opened in English");
        liveswitch::switchLanguage(&window, zh.locale());
        expectDialogIn(dialog, chinese, "switched to Chinese while open");
        liveswitch::switchLanguage(&window, en.locale());
        expectDialogIn(dialog, english, "switched back while open");
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
        // Takes the finished result; its value does not matter here.
        closedWith();

        // Opened after a switch.
        liveswitch::switchLanguage(&window, zh.locale());
        dialog = open(recoveryMode);
        ASSERT_TRUE(dialog);
        expectDialogIn(dialog, chinese, "opened after a switch to Chinese");
        QTest::keyClick(dialog, Qt::Key_Escape);
        ASSERT_TRUE(FakeService::waitFor([&] { return showing->isReady(); }));
        closedWith();
        liveswitch::switchLanguage(&window, en.locale());
    }
}

} // namespace
