// Pictures of import and backup: the migration source sheet, the guide, the
// batch preview (duplicates and skipped entries) and the backup dialogs.
#include "core/localization/app_localizations_delegate.h"
#include "core/utils/detached_task.h"
#include "features/backup/device_bound_import_confirm_dialog.h"
#include "features/backup/export_password_dialog.h"
#include "features/backup/import_password_dialog.h"
#include "features/import/batch_import_preview_sheet.h"
#include "features/import/migration_guide_dialog.h"
#include "features/import/third_party_migration_sheet.h"
#include "screen_catalog.h"
#include "support/demo_session.h"
#include "widgets/overlay/overlay_layer.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>

#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace {

// Registers pictures of the import and backup overlays, each opened over an empty page.
// Registration runs while statics are initialised and just stores callables; render later calls
// page as the set-up and then the act that opens the overlay. Acts start their dialogs detached
// and return with them still open, since the window is grabbed afterwards. The batch previews are
// fed fixed candidates beside the demo session's sample records.
TotpRecord candidate(const QString &issuer, const QString &name, const QString &secret)
{
    TotpRecordChanges changes;
    changes.issuer = issuer;
    changes.name = name;
    // An empty secret stays unset instead of being stored as an empty text, so Netflix, the bank
    // card and Steam keep what a default record has.
    if (!secret.isEmpty()) changes.secret = secret;
    return TotpRecord().copyWith(changes);
}

// Candidates of every kind; GitHub and Google duplicate the demo vault.
QList<TotpRecord> previewCandidates()
{
    QList<TotpRecord> list{
        candidate(u"GitHub"_s, u"octocat@example.com"_s, u"JBSWY3DPEHPK3PXP"_s),
        // A name written right to left keeps to itself in its detail line.
        candidate(u"Wiki"_s, u"משתמש@דוגמה"_s, u"NBSWY3DPO5XXE3DE"_s),
        candidate(u"Google"_s, u"alice@gmail.com"_s, u"GEZDGNBVGY3TQOJQ"_s),
        candidate(u"Cloudflare"_s, u"admin@example.org"_s, u"KVKFKRCPNZQUYMLX"_s),
        candidate(u"Bitwarden"_s, u"alice@example.com"_s, u"OBQXG43XN5ZGIZLE"_s),
        candidate(u"Netflix"_s, u"family@example.com"_s, QString()),
        candidate(u"银行卡"_s, u"招商银行 尾号 1234"_s, QString()),
        candidate(u"Discord"_s, u"gamer#4242"_s, u"MFZWIZLTOQ======"_s),
        candidate(u"Steam"_s, u"sophia"_s, QString()),
    };
    // These edits go by position: 3 is Cloudflare, 4 Bitwarden, 5 Netflix, 6 the bank card, 8
    // Steam. An entry inserted higher up would shift them onto the wrong records. The designated
    // fields must keep their declared order, or C++20 rejects them.
    list[3] = list[3].copyWith({.digits = 8, .period = 60, .algorithm = TotpAlgorithm::sha256, .folder = u"Work"_s});
    list[4] = list[4].copyWith({.password = u"hunter2!"_s});
    // Has no secret from the list above, so it stays a plain login; entry 4 carries both a secret
    // and a password.
    list[5] = list[5].copyWith({.password = u"s3cret-pass"_s, .websiteUrl = u"https://netflix.com"_s});
    list[6] = list[6].copyWith({.notes = u"CVV in the safe"_s, .folder = u"Finance"_s});
    // A login whose Steam code the app cannot show: its 2FA text kept hidden.
    list[8] = list[8].copyWith({.password = u"gaben-fan"_s,
                                .customFields = QList<VaultCustomField>{ImportRules::keptTotpField(
                                    u"steam://JBSWY3DPEHPK3PXP"_s, ImportBackupTexts::current())}});
    return list;
}

// Two reasons covering three entries, 2 + 1. The filtered preview leaves this argument out.
QList<ImportSkip> previewSkipped()
{
    return {ImportSkip{ImportSkipReason::hotp, 2}, ImportSkip{ImportSkipReason::unsupportedAlgorithm, 1}};
}

void page(ScreenContext &ctx)
{
    // The app's root installs these; these pictures show the overlays alone.
    AppLocalizationsDelegate::install(ctx.window, std::nullopt);
    // The theme is set on the application, so it outlives this window; without this line the
    // brightness of the picture before would remain.
    AppTheme::apply(qApp, ctx.dark ? AppThemeMode::dark : AppThemeMode::light);
    auto *content = new QWidget(ctx.window);
    content->setObjectName(u"import_screen_page"_s);
    ctx.layout->addWidget(content);
}

