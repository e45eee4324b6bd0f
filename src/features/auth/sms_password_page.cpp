/*
 * Builds the form shared by the pages that take a phone number, an SMS code and a new password,
 * and carries it from input to the subclass's operation. The constructor wires fields, validators
 * and buttons; followLive(), called by the subclass, then fills in the texts through apply().
 * submit() validates the fields and hands their values to the virtual run(). The controller's
 * changed signal leads to refresh(), which mirrors its last error and busy flag, while failures of
 * the code request or of run() reach the banner through showFailure().
 */
#include "features/auth/sms_password_page.h"

#include "core/localization/app_localizations.h"
#include "core/utils/detached_task.h"
#include "features/auth/sms_code_button.h"
#include "features/session/session_controller.h"
#include "widgets/app_icons.h"
#include "widgets/live_view.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

SmsPasswordPage::SmsPasswordPage(SessionController &controller, Spec spec, QWidget *parent)
    : AuthPage(true, parent), m_controller(&controller), m_spec(std::move(spec))
{
    const QString name = m_spec.name;
    setObjectName(name + u"_screen"_s);
    QVBoxLayout *column = this->column();
    m_header = new AuthHeader(m_spec.icon, this);
    column->addWidget(m_header);
    m_banner = new AuthErrorBanner(this);
    m_banner->setObjectName(name + u"_error_banner"_s);
    column->addWidget(m_banner);

    m_phone = new AuthTextField({.objectName = u"input_"_s + name + u"_phone"_s,
                                 .icon = AuthIcon::phone,
                                 .prefix = u"+86"_s,
                                 .clearButton = true},
                                this);
    m_phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // The edit is the validator's parent and deletes it; setValidator() itself takes no ownership.
    m_phone->edit()->setValidator(new PhoneNumberValidator(m_phone->edit()));
    column->addWidget(m_phone);

    m_code = new AuthTextField({.objectName = u"input_"_s + name + u"_code"_s, .icon = AuthIcon::shield}, this);
    m_code->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    // The button reads the number from the phone field and watches its edits, so that field has to
    // exist first.
    m_getCode = new SmsCodeButton(controller, m_phone->edit(), m_spec.purpose, this);
    m_getCode->setObjectName(u"btn_"_s + name + u"_get_code"_s);
    m_getCode->setFailureHandler([this](const std::exception &error) { showFailure(error); });
    m_code->addTrailingWidget(m_getCode);
    column->addWidget(m_code);

    m_password = new AuthTextField(
        {.objectName = u"input_"_s + name + u"_password"_s, .icon = AuthIcon::lock, .password = true}, this);
    m_confirmation = new AuthTextField(
        {.objectName = u"input_"_s + name + u"_confirm"_s, .icon = AuthIcon::lock, .password = true}, this);
    column->addWidget(m_password);
    column->addWidget(m_confirmation);

    m_submit = new BusyButton(this);
    m_submit->setObjectName(u"btn_"_s + name + u"_submit"_s);
    m_submit->setProperty("variant", u"filled"_s);
    m_submit->setMinimumHeight(52);
    m_submit->setCursor(Qt::PointingHandCursor);
    column->addSpacing(4);
    column->addWidget(m_submit);

    m_signInLead = new QLabel();
    m_signIn = new QPushButton();
    m_signIn->setObjectName(u"link_"_s + name + u"_sign_in"_s);
    column->addWidget(createAuthLinkRow(m_signInLead, m_signIn, this));

    const AuthFormRules::ShortPassword wording = m_spec.shortPassword;
    m_phone->setValidator([](const QString &text) {
        return AuthFormRules::complaint([text](const AuthFormRules &rules) { return rules.phone(text); });
    });
    m_code->setValidator([](const QString &text) {
        return AuthFormRules::complaint([text](const AuthFormRules &rules) { return rules.smsCode(text); });
    });
    m_password->setValidator([wording](const QString &text) {
        return AuthFormRules::complaint(
            [text, wording](const AuthFormRules &rules) { return rules.newPassword(text, wording); });
    });
    // Judged against the password as it is now; the complaint keeps it.
    m_confirmation->setValidator([this](const QString &text) {
        const QString password = m_password->text();
        return AuthFormRules::complaint(
            [text, password](const AuthFormRules &rules) { return rules.confirmation(text, password); });
    });

    // Enter moves down the form field by field and submits from the last one.
    connect(m_phone->edit(), &QLineEdit::returnPressed, this, [this] { m_code->edit()->setFocus(); });
    connect(m_code->edit(), &QLineEdit::returnPressed, this, [this] { m_password->edit()->setFocus(); });
    connect(m_password->edit(), &QLineEdit::returnPressed, this, [this] { m_confirmation->edit()->setFocus(); });
    connect(m_confirmation->edit(), &QLineEdit::returnPressed, this,
            [this] { startOwned(this, submit(), "SMS password sign-in"); });
    connect(m_submit, &QPushButton::clicked, this, [this] { startOwned(this, submit(), "SMS password sign-in"); });
    // The empty result tells the opener that the user left without finishing, so there is no
    // number to take over.
    connect(m_signIn, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    connect(m_getCode, &SmsCodeButton::codeSent, this, [this] { m_code->edit()->setFocus(); });
    connect(&controller, &SessionController::changed, this, &SmsPasswordPage::refresh);
}

// Kept out of the constructor because apply() calls the pure virtual texts(), and the subclass's
// override cannot be reached while the base is still being built.
void SmsPasswordPage::followLive()
{
    LiveView::follow(this, [this](const AppLocalizations &texts, const AppColors &colours) { apply(texts, colours); });
}

void SmsPasswordPage::apply(const AppLocalizations &texts, const AppColors &)
{
    // The parameter hides the method of the same name, hence this->. From here on, own holds the
    // wording of the concrete page and texts the wording both pages share.
    const Texts own = this->texts(texts);
    m_header->setTexts(own.title, own.subtitle);
    m_phone->setTexts(texts.phoneNumber(), texts.phoneNumberHint());
    m_code->setTexts(texts.smsCode(), texts.sixDigitCodeHint());
    m_password->setTexts(own.passwordLabel, texts.passwordMinLengthHint());
    m_password->setToggleTooltips(texts.showPassword(), texts.hidePassword());
    m_confirmation->setTexts(own.confirmationLabel, texts.enterPasswordAgainHint());
    m_confirmation->setToggleTooltips(texts.showPassword(), texts.hidePassword());
    m_submit->setLabels(own.submit, own.submitBusy);
    m_signInLead->setText(own.signInLead);
    m_signIn->setText(buttonLabel(own.signInLink));
    m_signIn->setAccessibleName(own.signInLink.trimmed());
    setBackTooltip(texts.returnToLogin());
    // Picks up an error or busy state that the controller already had before the page opened, for
    // which no changed signal need follow.
    refresh();
}

void SmsPasswordPage::refresh()
{
    if (!m_controller) return;
    m_banner->setMessage(m_controller->lastError());
    const bool busy = m_controller->isBusy();
    m_submit->setBusy(busy);
    m_submit->setEnabled(!busy);
}

void SmsPasswordPage::showFailure(const std::exception &error)
{
    m_banner->setFailure(error);
}

QCoro::Task<> SmsPasswordPage::submit()
{
    // isFinished() stops a late Enter or click after the page has already given its result.
    if (!m_controller || isFinished()) co_return;
    bool ok = true;
    // validate() stands left of &&, so it runs even after an earlier failure and the user sees all
    // complaints at once. With a bad phone and a bad code, ok turns false at the phone, yet the
    // code is still validated; with the operands swapped, the loop would skip it.
    for (AuthTextField *field : {m_phone, m_code, m_password, m_confirmation})
        ok = field->validate() && ok;
    if (!ok) co_return;
    // The confirmation is not passed on, since it has just been matched against the password.
    // Trimming turns a code typed as "123456 " into "123456", while a space in the password stays
    // part of it.
    QCoro::Task<> running = run(m_phone->text().trimmed(), m_code->text().trimmed(), m_password->text());
    co_await running;
}
