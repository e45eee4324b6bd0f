// Pictures of desktop quick fill: the palette with records, locked, with no
// match for its search, and the options of the provider tile.
#include "core/localization/app_localizations_delegate.h"
#include "core/services/autofill/desktop_autofill_service.h"
#include "core/services/storage/app_storage.h"
#include "core/services/storage/storage_keys.h"
#include "core/utils/detached_task.h"
#include "features/quick_fill/desktop_quick_fill_dialog.h"
#include "features/quick_fill/quick_fill_options.h"
#include "screen_catalog.h"
#include "support/demo_session.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// Pictures the quick fill palette and its options on top of a demo session with five fixed
// records. The set-up, quickFillSession, builds the session, hands it to a holder owned by the
// window and publishes a borrowed pointer in g_quickFillShotSession; the act then reads that
// pointer, so the set-up must always come first. Pictures that depend on the desktop swap in a
// fake host messenger for the autofill service before opening anything, and put the default back
// before the act returns.
class QuickFillSessionHolder : public QObject
{
public:
    // Takes over the session; `parent` deletes this holder and the session with it. Inside the
    // parentheses `session` is the parameter, outside them the member.
    QuickFillSessionHolder(std::unique_ptr<DemoSession> session, QObject *parent)
        : QObject(parent), session(std::move(session))
    {}
    std::unique_ptr<DemoSession> session;
};

// Covers the kinds of row: 1 and 4 have a secret and a password, 2 a secret alone and the
// favourite mark, 3 and 5 a password alone. Record 5 also has an empty name, leaving the issuer to
// identify it.
QList<TotpRecord> quickFillShotRecords()
{
    return {
        TotpRecord().copyWith({.id = 1,
                               .name = u"octocat@example.com"_s,
                               .issuer = u"GitHub"_s,
                               .secret = u"JBFHX9CSUMMI2IFV"_s,
                               .password = u"correct horse"_s}),
        TotpRecord().copyWith({.id = 2,
                               .name = u"ann@example.com"_s,
                               .issuer = u"Google"_s,
                               .secret = u"JBFHX9CSUMMI2IFV"_s,
                               .isFavorite = true}),
        TotpRecord().copyWith({.id = 3,
                               .name = u"teller@examplebank.com"_s,
                               .issuer = u"Example Bank"_s,
                               .password = u"battery staple"_s}),
        TotpRecord().copyWith({.id = 4,
                               .name = u"dev"_s,
                               .issuer = u"阿里云"_s,
                               .secret = u"JBFHX9CSUMMI2IFV"_s,
                               .password = u"staple"_s}),
        TotpRecord().copyWith({.id = 5, .name = u""_s, .issuer = u"Wi-Fi"_s, .password = u"guest-network"_s}),
    };
}

// The session of the picture being taken (set up just before its act).
DemoSession *g_quickFillShotSession = nullptr;

// Set-up shared by the pictures in this file. It must run before either open function, as both
// dereference the global without a null check.
DemoSession &quickFillSession(ScreenContext &ctx)
{
    AppLocalizationsDelegate::install(ctx.window, ctx.zh ? QLocale(u"zh_CN"_s) : QLocale(u"en_US"_s));
    AppTheme::apply(qApp, ctx.dark ? AppThemeMode::dark : AppThemeMode::light);
    auto *page = new QWidget(ctx.window);
    // A child widget does not paint its background by default; this one fills itself with its
    // palette's window colour.
    page->setAutoFillBackground(true);
    ctx.layout->addWidget(page);
    DemoSession::Options options;
    options.records = quickFillShotRecords();
    // Owned by the window, so the session lasts through the act and the grab and goes when render
    // destroys the window.
    auto *holder = new QuickFillSessionHolder(std::make_unique<DemoSession>(options), ctx.window);
    // Borrowed, and valid only as long as this window; the next set-up replaces it.
    g_quickFillShotSession = holder->session.get();
    return *holder->session;
}

void openQuickFillShot(ScreenContext &ctx, bool locked, const QString &query)
{
    DemoSession &session = *g_quickFillShotSession;
    DesktopQuickFillDialog::Dependencies deps;
    // Left at its default for the unlocked pictures. The locked one answers true through this
    // hook, so the session itself need not be locked.
    if (locked) deps.vaultLocked = [] { return true; };
    startDetached(DesktopQuickFillDialog::show(ctx.window, session.controller(), deps), "quick fill picture");
    ScreenCatalog::settle(300);
    // An empty query types nothing and skips the second wait.
    if (!query.isEmpty()) {
        // Sends key events one character at a time, so the field reacts as it does to a user
        // typing.
        if (auto *search = ctx.window->findChild<QLineEdit *>(u"desktop_quick_fill_search"_s))
            QTest::keyClicks(search, query);
        ScreenCatalog::settle(100);
    }
}

