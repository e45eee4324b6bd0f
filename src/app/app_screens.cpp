/*
 * Ties the home screen, the login page and the import code to the dialogs and pages they open.
 * install() registers the callbacks; when the session asks for a home screen, its factory runs
 * createHomeScreen(), which fills the screen's hooks, and those lead to the small coroutines at
 * the top that adapt a dialog's answer to what the hook promises. A hook with nothing for its
 * caller to await starts its coroutine through startDetached; others hand the task back. Hooks
 * that capture the SessionController by reference need it to outlive them, while work put off to a
 * timer goes through QPointer. createAppRootView calls install() before it makes the controller
 * session.
 */
#include "app/app_screens.h"

#include "app/controller_app_session.h"
#include "core/localization/app_localizations.h"
#include "features/account/change_password_dialog.h"
#include "features/account/clear_local_data_dialog.h"
#include "features/account/delete_account_dialog.h"
#include "features/account/feedback_dialog.h"
#include "features/account/highlight_review_dialog.h"
#include "features/ai_auth/ai_agents_screen.h"
#include "features/auth/login_screen.h"
#include "features/backup/backup_flows.h"
#include "features/backup/rescue_backup_prompt_dialog.h"
#include "features/import/batch_import_preview_sheet.h"
#include "features/import/import_flow_support.h"
#include "features/import/third_party_migration_sheet.h"
#include "features/quick_fill/quick_fill_launcher.h"
#include "features/quick_fill/quick_fill_options.h"
#include "features/session/session_controller.h"
#include "features/settings/settings_screen.h"
#include "features/settings/vault/vault_disable_dialog.h"
#include "features/settings/vault/vault_health_dialog.h"
#include "features/settings/vault/vault_setup_dialog.h"
#include "features/totp/add/add_account_flows.h"
#include "features/totp/add/empty_vault_guide_view.h"
#include "features/totp/edit/password_generator_sheet.h"
#include "features/totp/edit/record_edit_screen.h"
#include "features/totp/fullscreen/totp_fullscreen_dialog.h"
#include "features/totp/home/home_screen.h"
#include "features/totp/scanner/full_window_page.h"
#include "features/totp/scanner/qr_scanner_screen.h"
#include "features/vault/vault_recovery_dialog.h"
#include "widgets/app_toast.h"
#include "widgets/overlay/overlay_layer.h"

#include "core/services/auto_update/update_service.h"
#include "core/utils/detached_task.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The sign-in page pushed over the home screen (offline mode's sign-in).
class SignInPage : public FullWindowPage
{
public:
    // A bare frame around LoginScreen: the page adds the full-window behaviour, and the login
    // screen only asks to be closed.
    SignInPage(SessionController &controller, QWidget *parent = nullptr) : FullWindowPage(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *login = new LoginScreen(controller, this, true);
        layout->addWidget(login);
        // The login screen does not know what contains it, so its request closes the whole page.
        // With the page as context object, the connection ends when the page is destroyed.
        connect(login, &LoginScreen::closeRequested, this, [this] { Overlay::close(this); });
    }
};

QCoro::Task<> openSignIn(QWidget *context, SessionController &controller)
{
    // Built inside the window's tree, so that it speaks the window's language.
    auto *page = new SignInPage(controller, OverlayLayer::hostFor(context));
    co_await FullWindowPage::show(context, page);
}

QCoro::Task<std::optional<TotpRecord>> openEditor(QWidget *context, SessionController &controller, QStringList folders,
                                                  std::optional<TotpRecord> initial)
{
    // Wrapping the list keeps "no folders yet" apart from "folders not given": an empty list
    // reaches the editor as a present but empty value, not as nullopt.
    const std::optional<QStringList> existing = folders;
    co_return co_await RecordEditScreen::show(context, controller, std::move(initial), existing);
}

