#pragma once

#include "features/session/session_controller.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppLocalizations;
struct AppColors;
class AuthErrorBanner;
class AuthHeader;
class AuthPage;
class AuthTextField;
class BusyButton;
class QLabel;
class QPushButton;
class QStackedWidget;
class SmsCodeButton;

// The sign-in page: account and password, or a mainland mobile number and an
// SMS code; from here the user reaches registration, password reset and use
// without an account. It keeps only what is on screen: operations, busy flag,
// last error and the SMS cooldown are the controller's. Registration and reset
// open as pages over it and hand back the phone number.
class LoginScreen : public QWidget
{
    Q_OBJECT
public:
    enum class Mode { password, sms };

    // `canGoBack`: pushed over another page (it then has a back arrow and
    // asks to be closed after a sign-in); false as the app's first page.
    explicit LoginScreen(SessionController &controller, QWidget *parent = nullptr, bool canGoBack = false);
    ~LoginScreen() override;

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

    // What the controller calls during a sign-in to another account while
    // local records exist: the prompt's answer, or load-only once this page
    // is gone.
    ConfirmSwitchAccount switchConfirmation();

    QCoro::Task<> submitPassword();
    QCoro::Task<> submitSms();

    // Opens registration or password reset over the form.
    void openRegistration();
    void openPasswordReset();
    // The page on top (the form, or an opened registration or reset page).
    QWidget *currentPage() const;

    // Run once after the page is first shown, with the controller and the
    // page (the rescue-backup offer on a cold start); none by default.
    static void setColdStartCheck(std::function<void(SessionController &, QWidget *)> check);

signals:
    // Pushed over another page: the sign-in is done (or the user chose to go
    // on without an account, or pressed back); the opener closes the page.
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildPasswordForm(QWidget *form);
    void buildSmsForm(QWidget *form);
    // Every text and colour of the page, again after a language or theme switch.
    void apply(const AppLocalizations &texts, const AppColors &colours);
    void styleTabs(const AppColors &colours);
    void refresh();
    void push(AuthPage *page, std::function<void(std::optional<QString>)> onResult);
    void afterSignIn();

    QPointer<SessionController> m_controller;
    bool m_canGoBack;
    Mode m_mode = Mode::password;
    bool m_coldStartChecked = false;

    QStackedWidget *m_stack = nullptr;
    AuthPage *m_page = nullptr;
    AuthHeader *m_header = nullptr;
    QPushButton *m_passwordTab = nullptr;
    QPushButton *m_smsTab = nullptr;
    AuthErrorBanner *m_banner = nullptr;
    QStackedWidget *m_forms = nullptr;
    QWidget *m_passwordForm = nullptr;
    QWidget *m_smsForm = nullptr;
    AuthTextField *m_account = nullptr;
    AuthTextField *m_password = nullptr;
    QPushButton *m_forgot = nullptr;
    BusyButton *m_passwordSubmit = nullptr;
    QPushButton *m_smsHint = nullptr;
    AuthTextField *m_phone = nullptr;
    AuthTextField *m_code = nullptr;
    SmsCodeButton *m_getCode = nullptr;
    BusyButton *m_smsSubmit = nullptr;
    QLabel *m_smsNotice = nullptr;
    QLabel *m_noAccount = nullptr;
    QPushButton *m_register = nullptr;
    QPushButton *m_offline = nullptr;
};
