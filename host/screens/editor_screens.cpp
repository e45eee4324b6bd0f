// Pictures of the record editor and its dialogs: a new and an existing
// record, the advanced settings, the icon picker, a custom field, the notes
// and the password generator, each opened over the editor as a user would.
#include "core/localization/app_localizations_delegate.h"
#include "core/services/storage/app_storage.h"
#include "core/utils/detached_task.h"
#include "features/session/session_controller.h"
#include "features/totp/edit/record_edit_screen.h"
#include "screen_catalog.h"
#include "support/async.h"
#include "support/demo_session.h"
#include "widgets/theme/app_theme.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps the session, over a store of its own, for as long as the picture's
// window lives.
class SessionHolder : public QObject
{
public:
    // The order matters: the shared store is reset, then opened in this holder's own temporary
    // folder, and only then is the session built over it. runSync() finishes the opening before
    // the next line runs.
    SessionHolder(QObject *parent, DemoSession::Options options) : QObject(parent)
    {
        AppStorage::resetForTesting();
        runSync(AppStorage::initialize(AppStorageEnvironment::at(dir.path())));
        session = std::make_unique<DemoSession>(std::move(options));
    }
    // Takes things down in reverse: the session goes first, while its store is still open, then
    // the store is reset. The folder is removed last, when the dir member is destroyed after this
    // body, so no open store loses its files.
    ~SessionHolder() override
    {
        session.reset();
        AppStorage::resetForTesting();
    }
    QTemporaryDir dir;
    std::unique_ptr<DemoSession> session;
};

// Takes the task by value, so it lives in this coroutine's frame for as long as the editor is
// open. The edited record it yields is dropped.
QCoro::Task<> runEditor(QCoro::Task<std::optional<TotpRecord>> editing)
{
    co_await std::move(editing);
}

// Fills the parts of the editor that a plain record would leave empty: password, notes, folder, a
// passkey and one custom field of each of the hidden, text and url types. editor() finds the
// stored copy again by this name, so change the two together.
TotpRecord richRecord()
{
    PasskeyCredentialFields passkey;
    passkey.credentialId = u"cred-demo"_s;
    passkey.rpId = u"github.com"_s;
    passkey.rpName = u"GitHub"_s;
    passkey.userName = u"octocat"_s;
    return TotpRecord().copyWith(
        {.name = u"octocat@example.com"_s,
         .issuer = u"GitHub"_s,
         .secret = u"JBFHX9CSUMMI2IFV"_s,
         .password = u"correct horse battery"_s,
         .websiteUrl = u"https://github.com/login"_s,
         .notes = u"Recovery codes: 1a2b-3c4d, 5e6f-7a8b\nSecurity question: first pet"_s,
         .folder = u"Work"_s,
         .customFields =
             QList<VaultCustomField>{
                 VaultCustomField(u"field_1"_s, u"PIN"_s, u"4821"_s, VaultCustomFieldType::hidden),
                 VaultCustomField(u"field_2"_s, u"Employee ID"_s, u"E-1042"_s, VaultCustomFieldType::text),
                 VaultCustomField(u"field_3"_s, u"Backup URL"_s, u"https://backup.example.com"_s,
                                  VaultCustomFieldType::url)},
         .passkeys = QList<PasskeyCredential>{PasskeyCredential(passkey)}});
}

// Opens the editor (blank, or on the stored rich record) over the window.
std::function<void(ScreenContext &)> editor(bool existing)
{
    return [existing](ScreenContext &ctx) {
        AppTheme::apply(qApp, ctx.dark ? AppThemeMode::dark : AppThemeMode::light);
        AppLocalizationsDelegate::install(ctx.window, ctx.zh ? QLocale(u"zh_CN"_s) : QLocale(u"en_US"_s));
        DemoSession::Options options;
        options.records = DemoSession::sampleRecords();
        if (existing) options.records.append(richRecord());
        // The holder replaces the shared store, so it has to exist before anything here uses the
        // controller, which belongs to its session.
        auto *holder = new SessionHolder(ctx.window, options);
        auto *page = new QWidget(ctx.window);
        ctx.layout->addWidget(page);
        SessionController &controller = holder->session->controller();
        // Left empty for a new record, which makes the editor open blank.
        std::optional<TotpRecord> initial;
        if (existing) {
            // The record is taken from the controller and not from richRecord(), so the editor
            // gets the stored one. Checking for custom fields as well as the name keeps out a
            // sample with the same name. If several match, the last one wins; if none does,
            // initial stays empty.
            for (const TotpRecord &r : controller.records())
                if (r.name() == u"octocat@example.com"_s && r.hasCustomFields()) initial = r;
        }
        ScreenCatalog::settle(10);
        startDetached(runEditor(RecordEditScreen::show(ctx.window, controller, initial)), "editor picture");
    };
}

