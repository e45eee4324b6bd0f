/*
 * Builds the sign-in page with its two ways in, account and password or phone and SMS code, and
 * hands what is typed to the SessionController. The submit coroutines validate the fields, await
 * the controller, then end in the error banner or in afterSignIn, which asks the host to close.
 * The controller's changed signal leads to refresh, while language and theme reach the widgets
 * through apply, which ends in refresh too. Registration and password reset are pushed onto an
 * outer stack above the login page and give back an optional text when they finish. Work that
 * outlasts a call holds the screen by QPointer, because the screen can be destroyed in the
 * meantime.
 */
#include "features/auth/login_screen.h"

#include "core/localization/app_localizations.h"
#include "core/utils/detached_task.h"
#include "core/utils/phone_utils.h"
#include "core/utils/platform_utils.h"
#include "features/auth/account_dialogs.h"
#include "features/auth/auth_form_rules.h"
#include "features/auth/auth_widgets.h"
#include "features/auth/register_screen.h"
#include "features/auth/reset_password_screen.h"
#include "features/auth/sms_code_button.h"
#include "widgets/app_icons.h"
#include "widgets/live_view.h"
#include "widgets/theme/app_theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace {

// One hook shared by all login screens, built on first use. The reference lets setColdStartCheck
// write it and showEvent's timer read it.
std::function<void(SessionController &, QWidget *)> &coldStartCheck()
{
    static std::function<void(SessionController &, QWidget *)> check;
    return check;
}

// The text is left out here and set in apply, so it follows the language. A null parent is
// allowed: the register link is made without one and then handed to createAuthLinkRow.
QPushButton *makeLink(const QString &objectName, QWidget *parent)
{
    auto *link = new QPushButton(parent);
    link->setObjectName(objectName);
    link->setProperty("variant", u"link"_s);
    link->setCursor(Qt::PointingHandCursor);
    return link;
}

// Returns a BusyButton rather than a plain button because refresh switches its busy state and
// apply gives it an idle and a busy label.
BusyButton *makeSubmit(const QString &objectName, QWidget *parent)
{
    auto *button = new BusyButton(parent);
    button->setObjectName(objectName);
    button->setProperty("variant", u"filled"_s);
    button->setMinimumHeight(52);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// What the phone fields may take over from the account field or the last
// sign-in name: a mobile number, never an e-mail address or a user name.
QString asPhone(const QString &identifier)
{
    // The trimmed text is both what is tested and what is returned, so surrounding spaces never
    // reach a phone field. A user name such as "alice" yields an empty string, which callers treat
    // as nothing to take over.
    const QString trimmed = identifier.trimmed();
    return PhoneUtils::isValidMainlandPhone(trimmed) ? trimmed : QString();
}

// The tabs are checkable but in no exclusive group, so a click on the current tab unchecks it
// first. The clicked handler then runs setMode, which sets the checked state of both tabs again.
QPushButton *makeTab(const QString &objectName, QWidget *parent)
{
    auto *tab = new QPushButton(parent);
    tab->setObjectName(objectName);
    tab->setCheckable(true);
    tab->setCursor(Qt::PointingHandCursor);
    tab->setMinimumHeight(40);
    return tab;
}

} // namespace

