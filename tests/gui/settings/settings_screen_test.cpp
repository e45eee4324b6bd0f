/*
 * Drives the settings page and the software update tile as a user would, with mouse and key
 * events, and checks the labels, badges, toasts and stored settings that result. A test starts a
 * controller, brings the session into the state it needs, and only then opens the page, because
 * the environment's answers are fixed at that point. Tiles are looked up by object name inside the
 * page, while buttons of sheets are looked up under the shared host, where overlays live beside
 * the page. Work runs in coroutines on the event loop, so results are awaited with waitFor()
 * before they are judged. Toast, theme and import hooks belong to the whole process and are put
 * back where a test changes them.
 */
#include "gui/app_home_host.h"
#include "gui/auth_test_fixture.h"

#include "core/localization/app_localizations_settings_page.h"
#include "core/services/app/clipboard_guard_service.h"
#include "core/services/app/macos_window_service.h"
#include "core/services/auto_update/update_service.h"
#include "core/services/backup/backup_restore_service.h"
#include "features/import/file_dialogs.h"
#include "features/import/import_flow_support.h"
#include "features/settings/settings_dialogs.h"
#include "features/settings/settings_screen.h"
#include "features/settings/software_update_tile.h"
#include "features/totp/home/home_screen.h"
#include "widgets/app_icons.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include "gui/live_switch_expect.h"
#include "gui/toast_text.h"
#include "support/fake_device_owner_authenticator.h"
#include "support/session_idle.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>

using namespace authtest;

namespace {

// The page over a window of its own, with the process's services replaced
// by the fixture's (the app lock settings, the tray answer, no updater).
class SettingsPageTest : public AuthFixture
{
protected:
    // The toast goes first because it does not belong to the window. Closing the window can leave
    // widgets queued for deferred deletion; flushDeletes() runs them now, before the base class
    // takes its own parts down.
    void TearDown() override
    {
        AppToast::hide();
        if (window) window->close();
        flushDeletes();
        AuthFixture::TearDown();
    }

    // Needs startController() first, since the controller is dereferenced here. The helper returns
    // a value, so it can only use EXPECT: on a timeout the failure is recorded and the last
    // pointer found is returned, which may be null or a page still loading.
    SettingsScreen *openPage(SettingsPageHooks hooks = {})
    {
        // The window and its host are built once; a later call in the same test shows the page
        // over the same host.
        if (!window) {
            QVBoxLayout *layout = showWindow(QSize(960, 680));
            host = new QWidget(window.get());
            OverlayLayer::markHost(host);
            layout->addWidget(host);
            expose();
        }
        SettingsScreenEnvironment env;
        env.security = &security;
        // Copied, so the page keeps the answer that held when it was opened: a test has to set
        // pageTray before openPage(). The same goes for the updater pointer below, while the
        // policy reads the member each time it is asked.
        const bool tray = pageTray;
        env.trayAvailable = [tray] { return tray; };
        env.updates = pageUpdates;
        env.updatePolicy = [this] { return pageUpdates != nullptr; };
        // show() returns a task that nobody awaits here; the member keeps it while the test drives
        // the event loop.
        showing.emplace(SettingsScreen::show(host, *controller, std::move(hooks), env));
        SettingsScreen *page = nullptr;
        // Visible is not enough: before loading ends the tiles may not have their values, and
        // before the first layout the page has an empty rectangle, with no centre for a click to
        // land on.
        EXPECT_TRUE(waitFor([&] {
            page = host->findChild<SettingsScreen *>();
            return page && page->isVisible() && !page->isLoading() && !page->rect().isEmpty();
        }));
        return page;
    }

    // Searches the page only, so a button in a sheet or picker is not found this way;
    // overlayButton() is for those. Gives null when the page is gone or has no such child of type
    // T. The host must have been set before.
    template <typename T = QWidget> T *inPage(const QString &name)
    {
        auto *page = host->findChild<SettingsScreen *>();
        return page ? page->findChild<T *>(name) : nullptr;
    }

    // A missing label gives a null string, so a comparison with the expected text fails with a
    // readable message instead of crashing the test.
    QString labelText(const QString &name)
    {
        auto *label = inPage<QLabel>(name);
        return label ? label->text() : QString();
    }

    // Asks whether the widget would show if the page does, so a hidden parent between the two
    // counts as hidden too. A widget that does not exist also counts as not shown, which lets the
    // page either hide a tile or not build it.
    bool shown(const QString &name)
    {
        auto *widget = inPage(name);
        return widget && widget->isVisibleTo(host->findChild<SettingsScreen *>());
    }