// For controls that are QActions, which clickOn() is not used for. A missing action is skipped,
// but the wait still happens, so the picture is then simply taken without the dialog.
void trigger(ScreenContext &ctx, const char *name)
{
    if (auto *action = ctx.window->findChild<QAction *>(QString::fromLatin1(name))) action->trigger();
    ScreenCatalog::settle(300);
}

// The wait lets whatever the click opens appear, so a following step can find its widgets by name.
void clickOn(ScreenContext &ctx, const char *name)
{
    ScreenCatalog::click(ctx.window, name);
    ScreenCatalog::settle(300);
}

[[maybe_unused]] const bool registered = [] {
    ScreenCatalog::add({"editor_new", editor(false), {}});
    ScreenCatalog::add({"editor_edit", editor(true), {}});
    ScreenCatalog::add({"editor_edit_fields", editor(true), [](ScreenContext &ctx) {
                            // The lower half: notes, custom fields, passkeys and the save button.
                            if (auto *form = ctx.window->findChild<QScrollArea *>(u"record_edit_form"_s))
                                form->verticalScrollBar()->setValue(form->verticalScrollBar()->maximum());
                        }});
    ScreenCatalog::add({"editor_discard", editor(true), [](ScreenContext &ctx) {
                            if (auto *name = ctx.window->findChild<QWidget *>(u"input_account_name"_s))
                                name->setProperty("text", u"changed@example.com"_s);
                            clickOn(ctx, "btn_edit_close");
                        }});
    ScreenCatalog::add(
        {"editor_advanced_warning", editor(true), [](ScreenContext &ctx) { trigger(ctx, "btn_totp_advanced"); }});
    // The confirm button belongs to the warning opened by the first step, so the two cannot be
    // swapped.
    ScreenCatalog::add({"editor_advanced", editor(true), [](ScreenContext &ctx) {
                            trigger(ctx, "btn_totp_advanced");
                            clickOn(ctx, "advanced_warning_confirm");
                        }});
    ScreenCatalog::add({"editor_icon_picker", editor(true), [](ScreenContext &ctx) { clickOn(ctx, "btn_edit_icon"); }});
    // Uses the existing record because richRecord() brings three custom fields; a blank editor
    // would have no item 0 to click.
    ScreenCatalog::add(
        {"editor_custom_field", editor(true), [](ScreenContext &ctx) { clickOn(ctx, "custom_field_item_0"); }});
    ScreenCatalog::add(
        {"editor_custom_field_new", editor(true), [](ScreenContext &ctx) { clickOn(ctx, "add_custom_field_button"); }});
    ScreenCatalog::add({"editor_note", editor(true), [](ScreenContext &ctx) { clickOn(ctx, "open_notes_button"); }});
    ScreenCatalog::add(
        {"editor_generator", editor(false), [](ScreenContext &ctx) { trigger(ctx, "btn_password_generator"); }});
    ScreenCatalog::add({"editor_folder_suggestions", editor(false), [](ScreenContext &ctx) {
                            auto *folder = ctx.window->findChild<QLineEdit *>(u"input_folder"_s);
                            if (!folder) return;
                            folder->setFocus();
                            // Typed and cleared again: every folder is suggested.
                            folder->setText(u"w"_s);
                            // clear() on a field that is already empty changes nothing and emits
                            // no textChanged; the letter set before makes this a real change.
                            folder->clear();
                            ScreenCatalog::settle(100);
                            auto *list = ctx.window->findChild<QWidget *>(u"folder_suggestions"_s);
                            auto *form = ctx.window->findChild<QScrollArea *>(u"record_edit_form"_s);
                            // Scrolls the form just far enough to show the list with 16 pixels to
                            // spare above and below. This comes after the wait, when the list has
                            // had time to be laid out.
                            if (list && form) form->ensureWidgetVisible(list, 0, 16);
                            ScreenCatalog::settle(200);
                        }});
    return true;
}();

} // namespace