// Three answers become two: a dialog that ends without an answer counts as false, like a plain
// refusal, so callers may go on only on true.
QCoro::Task<bool> unlockVault(QWidget *context, SessionController &controller, bool recoveryMode)
{
    const std::optional<bool> unlocked = co_await VaultRecoveryDialog::show(context, controller, recoveryMode);
    co_return unlocked.value_or(false);
}

QCoro::Task<> showSavedNotice(QPointer<QWidget> target, TotpRecord record)
{
    // A text of the tables: a notice still showing follows a language switch.
    const QString title = record.displayTitle();
    // The target is checked because the view may have been destroyed by now; then there is no
    // notice. The lambda owns a copy of the title alone, since the record goes away with this
    // coroutine while the notice can still ask for its text again.
    if (target)
        AppToast::show(
            target, [title](const AppLocalizations &texts) { return texts.savedNotice(title); }, AppToast::Options{});
    // Nothing is awaited here, so this statement is what makes the function a coroutine; without
    // it there would be no task to return.
    co_return;
}

// For callers that only need the dialog to have closed: the answer is dropped, so an unlocked
// vault and a dismissed dialog look the same to them. unlockVault() is the one that reports the
// outcome.
QCoro::Task<> unlockVaultQuietly(QWidget *context, SessionController &controller)
{
    co_await VaultRecoveryDialog::show(context, controller, false);
}

QCoro::Task<> processDetectedImport(QWidget *context, SessionController &controller, ImportCandidates records,
                                    QString sourceLabel, QList<ImportSkip> skipped)
{
    co_await ThirdPartyMigrationSheet::processDetectedImport(context, controller, std::move(records),
                                                             std::move(sourceLabel), std::move(skipped));
}

// The home screen's preview of a scanned migration code, with what it left out.
QCoro::Task<std::optional<BatchImportChoice>> showBatchPreview(QWidget *context, QList<TotpRecord> existing,
                                                               QList<TotpRecord> records, QString sourceLabel,
                                                               QList<ImportSkip> skipped)
{
    QCoro::Task<std::optional<BatchImportConfig>> showing = BatchImportPreviewSheet::show(
        context, std::move(existing), std::move(records), std::move(sourceLabel), std::move(skipped));
    const std::optional<BatchImportConfig> config = co_await showing;
    // A sheet closed without a choice stays nullopt, which is not the same as a choice that holds
    // an empty record list.
    if (!config) co_return std::nullopt;
    // Translates the sheet's own result into the type the adding flows take: the chosen records
    // become a plain list and the merge setting is carried over unchanged.
    BatchImportChoice choice{config->records.toList(), config->merge};
    co_return choice;
}

QCoro::Task<> showPasswordGenerator(QWidget *context)
{
    co_await PasswordGeneratorSheet::show(context, false);
}

QCoro::Task<> openImport(QWidget *context, SessionController &controller)
{
    co_await openImportSheet(controller, context);
}

// The empty vault's restore takes every backup the app writes, as Settings'
// Import & Restore does; the guide reports a plain success itself.
QCoro::Task<OfflineRestoreOutcome> restoreOfflineBackup(QPointer<QWidget> context,
                                                        QPointer<SessionController> controller)
{
    // Both pointers are checked before the restore begins, as the dereference below needs a live
    // controller. With either one gone nothing is started, so nothingRestored is the true answer.
    if (!context || !controller) co_return OfflineRestoreOutcome::nothingRestored;
    QCoro::Task<BackupFlows::OfflineRestore> restoring = BackupFlows::restoreOfflineBackup(context, *controller);
    const BackupFlows::OfflineRestore end = co_await restoring;
    // This test comes first because a restore that has already told the user must not be announced
    // again by the guide. With told set and 3 records imported the outcome is reported; with told
    // unset, 3 imported gives restored and 0 gives nothingRestored.
    if (end.told) co_return OfflineRestoreOutcome::reported;
    co_return end.imported > 0 ? OfflineRestoreOutcome::restored : OfflineRestoreOutcome::nothingRestored;
}

