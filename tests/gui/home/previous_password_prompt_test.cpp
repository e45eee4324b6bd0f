// Changes made on this device that are sealed under the master password the
// vault had before it was changed on another device: the home screen's notice
// and the prompt for that password, offscreen over real sessions, each device
// with its own store, over the HTTPS fake.

#include "support/vault_reset_fixture.h"

#include "core/localization/app_localizations_delegate.h"
#include "features/totp/home/banners/home_banners.h"
#include "features/totp/home/home_screen.h"
#include "features/vault/previous_password_dialog.h"
#include "gui/toast_text.h"
#include "support/wait_until.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace sessiontest;

namespace {

const QString kPreviousMasterPassword = u"correct horse 1"_s;
const QString kCurrentMasterPassword = u"battery staple 2"_s;
// Deriving keys and a sync over loopback, on a loaded machine.
constexpr int kPromptBoundMs = 30000;

class PreviousPasswordPromptTest : public VaultResetFixture
{
protected:
    void TearDown() override
    {
        AppToast::hide();
        m_window.reset();
        host.state().unwrap = WrappingHost::Mode::works;
        VaultResetFixture::TearDown();
    }

    // Device 1 with "dee" and "eve" waiting for the previous password; the
    // service holds "ann" alone.
    CountingSession &deviceWithTwoWaitingChanges()
    {
        CountingSession &device =
            changesWaitingForPreviousPassword({{u"dee"_s, u"IIIIJJJJKKKKLLLL"_s}, {u"eve"_s, u"MMMMNNNNOOOOPPPP"_s}},
                                              kPreviousMasterPassword, kCurrentMasterPassword);
        EXPECT_EQ(device.previousPasswordRecordCount(), 2);
        EXPECT_EQ(device.damagedRecordCount(), 0);
        EXPECT_EQ(fake.records(account).size(), 1u);
        return device;
    }

    HomeScreen &showHome(SessionController &session)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(960, 680);
        AppLocalizationsDelegate::install(m_window.get(), QLocale(QLocale::English, QLocale::UnitedStates));
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *overlayHost = new QWidget(m_window.get());
        OverlayLayer::markHost(overlayHost);
        auto *hostLayout = new QVBoxLayout(overlayHost);
        hostLayout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(overlayHost);
        HomeScreen::Options options;
        options.clock = [] { return QDateTime(QDate(2026, 5, 1), QTime(8, 0)); };
        auto *home = new HomeScreen(session, overlayHost, options);
        hostLayout->addWidget(home);
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        return *home;
    }

    PreviousPasswordBanner *banner() const
    {
        return m_window->findChild<PreviousPasswordBanner *>(u"home_previous_password_banner"_s);
    }

    QString bannerLine(const char *name) const
    {
        const auto *label = m_window->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }

    // The prompt on screen that is not on its way out.
    PreviousPasswordDialog *prompt() const
    {
        for (auto *dialog : m_window->findChildren<PreviousPasswordDialog *>(u"previous_password_dialog"_s)) {
            const OverlayEntry *entry = OverlayEntry::of(dialog);
            if (dialog->isVisible() && entry && !entry->isClosing()) return dialog;
        }
        return nullptr;
    }

    PreviousPasswordDialog *openPrompt()
    {
        PreviousPasswordBanner *notice = banner();
        EXPECT_TRUE(notice && notice->isVisible());
        if (!notice) return nullptr;
        QTest::mouseClick(notice->actionButton(), Qt::LeftButton);
        EXPECT_TRUE(testsupport::waitUntil([&] { return prompt() != nullptr; }));
        return prompt();
    }

    static void type(PreviousPasswordDialog *dialog, const QString &password)
    {
        auto *field = dialog->findChild<QLineEdit *>(u"previous_password_field"_s);
        ASSERT_TRUE(field);
        field->clear();
        QTest::keyClicks(field, password);
    }

    std::unique_ptr<QWidget> m_window;
};