// canGoBack says whether there is something to return to: it gives the page its back bar and
// decides whether signing in or going offline emits closeRequested. Both forms must be built
// before the prefill, setMode and apply, since these use the widgets the forms create.
LoginScreen::LoginScreen(SessionController &controller, QWidget *parent, bool canGoBack)
    : QWidget(parent), m_controller(&controller), m_canGoBack(canGoBack)
{
    setObjectName(u"login_screen"_s);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    m_page = new AuthPage(canGoBack, m_stack);
    m_page->setObjectName(u"login_page"_s);
    // The login page's own result is dropped, so finishing it just means that the user wants to
    // leave.
    connect(m_page, &AuthPage::finished, this, [this] { emit closeRequested(); });
    m_stack->addWidget(m_page);
    QVBoxLayout *column = m_page->column();

    m_header = new AuthHeader(AuthIcon::shield, m_page);
    column->addWidget(m_header);
    column->addSpacing(6);

    // The mode switcher: two equal tabs in a shared tray.
    auto *tabs = new QFrame(m_page);
    tabs->setObjectName(u"login_mode_tabs"_s);
    tabs->setProperty("role", u"box"_s);
    auto *tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(4, 4, 4, 4);
    tabRow->setSpacing(4);
    m_passwordTab = makeTab(u"tab_password_login"_s, tabs);
    m_smsTab = makeTab(u"tab_sms_login"_s, tabs);
    tabRow->addWidget(m_passwordTab, 1);
    tabRow->addWidget(m_smsTab, 1);
    column->addWidget(tabs);
    connect(m_passwordTab, &QPushButton::clicked, this, [this] { setMode(Mode::password); });
    connect(m_smsTab, &QPushButton::clicked, this, [this] { setMode(Mode::sms); });

    m_banner = new AuthErrorBanner(m_page);
    m_banner->setObjectName(u"login_error_banner"_s);
    column->addWidget(m_banner);

    // An inner stack for the two forms, apart from m_stack: changing the mode swaps only this
    // part, and the header, tabs and banner stay in place.
    m_forms = new QStackedWidget(m_page);
    m_passwordForm = new QWidget(m_forms);
    m_passwordForm->setObjectName(u"password_form"_s);
    m_smsForm = new QWidget(m_forms);
    m_smsForm->setObjectName(u"sms_form"_s);
    buildPasswordForm(m_passwordForm);
    buildSmsForm(m_smsForm);
    m_forms->addWidget(m_passwordForm);
    m_forms->addWidget(m_smsForm);
    column->addWidget(m_forms);

    m_noAccount = new QLabel();
    m_register = makeLink(u"link_register"_s, nullptr);
    column->addWidget(createAuthLinkRow(m_noAccount, m_register, m_page));
    connect(m_register, &QPushButton::clicked, this, &LoginScreen::openRegistration);

    m_offline = new QPushButton(m_page);
    m_offline->setObjectName(u"btn_continue_offline"_s);
    m_offline->setProperty("variant", u"text"_s);
    m_offline->setCursor(Qt::PointingHandCursor);
    m_offline->setIconSize(QSize(18, 18));
    column->addWidget(m_offline, 0, Qt::AlignHCenter);
    connect(m_offline, &QPushButton::clicked, this, [this] {
        if (!m_controller) return;
        m_controller->enterOfflineMode();
        // As the first page the root now shows the home screen by itself.
        if (m_canGoBack) emit closeRequested();
    });

    // The last sign-in name goes into the account field as it is, but into the phone field only if
    // it is a mobile number. For a user name the phone field starts empty.
    const QString identifier = controller.lastIdentifier();
    m_account->edit()->setText(identifier);
    m_phone->edit()->setText(asPhone(identifier));

    // From here on each controller change updates the banner, the busy state and the offline
    // button. LiveView::follow comes last because apply touches nearly every widget of the page.
    connect(&controller, &SessionController::changed, this, &LoginScreen::refresh);
    setMode(Mode::password);
    LiveView::follow(this, [this](const AppLocalizations &texts, const AppColors &colours) { apply(texts, colours); });
}

LoginScreen::~LoginScreen() = default;

// Replaces the hook for every login screen. An empty function turns it off, since showEvent tests
// it before calling, and a screen whose timer has already run does not notice the change.
void LoginScreen::setColdStartCheck(std::function<void(SessionController &, QWidget *)> check)
{
    coldStartCheck() = std::move(check);
}