// Runs when the controller calls the prompt, which may be well after offerRescueRestore() made its
// own check, so both pointers are tested again. If either has gone, the task ends without a
// dialog.
QCoro::Task<> showRescuePrompt(QPointer<QWidget> view, QPointer<SessionController> controller)
{
    if (view && controller) co_await RescueBackupPromptDialog::show(view, *controller);
}

// The cold-start offer of the device rescue copy, from the first page shown.
QCoro::Task<> offerRescueRestore(QPointer<QWidget> view, QPointer<SessionController> controller)
{
    if (!view || !controller) co_return;
    // The controller gets a way to show the dialog instead of the dialog itself, so it is built
    // only if the check calls for it. The captures are guarded pointers and are passed on by
    // value, so the prompt stays usable after the view or the controller is gone.
    SessionController::RescuePrompt prompt = [view, controller] { return showRescuePrompt(view, controller); };
    QCoro::Task<> checking = controller->checkRescueBackupOnColdStart(view.data(), std::move(prompt));
    co_await checking;
}

// Hooks are plain lambdas that call coroutine functions with their arguments
// by value: a coroutine lambda would read its captures through a closure that
// may be gone when it resumes.
AddAccountHooks addAccountHooks(SessionController &controller, QWidget *view)
{
    AddAccountHooks hooks;
    hooks.editRecord = [&controller](QWidget *context, QStringList folders, std::optional<TotpRecord> initial) {
        return openEditor(context, controller, std::move(folders), std::move(initial));
    };
    // The editor stores the record itself; what is left is the notice.
    QPointer<QWidget> target(view);
    // The pointer is guarded because the editor may outlast the view. The cast gives null both for
    // a destroyed view and for one that is not a HomeScreen, and the selection is then skipped.
    hooks.persistRecord = [target](TotpRecord record) {
        // The account just added is the one shown.
        if (auto *home = qobject_cast<HomeScreen *>(target.data())) home->setSelectedId(record.id());
        // The record may be moved away only here, after its id has been read for the selection
        // above.
        return showSavedNotice(target, std::move(record));
    };
    hooks.unlockVault = [&controller](QWidget *context) { return unlockVaultQuietly(context, controller); };
    // The same dialog as the hook above, but this one passes the outcome on, so the flow can tell
    // an unlocked vault from a dismissed dialog.
    hooks.recoverVault = [&controller](QWidget *context) { return unlockVault(context, controller, false); };
    hooks.importRecords = [&controller](QList<TotpRecord> records, bool merge) {
        return controller.importBackupRecords(std::move(records), merge);
    };
    hooks.processDetectedImport = [&controller](QWidget *context, ImportCandidates records, QString sourceLabel,
                                                QList<ImportSkip> skipped) {
        return processDetectedImport(context, controller, std::move(records), std::move(sourceLabel),
                                     std::move(skipped));
    };
    hooks.showMigrationSheet = [&controller](QWidget *context) { return openImportSheet(controller, context); };
    hooks.showPasswordGenerator = [](QWidget *context) { return showPasswordGenerator(context); };
    hooks.batchPreview = [](QWidget *context, QList<TotpRecord> existing, QList<TotpRecord> records,
                            QString sourceLabel, QList<ImportSkip> skipped) {
        return showBatchPreview(context, std::move(existing), std::move(records), std::move(sourceLabel),
                                std::move(skipped));
    };
    hooks.showHighlightReview = [&controller](QWidget *context, int activeRecordCount) {
        return HighlightReviewDialog::show(context, controller, activeRecordCount);
    };
    return hooks;
}

// The roads of the settings page into the account, vault and quick-fill
// dialogs and the AI agents screen; each is connected here as it lands.
// A dialog that answers "done" only when it did its work (none: dismissed).
QCoro::Task<bool> ranToTheEnd(QCoro::Task<std::optional<bool>> showing)
{
    // The task is a by-value parameter, so it lives in this coroutine's frame until the dialog
    // ends. A missing answer and an explicit false both come out as false.
    const std::optional<bool> done = co_await showing;
    co_return done.value_or(false);
}

