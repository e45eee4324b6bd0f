#pragma once

#include "features/account/account_dialog_kit.h"

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class SessionController;

// How the user proves who they are when changing the login password.
enum class ChangePasswordMethod { sms, oldPassword };

// Changes the cloud account's login password, proven by an SMS code to the
// account's phone or by the current password. The login password only: the
// vault's master password and local data stay as they are.
class ChangePasswordDialog : public AccountDialogFrame
{
    Q_OBJECT
public:
    ChangePasswordDialog(SessionController &controller, QWidget *parent = nullptr);
    ~ChangePasswordDialog() override;

    static constexpr int kMaxWidth = 420;
    static constexpr int kCooldownSeconds = 60;

    // True when the password was changed, false after Cancel, none when the
    // overlay went away otherwise. A click beside it does nothing.
    static QCoro::Task<std::optional<bool>> show(QWidget *context, SessionController &controller);

    // Fewer than 11 characters unchanged; else 3 + "****" + the last 4.
    static QString maskPhone(const QString &phone);

    ChangePasswordMethod method() const { return m_method; }
    std::optional<QString> errorText() const;
    bool isSubmitting() const { return m_submitting; }
    bool isSendingCode() const { return m_sendingCode; }
    // The seconds the send button still waits: the larger of the dialog's
    // own countdown and the controller's for the account's phone.
    int cooldown() const;

    void setMethod(ChangePasswordMethod method);
    QCoro::Task<> sendCode();
    QCoro::Task<> submit();

private:
    bool validate();
    void refreshSendButton();
    void setError(std::optional<AccountDialogKit::Text> text);
    void setSubmitting(bool submitting);

    SessionController &m_controller;
    QString m_phone;
    ChangePasswordMethod m_method = ChangePasswordMethod::oldPassword;
    bool m_sendingCode = false;
    bool m_submitting = false;
    int m_countdown = 0;
    std::optional<AccountDialogKit::Text> m_error;

    QLabel *m_banner = nullptr;
    QPushButton *m_smsTab = nullptr;
    QPushButton *m_oldTab = nullptr;
    QWidget *m_smsSection = nullptr;
    QLineEdit *m_code = nullptr;
    QLabel *m_codeError = nullptr;
    QPushButton *m_send = nullptr;
    QProgressBar *m_sendSpinner = nullptr;
    QWidget *m_currentSection = nullptr;
    QLineEdit *m_current = nullptr;
    QLabel *m_currentError = nullptr;
    QLineEdit *m_new = nullptr;
    QLabel *m_newError = nullptr;
    QLineEdit *m_confirm = nullptr;
    QLabel *m_confirmError = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_submit = nullptr;
    QProgressBar *m_submitSpinner = nullptr;
    QTimer *m_timer = nullptr;
};