void LoginScreen::buildPasswordForm(QWidget *form)
{
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_account = new AuthTextField(
        {.objectName = u"input_login_account"_s, .icon = AuthIcon::person, .clearButton = true}, form);
    m_account->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    m_password =
        new AuthTextField({.objectName = u"input_login_password"_s, .icon = AuthIcon::lock, .password = true}, form);
    layout->addWidget(m_account);
    layout->addWidget(m_password);
    m_forgot = makeLink(u"link_forgot_password"_s, form);
    layout->addWidget(m_forgot, 0, Qt::AlignRight);
    m_passwordSubmit = makeSubmit(u"btn_login_submit"_s, form);
    layout->addWidget(m_passwordSubmit);
    m_smsHint = makeLink(u"link_sms_login_hint"_s, form);
    layout->addWidget(m_smsHint, 0, Qt::AlignHCenter);

    // The inner lambda copies the text because the returned message can be kept and said again in
    // another language, long after this call has ended.
    m_account->setValidator([](const QString &text) {
        return AuthFormRules::complaint([text](const AuthFormRules &rules) { return rules.account(text); });
    });
    m_password->setValidator([](const QString &text) {
        return AuthFormRules::complaint([text](const AuthFormRules &rules) { return rules.loginPassword(text); });
    });
    // Enter walks through the form: from the account to the password, and from there it submits
    // just as the button does.
    connect(m_account->edit(), &QLineEdit::returnPressed, this, [this] { m_password->edit()->setFocus(); });
    connect(m_password->edit(), &QLineEdit::returnPressed, this,
            [this] { startOwned(this, submitPassword(), "password sign-in"); });
    connect(m_passwordSubmit, &QPushButton::clicked, this,
            [this] { startOwned(this, submitPassword(), "password sign-in"); });
    connect(m_forgot, &QPushButton::clicked, this, &LoginScreen::openPasswordReset);
    // The account is carried over only if it is a mobile number; otherwise the phone field keeps
    // what it holds. m_phone is created later, in buildSmsForm, which works because it is read
    // only at the click.
    connect(m_smsHint, &QPushButton::clicked, this, [this] {
        const QString account = asPhone(m_account->text());
        if (!account.isEmpty()) m_phone->edit()->setText(account);
        setMode(Mode::sms);
    });
}

// Dereferences m_controller without a test, so it must run while the controller exists, as it does
// in the constructor, which is given a reference.
void LoginScreen::buildSmsForm(QWidget *form)
{
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_phone = new AuthTextField(
        {.objectName = u"input_sms_phone"_s, .icon = AuthIcon::phone, .prefix = u"+86"_s, .clearButton = true}, form);
    m_phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // This validator filters characters while the user types and is owned by the field. The one
    // set on m_phone further down is separate: it runs on submitting and supplies the message
    // under the field.
    m_phone->edit()->setValidator(new PhoneNumberValidator(m_phone->edit()));
    layout->addWidget(m_phone);

    m_code = new AuthTextField({.objectName = u"input_sms_code"_s, .icon = AuthIcon::shield}, form);
    m_code->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    // The button is given the phone field, so m_phone has to exist by now. Its failures go to the
    // same banner as those of signing in.
    m_getCode = new SmsCodeButton(*m_controller, m_phone->edit(), u"login"_s, form);
    m_getCode->setFailureHandler([this](const std::exception &error) { m_banner->setFailure(error); });
    m_code->addTrailingWidget(m_getCode);
    layout->addWidget(m_code);

    m_smsSubmit = makeSubmit(u"btn_sms_login_submit"_s, form);
    layout->addWidget(m_smsSubmit);
    m_smsNotice = new QLabel(form);
    m_smsNotice->setProperty("role", u"caption"_s);
    m_smsNotice->setAlignment(Qt::AlignHCenter);
    m_smsNotice->setWordWrap(true);
    layout->addWidget(m_smsNotice);

    m_phone->setValidator([](const QString &text) {
        return AuthFormRules::complaint([text](const AuthFormRules &rules) { return rules.phone(text); });
    });
    m_code->setValidator([](const QString &text) {
        return AuthFormRules::complaint([text](const AuthFormRules &rules) { return rules.smsCode(text); });
    });
    connect(m_phone->edit(), &QLineEdit::returnPressed, this, [this] { m_code->edit()->setFocus(); });
    connect(m_code->edit(), &QLineEdit::returnPressed, this, [this] { startOwned(this, submitSms(), "SMS sign-in"); });
    connect(m_smsSubmit, &QPushButton::clicked, this, [this] { startOwned(this, submitSms(), "SMS sign-in"); });
}