// For dialogs that have no outcome to report: closing one in whatever way counts as done. An
// exception from the dialog still passes through the await, and true is then not returned.
QCoro::Task<bool> doneWhenClosed(QCoro::Task<> showing)
{
    co_await showing;
    co_return true;
}

// The hooks capture nothing and receive the controller with each call, so the set can be built
// afresh for every settings page and holds no pointer that could go stale.
SettingsPageHooks settingsPageHooks()
{
    SettingsPageHooks hooks;
    hooks.changePassword = [](QWidget *context, SessionController &controller) {
        return ranToTheEnd(ChangePasswordDialog::show(context, controller));
    };
    hooks.deleteAccount = [](QWidget *context, SessionController &controller) {
        return ranToTheEnd(DeleteAccountDialog::show(context, controller));
    };
    hooks.clearLocalData = [](QWidget *context, SessionController &controller, std::function<void()> exportFirst) {
        return ranToTheEnd(ClearLocalDataDialog::show(context, controller, std::move(exportFirst)));
    };
    hooks.feedback = [](QWidget *context, SessionController &controller) {
        return doneWhenClosed(FeedbackDialog::show(context, controller));
    };
    hooks.about = [](QWidget *context, SessionController &) { return doneWhenClosed(AboutAppDialog::show(context)); };
    // Needs no adapter, unlike its neighbours: the task of the setup dialog is handed to the
    // settings page as it is.
    hooks.vaultSetup = [](QWidget *context, SessionController &controller) {
        return VaultSetupDialog::show(context, controller);
    };
    hooks.vaultDisable = [](QWidget *context, SessionController &controller) {
        return ranToTheEnd(VaultDisableDialog::show(context, controller));
    };
    hooks.vaultHealth = [](QWidget *context, SessionController &controller) {
        return doneWhenClosed(VaultHealthDialog::show(context, controller));
    };
    // This hook and the AI agents one are plain calls that return nothing, so the settings page
    // cannot wait for what they open.
    hooks.quickFillOptions = [](QWidget *context, SessionController &controller) {
        showQuickFillOptions(context, controller);
    };
    hooks.aiAgents = [](QWidget *context, SessionController &controller) { showAiAgentsScreen(context, controller); };
    return hooks;
}

QCoro::Task<> openSettings(QWidget *context, SessionController &controller)
{
    co_await SettingsScreen::show(context, controller, settingsPageHooks());
}

} // namespace