    // Accepts null so that a failed lookup can be passed straight in and is reported here. ASSERT
    // leaves only this helper, not the calling test, which goes on to its next line. The wait is
    // needed because a click on a widget without a size has no sensible position.
    void click(QWidget *button)
    {
        ASSERT_TRUE(button);
        ASSERT_TRUE(waitFor([&] { return button->isVisible() && !button->rect().isEmpty(); }));
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // The shown button of that name (a closed overlay may linger until its
    // deferred delete).
    QAbstractButton *visibleButton(const QString &name) const
    {
        // Skipping entries that are closing matters when the same sheet is opened twice in a row,
        // as the logout and vault tests do: both copies carry the same object names for a while,
        // and a click on the old one would do nothing useful. A button outside an overlay has no
        // entry, hence the null test before isClosing().
        for (QAbstractButton *button : host->findChildren<QAbstractButton *>(name))
            if (button->isVisible() && !(OverlayEntry::of(button) && OverlayEntry::of(button)->isClosing()))
                return button;
        return nullptr;
    }

    // A sheet opens some time after the click that asks for it, so the button is polled for. After
    // the time limit the result is null, which click() turns into a failure.
    QAbstractButton *overlayButton(const QString &name)
    {
        QAbstractButton *found = nullptr;
        waitFor([&] { return (found = visibleButton(name)) != nullptr; });
        return found;
    }

    // Closed means that the object is gone, not just hidden. Each round runs the deferred deletes
    // first, since a page queued for deletion would still be found by findChild().
    bool pageClosed()
    {
        return waitFor([&] {
            flushDeletes();
            return host->findChild<SettingsScreen *>() == nullptr;
        });
    }

    // Parent of the page and of the overlays over it. The window owns it; it is set by openPage(),
    // or by addAppHome() in the test that starts from the home screen, and the lookups above
    // dereference it unchecked.
    QWidget *host = nullptr;
    std::optional<QCoro::Task<>> showing;
    // What the page's environment answers: the tray, and the updater (none:
    // no update tile).
    bool pageTray = true;
    UpdateService *pageUpdates = nullptr;
};

// Without a system tray closing the window quits, whatever was chosen: the
// switch is drawn off (and inert) beside the text that says so, and the
// stored choice stays for a desktop with a tray.
TEST_F(SettingsPageTest, WithoutATrayTheHideOnCloseSwitchIsDrawnOffBesideItsText)
{
    // The stored choice is asserted to be on before the page opens. Otherwise an unchecked switch
    // could come from the setting and would say nothing about the missing tray.
    startController().enterOfflineMode();
    ASSERT_TRUE(MacosWindowService::instance().isHideToBackgroundOnCloseEnabledSync());
    pageTray = false;
    openPage();
    auto *toggle = inPage<QAbstractButton>(u"macos_hide_on_close_switch"_s);
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_EQ(labelText(u"macos_hide_on_close_tile_subtitle"_s),
              u"This desktop has no system tray, so closing the window quits the app"_s);
    // Read again after the page was built, to show that drawing the switch off did not write that
    // value back to the setting.
    EXPECT_TRUE(MacosWindowService::instance().isHideToBackgroundOnCloseEnabledSync());
}

TEST_F(SettingsPageTest, SignedOutShowsTheLocalVaultOfflineBadgeAndSignIn)
{
    startController().enterOfflineMode();
    openPage();
    EXPECT_EQ(labelText(u"settings_title"_s), u"Settings"_s);
    EXPECT_EQ(labelText(u"settings_account_line"_s), u"Local Offline Vault"_s);
    // The badge carries its state as a dynamic property beside its text. The property is compared
    // exactly, the text here only in part; the table of states further down checks the full text.
    EXPECT_EQ(inPage(u"settings_sync_badge"_s)->property("state").toString(), u"offline"_s);
    EXPECT_TRUE(labelText(u"settings_sync_badge"_s).contains(u"Offline"_s));
    EXPECT_TRUE(shown(u"btn_settings_go_login"_s));
    EXPECT_TRUE(shown(u"settings_login_tile"_s));
    EXPECT_FALSE(shown(u"settings_logout_tile"_s));
    EXPECT_FALSE(shown(u"settings_change_password_tile"_s));
    EXPECT_EQ(labelText(u"settings_vault_e2ee_tile_subtitle"_s),
              u"Credential Encryption requires an account. Please log in first."_s);
    EXPECT_EQ(labelText(u"settings_vault_e2ee_badge"_s), u"Not Enabled"_s);
    EXPECT_EQ(labelText(u"btn_settings_archived_vault_subtitle"_s), u"No archived accounts"_s);
    EXPECT_EQ(labelText(u"settings_metric_value_1"_s), u"0 items"_s);

    // Signed out, a manual sync says nothing was synced.
    click(inPage(u"settings_sync_tile"_s));
    EXPECT_TRUE(waitFor([] { return currentToastText() == u"Not signed in: nothing was synced"_s; }))
        << currentToastText().toStdString();
}

TEST_F(SettingsPageTest, SignedInShowsTheMaskedPhoneAndSignsOutFromThePage)
{
    startController();
    // The account line shows the phone of the logged-in user with the middle masked: the first
    // three and the last four digits stay, with four stars between them.
    runSync(controller->login(u"alice"_s, u"secret1"_s));
    ASSERT_TRUE(controller->user().has_value());
    openPage();
    EXPECT_EQ(labelText(u"settings_account_line"_s), u"138****8000"_s);
    EXPECT_EQ(inPage(u"settings_sync_badge"_s)->property("state").toString(), u"normal"_s);
    EXPECT_FALSE(shown(u"btn_settings_go_login"_s));
    EXPECT_FALSE(shown(u"settings_login_tile"_s));
    EXPECT_TRUE(shown(u"settings_logout_tile"_s));
    EXPECT_EQ(labelText(u"settings_vault_e2ee_tile_subtitle"_s), u"Protect credentials with client-side encryption"_s);

    // Cancelling keeps the page and the user.
    click(inPage(u"settings_logout_tile"_s));
    click(overlayButton(u"btn_logout_cancel"_s));
    // Without this a page wrongly closed by the cancel button could still be waiting for its
    // deferred delete, and the check after it would find it and pass.
    flushDeletes();
    EXPECT_TRUE(host->findChild<SettingsScreen *>());
    EXPECT_TRUE(controller->user().has_value());

    click(inPage(u"settings_logout_tile"_s));
    click(overlayButton(u"btn_logout_confirm"_s));
    EXPECT_TRUE(pageClosed());
    // Signing out is asynchronous, so the page may be gone while the controller still holds the
    // user; the two are awaited separately.
    EXPECT_TRUE(waitFor([&] { return !controller->user().has_value(); }));
}

TEST_F(SettingsPageTest, VaultTileFollowsLockAndUnlock)
{
    startController();
    runSync(controller->login(u"alice"_s, u"secret1"_s));
    (void)runSync(controller->enableVaultEncryption(u"master password 1"_s));
    openPage();
    EXPECT_EQ(inPage(u"settings_vault_e2ee_badge"_s)->property("state").toString(), u"enabled"_s);
    EXPECT_EQ(labelText(u"settings_vault_e2ee_badge"_s), u"Enabled"_s);
    // An unlocked encrypted vault offers lock now even without the app lock.
    EXPECT_TRUE(shown(u"settings_lock_now_tile"_s));
    EXPECT_FALSE(shown(u"settings_auto_lock_tile"_s));

    // No wait follows: the page has to redraw its badge and tiles within the controller's own
    // change notice. The badge goes from enabled to locked and back to enabled while the page
    // stays open.
    controller->lockVault();
    EXPECT_EQ(inPage(u"settings_vault_e2ee_badge"_s)->property("state").toString(), u"locked"_s);
    EXPECT_EQ(labelText(u"settings_vault_e2ee_badge"_s), u"Locked"_s);
    EXPECT_EQ(labelText(u"settings_vault_e2ee_tile_subtitle"_s), u"Currently locked · Click to unlock"_s);
    EXPECT_FALSE(shown(u"settings_lock_now_tile"_s));

    EXPECT_TRUE(runSync(controller->unlockVaultWithPassword(u"master password 1"_s)));
    EXPECT_EQ(inPage(u"settings_vault_e2ee_badge"_s)->property("state").toString(), u"enabled"_s);

    // The management sheet's lock item locks the vault.
    click(inPage(u"settings_vault_e2ee_tile"_s));
    click(overlayButton(u"btn_vault_lock_now"_s));
    EXPECT_TRUE(waitFor([&] { return controller->isVaultLocked(); }));
    // Opens the same sheet again, now for a locked vault. The details button is awaited first:
    // only when it is there has the sheet opened, and only then does the absence of the lock
    // button mean something.
    click(inPage(u"settings_vault_e2ee_tile"_s));
    ASSERT_TRUE(overlayButton(u"btn_vault_security_details"_s));
    EXPECT_EQ(visibleButton(u"btn_vault_lock_now"_s), nullptr);
    click(overlayButton(u"btn_vault_security_details"_s));
    auto *keys = host->findChild<QLabel *>(u"security_point_3_body"_s);
    ASSERT_TRUE(waitFor([&] { return (keys = host->findChild<QLabel *>(u"security_point_3_body"_s)) != nullptr; }));
    // The explanation has to name the place where a desktop keeps its keys, so the word for the
    // desktop's store must appear and the one for the mobile store must not.
    EXPECT_TRUE(keys->text().contains(u"keyring"_s)) << keys->text().toStdString();
    EXPECT_FALSE(keys->text().contains(u"Keystore"_s));
}

// With the encrypted vault locked, export offers the unlock instead of
// reporting an empty vault, and an overwrite import removes nothing.
TEST_F(SettingsPageTest, LockedVaultOffersTheUnlockAndAnOverwriteRemovesNothing)
{
    // The order matters: two records are saved while the vault is still plain, encryption is then
    // switched on over them, and the lock comes last. That gives a locked vault known to hold two
    // records, against which the final count is checked.
    startController();
    runSync(controller->login(u"alice"_s, u"secret1"_s));
    (void)runSync(controller->saveRecord(
        TotpRecord().copyWith({.name = u"ann"_s, .issuer = u"GitHub"_s, .secret = u"JBFHX9CSUMMI2IFV"_s})));
    (void)runSync(controller->saveRecord(
        TotpRecord().copyWith({.name = u"ben"_s, .issuer = u"Slack"_s, .secret = u"GEZDGNBVGY3TQOJQ"_s})));
    (void)runSync(controller->enableVaultEncryption(u"master password 1"_s));
    controller->lockVault();
    int unlockAsks = 0;
    // Takes the place of the unlock prompt: it counts how often it is asked and answers no, as a
    // user who declines would. The export has to ask once and the import once more, so the count
    // goes from 1 to 2.
    ImportFlowSupport::setVaultUnlocker([&unlockAsks](QWidget *, SessionController &) -> QCoro::Task<bool> {
        ++unlockAsks;
        co_return false;
    });
    const QString file = dir.filePath(u"one.txt"_s);
    {
        // The block closes the file at its end, so the bytes are on disk before the import reads
        // them.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // One record that the vault does not hold. If the overwrite went through, the vault would
        // end with one record, or with none if it failed after removing; two left at the end means
        // that nothing was touched.
        const QList<TotpRecord> one{TotpRecord().copyWith({.name = u"cat"_s, .secret = u"MFRGGZDFMZTWQ2LK"_s})};
        const QByteArray payload = BackupRestoreService::buildPayloadJson(one, 1'700'000'000'000, false);
        out.write(BackupRestoreService::encryptAuthenticatedData(QString::fromUtf8(payload), u"pw123456"_s).toUtf8());
    }
    // Takes the place of the file dialog and answers at once with the backup written above, so the
    // import goes straight on to asking for its password.
    FileDialogs::setOpenPicker([file](QWidget *, QString) -> QCoro::Task<std::optional<QString>> {
        const QString path = file;
        co_return path;
    });
    openPage();

    click(inPage(u"settings_export_tile"_s));
    EXPECT_TRUE(waitFor([] {
        return currentToastText() == u"The encrypted vault is locked. Unlock it before exporting."_s;
    })) << currentToastText().toStdString();
    EXPECT_EQ(unlockAsks, 1);
    // A declined unlock ends the export before the choice of format, so the sheet for that must
    // not have appeared.
    EXPECT_EQ(host->findChild<QWidget *>(u"export_format_sheet"_s), nullptr);

    AppToast::hide();
    click(inPage(u"settings_import_tile"_s));
    auto *field = host->findChild<QLineEdit *>(u"field_import_password"_s);
    ASSERT_TRUE(waitFor(
        [&] { return (field = host->findChild<QLineEdit *>(u"field_import_password"_s)) && field->isVisible(); }));
    field->setText(u"pw123456"_s);
    // Overwriting takes two steps, the choice and then its confirmation. The refusal is expected
    // only after the second one.
    click(overlayButton(u"btn_import_backup_overwrite"_s));
    click(overlayButton(u"btn_import_backup_confirm"_s));
    EXPECT_TRUE(waitFor([] {
        return currentToastText().startsWith(u"Import failed: The encrypted vault is locked"_s);
    })) << currentToastText().toStdString();
    EXPECT_EQ(unlockAsks, 2);

    // Both hooks outlive the test unless they are cleared, and the unlocker refers to the local
    // counter, which is gone once this function returns.
    FileDialogs::setOpenPicker({});
    ImportFlowSupport::setVaultUnlocker({});
    // The records are counted with the vault open again. ann and ben make two; cat from the backup
    // must not be among them.
    ASSERT_TRUE(runSync(controller->unlockVaultWithPassword(u"master password 1"_s)));
    EXPECT_EQ(controller->records().size(), 2);
}

// The user card, the vault tile and the sync tile in each state the
// session can be in.
struct SettingsPageState
{
    // How the session is brought to the row's state. The last two go through the same login and
    // encryption; locked only adds the lock at the end.
    enum class Reach { signedOut, signedIn, syncing, unlocked, locked };
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char *name;
    Reach reach;
    QString account;
    // The value of the badge's state property; syncBadge below is the text it shows. The vault
    // badge is checked by its state alone.
    QString syncState;
    QString syncBadge;
    // Decides three checks: the sign-in button and the login tile are shown when it is true, and
    // the logout tile exactly when it is false.
    bool signInShown;
    QString vaultState;
    QString vaultSubtitle;
    QString syncSubtitle;
    bool syncBusy;
    bool lockNowShown;
};

// The fixture is already a GoogleTest class, so the parameter is added through WithParamInterface;
// deriving from TestWithParam as well would bring in the test base twice.
class SettingsPageStateTest : public SettingsPageTest, public ::testing::WithParamInterface<SettingsPageState>
{
};

TEST_P(SettingsPageStateTest, ThePageShowsTheSessionAsItIs)
{
    using Reach = SettingsPageState::Reach;
    const SettingsPageState &row = GetParam();
    startController();
    if (row.reach == Reach::signedOut) {
        controller->enterOfflineMode();
    } else {
        runSync(controller->login(u"alice"_s, u"secret1"_s));
        ASSERT_TRUE(controller->user().has_value());
        if (row.reach == Reach::unlocked || row.reach == Reach::locked) {
            (void)runSync(controller->enableVaultEncryption(u"master password 1"_s));
            ASSERT_TRUE(controller->user()->isVaultEncrypted());
        }
        if (row.reach == Reach::locked) controller->lockVault();
        // Work started by the login or by the encryption may still be running. The badge would
        // then read as syncing where the row expects normal, and a click on the sync tile would be
        // ignored.
        ASSERT_TRUE(waitUntilIdle(*controller));
    }
    SettingsPageHooks hooks;
    // Gives the quick-fill row checked below something to call. No click in this test reaches it,
    // so it does nothing.
    hooks.quickFillOptions = [](QWidget *, SessionController &) {};
    openPage(std::move(hooks));
    // The delay is set only after the page is open, so login and loading run at full speed. It
    // holds back GET requests to the records for three seconds, and the checks below have to read
    // the busy page within that time.
    if (row.reach == Reach::syncing) {
        // The service takes its time over the sync's first read.
        fake.scriptFault("/api/totp*", FakeFault::delayed(std::chrono::seconds(3)).onlyFor("GET"));
        click(inPage(u"settings_sync_tile"_s));
        ASSERT_TRUE(waitFor([&] { return controller->isSyncing(); }));
    }
    EXPECT_EQ(labelText(u"settings_account_line"_s), row.account);
    EXPECT_EQ(inPage(u"settings_sync_badge"_s)->property("state").toString(), row.syncState);
    EXPECT_EQ(labelText(u"settings_sync_badge"_s), row.syncBadge);
    EXPECT_EQ(shown(u"btn_settings_go_login"_s), row.signInShown);
    EXPECT_EQ(shown(u"settings_login_tile"_s), row.signInShown);
    EXPECT_EQ(shown(u"settings_logout_tile"_s), !row.signInShown);
    EXPECT_EQ(inPage(u"settings_vault_e2ee_badge"_s)->property("state").toString(), row.vaultState);
    EXPECT_EQ(labelText(u"settings_vault_e2ee_tile_subtitle"_s), row.vaultSubtitle);
    EXPECT_EQ(labelText(u"settings_sync_tile_subtitle"_s), row.syncSubtitle);
    // Busy, the tile stays enabled (a click does nothing), so that neither
    // the focus nor the page's place jumps while a sync runs.
    EXPECT_TRUE(inPage(u"settings_sync_tile"_s)->isEnabled());
    EXPECT_EQ(inPage(u"settings_sync_tile"_s)->property("busy").toBool(), row.syncBusy);
    EXPECT_EQ(shown(u"settings_lock_now_tile"_s), row.lockNowShown);
    // This desktop's quick-fill row is clicked, not tapped.
    EXPECT_TRUE(shown(u"settings_passkey_provider_tile"_s));
    EXPECT_EQ(labelText(u"settings_passkey_provider_tile_subtitle"_s),
              u"Use Ctrl+Shift+L Quick Fill & Chrome Extension for browser autofill. "
              "Click to configure desktop options."_s);
    if (row.reach == Reach::syncing) {
        // Once the sync is over the card says so.
        EXPECT_TRUE(waitFor([&] { return !controller->isSyncing(); }, 20000));
        EXPECT_EQ(inPage(u"settings_sync_badge"_s)->property("state").toString(), u"normal"_s);
        EXPECT_TRUE(inPage(u"settings_sync_tile"_s)->isEnabled());
        EXPECT_FALSE(inPage(u"settings_sync_tile"_s)->property("busy").toBool());
        fake.clearFaults();
    }
}

// Expected texts of the rows, written out as literals and not taken from AppLocalizations, so that
// a change in the wording shows up as a failure here.
const QString kSettingsOffline = u"Local Offline Vault"_s;
const QString kSettingsPhone = u"138****8000"_s;
const QString kSettingsSyncSub = u"Sync latest 2FA records from remote"_s;
const QString kSettingsPlainVault = u"Protect credentials with client-side encryption"_s;

// The two flags that end a row are syncBusy and lockNowShown. Only Syncing has the first set, and
// only VaultUnlocked the second: signed out or with a plain vault there is nothing to lock, and a
// locked vault is locked already. The last argument names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    States, SettingsPageStateTest,
    ::testing::Values(SettingsPageState{"SignedOut", SettingsPageState::Reach::signedOut, kSettingsOffline,
                                        u"offline"_s, u"● Offline"_s, true, u"disabled"_s,
                                        u"Credential Encryption requires an account. Please log in first."_s,
                                        kSettingsSyncSub, false, false},
                      SettingsPageState{"SignedIn", SettingsPageState::Reach::signedIn, kSettingsPhone, u"normal"_s,
                                        u"● Cloud Sync Normal"_s, false, u"disabled"_s, kSettingsPlainVault,
                                        kSettingsSyncSub, false, false},
                      SettingsPageState{"Syncing", SettingsPageState::Reach::syncing, kSettingsPhone, u"syncing"_s,
                                        u"Syncing..."_s, false, u"disabled"_s, kSettingsPlainVault,
                                        u"Syncing with cloud server..."_s, true, false},
                      SettingsPageState{"VaultUnlocked", SettingsPageState::Reach::unlocked, kSettingsPhone,
                                        u"normal"_s, u"● Cloud Sync Normal"_s, false, u"enabled"_s,
                                        u"Local encryption & cloud sync"_s, kSettingsSyncSub, false, true},
                      SettingsPageState{"VaultLocked", SettingsPageState::Reach::locked, kSettingsPhone, u"normal"_s,
                                        u"● Cloud Sync Normal"_s, false, u"locked"_s,
                                        u"Currently locked · Click to unlock"_s, kSettingsSyncSub, false, false}),
    [](const ::testing::TestParamInfo<SettingsPageState> &state) { return std::string(state.param.name); });

TEST_F(SettingsPageTest, StoredAutoLockOf90SecondsReadsTwoMinutes)
{
    startController().enterOfflineMode();
    // The app lock is what brings up the auto-lock tile, which stays hidden in the vault test
    // above, where only the vault is encrypted. Both settings are stored before the page opens, so
    // it has to read them while loading.
    runSync(security.setBiometricEnabled(true));
    runSync(security.setAutoLockTimeoutSeconds(90));
    openPage();
    EXPECT_TRUE(inPage<QAbstractButton>(u"settings_biometric_switch"_s)->isChecked());
    EXPECT_TRUE(shown(u"settings_auto_lock_tile"_s));
    // 90 seconds are 1.5 minutes, which the tile gives in whole minutes as 2.
    EXPECT_EQ(labelText(u"settings_auto_lock_tile_subtitle"_s), u"Lock after 2 min"_s);
    EXPECT_TRUE(shown(u"settings_lock_now_tile"_s));

    click(inPage(u"settings_auto_lock_tile"_s));
    // The option's name carries its length in seconds: 3600 is shown as 1 hour and stored as 3600.
    click(overlayButton(u"auto_lock_option_3600"_s));
    EXPECT_TRUE(waitFor([&] { return labelText(u"settings_auto_lock_tile_subtitle"_s) == u"Lock after 1 hour"_s; }));
    EXPECT_EQ(security.getAutoLockTimeoutSecondsSync(), 3600);
}

TEST_F(SettingsPageTest, ThemeAndLanguageSwitchLive)
{
    startController().enterOfflineMode();
    // The root view's part: the window follows the controller's language.
    QObject::connect(controller.get(), &SessionController::changed, controller.get(), [this] {
        // The controller only holds the chosen language; the texts change when it is installed on
        // the window. The test does not build the root view that would do this, so it makes the
        // connection itself, and checks the window because a change may be reported when there is
        // none.
        if (window) AppLocalizationsDelegate::install(window.get(), controller->locale());
    });
    openPage();
    click(inPage(u"settings_theme_tile"_s));
    // Theme options are named by the number of their enum value, so the name is built from the
    // enum and stays right if the values are renumbered.
    click(overlayButton(u"theme_option_%1"_s.arg(int(SessionThemeMode::dark))));
    EXPECT_TRUE(waitFor([&] { return controller->themeMode() == SessionThemeMode::dark; }));
    EXPECT_TRUE(waitFor([&] { return labelText(u"settings_theme_tile_subtitle"_s) == u"Dark Mode"_s; }));

    click(inPage(u"settings_language_tile"_s));
    click(overlayButton(u"language_option_1"_s));
    EXPECT_TRUE(waitFor([&] { return labelText(u"settings_title"_s) == u"设置"_s; }));
    EXPECT_EQ(labelText(u"settings_language_tile_subtitle"_s), u"简体中文"_s);
    EXPECT_EQ(labelText(u"settings_account_line"_s), u"本地离线凭证库"_s);

    click(inPage(u"settings_language_tile"_s));
    click(overlayButton(u"language_option_0"_s));
    // Option 0 follows the system, which the controller stores as no locale at all. The title then
    // has to return to English, so the test counts on English being what an unset locale leads to
    // where it runs.
    EXPECT_TRUE(waitFor([&] { return !controller->locale().has_value(); }));
    EXPECT_TRUE(waitFor([&] { return labelText(u"settings_title"_s) == u"Settings"_s; }));
}

// A click on "Sync Cloud Vault" while a sync runs keeps the focus on the
// tile and the page where it was, and starts nothing more.
TEST_F(SettingsPageTest, AClickOnTheSyncTileWhileSyncingKeepsTheFocusAndThePlace)
{
    startController();
    runSync(controller->login(u"alice"_s, u"secret1"_s));
    // A sync left over from the login would swallow the click this test is about.
    ASSERT_TRUE(waitUntilIdle(*controller));
    openPage();
    auto *tile = inPage<QPushButton>(u"settings_sync_tile"_s);
    auto *list = inPage<QScrollArea>(u"settings_list"_s);
    ASSERT_TRUE(tile && list);
    // Scrolls the tile into view and remembers the place. It must be above zero: on a list that
    // never scrolled, a jump to the top could not be told from staying put.
    list->ensureWidgetVisible(tile);
    const int place = list->verticalScrollBar()->value();
    ASSERT_GT(place, 0);
    tile->setFocus();
    // The service takes its time over the sync's first read.
    fake.scriptFault("/api/totp*", FakeFault::delayed(std::chrono::seconds(3)).onlyFor("GET"));
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return controller->isSyncing(); }));
    EXPECT_TRUE(tile->isEnabled());
    EXPECT_TRUE(tile->hasFocus());
    EXPECT_EQ(list->verticalScrollBar()->value(), place);
    // The cursor is the visible sign that a click does nothing now; it has to turn back into the
    // hand when the sync ends.
    EXPECT_EQ(tile->cursor().shape(), Qt::ArrowCursor);

    // Enter or a click while it runs: nothing moves, no second sync.
    QTest::keyClick(tile, Qt::Key_Return);
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(tile->hasFocus());
    EXPECT_EQ(list->verticalScrollBar()->value(), place);
    ASSERT_TRUE(waitFor([&] { return !controller->isSyncing(); }, 20000));
    fake.clearFaults();
    EXPECT_TRUE(tile->hasFocus());
    EXPECT_EQ(list->verticalScrollBar()->value(), place);
    EXPECT_EQ(tile->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(currentToastText(), u"Already up to date, no sync needed"_s);
}

