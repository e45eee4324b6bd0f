// Pictures of the account and vault dialogs the settings page opens, over a
// signed-out demo session with fixed records and no reachable service.
#include "core/localization/app_localizations_delegate.h"
#include "core/repositories/mmkv_vault_row_store.h"
#include "core/utils/detached_task.h"
#include "features/account/change_password_dialog.h"
#include "features/account/clear_local_data_dialog.h"
#include "features/account/delete_account_dialog.h"
#include "features/account/feedback_dialog.h"
#include "features/account/highlight_review_dialog.h"
#include "features/session/session_controller.h"
#include "features/settings/vault/vault_disable_dialog.h"
#include "features/settings/vault/vault_health_dialog.h"
#include "features/settings/vault/vault_setup_dialog.h"
#include "features/vault/vault_recovery_dialog.h"
#include "screen_catalog.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Registers pictures of the account and vault dialogs with ScreenCatalog while static objects are
// set up. Each entry pairs a page builder with a step: the builder sets language and theme, lays
// out an empty page and hangs a demo session on the window; the step starts one dialog detached
// and, where needed, fills or clicks its widgets by object name. The two share nothing but the
// window: the step finds the session again among the window's children, so the builder has to run
// first. As a child of the window, the session object lives until the window is destroyed.
class AccountScreensSession : public QObject
{
public:
    explicit AccountScreensSession(QObject *parent) : QObject(parent)
    {
        DemoSession::Options options;
        options.records = DemoSession::sampleRecords();
        session = std::make_unique<DemoSession>(options);
    }
    std::unique_ptr<DemoSession> session;
};

AccountScreensSession *accountScreensSessionOf(ScreenContext &ctx)
{
    // Null until accountDialogPage has run on this window. The class has no Q_OBJECT, so the
    // search can't tell it from another QObject by type: the object name alone identifies it and
    // must stay unique in the window.
    return ctx.window->findChild<AccountScreensSession *>(u"account_screens_session"_s);
}

void accountDialogPage(ScreenContext &ctx)
{
    AppLocalizationsDelegate::install(ctx.window, std::nullopt);
    AppTheme::apply(qApp, ctx.dark ? AppThemeMode::dark : AppThemeMode::light);
    // Owned by the window through the parent, so nothing here deletes it.
    auto *owner = new AccountScreensSession(ctx.window);
    owner->setObjectName(u"account_screens_session"_s);
    auto *content = new QWidget(ctx.window);
    content->setObjectName(u"account_screens_page"_s);
    ctx.layout->addWidget(content);
}

// The same page on a device that also keeps the sealed rows of an earlier
// encrypted vault: the clear-data dialog counts them too.
void accountDialogPageWithSealedRows(ScreenContext &ctx)
{
    {
        // The block ends the earlier session before the row store is opened below and before
        // accountDialogPage makes its own, so two demo sessions never overlap here. mid(0, 3)
        // takes the first three sample records, or fewer if the list is shorter.
        DemoSession::Options options;
        options.records = DemoSession::sampleRecords().mid(0, 3);
        DemoSession earlier(options);
    }
    {
        // The rows are fetched as a whole before the first write, so putting them back doesn't
        // disturb the loop. Each is written again with the encryption mode set to master, which
        // makes it count as sealed.
        MmkvVaultRowStore rows;
        for (const EncryptedVaultRow &row : runSync(rows.getAllRows()))
            runSync(rows.putRow(row.copyWith({.encryptionMode = VaultRowEncryptionMode::master})));
    }
    // Comes last, so the page's session starts with the sealed rows already in the store.
    accountDialogPage(ctx);
}

template <typename T> T *accountScreensChild(ScreenContext &ctx, const char *name)
{
    // Searches the whole widget tree below the window and returns null when no child has both this
    // type and this name; callers check for that.
    return ctx.window->findChild<T *>(QString::fromLatin1(name));
}

void accountScreensType(ScreenContext &ctx, const char *field, const QString &text)
{
    // A missing field is skipped without a message, so a renamed widget shows up as an empty field
    // in the picture. setText replaces what was there and emits textChanged, but not textEdited.
    if (auto *edit = accountScreensChild<QLineEdit>(ctx, field)) edit->setText(text);
}

