#pragma once

#include "features/auth/sms_password_page.h"

// Registration with a mainland mobile number, an SMS code and a password. It
// does not sign in: after the success dialog it ends with the phone number,
// which the sign-in page puts into its fields.
class RegisterScreen : public SmsPasswordPage
{
    Q_OBJECT
public:
    explicit RegisterScreen(SessionController &controller, QWidget *parent = nullptr);

protected:
    Texts texts(const AppLocalizations &t) const override;
    QCoro::Task<> run(QString phone, QString code, QString password) override;

private:
    static QCoro::Task<> showSuccess(QPointer<RegisterScreen> self, QString phone);
};