// The page and every picker and sheet it opens follow a language and a
// theme switched while they show: texts, the values the page derives from
// the session, and the colours the views set themselves.
TEST_F(SettingsPageTest, ThePageAndItsPickersFollowALiveLanguageAndThemeSwitch)
{
    startController().enterOfflineMode();
    // With the app lock on, the page shows the auto-lock and lock-now tiles, whose titles are in
    // the expected list. The vault health hook is given for the same reason.
    runSync(security.setBiometricEnabled(true));
    SettingsPageHooks hooks;
    hooks.vaultHealth = [](QWidget *, SessionController &) -> QCoro::Task<bool> { co_return false; };
    SettingsScreen *page = openPage(std::move(hooks));
    ASSERT_TRUE(page);
    using Texts = std::function<QStringList(const AppLocalizations &)>;
    // One thing to check live. The expected texts are a function of the localization, so the same
    // list serves both languages.
    struct Case
    {
        const char *name;
        // Opens what is checked; empty: the page itself.
        std::function<std::optional<QCoro::Task<>>()> open;
        Texts expected;
    };
    // The page takes its texts from two sources, the general localization and SettingsPageTexts,
    // and both have to follow the switch. The counts are given as 0 because this session has no
    // records.
    const auto tileTitles = [](const AppLocalizations &t) {
        const SettingsPageTexts more(t.isZh());
        return QStringList{t.settings(),
                           t.goBack(),
                           t.offlineVault(),
                           u"● "_s + t.offlineBadge(),
                           buttonLabel(t.goLogin()),
                           t.itemCount(0),
                           t.activeTotp(),
                           t.archived(),
                           t.encryption(),
                           t.securityAndProtection(),
                           t.appearanceAndPreferences(),
                           t.dataAndBackup(),
                           t.serviceAndAbout(),
                           t.vaultE2eeTitle(),
                           more.vaultHealthTitle(),
                           t.autoLockTimeoutTitle(),
                           t.lockVaultNow(),
                           t.themeMode(),
                           t.displayLanguage(),
                           t.syncCloudData(),
                           t.noArchivedRecords(),
                           t.userAgreement(),
                           t.loginOrRegister(),
                           t.macosHideOnCloseTitle(),
                           more.productLine(),
                           t.footerBrandTag()};
    };
    // The cases run in this order over one and the same page, and each overlay is closed before
    // the next one opens. The openers refer to the local page pointer, so they must not outlive
    // this function.
    const QList<Case> cases{
        {"the page", {}, tileTitles},
        {"the theme picker", [&] { return std::optional<QCoro::Task<>>(page->chooseTheme()); },
         [](const AppLocalizations &t) {
             return QStringList{t.selectTheme(), t.themeSystem(), t.themeLight(), t.themeDark()};
         }},
        {"the language picker", [&] { return std::optional<QCoro::Task<>>(page->chooseLanguage()); },
         [](const AppLocalizations &t) {
             const SettingsPageTexts more(t.isZh());
             return QStringList{t.chooseLanguage(), t.languageSystem(), more.languageBadgeAuto(),
                                more.languageChineseName(), more.languageEnglishName()};
         }},
        {"the orientation picker", [&] { return std::optional<QCoro::Task<>>(page->chooseOrientation()); },
         [](const AppLocalizations &t) {
             return QStringList{t.chooseScreenOrientation(), t.orientationSystem(), t.orientationSystemDesc(),
                                t.orientationLandscape(), t.orientationLandscapeDesc()};
         }},
        {"the auto-lock picker", [&] { return std::optional<QCoro::Task<>>(page->chooseAutoLock()); },
         [](const AppLocalizations &t) {
             return QStringList{t.selectAutoLockTime(), t.lockImmediatelyRec(), t.lock1HourTitle(), t.lock1HourSub()};
         }},
        {"the vault sheet",
         [&] {
             // The page is passed as a parameter and not captured. Parameters are copied into the
             // coroutine's frame, while captures live in the lambda object, a temporary that is
             // gone before the coroutine resumes. The wrapper also drops what the sheet returns,
             // so that the case has a plain task. With false the sheet is expected to offer the
             // lock item, which the sheet of a locked vault leaves out.
             return std::optional<QCoro::Task<>>([](QPointer<SettingsScreen> over) -> QCoro::Task<> {
                 co_await SettingsDialogs::vaultManagement(over, false);
             }(page));
         },
         [](const AppLocalizations &t) {
             return QStringList{t.vaultManagement(), t.vaultLockNow(), t.vaultResetPasswordWithRecovery(),
                                t.vaultDisableE2ee(), t.vaultSecurityDetails()};
         }},
        {"the security explanation",
         [&] { return std::optional<QCoro::Task<>>(SettingsDialogs::securityExplanation(page)); },
         [](const AppLocalizations &t) {
             const SettingsPageTexts more(t.isZh());
             return QStringList{more.vaultSecurityTitle(), more.vaultSecurityPoint1Title(),
                                more.vaultSecurityPoint1Body(), more.vaultSecurityPoint4Title(),
                                buttonLabel(t.gotIt())};
         }},
        {"an information",
         [&] {
             // Title and text are handed over as functions of the localization, so the dialog can
             // ask for them again when the language changes; a finished string would stay in the
             // old one.
             const AppToast::Text title = [](const AppLocalizations &t) { return t.deviceNotSupported(); };
             const AppToast::Text text = [](const AppLocalizations &t) { return t.biometricHardwareMissing(); };
             return std::optional<QCoro::Task<>>(SettingsDialogs::inform(page, title, text));
         },
         [](const AppLocalizations &t) {
             return QStringList{t.deviceNotSupported(), t.biometricHardwareMissing(), buttonLabel(t.iKnow())};
         }},
        {"the archived page", [&] { return std::optional<QCoro::Task<>>(page->openArchived()); },
         [](const AppLocalizations &t) {
             return QStringList{t.archivedTitleWithCount(0), t.goBack(), t.noArchivedRecordsTitle(),
                                t.noArchivedRecordsDesc()};
         }},
    };
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    const AppLocalizations en(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The task of this case's overlay. It hides the member of the same name, which goes on
        // holding the task of the page below.
        std::optional<QCoro::Task<>> showing;
        QWidget *root = page;
        if (c.open) {
            showing = c.open();
            OverlayEntry *entry = nullptr;
            ASSERT_TRUE(waitFor([&] {
                entry = OverlayEntry::topOf(host);
                // The page is an overlay entry itself, so right after the call the top entry may
                // still be the page's own. The loop waits for a different one that is open and
                // whose panel is visible.
                return entry && !entry->isClosing() && entry != OverlayEntry::of(page) && entry->panel()->isVisible();
            }));
            root = entry->panel();
        }
        // Each round goes to Chinese, to dark, to English and back to light, so a case leaves the
        // page in the language and theme that the next one starts from.
        AppLocalizationsDelegate::install(window.get(), QLocale(QLocale::Chinese, QLocale::China));
        EXPECT_TRUE(waitFor([&] { return liveswitch::missingTexts(root, c.expected(zh)).isEmpty(); }))
            << liveswitch::missingTexts(root, c.expected(zh)).join(u" | "_s).toStdString();
        AppTheme::apply(qApp, AppThemeMode::dark);
        // The flag names the theme now in force. The colours are read right after apply(), so a
        // view has to restyle itself within that call.
        const QStringList staleInDark = liveswitch::staleColours(root, true);
        EXPECT_TRUE(staleInDark.isEmpty()) << staleInDark.join(u" | "_s).toStdString();

        AppLocalizationsDelegate::install(window.get(), QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_TRUE(waitFor([&] { return liveswitch::missingTexts(root, c.expected(en)).isEmpty(); }))
            << liveswitch::missingTexts(root, c.expected(en)).join(u" | "_s).toStdString();
        // Chinese is named in Chinese in both languages.
        const QStringList chinese = liveswitch::chineseTexts(root, {SettingsPageTexts(true).languageChineseName()});
        EXPECT_TRUE(chinese.isEmpty()) << chinese.join(u" | "_s).toStdString();
        AppTheme::apply(qApp, AppThemeMode::light);
        const QStringList staleInLight = liveswitch::staleColours(root, false);
        EXPECT_TRUE(staleInLight.isEmpty()) << staleInLight.join(u" | "_s).toStdString();

        if (!c.open) continue;
        // Closes the overlay without a choice. The task must be ready before the local holding it
        // goes out of scope, and the page's entry must be on top again, or the next case could
        // take this overlay for its own.
        OverlayEntry::topOf(host)->finish(std::nullopt);
        ASSERT_TRUE(waitFor([&] { return showing->isReady(); }));
        ASSERT_TRUE(waitFor([&] {
            flushDeletes();
            return OverlayEntry::topOf(host) == OverlayEntry::of(page);
        }));
    }
}

// A toast of the page still showing follows a language switch, its action
// included.
TEST_F(SettingsPageTest, AToastOfThePageFollowsALanguageSwitch)
{
    startController().enterOfflineMode();
    openPage();
    // Signed out, the vault tile has nothing to manage and answers with a toast that asks for a
    // login and offers an action to get there.
    click(inPage(u"settings_vault_e2ee_tile"_s));
    const AppLocalizations en(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(waitFor([&] { return currentToastText() == en.vaultE2eeLoginPrompt(); }));
    // Looks the button up anew on each call, since the toast may rebuild it on a switch. Without a
    // toast or an action it gives an empty string, which fails the comparison.
    const auto actionText = [] {
        auto *action =
            AppToast::current() ? AppToast::current()->findChild<QPushButton *>(u"app_toast_action"_s) : nullptr;
        return action ? action->text() : QString();
    };
    EXPECT_EQ(actionText(), SettingsPageTexts(false).settingsLoginAction());

    AppLocalizationsDelegate::install(window.get(), QLocale(QLocale::Chinese, QLocale::China));
    const AppLocalizations zh(QLocale(QLocale::Chinese, QLocale::China));
    // Read without a wait: the toast has to change its texts during install().
    EXPECT_EQ(currentToastText(), zh.vaultE2eeLoginPrompt());
    EXPECT_EQ(actionText(), SettingsPageTexts(true).settingsLoginAction());
}

// The page's rules between tiles and in the user card, opened in the light
// theme and switched to the dark one while open: each paints the dark
// theme's quiet divider colour, not the light theme's line.
TEST_F(SettingsPageTest, DividersTakeTheDarkThemesQuietColourAfterASwitch)
{
    // Style sheet and palette belong to the application, so the guard resets them for later tests,
    // also when an ASSERT leaves this one early.
    const auto restoreTheme = qScopeGuard([] {
        qApp->setStyleSheet(QString());
        QApplication::setPalette(QPalette());
    });
    startController().enterOfflineMode();
    AppTheme::apply(qApp, AppThemeMode::light);
    SettingsScreen *page = openPage();
    ASSERT_TRUE(page);
    AppTheme::apply(qApp, AppThemeMode::dark);
    flushDeletes();
    const QColor quiet = AppTheme::colors(true).divider;
    int read = 0;
    for (QWidget *line : page->findChildren<QWidget *>(u"settings_card_divider"_s)) {
        // Dividers beside tiles that are hidden in this session have nothing to paint and are left
        // out.
        if (!line->isVisibleTo(page) || line->rect().isEmpty()) continue;
        // Judges what is really painted, not what the style sheet says. The middle is taken from
        // the image's own size, which differs from the widget's on a scaled display. On a line one
        // pixel high, 1 / 2 gives row 0, its only row. name() compares red, green and blue without
        // alpha.
        const QImage image = line->grab().toImage();
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2).name(), quiet.name())
            << line->parentWidget()->objectName().toStdString();
        ++read;
    }
    // Guards against an empty loop: with a changed object name, or with every line hidden, the
    // colour check would otherwise pass without reading a pixel.
    EXPECT_GE(read, 6);
}