// Sets everything that depends on the language or the theme, so a new text on this page belongs
// here and not in the build methods. Accessible names take the plain text, while the visible ones
// pass through buttonLabel.
void LoginScreen::apply(const AppLocalizations &texts, const AppColors &colours)
{
    m_header->setTexts(PlatformUtils::isDesktop() ? u"Orvane"_s : u"Orvane TOTP"_s, texts.appSlogan());
    m_passwordTab->setText(buttonLabel(texts.passwordLogin()));
    m_passwordTab->setAccessibleName(texts.passwordLogin());
    m_smsTab->setText(buttonLabel(texts.smsLogin()));
    m_smsTab->setAccessibleName(texts.smsLogin());
    m_account->setTexts(texts.account(), texts.accountHint());
    m_password->setTexts(texts.password(), texts.passwordHint());
    m_password->setToggleTooltips(texts.showPassword(), texts.hidePassword());
    m_forgot->setText(buttonLabel(texts.forgotPassword()));
    m_forgot->setAccessibleName(texts.forgotPassword());
    m_passwordSubmit->setLabels(texts.loginButton(), texts.signingIn());
    m_smsHint->setText(buttonLabel(texts.forgotOrNoPasswordHint()));
    m_smsHint->setAccessibleName(texts.forgotOrNoPasswordHint());
    m_phone->setTexts(texts.phoneNumber(), texts.phoneNumberHint());
    m_phone->setNote(texts.unregisteredPhoneAutoCreate());
    m_code->setTexts(texts.smsCode(), texts.sixDigitCodeHint());
    m_smsSubmit->setLabels(texts.verifyAndSignIn(), texts.signingIn());
    m_smsNotice->setText(texts.unregisteredPhoneNotice());
    m_noAccount->setText(texts.noAccountYet());
    m_register->setText(buttonLabel(texts.registerNow()));
    m_register->setAccessibleName(texts.registerNow());
    m_page->setBackTooltip(texts.close());
    m_offline->setIcon(AuthIcons::icon(AuthIcon::cloudOff, colours.textMuted, 18));
    styleTabs(colours);
    // The offline button's text depends on the controller's records as well as on the language, so
    // refresh has to run after a language switch too.
    refresh();
}

// Runs on every controller change and at the end of apply. It looks up the texts itself because
// the changed signal brings none.
void LoginScreen::refresh()
{
    if (!m_controller) return;
    const AppLocalizations texts = AppLocalizations::of(this);
    m_banner->setMessage(m_controller->lastError());
    // Both submit buttons follow the one busy flag of the controller, so a sign-in begun in one
    // form also blocks the button of the other.
    const bool busy = m_controller->isBusy();
    m_passwordSubmit->setBusy(busy);
    m_passwordSubmit->setEnabled(!busy);
    m_smsSubmit->setBusy(busy);
    m_smsSubmit->setEnabled(!busy);
    // With no records the button offers to continue offline; with one or more it offers the return
    // to the offline vault.
    const QString offline =
        m_controller->records().isEmpty() ? texts.continueOfflineMode() : texts.returnToOfflineVault();
    m_offline->setText(buttonLabel(offline));
    m_offline->setAccessibleName(offline);
}

// m_mode is set first because styleTabs reads it. What was typed in the other form survives, as
// only the visible form changes. A click brings no palette, so the colours are fetched from the
// current theme.
void LoginScreen::setMode(Mode mode)
{
    m_mode = mode;
    m_forms->setCurrentWidget(mode == Mode::password ? m_passwordForm : m_smsForm);
    m_passwordTab->setChecked(mode == Mode::password);
    m_smsTab->setChecked(mode == Mode::sms);
    styleTabs(AppTheme::colors(AppTheme::isDark()));
}