template <typename T> QCoro::Task<> accountScreensIgnore(QCoro::Task<T> task)
{
    // Drops the dialog's result, turning a Task<T> into the plain Task<> that startDetached is
    // given. The task is taken by value, so this coroutine's frame keeps it alive until it has
    // finished.
    co_await task;
}

SessionController &accountScreensController(ScreenContext &ctx)
{
    // Dereferences without a check: calling this before the page builder has run is an error. The
    // reference is good as long as the window is.
    return accountScreensSessionOf(ctx)->session->controller();
}

// The lambda is called on the spot, so the entries are added without anyone calling into this
// code. Widgets are touched in the stored functions alone, which run later, when a QApplication
// exists.
[[maybe_unused]] const bool registered = [] {
    ScreenCatalog::add({"account_vault_setup", accountDialogPage, [](ScreenContext &ctx) {
                            // Detached, because the step must go on and fill the dialog while
                            // show() is still pending.
                            startDetached(
                                accountScreensIgnore(VaultSetupDialog::show(ctx.window, accountScreensController(ctx))),
                                "vault setup picture");
                            // Gives the dialog time to come up; a lookup made too early would find
                            // no fields and skip the typing.
                            ScreenCatalog::settle(50);
                            // Both fields get the same seven characters, so whatever the click on
                            // next brings up is not about two entries that differ.
                            accountScreensType(ctx, "vault_setup_password", u"1234567"_s);
                            accountScreensType(ctx, "vault_setup_confirm_password", u"1234567"_s);
                            ScreenCatalog::click(ctx.window, "vault_setup_next");
                        }});
    ScreenCatalog::add({"account_vault_setup_key", accountDialogPage, [](ScreenContext &ctx) {
                            // Goes straight to the recovery key through presentRecoveryKey,
                            // without passing the password page. The key is a constant, so the
                            // picture is the same on each run.
                            startDetached(
                                accountScreensIgnore(VaultSetupDialog::show(ctx.window, accountScreensController(ctx))),
                                "vault setup picture");
                            ScreenCatalog::settle(50);
                            if (auto *dialog = accountScreensChild<VaultSetupDialog>(ctx, "vault_setup_dialog"))
                                dialog->presentRecoveryKey(u"K7QM-2XWD-9PLA-B4TR-HN6E-JC3V"_s);
                            // Looked up after the key is presented, as the box belongs to that
                            // part of the dialog.
                            if (auto *box = accountScreensChild<QCheckBox>(ctx, "vault_setup_acknowledge"))
                                box->setChecked(true);
                        }});
    ScreenCatalog::add(
        {"account_vault_disable", accountDialogPage, [](ScreenContext &ctx) {
             startDetached(accountScreensIgnore(VaultDisableDialog::show(ctx.window, accountScreensController(ctx))),
                           "vault disable picture");
             // Nothing is typed before the click, so the picture shows how the dialog answers an
             // empty input.
             ScreenCatalog::settle(50);
             ScreenCatalog::click(ctx.window, "vault_disable_confirm");
         }});
    ScreenCatalog::add(
        {"account_vault_disable_recovery", accountDialogPage, [](ScreenContext &ctx) {
             startDetached(accountScreensIgnore(VaultDisableDialog::show(ctx.window, accountScreensController(ctx))),
                           "vault disable picture");
             ScreenCatalog::settle(50);
             // Switches the mode before typing, so the text goes into the field as the recovery
             // mode shows it. Three of a key's six groups are entered, as if the user were halfway
             // through.
             ScreenCatalog::click(ctx.window, "vault_disable_mode_link");
             accountScreensType(ctx, "vault_disable_input", u"K7QM-2XWD-9PLA"_s);
         }});
    ScreenCatalog::add({"account_vault_health", accountDialogPage, [](ScreenContext &ctx) {
                            startDetached(VaultHealthDialog::show(ctx.window, accountScreensController(ctx)),
                                          "vault health picture");
                        }});
    ScreenCatalog::add(
        {"account_change_password", accountDialogPage, [](ScreenContext &ctx) {
             startDetached(accountScreensIgnore(ChangePasswordDialog::show(ctx.window, accountScreensController(ctx))),
                           "change password picture");
             ScreenCatalog::settle(50);
             // Five characters in the new password and nothing in the other fields, then submit:
             // the picture shows the dialog's answer to that.
             accountScreensType(ctx, "change_password_new", u"12345"_s);
             ScreenCatalog::click(ctx.window, "change_password_submit");
         }});
    ScreenCatalog::add(
        {"account_delete_account", accountDialogPage, [](ScreenContext &ctx) {
             startDetached(accountScreensIgnore(DeleteAccountDialog::show(ctx.window, accountScreensController(ctx))),
                           "delete account picture");
             ScreenCatalog::settle(50);
             // Ticked and filled in but not submitted, so the picture shows the form ready and
             // nothing is deleted.
             if (auto *box = accountScreensChild<QCheckBox>(ctx, "delete_account_agree")) box->setChecked(true);
             accountScreensType(ctx, "delete_account_password", u"secret"_s);
         }});
    ScreenCatalog::add({"account_clear_local_data", accountDialogPage, [](ScreenContext &ctx) {
                            startDetached(accountScreensIgnore(ClearLocalDataDialog::show(
                                              ctx.window, accountScreensController(ctx), {})),
                                          "clear data picture");
                            ScreenCatalog::settle(50);
                            // The keyword follows the picture's language, since the dialog asks
                            // for the word in that language. It is typed but not confirmed.
                            accountScreensType(ctx, "clear_data_keyword", ctx.zh ? u"清空"_s : u"CLEAR"_s);
                        }});
    // Same dialog over the other page builder. The keyword stays empty here; the counts with the
    // sealed rows are what differs.
    ScreenCatalog::add({"account_clear_local_data_sealed", accountDialogPageWithSealedRows, [](ScreenContext &ctx) {
                            startDetached(accountScreensIgnore(ClearLocalDataDialog::show(
                                              ctx.window, accountScreensController(ctx), {})),
                                          "clear data picture");
                            ScreenCatalog::settle(50);
                        }});
    ScreenCatalog::add(
        {"account_feedback", accountDialogPage, [](ScreenContext &ctx) {
             startDetached(FeedbackDialog::show(ctx.window, accountScreensController(ctx)), "feedback picture");
             ScreenCatalog::settle(50);
             // This field is a QPlainTextEdit, which accountScreensType would not find, as it
             // looks for a QLineEdit.
             if (auto *details = accountScreensChild<QPlainTextEdit>(ctx, "feedback_details"))
                 details->setPlainText(ctx.zh ? u"扫码后偶尔无法识别。"_s : u"Scanning sometimes misses the code."_s);
         }});
    ScreenCatalog::add({"account_review_prompt", accountDialogPage, [](ScreenContext &ctx) {
                            startDetached(HighlightReviewDialog::show(ctx.window, accountScreensController(ctx), 3),
                                          "review picture");
                        }});
    // The vault's unlock dialog, with the reason an empty password is refused,
    // and its recovery mode with a key being typed.
    ScreenCatalog::add({"account_vault_unlock", accountDialogPage, [](ScreenContext &ctx) {
                            startDetached(accountScreensIgnore(VaultRecoveryDialog::show(
                                              ctx.window, accountScreensController(ctx), false)),
                                          "vault unlock picture");
                            ScreenCatalog::settle(50);
                            ScreenCatalog::click(ctx.window, "vault_recovery_primary");
                        }});
    ScreenCatalog::add({"account_vault_recovery", accountDialogPage, [](ScreenContext &ctx) {
                            // The last argument, true, opens the recovery mode at once, so no mode
                            // link has to be clicked before the key is typed.
                            startDetached(accountScreensIgnore(VaultRecoveryDialog::show(
                                              ctx.window, accountScreensController(ctx), true)),
                                          "vault recovery picture");
                            ScreenCatalog::settle(50);
                            accountScreensType(ctx, "vault_recovery_key", u"K7QM-2XWD-9PLA"_s);
                        }});
    ScreenCatalog::add({"account_about", accountDialogPage,
                        [](ScreenContext &ctx) { startDetached(AboutAppDialog::show(ctx.window), "about picture"); }});
    // The value has no meaning; it gives the constant something to be initialised with.
    return true;
}();

} // namespace