TEST_F(SettingsPageTest, HomeOpensThePageWithTheButtonAndCtrlCommaAndItClosesWithEscapeAndBack)
{
    startController().enterOfflineMode();
    // Builds its own window and lets addAppHome() fill in the host, so openPage() is not used here
    // and the page comes up the way the application opens it.
    HomeScreen *home = addAppHome(*controller, showWindow(QSize(960, 680)), host);
    expose();

    auto pageShown = [&] {
        auto *page = host->findChild<SettingsScreen *>();
        return page && page->isVisible() && !page->rect().isEmpty();
    };
    click(home->findChild<QWidget *>(u"btn_home_settings"_s));
    ASSERT_TRUE(waitFor(pageShown));
    QTest::keyClick(host->findChild<SettingsScreen *>(), Qt::Key_Escape);
    EXPECT_TRUE(pageClosed());

    // The page had the keyboard until it closed, so the home screen is given the focus before the
    // shortcut is sent to it.
    home->setFocus();
    QTest::keyClick(home, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(waitFor(pageShown));
    click(inPage(u"btn_appbar_back"_s));
    EXPECT_TRUE(pageClosed());
}

} // namespace

namespace {

// What the fake serves as the download. Its length and its digest go into the update answer, so
// the three have to be taken from this one string.
const std::string kSettingsPackage = "installer bytes of version 66, long enough to be read in parts";

// Gives 64 lowercase hex digits, two for each of the 32 bytes. The length is passed along
// explicitly, so a zero byte in the input would not cut it short.
std::string settingsSha256Hex(const std::string &bytes)
{
    return QCryptographicHash::hash(QByteArray(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

// The update tile over its own updater against the fake's check and download.
class SoftwareUpdateTileTest : public SettingsPageTest
{
protected:
    // An updater that can run to its end inside a test. The opener is a program that just
    // succeeds, so no package is installed, and quit counts instead of ending the test process.
    // The short start delay brings on the check that init() schedules almost at once.
    std::unique_ptr<UpdateService> makeUpdater()
    {
        UpdateService::Options options;
        options.updatesDirectory = dir.filePath(u"updates"_s);
        options.opener = u"/bin/true"_s;
        options.policy = [] { return true; };
        options.quit = [this] { ++quits; };
        options.startDelay = std::chrono::milliseconds(10);
        return std::make_unique<UpdateService>(options);
    }

    // An answer in which only the digest varies. File name and size match the served package, so a
    // refused download can only be due to the digest. One click on the tile leads from this answer
    // through the check into the download.
    nlohmann::ordered_json answer(const std::string &digest) const
    {
        return {{"hasUpdate", true},
                {"latestVersionName", "3.4.0"},
                {"latestVersionCode", 66},
                {"silentDownload", true},
                {"downloadUrl", "//downloads/orvane_3.4.0.deb"},
                {"fileName", "orvane_3.4.0.deb"},
                {"sha256", digest},
                {"sizeBytes", kSettingsPackage.size()}};
    }

    // Shows the tile alone, without a settings page. The layout's stretch takes the spare height,
    // so the tile keeps its own at the top.
    SoftwareUpdateTile *showTile(UpdateService &updater)
    {
        QVBoxLayout *layout = showWindow(QSize(720, 400));
        auto *tile = new SoftwareUpdateTile(updater, client.get(), window.get());
        layout->addWidget(tile);
        layout->addStretch(1);
        expose();
        return tile;
    }

    QString subtitle(SoftwareUpdateTile *tile) const { return tile->subtitleLabel()->text(); }

    int quits = 0;
};

TEST_F(SoftwareUpdateTileTest, ChecksDownloadsWithProgressRefusesABadDigestAndHandsOverTheInstaller)
{
    startController();
    fake.setDownload("orvane_3.4.0.deb", kSettingsPackage);
    auto updater = makeUpdater();
    SoftwareUpdateTile *tile = showTile(*updater);
    EXPECT_EQ(subtitle(tile), u"Current v3.3.0 · Click to check"_s);

    // No newer build: the up-to-date line and the toast.
    fake.setUpdateCheckData(nullptr);
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return subtitle(tile) == u"Up to date · v3.3.0"_s; })) << subtitle(tile).toStdString();
    EXPECT_TRUE(waitFor([] { return currentToastText() == u"You are on the latest version"_s; }));

    // A digest that does not match: the retry line, no toast of success.
    fake.setUpdateCheckData(answer(std::string(64, 'a')));
    // The toast of the previous round is removed, so it cannot be mistaken for a result of this
    // one.
    AppToast::hide();
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return subtitle(tile) == u"Update failed · Click to retry"_s; }))
        << subtitle(tile).toStdString();
    EXPECT_TRUE(tile->findChild<QWidget *>(u"software_update_retry"_s)->isVisible());

    // The real digest: the download shows its progress in the tile.
    QStringList seen;
    // Connected only now, so the download refused before leaves nothing in the list. Progress
    // reported in another state is skipped, since the subtitle then says something else. An entry
    // joins subtitle and percentage, as in "Downloading version v3.4.0 | 40%".
    QObject::connect(updater.get(), &UpdateService::downloadProgressChanged, tile, [&] {
        if (updater->status() != UpdateStatus::downloading) return;
        seen << subtitle(tile) + u" | "_s + tile->findChild<QLabel *>(u"software_update_percent"_s)->text();
    });
    fake.setUpdateCheckData(answer(settingsSha256Hex(kSettingsPackage)));
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return updater->status() == UpdateStatus::readyToRestart; }))
        << updater->errorMessage().value_or(QString()).toStdString();
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.first().startsWith(u"Downloading version v3.4.0 | "_s)) << seen.first().toStdString();
    EXPECT_TRUE(seen.last().endsWith(u"%"_s));
    EXPECT_EQ(subtitle(tile), u"Version v3.4.0 downloaded"_s);
    auto *restart = tile->findChild<QPushButton *>(u"btn_update_restart_now"_s);
    ASSERT_TRUE(restart && restart->isVisible());

    // Restart hands the package to the opener, which quits the app.
    QTest::mouseClick(restart, Qt::LeftButton);
    // Exactly one: the quit callback must run, and must not run twice.
    EXPECT_TRUE(waitFor([&] { return quits == 1; }));
}

