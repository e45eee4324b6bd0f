// Pictures of what a record's menu leads to: the menu of a password-only
// entry (no fullscreen or QR item) and the delete question that warns about
// the record's passkeys.
#include "core/localization/app_localizations.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/utils/detached_task.h"
#include "features/totp/home/menu/action_menu_sheet.h"
#include "screen_catalog.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Registers two pictures during static initialisation, each with a setup step and an act step.
// Setup themes the application, installs the language and puts an empty page in the window's
// layout. The act step then builds a record, starts a coroutine that opens a menu or a question
// over the window, and runs the event loop for a moment so that it can appear. The coroutine is
// started detached because the picture is taken while it is still open.
QWidget *prepare(ScreenContext &ctx)
{
    AppTheme::apply(qApp, ctx.dark ? AppThemeMode::dark : AppThemeMode::light);
    AppLocalizationsDelegate::install(ctx.window, ctx.zh ? QLocale(u"zh_CN"_s) : QLocale(u"en_US"_s));
    auto *page = new QWidget(ctx.window);
    // A plain child widget paints no background of its own, so without this the page would show
    // whatever lies behind it.
    page->setAutoFillBackground(true);
    ctx.layout->addWidget(page);
    return page;
}

PasskeyCredential passkey(const QString &id, const QString &rp)
{
    PasskeyCredentialFields fields;
    fields.credentialId = id;
    fields.rpId = rp;
    fields.rpName = rp;
    fields.userName = u"octocat"_s;
    return PasskeyCredential(fields);
}

// The record is taken by value so that the coroutine's frame holds its own copy: the act step's
// local one is gone while the menu is still open.
QCoro::Task<> openMenu(QWidget *context, TotpRecord record)
{
    co_await ActionMenuSheet::show(context, std::move(record));
}

QCoro::Task<> askDelete(QWidget *context, TotpRecord record)
{
    // The answer is awaited and then dropped, so nothing here acts on a yes.
    QCoro::Task<bool> asking =
        ConfirmDialog::confirmDeleteRecord(context, std::move(record), &AppLocalizations::deleteTotpTitle);
    co_await asking;
}

[[maybe_unused]] const bool registered = [] {
    ScreenCatalog::add({"actions_menu_password_only", [](ScreenContext &ctx) { prepare(ctx); },
                        [](ScreenContext &ctx) {
                            // A password and no secret make this entry password-only. Designators
                            // must keep the members' declaration order.
                            const TotpRecord record = TotpRecord().copyWith({.id = 3,
                                                                             .name = u"teller@examplebank.com"_s,
                                                                             .issuer = u"Example Bank"_s,
                                                                             .isFavorite = true,
                                                                             .password = u"correct horse"_s});
                            startDetached(openMenu(ctx.window, record), "menu picture");
                            ScreenCatalog::settle(300);
                        }});
    ScreenCatalog::add({"actions_delete_passkeys", [](ScreenContext &ctx) { prepare(ctx); },
                        [](ScreenContext &ctx) {
                            const TotpRecord record = TotpRecord().copyWith(
                                {.id = 4,
                                 .name = u"octocat@example.com"_s,
                                 .issuer = u"GitHub"_s,
                                 .secret = u"JBFHX9CSUMMI2IFV"_s,
                                 .passkeys = QList<PasskeyCredential>{passkey(u"1"_s, u"github.com"_s),
                                                                      passkey(u"2"_s, u"gist.github.com"_s)}});
                            startDetached(askDelete(ctx.window, record), "delete picture");
                            ScreenCatalog::settle(300);
                        }});
    return true;
}();

} // namespace
