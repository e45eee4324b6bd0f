// Pictures of adding accounts: the quick-action sheet, the empty-vault guide,
// the scanner (this machine has no camera: its failure body), and the
// fullscreen code and QR views.
#include "core/localization/app_localizations_delegate.h"
#include "core/utils/detached_task.h"
#include "features/totp/add/empty_vault_guide_view.h"
#include "features/totp/add/home_quick_action_sheet.h"
#include "features/totp/fullscreen/totp_fullscreen_dialog.h"
#include "features/totp/scanner/qr_scanner_screen.h"
#include "screen_catalog.h"
#include "widgets/theme/app_theme.h"

#include "support/demo_session.h"

#include <QApplication>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// Keeps a demo session alive as long as the picture's window.
class SessionHolder : public QObject
{
public:
    // Default options: no records are handed in, in contrast to the account pictures, which pass
    // the sample records.
    explicit SessionHolder(QObject *parent)
        : QObject(parent), session(std::make_unique<DemoSession>(DemoSession::Options{}))
    {}
    std::unique_ptr<DemoSession> session;
};

// A fixed moment, 17 seconds past the minute: with the usual 30-second TOTP period, 13 seconds of
// the current code are left.
const QDateTime kFixedNow(QDate(2026, 5, 1), QTime(8, 0, 17), Qt::UTC);

TotpRecord demoRecord()
{
    // Fields not named here keep the defaults of an empty TotpRecord.
    return TotpRecord().copyWith({.id = 1,
                                  .name = u"octocat@example.com"_s,
                                  .issuer = u"GitHub"_s,
                                  .secret = u"JBFHX9CSUMMI2IFV"_s,
                                  .folder = u"Work"_s});
}

// The window in the picture's language and theme, with a plain page below.
QWidget *prepare(ScreenContext &ctx)
{
    // The theme is set on the whole application, not on this window, so it outlasts the picture.
    // Each page builder has to set it again, or a light picture could come out dark after a dark
    // one.
    AppTheme::apply(qApp, ctx.dark ? AppThemeMode::dark : AppThemeMode::light);
    AppLocalizationsDelegate::install(ctx.window, ctx.zh ? QLocale(u"zh_CN"_s) : QLocale(u"en_US"_s));
    auto *page = new QWidget(ctx.window);
    page->setObjectName(u"add_screens_page"_s);
    // A plain QWidget child paints no background of its own without this.
    page->setAutoFillBackground(true);
    ctx.layout->addWidget(page);
    return page;
}

void fullscreen(ScreenContext &ctx, bool qr, int digits)
{
    TotpFullscreenDialog::Dependencies dependencies;
    // Returns the same moment on each call, so the countdown stands still and the code is the same
    // on each run.
    dependencies.clock = [] { return kFixedNow; };
    dependencies.lifecycle = ctx.lifecycle;
    // Works on a copy with the digit count replaced, so the 6 and 8 digit pictures differ in
    // nothing else.
    const TotpRecord record = demoRecord().copyWith({.digits = digits});
    startDetached(TotpFullscreenDialog::show(ctx.window, record, qr, dependencies), "fullscreen picture");
}

[[maybe_unused]] const bool registered = [] {
    ScreenCatalog::add({"add_quick_actions", [](ScreenContext &ctx) { prepare(ctx); },
                        [](ScreenContext &ctx) {
                            // The window is passed as a parameter and not captured: parameters are
                            // copied into the coroutine frame, while captures would die with the
                            // temporary lambda at the end of this statement, before the coroutine
                            // is done.
                            startDetached(
                                [](QWidget *w) -> QCoro::Task<> { co_await HomeQuickActionSheet::show(w); }(ctx.window),
                                "quick actions picture");
                        }});
    // The guide is itself the page, so prepare() with its empty page is not used, and there is no
    // second function, as nothing has to be opened on top.
    ScreenCatalog::add({"add_empty_vault_guide", [](ScreenContext &ctx) {
                            AppTheme::apply(qApp, ctx.dark ? AppThemeMode::dark : AppThemeMode::light);
                            AppLocalizationsDelegate::install(ctx.window,
                                                              ctx.zh ? QLocale(u"zh_CN"_s) : QLocale(u"en_US"_s));
                            auto *holder = new SessionHolder(ctx.window);
                            ctx.layout->addWidget(new EmptyVaultGuideView(
                                holder->session->controller(), [] {}, {}, ctx.window));
                        }});
    ScreenCatalog::add({"add_scanner", [](ScreenContext &ctx) { prepare(ctx); },
                        [](ScreenContext &ctx) {
                            // Parameter instead of capture, for the same reason as in the
                            // quick-action picture.
                            startDetached(
                                [](QWidget *w) -> QCoro::Task<> { co_await QrScannerScreen::show(w); }(ctx.window),
                                "scanner picture");
                        }});
    ScreenCatalog::add({"add_fullscreen_code", [](ScreenContext &ctx) { prepare(ctx); },
                        [](ScreenContext &ctx) { fullscreen(ctx, false, 6); }});
    // Same record and moment as the picture before, with eight digits instead of six.
    ScreenCatalog::add({"add_fullscreen_code8", [](ScreenContext &ctx) { prepare(ctx); },
                        [](ScreenContext &ctx) { fullscreen(ctx, false, 8); }});
    ScreenCatalog::add({"add_fullscreen_qr", [](ScreenContext &ctx) { prepare(ctx); },
                        [](ScreenContext &ctx) { fullscreen(ctx, true, 6); }});
    return true;
}();

} // namespace
