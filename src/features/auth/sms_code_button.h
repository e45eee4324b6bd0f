#pragma once

#include "features/auth/auth_widgets.h"

#include <QCoroTask>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <functional>

class QLineEdit;
class SessionController;

// The get-code button of the SMS forms and the request behind it: checks the
// number, respects the resend cooldown (this view's own 60 s countdown and the
// controller's, shared by every view for the same number), skips the captcha
// on desktop systems and asks the controller to send the code. Its label
// counts the cooldown down.
class SmsCodeButton : public BusyButton
{
    Q_OBJECT
public:
    // `phoneField` (owned elsewhere) holds the number; `purpose` is the
    // service's ("login", "register", "reset_password").
    SmsCodeButton(SessionController &controller, QLineEdit *phoneField, QString purpose, QWidget *parent = nullptr);

    // The longer of this view's countdown and the controller's for the number.
    int effectiveCooldown() const;
    bool isSending() const { return m_sending; }
    int ownCountdown() const { return m_countdown; }

    // The send-code flow; the button's click runs it.
    QCoro::Task<> request();

    // Told of a failed send, whose text the controller keeps as its last
    // error (the page's banner shows it).
    void setFailureHandler(std::function<void(const std::exception &error)> handler)
    {
        m_onFailure = std::move(handler);
    }

signals:
    // A code went out; the page may move the focus to the code field.
    void codeSent();

private:
    void refresh();
    void startCountdown();
    void tick();

    QPointer<SessionController> m_controller;
    QPointer<QLineEdit> m_phone;
    QString m_purpose;
    QTimer m_timer;
    int m_countdown = 0;
    bool m_sending = false;
    std::function<void(const std::exception &error)> m_onFailure;
};