// Copies `start` into the act, because the catalog keeps the shot and render calls it long after
// this returns: two languages, two themes and two sizes make 8 runs. `start` must therefore be
// callable repeatedly, and through a const copy.
template <typename Start> ScreenShot overlayShot(const char *name, Start start)
{
    return ScreenShot{name, page, [start](ScreenContext &ctx) { start(ctx.window); }};
}

// Nobody reads this constant; it exists for the side effect of its initialiser. No QApplication
// exists at that point, so widgets may be made only inside the stored lambdas.
[[maybe_unused]] const bool registered = [] {
    ScreenCatalog::add(overlayShot("import_source_sheet", [](QWidget *window) {
        QWidget *view = ThirdPartyMigrationSheet::createSourceView(OverlayLayer::hostFor(window));
        // The options come from the window's size at this moment, 960x680 or 440x700, so one act
        // serves both widths.
        OverlayEntry *entry = Overlay::open(
            window, view, AdaptiveModalSheet::optionsFor(window->size(), ThirdPartyMigrationSheet::kMaxWidth));
        Q_UNUSED(entry);
    }));
    ScreenCatalog::add(overlayShot("import_migration_guide", [](QWidget *window) {
        // Nothing here answers the dialog, so waiting for its result would keep the act from
        // returning and the picture from being taken.
        startDetached(MigrationGuideDialog::show(window), "guide picture");
    }));
    ScreenCatalog::add(overlayShot("import_batch_preview", [](QWidget *window) {
        // Captures nothing, because the closure is gone once the act returns while the coroutine
        // still waits for the sheet. The window goes in as a by-value parameter, which lives in
        // the coroutine frame, and QPointer turns null if the window dies first.
        auto preview = [](QPointer<QWidget> over) -> QCoro::Task<> {
            co_await BatchImportPreviewSheet::show(over, DemoSession::sampleRecords(), previewCandidates(),
                                                   u"Aegis Authenticator"_s, previewSkipped());
        };
        startDetached(preview(window), "preview picture");
    }));
    ScreenCatalog::add({"import_batch_preview_filtered", page, [](ScreenContext &ctx) {
                            auto preview = [](QPointer<QWidget> over) -> QCoro::Task<> {
                                co_await BatchImportPreviewSheet::show(over, DemoSession::sampleRecords(),
                                                                       previewCandidates(), u"Bitwarden CSV"_s);
                            };
                            startDetached(preview(ctx.window), "preview picture");
                            // Gives the sheet time in the event loop before its buttons are looked
                            // up by name.
                            ScreenCatalog::settle(300);
                            // click ignores a name it cannot find, so renaming one of these
                            // buttons changes the picture without any error.
                            ScreenCatalog::click(ctx.window, "chip_import_filter_totp");
                            ScreenCatalog::click(ctx.window, "btn_import_select_all");
                            ScreenCatalog::click(ctx.window, "btn_import_strategy_overwrite");
                        }});
    ScreenCatalog::add(overlayShot("backup_export_dialog", [](QWidget *window) {
        startDetached(
            [](QPointer<QWidget> over) -> QCoro::Task<> { co_await ExportPasswordDialog::show(over); }(window),
            "export picture");
    }));
    ScreenCatalog::add(
        {"backup_export_dialog_password", page, [](ScreenContext &ctx) {
             startDetached(
                 [](QPointer<QWidget> over) -> QCoro::Task<> { co_await ExportPasswordDialog::show(over); }(ctx.window),
                 "export picture");
             ScreenCatalog::settle(300);
             ScreenCatalog::click(ctx.window, "btn_export_mode_password");
             // Looked up after the switch to password mode; if the field is missing, the text is
             // skipped and confirm is still pressed. The five characters are there to show how the
             // dialog answers such a password.
             if (auto *field = ctx.window->findChild<QLineEdit *>(u"field_export_password"_s))
                 field->setText(u"short"_s);
             ScreenCatalog::click(ctx.window, "btn_export_backup_confirm");
         }});
    ScreenCatalog::add(overlayShot("backup_import_dialog", [](QWidget *window) {
        startDetached(
            [](QPointer<QWidget> over) -> QCoro::Task<> { co_await ImportPasswordDialog::show(over); }(window),
            "import picture");
    }));
    ScreenCatalog::add(overlayShot("backup_device_import_dialog", [](QWidget *window) {
        startDetached(
            [](QPointer<QWidget> over) -> QCoro::Task<> {
                co_await DeviceBoundImportConfirmDialog::show(over, u"totp_device_secure_20260501080000.txt"_s, 12);
            }(window),
            "device import picture");
    }));
    return true;
}();

} // namespace
