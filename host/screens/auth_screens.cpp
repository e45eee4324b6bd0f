// Pictures of the sign-in pages and the account dialogs, over a signed-out
// session with fixed data and no reachable service.
#include "app/app_screens.h"
#include "app/orvane_totp_app.h"
#include "core/localization/app_localizations_delegate.h"
#include "core/utils/detached_task.h"
#include "features/auth/account_dialogs.h"
#include "features/auth/login_screen.h"
#include "features/session/session_controller.h"
#include "features/totp/home/home_screen.h"
#include "screen_catalog.h"
#include "support/demo_session.h"
#include "widgets/theme/app_theme.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {

// The root view over a demo session that shows the sign-in page.
class SignInSession : public AppSession
{
public:
    // With withRecords set, the demo session gets the first three sample records; mid() would give
    // fewer if the samples ever shrank below three. Without it, options.records stays as Options
    // leaves it.
    explicit SignInSession(bool withRecords)
    {
        DemoSession::Options options;
        options.offline = false;
        if (withRecords) options.records = DemoSession::sampleRecords().mid(0, 3);
        m_demo = std::make_unique<DemoSession>(options);
    }
    // The demo session is already built in the constructor, so there is nothing to wait for and
    // the task finishes at once.
    QCoro::Task<> bootstrap() override { co_return; }
    Screen firstScreen() const override { return Screen::signIn; }
    // The requested screen is ignored: whatever is asked for, the answer is a LoginScreen. It
    // works on the controller inside m_demo, so this session has to outlive the page.
    QWidget *createScreen(Screen, QWidget *parent) override { return new LoginScreen(m_demo->controller(), parent); }

    SessionController &controller() { return m_demo->controller(); }

private:
    std::unique_ptr<DemoSession> m_demo;
};

// Returns a builder and builds nothing itself, so it can be called while the catalog is being
// filled. The flag is captured by value because the builder runs after this call has returned.
std::function<void(ScreenContext &)> signIn(bool withRecords = false)
{
    return [withRecords](ScreenContext &ctx) {
        OrvaneTotpApp::Dependencies deps;
        deps.lifecycle = ctx.lifecycle;
        // The session moves into the app widget, so this picture needs no holder object on the
        // window as signedOutHome does.
        ctx.layout->addWidget(new OrvaneTotpApp(std::make_unique<SignInSession>(withRecords), ctx.window, deps));
    };
}

// Keeps the demo session of a home-screen picture alive as long as its window.
class AuthShotSessionHolder : public QObject
{
public:
    // In the initializer list the name inside the parentheses is the parameter, which hides the
    // member of the same name. Parented to the window, the holder is deleted by Qt along with it.
    AuthShotSessionHolder(std::unique_ptr<DemoSession> session, QObject *parent)
        : QObject(parent), session(std::move(session))
    {}
    std::unique_ptr<DemoSession> session;
};

// The signed-out home screen with records, as the app builds it.
void signedOutHome(ScreenContext &ctx)
{
    AppLocalizationsDelegate::install(ctx.window, ctx.zh ? QLocale(u"zh_CN"_s) : QLocale(u"en_US"_s));
    // The theme is set on the whole application and outlasts this picture, so the light case is
    // applied explicitly too and not taken for granted.
    AppTheme::apply(qApp, ctx.dark ? AppThemeMode::dark : AppThemeMode::light);
    DemoSession::Options options;
    options.records = DemoSession::sampleRecords();
    auto *holder = new AuthShotSessionHolder(std::make_unique<DemoSession>(options), ctx.window);
    ctx.layout->addWidget(AppScreens::createHomeScreen(holder->session->controller(), ctx.window));
}

// Gives null when no login page is in the window; the account dialogs below are opened over the
// result.
LoginScreen *loginOf(ScreenContext &ctx)
{
    return ctx.window->findChild<LoginScreen *>(u"login_screen"_s);
}

// A field that is not found is skipped silently, so a renamed object name shows up as an empty
// field in the picture and not as an error. setText() emits textChanged but not textEdited.
void type(ScreenContext &ctx, const char *field, const QString &text)
{
    if (auto *edit = ctx.window->findChild<QLineEdit *>(QString::fromLatin1(field))) edit->setText(text);
}

