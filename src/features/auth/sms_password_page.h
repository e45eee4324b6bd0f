#pragma once

#include "features/auth/auth_form_rules.h"
#include "features/auth/auth_widgets.h"

#include <QCoroTask>
#include <QPointer>

class AppLocalizations;
struct AppColors;
class QLabel;
class SessionController;
class SmsCodeButton;

// The form that registration and password reset share: header, error banner,
// mobile number, SMS code with its get-code button, a new password and its
// confirmation, the submit button and the way back to sign-in. Subclasses
// give the texts and what submitting does.
class SmsPasswordPage : public AuthPage
{
    Q_OBJECT
public:
    struct Spec
    {
        // Prefix of every objectName ("register", "reset").
        QString name;
        AuthIcon icon = AuthIcon::personAdd;
        // The service's purpose of the SMS code.
        QString purpose;
        AuthFormRules::ShortPassword shortPassword = AuthFormRules::ShortPassword::minLength6;
    };

    SmsPasswordPage(SessionController &controller, Spec spec, QWidget *parent = nullptr);

    AuthTextField *phoneField() const { return m_phone; }
    AuthTextField *codeField() const { return m_code; }
    AuthTextField *passwordField() const { return m_password; }
    AuthTextField *confirmationField() const { return m_confirmation; }
    SmsCodeButton *getCodeButton() const { return m_getCode; }

    // Validates and, when every field passes, runs the page's operation.
    QCoro::Task<> submit();

protected:
    struct Texts
    {
        QString title;
        QString subtitle;
        QString passwordLabel;
        QString confirmationLabel;
        QString submit;
        QString submitBusy;
        QString signInLead;
        QString signInLink;
    };
    virtual Texts texts(const AppLocalizations &t) const = 0;
    // The operation with the trimmed phone and code and the password as typed.
    virtual QCoro::Task<> run(QString phone, QString code, QString password) = 0;

    SessionController *controller() const { return m_controller; }
    // Sets every text and colour, now and after each language or theme
    // switch; subclasses call it at the end of their constructor.
    void followLive();
    // The failure `run` caught: the banner says the controller's last error
    // in the page's language.
    void showFailure(const std::exception &error);

private:
    void apply(const AppLocalizations &texts, const AppColors &colours);
    void refresh();

    QPointer<SessionController> m_controller;
    Spec m_spec;
    AuthHeader *m_header = nullptr;
    AuthErrorBanner *m_banner = nullptr;
    AuthTextField *m_phone = nullptr;
    AuthTextField *m_code = nullptr;
    SmsCodeButton *m_getCode = nullptr;
    AuthTextField *m_password = nullptr;
    AuthTextField *m_confirmation = nullptr;
    BusyButton *m_submit = nullptr;
    QLabel *m_signInLead = nullptr;
    QPushButton *m_signIn = nullptr;
};