TEST_F(PreviousPasswordPromptTest, TheNoticeCountsTheChangesAndOnlyThePreviousPasswordSendsThem)
{
    CountingSession &device = deviceWithTwoWaitingChanges();
    showHome(device);
    ASSERT_EVENTUALLY(banner() && banner()->isVisible());
    EXPECT_EQ(bannerLine("home_previous_password_banner_title"), u"2 changes made on this device are waiting"_s);
    EXPECT_EQ(bannerLine("home_previous_password_banner_description"),
              u"The vault password was changed on another device. Until you enter the previous master password, "
              u"these changes stay on this device only and are not synced. Nothing is lost meanwhile."_s);

    // Escape and Cancel close the prompt and change nothing.
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        PreviousPasswordDialog *leaving = openPrompt();
        ASSERT_TRUE(leaving);
        type(leaving, kPreviousMasterPassword);
        if (escape)
            QTest::keyClick(leaving->findChild<QLineEdit *>(u"previous_password_field"_s), Qt::Key_Escape);
        else
            QTest::mouseClick(leaving->findChild<QPushButton *>(u"btn_previous_password_cancel"_s), Qt::LeftButton);
        ASSERT_EVENTUALLY(prompt() == nullptr);
        EXPECT_TRUE(banner()->isVisible());
        EXPECT_EQ(device.previousPasswordRecordCount(), 2);
    }

    QPointer<PreviousPasswordDialog> dialog = openPrompt();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLabel *>(u"previous_password_description"_s)->text(),
              u"The vault password was changed on another device. 2 changes made on this device are still sealed "
              u"with the master password the vault had before. Enter that previous password to seal them with the "
              u"current one and sync them; the vault keeps its new password."_s);

    // Enter with nothing typed, then with the vault's current password: the
    // prompt stays and says why.
    auto *field = dialog->findChild<QLineEdit *>(u"previous_password_field"_s);
    ASSERT_TRUE(field);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(dialog->errorText(), std::optional<QString>(u"Please enter the previous master password"_s));
    type(dialog, kCurrentMasterPassword);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EVENTUALLY_WITHIN(dialog && !dialog->isBusy() && dialog->errorText(), kPromptBoundMs);
    EXPECT_EQ(*dialog->errorText(), u"This password does not open them. Enter the master password the vault had "
                                    u"before it was changed."_s);
    EXPECT_EQ(prompt(), dialog.data());
    EXPECT_EQ(device.previousPasswordRecordCount(), 2);
    EXPECT_TRUE(banner()->isVisible());
    EXPECT_EQ(fake.records(account).size(), 1u);

    // The previous password, by the button: the changes are sent and the
    // notice goes.
    type(dialog, kPreviousMasterPassword);
    EXPECT_FALSE(dialog->errorText()); // typing clears the message
    QTest::mouseClick(dialog->findChild<QPushButton *>(u"btn_previous_password_confirm"_s), Qt::LeftButton);
    ASSERT_EVENTUALLY_WITHIN(prompt() == nullptr, kPromptBoundMs);
    ASSERT_EVENTUALLY_EQ(currentToastText(), u"2 changes made on this device are synced"_s);
    EXPECT_FALSE(banner()->isVisible());
    EXPECT_EQ(device.previousPasswordRecordCount(), 0);
    EXPECT_EQ(device.pendingSyncCount(), 0);
    EXPECT_EQ(device.damagedRecordCount(), 0);
    EXPECT_EQ(fake.records(account).size(), 3u);
    EXPECT_EQ(sortedNames(device.records()), (QStringList{u"ann"_s, u"dee"_s, u"eve"_s}));
}

// The server out of reach when the right password is entered: the changes
// are sealed under the vault's password at once, the prompt says that they
// wait only for the server, and the next sync sends them.
TEST_F(PreviousPasswordPromptTest, WithTheServerOutOfReachTheChangesOpenAndWaitForIt)
{
    CountingSession &device = deviceWithTwoWaitingChanges();
    showHome(device);
    ASSERT_EVENTUALLY(banner() && banner()->isVisible());
    QPointer<PreviousPasswordDialog> dialog = openPrompt();
    ASSERT_TRUE(dialog);
    fake.scriptFault("/api/totp", FakeFault::drop().always());
    fake.scriptFault("/api/totp/*", FakeFault::drop().always());
    fake.scriptFault("/api/vault/*", FakeFault::drop().always());
    type(dialog, kPreviousMasterPassword);
    QTest::keyClick(dialog->findChild<QLineEdit *>(u"previous_password_field"_s), Qt::Key_Return);
    ASSERT_EVENTUALLY_WITHIN(prompt() == nullptr, kPromptBoundMs);
    ASSERT_EVENTUALLY_EQ(
        currentToastText(),
        u"2 changes made on this device are open again and are synced once the server can be reached"_s);
    EXPECT_FALSE(banner()->isVisible());
    EXPECT_EQ(device.previousPasswordRecordCount(), 0);
    EXPECT_EQ(device.pendingSyncCount(), 2);
    EXPECT_EQ(device.damagedRecordCount(), 0);
    EXPECT_EQ(fake.records(account).size(), 1u);

    fake.clearFaults();
    blockEventStream();
    waitIdle(device);
    syncNow(device);
    EXPECT_EQ(device.pendingSyncCount(), 0);
    EXPECT_EQ(fake.records(account).size(), 3u);
}