// A failed update is said in red; a language switch says it again in the
// new language and keeps the red.
TEST_F(SoftwareUpdateTileTest, AFailedUpdateStaysRedThroughALanguageSwitch)
{
    startController();
    fake.setDownload("orvane_3.4.0.deb", kSettingsPackage);
    auto updater = makeUpdater();
    SoftwareUpdateTile *tile = showTile(*updater);
    // 64 digits like a real digest, so the length is right and the refusal comes from the
    // comparison with the downloaded bytes.
    fake.setUpdateCheckData(answer(std::string(64, 'a')));
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return updater->status() == UpdateStatus::failed; }));
    const QString danger = AppTheme::colors(AppTheme::isDark()).danger.name();
    ASSERT_TRUE(tile->subtitleLabel()->styleSheet().contains(danger));

    AppLocalizationsDelegate::install(window.get(), QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(subtitle(tile), AppLocalizations(QLocale(QLocale::Chinese, QLocale::China)).updateFailedRetry());
    EXPECT_TRUE(tile->subtitleLabel()->styleSheet().contains(danger))
        << tile->subtitleLabel()->styleSheet().toStdString();
    AppTheme::apply(qApp, AppThemeMode::dark);
    EXPECT_TRUE(tile->subtitleLabel()->styleSheet().contains(danger))
        << tile->subtitleLabel()->styleSheet().toStdString();
    // apply() changes the whole application, so the light theme is put back for the tests that
    // follow.
    AppTheme::apply(qApp, AppThemeMode::light);
}