// A host of an X11 session: hotkey and auto-type offered, the hotkey on.
ChannelMessenger *quickFillX11Host()
{
    // Built on first use, when qApp already exists to own it, and then shared by later pictures.
    // That works because the handler keeps no state.
    static ChannelMessenger *messenger = [] {
        auto *m = new ChannelMessenger(qApp);
        m->setHandler(ChannelMessenger::Side::Host, ChannelNames::device(),
                      [](MethodCall call) -> QCoro::Task<MethodResult> {
                          if (call.method == u"getDesktopAutofillCapabilities")
                              co_return MethodResult::success(QVariantMap{{u"globalHotkeySupported"_s, true},
                                                                          {u"globalHotkeyRegistered"_s, true},
                                                                          {u"autoTypeSupported"_s, true},
                                                                          {u"sensitiveClipboardSupported"_s, true},
                                                                          {u"hotkeyLabel"_s, u"Ctrl+Shift+L"_s}});
                          // Any other method on this channel succeeds with true, so calls made
                          // along the way do not fail.
                          co_return MethodResult::success(true);
                      });
        return m;
    }();
    return messenger;
}

void openQuickFillOptionsShot(ScreenContext &ctx, bool x11)
{
    // Must precede showQuickFillOptions, so that the options see the chosen host from the start.
    DesktopAutofillService::resetInstanceForTesting(x11 ? quickFillX11Host() : &ChannelMessenger::instance());
    showQuickFillOptions(ctx.window, g_quickFillShotSession->controller());
    // The host has to stay in place while its capabilities are fetched. render grabs the window
    // after the reset below, so the answers must have arrived within this wait.
    ScreenCatalog::settle(400);
    DesktopAutofillService::resetInstanceForTesting();
}

// A host of an X11 session that typed nothing, for the reason `code`.
ChannelMessenger *quickFillRefusingHost(const QString &code)
{
    // A new messenger for each call, since the handler is bound to one code; the caller disposes
    // of it. The code is captured by value because the handler outlives the reference passed in.
    auto *m = new ChannelMessenger(qApp);
    m->setHandler(ChannelMessenger::Side::Host, ChannelNames::device(),
                  [code](MethodCall call) -> QCoro::Task<MethodResult> {
                      if (call.method == u"getDesktopAutofillCapabilities")
                          co_return MethodResult::success(QVariantMap{{u"autoTypeSupported"_s, true}});
                      // The code doubles as the error message. Capabilities still report auto-type
                      // as supported, so the refusal comes from the attempt itself.
                      if (call.method == u"performAutoType") co_return MethodResult::error(code, code);
                      co_return MethodResult::success(true);
                  });
    return m;
}

// Ctrl+T on the first row, and the toast that says why nothing was typed.
void autoTypeRefusedShot(ScreenContext &ctx, const QString &code)
{
    // Stored before the service is reset and the palette opens. render starts each picture with a
    // fresh store, so the opt-in does not leak into the next one.
    AppStorage::instance().setStringSync(StorageKeys::desktopOptInAutoTypeEnabled, u"1"_s);
    ChannelMessenger *host = quickFillRefusingHost(code);
    DesktopAutofillService::resetInstanceForTesting(host);
    openQuickFillShot(ctx, false, {});
    // Sent to the search field once openQuickFillShot has given the palette 300 ms to appear.
    if (auto *search = ctx.window->findChild<QLineEdit *>(u"desktop_quick_fill_search"_s))
        QTest::keyClick(search, Qt::Key_T, Qt::ControlModifier);
    ScreenCatalog::settle(400);
    // The service lets go of the host first; deleteLater then frees it from a later event loop
    // rather than in the middle of this call.
    DesktopAutofillService::resetInstanceForTesting();
    host->deleteLater();
}

// Each entry pairs the same set-up with its own act. The wrapping lambda drops the session
// reference that quickFillSession returns, as the acts reach it through the global.
[[maybe_unused]] const bool registered = [] {
    ScreenCatalog::add({"quick_fill_palette", [](ScreenContext &ctx) { quickFillSession(ctx); },
                        [](ScreenContext &ctx) { openQuickFillShot(ctx, false, {}); }});
    ScreenCatalog::add({"quick_fill_palette_locked", [](ScreenContext &ctx) { quickFillSession(ctx); },
                        [](ScreenContext &ctx) { openQuickFillShot(ctx, true, {}); }});
    ScreenCatalog::add({"quick_fill_palette_no_match", [](ScreenContext &ctx) { quickFillSession(ctx); },
                        [](ScreenContext &ctx) { openQuickFillShot(ctx, false, u"nothing here"_s); }});
    ScreenCatalog::add({"quick_fill_options", [](ScreenContext &ctx) { quickFillSession(ctx); },
                        [](ScreenContext &ctx) { openQuickFillOptionsShot(ctx, false); }});
    ScreenCatalog::add({"quick_fill_options_x11", [](ScreenContext &ctx) { quickFillSession(ctx); },
                        [](ScreenContext &ctx) { openQuickFillOptionsShot(ctx, true); }});
    // This and the next entry take the same path and differ in the code the host returns, and so
    // in the reason shown.
    ScreenCatalog::add({"quick_fill_auto_type_no_target", [](ScreenContext &ctx) { quickFillSession(ctx); },
                        [](ScreenContext &ctx) { autoTypeRefusedShot(ctx, u"noTarget"_s); }});
    ScreenCatalog::add({"quick_fill_auto_type_interrupted", [](ScreenContext &ctx) { quickFillSession(ctx); },
                        [](ScreenContext &ctx) { autoTypeRefusedShot(ctx, u"interrupted"_s); }});
    return true;
}();

} // namespace