// A lock while the prompt is open, before or while the password is checked,
// closes it; the notice is gone while the vault is locked, and the next unlock
// under the current password either brings it back (nothing entered) or sends
// the changes (the previous password was entered in time).
TEST_F(PreviousPasswordPromptTest, ALockClosesThePromptAndTheNextUnlockKeepsWhatWasEntered)
{
    CountingSession &device = deviceWithTwoWaitingChanges();
    showHome(device);
    ASSERT_EVENTUALLY(banner() && banner()->isVisible());

    QPointer<PreviousPasswordDialog> dialog = openPrompt();
    ASSERT_TRUE(dialog);
    device.lockVault();
    ASSERT_EVENTUALLY(prompt() == nullptr);
    EXPECT_FALSE(banner()->isVisible());
    ASSERT_TRUE(runSync(device.unlockVaultWithPassword(kCurrentMasterPassword)));
    waitIdle(device);
    ASSERT_EVENTUALLY(banner()->isVisible());
    EXPECT_EQ(bannerLine("home_previous_password_banner_title"), u"2 changes made on this device are waiting"_s);
    EXPECT_EQ(fake.records(account).size(), 1u);

    // Locked while the password is being checked.
    dialog = openPrompt();
    ASSERT_TRUE(dialog);
    type(dialog, kPreviousMasterPassword);
    auto *field = dialog->findChild<QLineEdit *>(u"previous_password_field"_s);
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(dialog->isBusy());
    EXPECT_TRUE(dialog->findChild<QWidget *>(u"previous_password_progress"_s)->isVisible());
    device.lockVault();
    ASSERT_EVENTUALLY(prompt() == nullptr);
    EXPECT_FALSE(banner()->isVisible());
    EXPECT_TRUE(device.isVaultLocked());
    waitIdle(device);
    EXPECT_EQ(fake.records(account).size(), 1u);

    // Whether the check ended before the unlock or after it, the previous
    // key it opened seals the changes again and they are sent.
    ASSERT_TRUE(runSync(device.unlockVaultWithPassword(kCurrentMasterPassword)));
    ASSERT_EVENTUALLY_WITHIN(device.previousPasswordRecordCount() == 0 && device.pendingSyncCount() == 0 &&
                                 fake.records(account).size() == 3u,
                             kPromptBoundMs);
    waitIdle(device);
    EXPECT_EQ(device.damagedRecordCount(), 0);
    EXPECT_EQ(sortedNames(device.records()), (QStringList{u"ann"_s, u"dee"_s, u"eve"_s}));
    ASSERT_EVENTUALLY(!banner()->isVisible());
}

// Encryption turned off on another device while this one's vault was locked
// with a change sealed under the master key: the vault is plain now (no
// unlock any more), and the notice asks for the master password it had.
TEST_F(PreviousPasswordPromptTest, AVaultWhoseEncryptionWasTurnedOffElsewhereAsksForItsPassword)
{
    CountingSession &a = startDevice(0, true);
    runSync(a.saveRecord(draft(u"ann"_s, u"AAAABBBBCCCCDDDD"_s)));
    runSync(a.enableVaultEncryption(kPreviousMasterPassword));
    waitIdle(a);
    CountingSession &joined = startDevice(1, true);
    ASSERT_TRUE(runSync(joined.unlockVaultWithPassword(kPreviousMasterPassword)));
    waitIdle(joined);
    CountingSession &offline = startDevice(1, false);
    ASSERT_FALSE(offline.isVaultLocked());
    runSync(offline.saveRecord(draft(u"dee"_s, u"IIIIJJJJKKKKLLLL"_s)));
    offline.lockVault();
    CountingSession &off = startDevice(0, true);
    runSync(off.disableVaultEncryption(false, kPreviousMasterPassword));
    waitIdle(off);

    // The keyring does not answer: the key kept for the change cannot be read.
    host.state().unwrap = WrappingHost::Mode::answersNull;
    CountingSession &device = startDevice(1, true);
    ASSERT_FALSE(device.vaultEncrypted());
    ASSERT_FALSE(device.isVaultLocked());
    ASSERT_EQ(device.previousPasswordRecordCount(), 1);
    showHome(device);
    ASSERT_EVENTUALLY(banner() && banner()->isVisible());
    EXPECT_EQ(bannerLine("home_previous_password_banner_title"), u"1 change made on this device is waiting"_s);

    QPointer<PreviousPasswordDialog> dialog = openPrompt();
    ASSERT_TRUE(dialog);
    type(dialog, kPreviousMasterPassword);
    QTest::keyClick(dialog->findChild<QLineEdit *>(u"previous_password_field"_s), Qt::Key_Return);
    ASSERT_EVENTUALLY_WITHIN(prompt() == nullptr, kPromptBoundMs);
    ASSERT_EVENTUALLY_EQ(currentToastText(), u"1 change made on this device is synced"_s);
    EXPECT_FALSE(banner()->isVisible());
    EXPECT_EQ(device.pendingSyncCount(), 0);
    EXPECT_EQ(sortedNames(device.records()), (QStringList{u"ann"_s, u"dee"_s}));
    EXPECT_EQ(fake.records(account).size(), 2u);
}

} // namespace