// Runs during static initialization, so it may only store names and callables: widgets need a
// QApplication and are made later, when a builder is called. Each entry holds a name, a builder
// and a step that acts on the built window; empty braces mean no step.
[[maybe_unused]] const bool registered = [] {
    ScreenCatalog::add({"auth_sign_in", signIn(), {}});
    ScreenCatalog::add({"auth_sign_in_error", signIn(), [](ScreenContext &ctx) {
                            type(ctx, "input_login_account", u"alice@example.com"_s);
                            type(ctx, "input_login_password", u"not-the-password"_s);
                            ScreenCatalog::click(ctx.window, "btn_login_submit");
                            // Nothing answers on the demo's address: the failure's text shows.
                            ScreenCatalog::settle(2500);
                        }});
    // Submits with nothing typed, unlike the error picture above, which fills both fields first.
    ScreenCatalog::add({"auth_sign_in_invalid", signIn(),
                        [](ScreenContext &ctx) { ScreenCatalog::click(ctx.window, "btn_login_submit"); }});
    ScreenCatalog::add({"auth_sign_in_sms", signIn(true), [](ScreenContext &ctx) {
                            ScreenCatalog::click(ctx.window, "tab_sms_login");
                            type(ctx, "input_sms_phone", u"13800138000"_s);
                        }});
    ScreenCatalog::add({"auth_sms_invalid_phone", signIn(), [](ScreenContext &ctx) {
                            ScreenCatalog::click(ctx.window, "tab_sms_login");
                            type(ctx, "input_sms_phone", u"12345"_s);
                            ScreenCatalog::click(ctx.window, "btn_get_sms_code");
                        }});
    ScreenCatalog::add(
        {"auth_register", signIn(), [](ScreenContext &ctx) { ScreenCatalog::click(ctx.window, "link_register"); }});
    // The link comes first because the register fields are looked up by name, and type() does
    // nothing for a field that is not there yet. The phone number is the eleven-digit one used
    // elsewhere; the password has just three characters.
    ScreenCatalog::add({"auth_register_invalid", signIn(), [](ScreenContext &ctx) {
                            ScreenCatalog::click(ctx.window, "link_register");
                            type(ctx, "input_register_phone", u"13800138000"_s);
                            type(ctx, "input_register_password", u"abc"_s);
                            ScreenCatalog::click(ctx.window, "btn_register_submit");
                        }});
    ScreenCatalog::add({"auth_reset", signIn(), [](ScreenContext &ctx) {
                            type(ctx, "input_login_account", u"13800138000"_s);
                            ScreenCatalog::click(ctx.window, "link_forgot_password");
                        }});
    // Started detached so that the step returns while the dialog is still open; waiting for its
    // answer would hold the step until somebody closed it.
    ScreenCatalog::add({"auth_logout_dialog", signIn(), [](ScreenContext &ctx) {
                            startDetached(LogoutConfirmDialog::show(loginOf(ctx), u"13800138000"_s), "logout picture");
                        }});
    // The 3 repeats the number of records that signIn(true) puts in the session; change both
    // together.
    ScreenCatalog::add({"auth_switch_account", signIn(true), [](ScreenContext &ctx) {
                            startDetached(SwitchAccountPromptDialog::show(loginOf(ctx), 3), "switch account picture");
                        }});
    ScreenCatalog::add({"auth_sign_in_over_home", signedOutHome, [](ScreenContext &ctx) {
                            ScreenCatalog::click(ctx.window, "btn_banner_login_sync");
                            ScreenCatalog::settle(600);
                        }});
    // The first wait has to stand before the second click, since link_register belongs to the
    // sign-in page that the banner button opens.
    ScreenCatalog::add({"auth_register_over_home", signedOutHome, [](ScreenContext &ctx) {
                            ScreenCatalog::click(ctx.window, "btn_banner_login_sync");
                            ScreenCatalog::settle(600);
                            ScreenCatalog::click(ctx.window, "link_register");
                            ScreenCatalog::settle(200);
                        }});
    ScreenCatalog::add(
        {"auth_session_ended", signedOutHome, [](ScreenContext &ctx) {
             auto *home = ctx.window->findChild<HomeScreen *>();
             startDetached(SessionEndedDialog::show(home, SessionEndedNotice{12, 2}), "session ended picture");
         }});
    return true;
}();

} // namespace