namespace AppScreens {

// Builds in a fixed order: the screen first, because the adding flows take it as their view, then
// the flows, because several hooks call into them, and the hooks last. The pointer returned is not
// owning; the widget belongs to its parent.
HomeScreen *createHomeScreen(SessionController &controller, QWidget *parent)
{
    auto *home = new HomeScreen(controller, parent);
    auto *flows = new AddAccountFlows(controller, home, addAccountHooks(controller, home));
    // The hooks hold the flows through this guarded pointer, so quick actions and the review
    // prompt do nothing once the flows are destroyed.
    QPointer<AddAccountFlows> adding(flows);

    HomeScreenHooks hooks;
    hooks.openEditor = [&controller](QWidget *context, QStringList folders, std::optional<TotpRecord> initial) {
        return openEditor(context, controller, std::move(folders), std::move(initial));
    };
    hooks.openFullscreen = [](QWidget *context, const TotpRecord &record) {
        startDetached(TotpFullscreenDialog::show(context, record, false), "fullscreen code");
    };
    hooks.openQrCode = [](QWidget *context, const TotpRecord &record) {
        startDetached(TotpQrDialog::show(context, record), "QR code");
    };
    hooks.openQuickActions = [adding](QWidget *) {
        if (adding) startDetached(adding->showQuickActions(), "quick actions");
    };
    hooks.openImport = [&controller](QWidget *context) { startDetached(openImport(context, controller), "import"); };
    hooks.importFromGoogleAuthenticatorQr = [&controller](QWidget *context) {
        return ThirdPartyMigrationSheet::importFromGoogleAuthenticatorQr(context, controller);
    };
    hooks.showMigrationSheet = [&controller](QWidget *context) { return openImportSheet(controller, context); };
    // The raw pointers turn into guarded ones at the call, so the coroutine does its own check
    // before it uses them.
    hooks.restoreFromOfflineBackup = [&controller](QWidget *context) {
        return restoreOfflineBackup(context, &controller);
    };
    hooks.openSignIn = [&controller](QWidget *context) { startDetached(openSignIn(context, controller), "sign-in"); };
    hooks.openQuickFill = [&controller](QWidget *context) { QuickFillLauncher::open(context, controller); };
    hooks.openSettings = [&controller](QWidget *context) {
        // One settings page at a time (the button and Ctrl+, both open it).
        if (OverlayLayer::hostFor(context)->findChild<SettingsScreen *>()) return;
        // Reached only when no SettingsScreen exists anywhere below the overlay host, as findChild
        // searches the whole tree. A page that has been closed but not yet deleted would still
        // count if it remains in that tree.
        startDetached(openSettings(context, controller), "settings");
    };
    // The caller picks the mode here, while the adding flows and the import code ask for the same
    // dialog with recoveryMode fixed to false.
    hooks.unlockVault = [&controller](QWidget *context, bool recoveryMode) {
        return unlockVault(context, controller, recoveryMode);
    };
    // What follows records added or saved anywhere on the home screen is the
    // adding flows' review prompt, so the growth rules live in one place.
    const auto offerReview = [adding](QWidget *) {
        if (adding) startDetached(adding->maybeShowHighlightReview(), "review prompt");
    };
    hooks.onImported = offerReview;
    hooks.onRecordSaved = offerReview;
    // The set is moved into the screen, so a hook has to be assigned above this line to take
    // effect.
    home->setHooks(std::move(hooks));
    QuickFillLauncher::attachGlobalHotkey(home, controller);
    // After the first frame, like the sign-in page.
    QPointer<QWidget> view(home);
    QPointer<SessionController> session(&controller);
    // A zero timer fires once control is back in the event loop, by which time the caller has
    // received the screen. Using the screen as context cancels the call if it is destroyed first;
    // the guarded pointers cover the time after that, while the check itself is suspended.
    QTimer::singleShot(0, home, [view, session] { startDetached(offerRescueRestore(view, session), "rescue prompt"); });
    return home;
}

void install()
{
    ControllerAppSession::setHomeScreenFactory([](SessionController &controller, QWidget *parent) -> QWidget * {
        HomeScreen *home = createHomeScreen(controller, parent);
        // The updater starts once the home screen shows (it checks after its
        // start delay); later calls do nothing.
        QPointer<SessionController> session(&controller);
        // The session is guarded separately because the timer's context object covers only the
        // screen. The API client is fetched when the timer fires, not when the screen is built.
        QTimer::singleShot(0, home, [session] {
            if (session) UpdateService::instance().init(session->apiClient());
        });
        return home;
    });
    // Makes the same offer as the home screen, for a start that shows the login page first. It
    // runs detached, so the page does not wait for the check.
    LoginScreen::setColdStartCheck([](SessionController &controller, QWidget *page) {
        startDetached(offerRescueRestore(QPointer<QWidget>(page), QPointer<SessionController>(&controller)),
                      "rescue prompt");
    });
    ThirdPartyMigrationSheet::setQrScanner([](QWidget *context) { return QrScannerScreen::show(context); });
    // Lets the import code ask for an unlocked vault without knowing the dialog; it gets true only
    // when the dialog reports success.
    ImportFlowSupport::setVaultUnlocker(
        [](QWidget *context, SessionController &controller) { return unlockVault(context, controller, false); });
}

} // namespace AppScreens