TEST(SoftwareUpdateTileFormat, PercentAndSizes)
{
    // The percentage is cut and not rounded: 0.999 gives 99.9 and reads 99, so 100 appears only
    // when the download is complete. Fractions outside 0 to 1 are held to that range: 1.7 reads
    // 100 and -0.2 reads 0.
    EXPECT_EQ(SoftwareUpdateTile::percent(0.999), 99);
    EXPECT_EQ(SoftwareUpdateTile::percent(1.0), 100);
    EXPECT_EQ(SoftwareUpdateTile::percent(1.7), 100);
    EXPECT_EQ(SoftwareUpdateTile::percent(-0.2), 0);
    // A megabyte is 1048576 bytes here, shown with one decimal also when it is zero.
    EXPECT_EQ(SoftwareUpdateTile::formatMb(15.0 * 1048576), u"15.0 MB"_s);
    EXPECT_EQ(SoftwareUpdateTile::formatMb(0), u"0.0 MB"_s);
}

// Offline, the start's check cannot ask: no red failure, but that it could
// not check and when it tries again. A click on the tile keeps the focus on
// it and the page where it was (the tile once disabled itself while busy).
TEST_F(SoftwareUpdateTileTest, AnUnreachableCheckIsNoFailureAndAClickKeepsTheFocusAndThePlace)
{
    startController();
    fake.scriptFault("/api/app/check-update", FakeFault::drop().always());
    auto updater = makeUpdater();
    // Set before the page opens, since the update tile exists only when the environment has an
    // updater. init() comes after, so the tile is already there to follow the start's check.
    pageUpdates = updater.get();
    openPage();
    auto *tile = inPage<SoftwareUpdateTile>(u"settings_software_update_tile"_s);
    ASSERT_TRUE(tile);
    updater->init(client.get());
    ASSERT_TRUE(waitFor([&] { return updater->status() == UpdateStatus::failed; }));
    EXPECT_EQ(subtitle(tile), u"Couldn't check for updates · Retries at next start"_s);
    const QString danger = AppTheme::colors(AppTheme::isDark()).danger.name();
    EXPECT_FALSE(tile->subtitleLabel()->styleSheet().contains(danger))
        << tile->subtitleLabel()->styleSheet().toStdString();
    auto *retry = tile->findChild<QLabel *>(u"software_update_retry"_s);
    ASSERT_TRUE(retry && retry->isVisible());
    // The retry label shows for a real failure and for an unreachable service alike; this property
    // tells the two apart.
    EXPECT_FALSE(retry->property("failure").toBool());

    auto *list = inPage<QScrollArea>(u"settings_list"_s);
    ASSERT_TRUE(list);
    list->ensureWidgetVisible(tile);
    const int place = list->verticalScrollBar()->value();
    ASSERT_GT(place, 0);
    tile->setFocus();
    // Sampled from inside the signal, because the checking state may be over before a polling loop
    // gets to see it.
    bool keptWhileChecking = false;
    QObject::connect(updater.get(), &UpdateService::statusChanged, tile, [&](UpdateStatus status) {
        if (status == UpdateStatus::checking) keptWhileChecking = tile->hasFocus() && tile->isEnabled();
    });
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return updater->status() == UpdateStatus::failed; }));
    // The status was already failed before the click, so the wait above proves little by itself.
    // This flag becomes true only if a new check began and the tile had kept its focus and stayed
    // enabled.
    EXPECT_TRUE(keptWhileChecking);
    EXPECT_TRUE(tile->hasFocus());
    EXPECT_EQ(list->verticalScrollBar()->value(), place);
    EXPECT_EQ(subtitle(tile), u"Couldn't check for updates · Retries at next start"_s);
}

} // namespace