// The colours are written into the style sheets and icons as fixed values, so this must run again
// after each change of mode or theme.
void LoginScreen::styleTabs(const AppColors &colors)
{
    // The raised tab of the current mode, the other flat.
    const Mode mode = m_mode;
    const QString raised = u"QPushButton { background: %1; color: %2; border: none; border-radius: 9px; }"_s.arg(
        colors.surface.name(), colors.accent.name());
    // The two adjacent literals are joined before arg runs, so one call fills %1 in the first rule
    // and %2 in the focus rule.
    const QString flat =
        u"QPushButton { background: transparent; color: %1; border: none; border-radius: 9px; }"
        u"QPushButton:focus { border: 1px solid %2; }"_s.arg(colors.textMuted.name(), colors.accent.name());
    m_passwordTab->setStyleSheet(mode == Mode::password ? raised : flat);
    m_smsTab->setStyleSheet(mode == Mode::sms ? raised : flat);
    const QColor passwordColour = mode == Mode::password ? colors.accent : colors.textMuted;
    const QColor smsColour = mode == Mode::sms ? colors.accent : colors.textMuted;
    m_passwordTab->setIcon(AuthIcons::icon(AuthIcon::lock, passwordColour, 16));
    m_smsTab->setIcon(AuthIcons::icon(AuthIcon::message, smsColour, 16));
}

namespace {

// A coroutine of its own, so that its frame keeps `screen` whatever becomes of
// the callback that started it.
QCoro::Task<AccountSwitchChoice> askSwitch(QPointer<LoginScreen> screen, QPointer<SessionController> controller)
{
    // Without a controller there is nothing to switch, so the answer is to cancel. The parameters
    // are taken by value because a coroutine copies those into its frame, whereas a lambda's
    // captures stay in the lambda.
    if (!controller) co_return AccountSwitchChoice::cancel;
    // Read before the visibility test, which depends on it: for a hidden screen, 0 unsent changes
    // give loadOnly and 3 give cancel. A visible screen asks the user in both cases.
    const int unsent = controller->unsentChangesAtSwitch();
    // With nobody to ask, loading the new account alone is the quiet answer,
    // unless it would silently lose changes that never reached the service.
    if (!screen || !screen->isVisible())
        co_return unsent > 0 ? AccountSwitchChoice::cancel : AccountSwitchChoice::loadOnly;
    const int count = int(controller->records().size());
    QCoro::Task<AccountSwitchChoice> asking = SwitchAccountPromptDialog::show(screen, count, unsent);
    // Neither the screen nor the controller is touched after this wait, so either may disappear
    // while the dialog is open.
    const AccountSwitchChoice choice = co_await asking;
    co_return choice;
}

} // namespace

// Makes the question that login and loginBySms can ask when another account is about to be loaded.
// It captures guarded pointers instead of this, so it may outlive the screen.
ConfirmSwitchAccount LoginScreen::switchConfirmation()
{
    QPointer<LoginScreen> self(this);
    QPointer<SessionController> controller = m_controller;
    return [self, controller] { return askSwitch(self, controller); };
}

QCoro::Task<> LoginScreen::submitPassword()
{
    if (!m_controller) co_return;
    // Both validators run before the decision. Joining the calls with && would skip the password
    // check after a bad account, and the user would see only one of two messages.
    const bool accountOk = m_account->validate();
    const bool passwordOk = m_password->validate();
    if (!accountOk || !passwordOk) co_return;
    // The screen may be destroyed while the coroutine waits below, so after co_await its members
    // are reached only through self.
    QPointer<LoginScreen> self(this);
    try {
        QCoro::Task<> signingIn = m_controller->login(m_account->text(), m_password->text(), switchConfirmation());
        co_await signingIn;
    } catch (const std::exception &error) {
        // The banner shows the controller's last error, in the page's language.
        if (self) self->m_banner->setFailure(error);
        co_return;
    }
    if (self) self->afterSignIn();
}

