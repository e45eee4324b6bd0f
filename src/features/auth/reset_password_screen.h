#pragma once

#include "features/auth/sms_password_page.h"

// A new login password for the account of a mobile number, proven by an SMS
// code; a successful reset signs the user in and ends the page with the phone.
class ResetPasswordScreen : public SmsPasswordPage
{
    Q_OBJECT
public:
    // `initialPhone` (the sign-in page's account text) fills the phone field
    // when it is not blank.
    ResetPasswordScreen(SessionController &controller, const QString &initialPhone, QWidget *parent = nullptr);

protected:
    Texts texts(const AppLocalizations &t) const override;
    QCoro::Task<> run(QString phone, QString code, QString password) override;
};
