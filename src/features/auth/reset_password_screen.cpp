#include "features/auth/reset_password_screen.h"

#include "core/localization/app_localizations.h"
#include "features/session/session_controller.h"
#include "widgets/app_toast.h"

using namespace Qt::Literals::StringLiterals;

ResetPasswordScreen::ResetPasswordScreen(SessionController &controller, const QString &initialPhone, QWidget *parent)
    : SmsPasswordPage(controller,
                      {.name = u"reset"_s,
                       .icon = AuthIcon::lockReset,
                       .purpose = u"reset_password"_s,
                       .shortPassword = AuthFormRules::ShortPassword::tooShort},
                      parent)
{
    const QString phone = initialPhone.trimmed();
    if (!phone.isEmpty()) phoneField()->edit()->setText(phone);
    followLive();
}

SmsPasswordPage::Texts ResetPasswordScreen::texts(const AppLocalizations &t) const
{
    return {.title = t.resetPasswordTitle(),
            .subtitle = t.resetPasswordSubtitle(),
            .passwordLabel = t.newPassword(),
            .confirmationLabel = t.confirmPassword(),
            .submit = t.submitResetPassword(),
            .submitBusy = t.signingIn(),
            .signInLead = t.alreadyHaveAccount(),
            .signInLink = t.loginNow()};
}

QCoro::Task<> ResetPasswordScreen::run(QString phone, QString code, QString password)
{
    SessionController *session = controller();
    if (!session) co_return;
    QPointer<ResetPasswordScreen> self(this);
    // Signed in, a first sign-in page gives way to the home screen at once and
    // takes this page with it; the toast goes to the window.
    QPointer<QWidget> window(this->window());
    try {
        // No switch prompt here: another account's local records are merged.
        QCoro::Task<> resetting = session->resetPassword(phone, code, password);
        co_await resetting;
    } catch (const std::exception &error) {
        // The banner shows the controller's last error; the fields keep their text.
        if (self) self->showFailure(error);
        co_return;
    }
    if (window) AppToast::showSuccess(window, [](const AppLocalizations &t) { return t.passwordResetSuccess(); });
    if (self) finish(phone);
}