// The same steps as submitPassword, with the SMS code in place of the password. The phone text is
// passed on as typed, without the "+86", which is painted in the field and not part of its text.
QCoro::Task<> LoginScreen::submitSms()
{
    if (!m_controller) co_return;
    const bool phoneOk = m_phone->validate();
    const bool codeOk = m_code->validate();
    if (!phoneOk || !codeOk) co_return;
    QPointer<LoginScreen> self(this);
    try {
        QCoro::Task<> signingIn = m_controller->loginBySms(m_phone->text(), m_code->text(), switchConfirmation());
        co_await signingIn;
    } catch (const std::exception &error) {
        // The banner shows the controller's last error, in the page's language.
        if (self) self->m_banner->setFailure(error);
        co_return;
    }
    if (self) self->afterSignIn();
}

// Reached from both submits and from a finished password reset. It asks the controller for its
// user, since a call that returned without an error does not prove that somebody is signed in.
void LoginScreen::afterSignIn()
{
    // A cancelled account switch leaves the user unset: the page stays as it was.
    if (!m_controller || !m_controller->user()) return;
    if (m_canGoBack) emit closeRequested();
}

// Shows a page above the login page and deletes it once it has finished. onResult may be empty;
// otherwise it gets the page's text, or none if the user backed out.
void LoginScreen::push(AuthPage *page, std::function<void(std::optional<QString>)> onResult)
{
    m_stack->addWidget(page);
    m_stack->setCurrentWidget(page);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), page);
    // Escape works only while the focus is inside this page, so it does not act for other parts of
    // the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, page, [page] { page->finish(std::nullopt); });
    QPointer<LoginScreen> self(this);
    // The page is still emitting its signal here, so it is removed with deleteLater and not
    // deleted directly; removeWidget alone would not delete it. onResult runs last, when the login
    // page is showing again, and may therefore ask for the screen to close.
    connect(page, &AuthPage::finished, this, [self, page, onResult](std::optional<QString> result) {
        if (!self) return;
        self->m_stack->setCurrentWidget(self->m_page);
        self->m_stack->removeWidget(page);
        page->deleteLater();
        if (onResult) onResult(std::move(result));
    });
}

void LoginScreen::openRegistration()
{
    if (!m_controller) return;
    auto *page = new RegisterScreen(*m_controller, m_stack);
    QPointer<LoginScreen> self(this);
    // A phone number coming back fills both forms and clears the password and the code, which
    // belonged to the earlier entry. The user still has to sign in. Backing out leaves the fields
    // untouched.
    push(page, [self](std::optional<QString> phone) {
        if (!self || !phone) return;
        const QString trimmed = phone->trimmed();
        if (trimmed.isEmpty()) return;
        self->m_account->edit()->setText(trimmed);
        self->m_phone->edit()->setText(trimmed);
        self->m_password->edit()->clear();
        self->m_code->edit()->clear();
    });
}

void LoginScreen::openPasswordReset()
{
    if (!m_controller) return;
    // The reset page starts with the account if that is a mobile number, and with an empty text
    // otherwise.
    auto *page = new ResetPasswordScreen(*m_controller, asPhone(m_account->text()), m_stack);
    QPointer<LoginScreen> self(this);
    push(page, [self](std::optional<QString> phone) {
        if (!self || !phone || phone->isEmpty()) return;
        // Unlike registration, this fills no field: the screen closes if the controller now has a
        // user and there is a page to go back to, and otherwise simply stays.
        self->afterSignIn();
    });
}

// The login page itself, or the registration or reset page while one is pushed above it.
QWidget *LoginScreen::currentPage() const
{
    return m_stack->currentWidget();
}

void LoginScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_coldStartChecked) return;
    // Set before the timer is started, so hiding and showing the screen again does not schedule a
    // second check.
    m_coldStartChecked = true;
    // After the first frame, and only while the page is still there.
    QPointer<LoginScreen> self(this);
    // A zero timer fires once control is back in the event loop, and with this as its context it
    // is dropped if the screen is destroyed first. The hook is looked up when the timer fires, so
    // one installed after the show event still counts.
    QTimer::singleShot(0, this, [self] {
        if (self && self->m_controller && coldStartCheck()) coldStartCheck()(*self->m_controller, self);
    });
}