// The back button's focus ring stands clear of the page title, on the
// settings page and on the archived records it opens.
TEST_F(SettingsPageTest, TheBackButtonsFocusRingStandsClearOfTheTitle)
{
    startController();
    SettingsScreen *page = openPage();
    ASSERT_NE(page, nullptr);
    // Measures the clear space between the button's right edge and the start of the title's text,
    // both in window coordinates since their parents differ. With the button ending at 52 and the
    // text starting at 60 the gap is 8, which just passes. If either is missing the result is far
    // below any limit, so the check fails instead of crashing.
    const auto gapAfterBack = [](QWidget *pageWidget, const QString &titleName) -> int {
        QWidget *back = nullptr;
        for (auto *button : pageWidget->findChildren<QPushButton *>(u"btn_appbar_back"_s))
            if (button->isVisible()) back = button;
        auto *title = pageWidget->findChild<QLabel *>(titleName);
        if (!back || !title) return -1000;
        const int backRight = back->mapTo(pageWidget->window(), QPoint(back->width(), 0)).x();
        const int titleLeft = title->mapTo(pageWidget->window(), QPoint(title->contentsRect().left(), 0)).x();
        return titleLeft - backRight;
    };
    EXPECT_GE(gapAfterBack(page, u"settings_title"_s), 8);

    auto *archived = inPage<QWidget>(u"btn_settings_archived_vault"_s);
    ASSERT_NE(archived, nullptr);
    QTest::mouseClick(archived, Qt::LeftButton);
    // The archived page lies over the settings page under the same host and is not a child of it,
    // so it is searched from the host. It has to be laid out before positions can be measured.
    QWidget *archivedPage = nullptr;
    ASSERT_TRUE(waitFor([&] {
        archivedPage = host->findChild<QWidget *>(u"settings_archived_page"_s);
        return archivedPage && archivedPage->isVisible() && !archivedPage->rect().isEmpty();
    }));
    EXPECT_GE(gapAfterBack(archivedPage, u"archived_title"_s), 8);
}
